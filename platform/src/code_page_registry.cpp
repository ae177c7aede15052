// Supported code pages and the ICU converters implementing them. Each
// converter's availability is checked once, so a code page whose tables are
// missing from the installed ICU counts as unsupported instead of failing later.
#include "code_page_registry.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <memory>

namespace norva::codepage {
namespace {

// Windows' code page 932 decodes these lead-byte-less bytes, which the
// Shift-JIS table leaves undefined, to a C1 control and private-use characters.
constexpr std::array<ExtraByteMapping, 5> kShiftJisExtras{{
    {0x80, u'\u0080'},
    {0xA0, u'\uF8F0'},
    {0xFD, u'\uF8F1'},
    {0xFE, u'\uF8F2'},
    {0xFF, u'\uF8F3'},
}};

// Windows code page numbers mapped to ICU converter names; 932 also carries the extra byte
// mappings, and 65001 has no name because UTF-8 uses its own codec. Each entry's position also
// indexes Availability.
constexpr std::array kCodePages{
    CodePageEntry{874, "windows-874-2000", {}},
    CodePageEntry{932, "windows-31j", kShiftJisExtras},
    CodePageEntry{936, "windows-936-2000", {}},
    CodePageEntry{949, "windows-949-2000", {}},
    CodePageEntry{950, "windows-950-2000", {}},
    CodePageEntry{1250, "windows-1250", {}},
    CodePageEntry{1251, "windows-1251", {}},
    CodePageEntry{1252, "windows-1252", {}},
    CodePageEntry{1253, "windows-1253", {}},
    CodePageEntry{1254, "windows-1254", {}},
    CodePageEntry{1255, "windows-1255", {}},
    CodePageEntry{1256, "windows-1256", {}},
    CodePageEntry{1257, "windows-1257", {}},
    CodePageEntry{1258, "windows-1258", {}},
    CodePageEntry{20127, "US-ASCII", {}},
    CodePageEntry{20866, "KOI8-R", {}},
    CodePageEntry{21866, "KOI8-U", {}},
    CodePageEntry{28591, "ISO-8859-1", {}},
    CodePageEntry{28592, "ISO-8859-2", {}},
    CodePageEntry{28593, "ISO-8859-3", {}},
    CodePageEntry{28594, "ISO-8859-4", {}},
    CodePageEntry{28595, "ISO-8859-5", {}},
    CodePageEntry{28596, "ISO-8859-6", {}},
    CodePageEntry{28597, "ISO-8859-7", {}},
    CodePageEntry{28598, "ISO-8859-8", {}},
    CodePageEntry{28599, "ISO-8859-9", {}},
    CodePageEntry{28603, "ISO-8859-13", {}},
    CodePageEntry{28605, "ISO-8859-15", {}},
    CodePageEntry{50220, "ISO-2022-JP", {}},
    CodePageEntry{51932, "EUC-JP", {}},
    CodePageEntry{51949, "EUC-KR", {}},
    CodePageEntry{54936, "GB18030", {}},
    CodePageEntry{65001, nullptr, {}},
};

// Deleter that closes the probe converter on every return path.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// A null name is UTF-8, which needs no ICU tables, so it always counts as available.
bool ConverterOpens(const char* name) {
  if (name == nullptr) return true;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name, &status));
  // Opening the converter, then closing it at once, is the whole availability test.
  return U_SUCCESS(status) && converter != nullptr;
}

const std::array<bool, kCodePages.size()>& Availability() {
  // A function-local static is initialized once even when several threads race; the first lookup
  // probes every converter, and the answers hold for the life of the process.
  static const std::array<bool, kCodePages.size()> available = [] {
    std::array<bool, kCodePages.size()> result{};
    for (std::size_t i = 0; i < kCodePages.size(); ++i) result[i] = ConverterOpens(kCodePages[i].converterName);
    return result;
  }();
  return available;
}

}  // namespace

const CodePageEntry* FindCodePage(UINT codePage) {
  const auto* entry = std::find_if(kCodePages.begin(), kCodePages.end(),
                                   [codePage](const CodePageEntry& e) { return e.codePage == codePage; });
  if (entry == kCodePages.end()) return nullptr;
  // A listed code page whose converter failed to open is reported as null, just like one not
  // listed.
  if (!Availability()[static_cast<std::size_t>(entry - kCodePages.begin())]) return nullptr;
  return entry;
}

}  // namespace norva::codepage
