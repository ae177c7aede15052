// Charset names of the supported code pages.
#include "charsets.h"

#include <norva/codepage.h>

#include <array>

#include "intrinsic_support.h"

namespace norva::serve {
namespace {

// One name-to-code-page entry of the lookup table below.
struct CharsetName {
  std::u16string_view name;  // lower case; the first of a code page is its usual name
  UINT codePage;
};

// Several names can share a code page. CharsetOfCodePage returns the first entry found, so 65001
// maps back to "utf-8", not "utf8", and 932 to "shift_jis". The order of entries therefore
// matters.
constexpr std::array kCharsets{
    CharsetName{u"utf-8", 65001},       CharsetName{u"utf8", 65001},         CharsetName{u"windows-1252", 1252},
    CharsetName{u"windows-1250", 1250}, CharsetName{u"windows-1251", 1251},  CharsetName{u"windows-1253", 1253},
    CharsetName{u"windows-1254", 1254}, CharsetName{u"windows-1255", 1255},  CharsetName{u"windows-1256", 1256},
    CharsetName{u"windows-1257", 1257}, CharsetName{u"windows-1258", 1258},  CharsetName{u"windows-874", 874},
    CharsetName{u"shift_jis", 932},     CharsetName{u"windows-31j", 932},    CharsetName{u"gb2312", 936},
    CharsetName{u"gbk", 936},           CharsetName{u"ks_c_5601-1987", 949}, CharsetName{u"big5", 950},
    CharsetName{u"us-ascii", 20127},    CharsetName{u"koi8-r", 20866},       CharsetName{u"koi8-u", 21866},
    CharsetName{u"iso-8859-1", 28591},  CharsetName{u"iso-8859-2", 28592},   CharsetName{u"iso-8859-3", 28593},
    CharsetName{u"iso-8859-4", 28594},  CharsetName{u"iso-8859-5", 28595},   CharsetName{u"iso-8859-6", 28596},
    CharsetName{u"iso-8859-7", 28597},  CharsetName{u"iso-8859-8", 28598},   CharsetName{u"iso-8859-9", 28599},
    CharsetName{u"iso-8859-13", 28603}, CharsetName{u"iso-8859-15", 28605},  CharsetName{u"iso-2022-jp", 50220},
    CharsetName{u"euc-jp", 51932},      CharsetName{u"euc-kr", 51949},       CharsetName{u"gb18030", 54936},
};

}  // namespace

UINT CodePageOfCharset(std::u16string_view charset) {
  // The name is folded with FoldName and then compared exactly with the lower-case entries.
  const std::u16string folded = FoldName(charset);
  for (const CharsetName& entry : kCharsets)
    if (entry.name == folded) return norva::IsSupportedCodePage(entry.codePage) ? entry.codePage : 0;
  return 0;
}

std::u16string CharsetOfCodePage(UINT codePage) {
  // This reverse lookup skips the support check and returns the first matching name; 0 or an
  // unlisted code page gives an empty string.
  for (const CharsetName& entry : kCharsets)
    if (entry.codePage == codePage) return std::u16string(entry.name);
  return {};
}

}  // namespace norva::serve
