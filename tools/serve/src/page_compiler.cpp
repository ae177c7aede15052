// Translation of a page and its includes into one program.
#include <norva/bstr.h>
#include <norva/codepage.h>
#include <norva/serve/page_compiler.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "page_directive.h"
#include "script_emitter.h"

namespace norva::serve {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Reads the whole file as bytes; an empty file gives an empty string and true, a stream error
// gives false.
bool ReadBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return false;
  *bytes = std::move(content).str();
  return true;
}

int LineAt(std::string_view text, std::size_t offset) {
  int line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

void SkipBlanks(std::string_view text, std::size_t* i) {
  while (*i < text.size() && (text[*i] == ' ' || text[*i] == '\t' || text[*i] == '\r' || text[*i] == '\n')) ++*i;
}

// An include line: <!-- #include file="x" --> or virtual="x".
struct IncludeDirective {
  bool isVirtual = false;
  std::string path;
  std::size_t length = 0;  // of the whole directive
};

// Reads an include directive at the start of text (which begins with "<!--").
bool MatchInclude(std::string_view text, IncludeDirective* include) {
  // Starts past "<!--"; e.g. <!-- #include virtual="/inc/a.asp" --> gives isVirtual true, path
  // /inc/a.asp and a length up to and including "-->". Blanks may surround each part, and the
  // closing quote must match the opening one.
  std::size_t i = 4;
  SkipBlanks(text, &i);
  if (!StartsWithNoCase(text.substr(i), "#include")) return false;
  i += 8;
  SkipBlanks(text, &i);
  if (StartsWithNoCase(text.substr(i), "file")) {
    include->isVirtual = false;
    i += 4;
  } else if (StartsWithNoCase(text.substr(i), "virtual")) {
    include->isVirtual = true;
    i += 7;
  } else {
    return false;
  }
  SkipBlanks(text, &i);
  if (i >= text.size() || text[i] != '=') return false;
  ++i;
  SkipBlanks(text, &i);
  if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
  const std::size_t close = text.find(text[i], i + 1);
  if (close == std::string_view::npos) return false;
  include->path.assign(text.substr(i + 1, close - i - 1));
  i = close + 1;
  SkipBlanks(text, &i);
  if (text.substr(i, 3) != "-->") return false;
  include->length = i + 3;
  return true;
}

// The first <% block of a page when it is a directive: its text.
bool FindDirective(std::string_view text, std::string_view* directive) {
  const std::size_t open = text.find("<%");
  // Only the first <% of the text counts: when it is not <%@, the page has no directive.
  if (open == std::string_view::npos || text.substr(open + 2, 1) != "@") return false;
  const std::size_t close = text.find("%>", open + 3);
  if (close == std::string_view::npos) return false;
  *directive = text.substr(open + 3, close - open - 3);
  return true;
}

class PageTranslator {
 public:
  PageTranslator(const SitePaths& site, TranslatedPage* page, TranslationError* error)
      : site_(site), page_(page), error_(error), emitter_(page) {}

  bool Run(const std::string& virtualPath) {
    std::string physical;
    // The directive is read from the raw bytes before anything is decoded, because its code page
    // decides how the page and its includes are decoded.
    if (!site_.ResolveExisting(virtualPath, &physical)) return Fail(virtualPath, 0, "the page does not exist");
    std::string bytes;
    if (!ReadBytes(physical, &bytes)) return Fail(virtualPath, 0, "the page cannot be read");
    if (std::string_view(bytes).starts_with(kUtf8Bom)) bytes.erase(0, kUtf8Bom.size());
    std::string_view directiveText;
    if (FindDirective(bytes, &directiveText)) {
      PageDirective directive;
      std::string message;
      if (!ParseDirective(directiveText, &directive, &message)) {
        // The error line is counted up to the directive's offset in the bytes.
        return Fail(virtualPath, LineAt(bytes, static_cast<std::size_t>(directiveText.data() - bytes.data())), message);
      }
      page_->codePage = directive.codePage;
    }
    return TranslateFile(virtualPath, physical, std::move(bytes), true);
  }

 private:
  bool Fail(const std::string& file, int line, std::string message) {
    *error_ = TranslationError{file, line, std::move(message)};
    return false;
  }

  // The file's text as UTF-8: decoded from the page's code page, invalid
  // sequences replaced.
  bool Decode(std::string bytes, std::string* text) {
    std::u16string wide;
    // Without a code page from the directive, UTF-8 is used.
    const UINT codePage = page_->codePage ? page_->codePage : CP_UTF8;
    if (norva::DecodeCodePage(codePage, bytes, &wide) != 0) return false;
    *text = norva::Utf16ToUtf8(wide);
    return true;
  }

  // Files are told apart by real path, so a file included twice gets one entry and keeps the first
  // virtual path it was reached by.
  int FileIndex(const std::string& virtualPath, const std::string& physical) {
    const auto found = std::find_if(page_->files.begin(), page_->files.end(),
                                    [&](const PageFile& f) { return f.physicalPath == physical; });
    if (found != page_->files.end()) return static_cast<int>(found - page_->files.begin());
    page_->files.push_back(PageFile{virtualPath, physical});
    return static_cast<int>(page_->files.size() - 1);
  }

  bool TranslateFile(const std::string& virtualPath, const std::string& physical, std::string bytes, bool isPage) {
    std::string text;
    if (!Decode(std::move(bytes), &text)) return Fail(virtualPath, 0, "the file cannot be decoded");
    const int file = FileIndex(virtualPath, physical);
    stack_.push_back(physical);
    emitter_.MoveTo(file, 1);
    const bool translated = TranslateText(virtualPath, file, text, isPage);
    stack_.pop_back();
    return translated;
  }

  bool TranslateText(const std::string& virtualPath, int file, std::string_view text, bool isPage) {
    bool firstBlock = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t block = text.find("<%", pos);
      std::size_t comment = text.find("<!--", pos);
      IncludeDirective include;
      while (comment < block && !MatchInclude(text.substr(comment), &include)) comment = text.find("<!--", comment + 4);
      if (comment < block) {
        emitter_.Literal(text.substr(pos, comment - pos));
        // line is where the directive starts, used for include errors; resumeLine is the emitter's
        // line after the directive text, restored with MoveTo once the include has been emitted.
        const int line = emitter_.Line();
        emitter_.Skip(text.substr(comment, include.length));
        const int resumeLine = emitter_.Line();
        if (!Include(virtualPath, line, include)) return false;
        emitter_.MoveTo(file, resumeLine);
        pos = comment + include.length;
        continue;
      }
      if (block == std::string_view::npos) {
        emitter_.Literal(text.substr(pos));
        return true;
      }
      emitter_.Literal(text.substr(pos, block - pos));
      const std::size_t close = text.find("%>", block + 2);
      if (close == std::string_view::npos) return Fail(virtualPath, emitter_.Line(), "a <% block is not closed by %>");
      const std::string_view content = text.substr(block + 2, close - block - 2);
      // Run has already parsed the directive, so its text is only skipped; it is allowed only as
      // the very first block of the top-level page, which rules it out in includes.
      if (!content.empty() && content[0] == '@') {
        if (!isPage || !firstBlock) {
          return Fail(virtualPath, emitter_.Line(), "the @ directive must be the first <% block of the page");
        }
        emitter_.Skip(content);
      } else if (!content.empty() && content[0] == '=') {
        // A <%= block emits an expression; every other block is emitted as code.
        emitter_.Expression(content.substr(1));
      } else {
        emitter_.Code(content);
        emitter_.EndCode();
      }
      firstBlock = false;
      pos = close + 2;
    }
    return true;
  }

  bool Include(const std::string& from, int line, const IncludeDirective& include) {
    std::string target;
    // The path is resolved against the including file's folder and must stay inside the site.
    if (!SitePaths::Normalize(include.path, SitePaths::FolderOf(from), &target)) {
      return Fail(from, line, "the include '" + include.path + "' lies outside the site folder");
    }
    std::string physical;
    if (!site_.ResolveExisting(target, &physical)) {
      return Fail(from, line, "the include file '" + include.path + "' does not exist in the site folder");
    }
    // A real path already on stack_ means the file includes itself directly or through others,
    // e.g. a.asp includes b.asp, which includes a.asp.
    if (std::find(stack_.begin(), stack_.end(), physical) != stack_.end()) {
      return Fail(from, line, "the include '" + include.path + "' includes itself (an include cycle)");
    }
    std::string bytes;
    if (!ReadBytes(physical, &bytes)) return Fail(from, line, "the include file '" + include.path + "' cannot be read");
    if (std::string_view(bytes).starts_with(kUtf8Bom)) bytes.erase(0, kUtf8Bom.size());
    // Includes are decoded with the page's code page and recorded under their normalized virtual
    // path.
    return TranslateFile(target, physical, std::move(bytes), false);
  }

  const SitePaths& site_;
  TranslatedPage* page_;
  TranslationError* error_;
  ScriptEmitter emitter_;
  std::vector<std::string> stack_;  // real paths of the files being translated
};

}  // namespace

const SourceLine* TranslatedPage::Origin(int scriptLine) const {
  if (scriptLine < 1 || static_cast<std::size_t>(scriptLine) > lines.size()) return nullptr;
  return &lines[static_cast<std::size_t>(scriptLine - 1)];
}

bool TranslatePage(const SitePaths& site, const std::string& virtualPath, TranslatedPage* page,
                   TranslationError* error) {
  *page = TranslatedPage{};
  *error = TranslationError{};
  PageTranslator translator(site, page, error);
  return translator.Run(virtualPath);
}

}  // namespace norva::serve
