// Compiled pages, shared by every worker thread. A page is compiled on first
// use and again when the page or one of its includes changed on disk.
#pragma once

#include <norva/script/engine.h>
#include <norva/serve/page_compiler.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "page_error.h"

namespace norva::serve {

// What identifies a version of a file.
struct FileStamp {
  std::string path;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t size = -1;
  std::uint64_t inode = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct CompiledPage {
  std::shared_ptr<const norva::script::Program> program;
  TranslatedPage source;  // the line map, files and code page (the program text is dropped)
  std::vector<FileStamp> stamps;
  bool settled = false;  // no file was changing when the page was read

  // Places an error of the program (and its stack trace) in the page's files.
  PageError ErrorOf(const norva::script::ScriptError& error) const;

 private:
  std::string MapStack(const std::string& stack, const std::string& programName) const;
};

class PageCache {
 public:
  explicit PageCache(SitePaths site) : site_(std::move(site)) {}

  // The page at a normalized virtual path, compiled when needed; false with
  // the translation or syntax error.
  bool Get(const std::string& virtualPath, std::shared_ptr<const CompiledPage>* page, PageError* error);

 private:
  bool Compile(const std::string& virtualPath, std::shared_ptr<const CompiledPage>* page, PageError* error) const;

  const SitePaths site_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const CompiledPage>> pages_;
};

}  // namespace norva::serve
