// URL-encoded text: query strings, form bodies and cookies.
#include <norva/serve/form_decoding.h>

namespace norva::serve {
namespace {

// Returns -1 for anything that is not a hexadecimal digit; callers treat that as "not an escape".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only spaces and tabs are trimmed.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls add(piece) for each non-empty piece between separators.
template <class Add>
void Split(std::string_view text, char separator, Add&& add) {
  // substr(0, npos) takes the rest of the text as the last piece. Empty pieces are skipped, so
  // "a&&b&" gives "a" and "b".
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    const std::string_view piece = text.substr(0, end);
    if (!piece.empty()) add(piece);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // '+' is handled before escapes, so a literal plus must arrive as "%2B", which decodes to '+'
    // and stays '+'.
    if (c == '+' && plusIsSpace) {
      decoded.push_back(' ');
      continue;
    }
    // The escape needs two more characters after '%', so a trailing "%4" is copied as is. "%41"
    // gives 4*16+1 = 65; i then skips both digits.
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
      continue;
    }
    decoded.push_back(c);
  }
  return decoded;
}

NameValueList ParseUrlEncoded(std::string_view text) {
  NameValueList pairs;
  Split(text, '&', [&](std::string_view piece) {
    // The piece is split at the first '=' before decoding, so "a=b=c" gives ("a", "b=c"), and an
    // encoded "%3D" in a name never splits it.
    const std::size_t equals = piece.find('=');
    std::string name = PercentDecode(piece.substr(0, equals), true);
    std::string value =
        equals == std::string_view::npos ? std::string() : PercentDecode(piece.substr(equals + 1), true);
    pairs.emplace_back(std::move(name), std::move(value));
  });
  return pairs;
}

NameValueList ParseCookieHeader(std::string_view header) {
  NameValueList pairs;
  Split(header, ';', [&](std::string_view piece) {
    const std::size_t equals = piece.find('=');
    // Names are trimmed but not percent-decoded. A piece with an empty name, such as "=x" or just
    // blanks, is dropped, while a piece without '=' gets an empty value.
    const std::string_view name = Trim(piece.substr(0, equals));
    if (name.empty()) return;
    std::string_view value = equals == std::string_view::npos ? std::string_view() : Trim(piece.substr(equals + 1));
    // Quotes are removed only when both ends carry one, after trimming and before decoding, so
    // "\"a%20b\"" gives "a b".
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    pairs.emplace_back(std::string(name), PercentDecode(value, true));
  });
  return pairs;
}

}  // namespace norva::serve
