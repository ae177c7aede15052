// The cache of compiled pages.
#include "page_cache.h"

#include <sys/stat.h>

#include <ctime>

namespace norva::serve {
namespace {

// A file that cannot be stat'ed keeps modified 0, size -1 and inode 0, so a deleted file no longer
// matches its stored stamp and the page is compiled again.
FileStamp StampOf(const std::string& path) {
  FileStamp stamp{path};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return stamp;
  stamp.modified = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  stamp.size = info.st_size;
  stamp.inode = info.st_ino;
  return stamp;
}

// A file changed this recently may still be changing, possibly after it was
// read: a page built from one is compiled again on its next use.
constexpr std::int64_t kSettleNanoseconds = 2'000'000'000;

std::int64_t NowNanoseconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Stats every file of the page on each Get; a page read while a file was changing is never
// current.
bool IsCurrent(const CompiledPage& page) {
  if (!page.settled) return false;
  for (const FileStamp& stamp : page.stamps)
    if (StampOf(stamp.path) != stamp) return false;
  return true;
}

}  // namespace

// Rewrites the "(/page.asp:LINE)" places of a stack trace, which count
// program lines, as page or include lines.
std::string CompiledPage::MapStack(const std::string& stack, const std::string& programName) const {
  const std::string marker = "(" + programName + ":";
  std::string mapped;
  std::size_t pos = 0;
  for (std::size_t found; (found = stack.find(marker, pos)) != std::string::npos;) {
    const std::size_t digits = found + marker.size();
    std::size_t end = digits;
    while (end < stack.size() && stack[end] >= '0' && stack[end] <= '9') ++end;
    const SourceLine* origin = end > digits && end - digits < 10 && end < stack.size() && stack[end] == ')'
                                   ? source.Origin(std::stoi(stack.substr(digits, end - digits)))
                                   : nullptr;
    mapped.append(stack, pos, found - pos);
    if (origin) {
      mapped.append("(").append(source.files[static_cast<std::size_t>(origin->file)].virtualPath).append(":");
      mapped.append(std::to_string(origin->line));
    } else {
      mapped.append(stack, found, end - found);
    }
    pos = end;
  }
  mapped.append(stack, pos);
  return mapped;
}

PageError CompiledPage::ErrorOf(const norva::script::ScriptError& error) const {
  // The page's own virtual path is the program name, as passed to Compile, so error and stack
  // places use it; line stays 0 when the script line has no origin.
  const std::string& programName = source.files.empty() ? error.file : source.files.front().virtualPath;
  PageError placed{programName, 0, error.number, error.source, error.description, MapStack(error.stack, programName)};
  if (const SourceLine* origin = source.Origin(error.line)) {
    placed.file = source.files[static_cast<std::size_t>(origin->file)].virtualPath;
    placed.line = origin->line;
  }
  return placed;
}

bool PageCache::Get(const std::string& virtualPath, std::shared_ptr<const CompiledPage>* page, PageError* error) {
  {
    // The lock covers only the look-up and the store; the staleness check and compiling run
    // without it, so two threads may compile the same page at once and the later store wins.
    std::lock_guard lock(mutex_);
    const auto found = pages_.find(virtualPath);
    if (found != pages_.end()) *page = found->second;
  }
  if (*page && IsCurrent(**page)) return true;
  if (!Compile(virtualPath, page, error)) return false;
  std::lock_guard lock(mutex_);
  pages_[virtualPath] = *page;
  return true;
}

bool PageCache::Compile(const std::string& virtualPath, std::shared_ptr<const CompiledPage>* page,
                        PageError* error) const {
  TranslatedPage translated;
  TranslationError failure;
  if (!TranslatePage(site_, virtualPath, &translated, &failure)) {
    *error = PageError{failure.file, failure.line, E_FAIL, "Page compiler", failure.message, {}};
    return false;
  }
  auto compiled = std::make_shared<CompiledPage>();
  // Taken after the files were read: a file saved half a second before marks the page unsettled,
  // so it is compiled again on its next use.
  const std::int64_t now = NowNanoseconds();
  compiled->settled = true;
  for (const PageFile& file : translated.files) {
    compiled->stamps.push_back(StampOf(file.physicalPath));
    if (now - compiled->stamps.back().modified < kSettleNanoseconds) compiled->settled = false;
  }
  // The program text is moved out before source is stored; source must be in place before Compile
  // because ErrorOf reads its line map.
  const std::string script = std::exchange(translated.script, {});
  compiled->source = std::move(translated);
  norva::script::ScriptError syntax;
  if (FAILED(norva::script::Compile(script, virtualPath, &compiled->program, &syntax))) {
    *error = compiled->ErrorOf(syntax);
    return false;
  }
  *page = std::move(compiled);
  return true;
}

}  // namespace norva::serve
