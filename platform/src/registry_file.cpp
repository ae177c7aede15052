// The registry file's text form. After the header line, each key is a
// section "[Path\To\Key]" followed by its values, '@="data"' for the default
// value and '"name"="data"' for named ones. Quoted strings escape backslash,
// double quote and control characters (\\ \" \n \r \t \xHH) and unpaired
// surrogates (\uHHHH); everything else is plain UTF-8. Blank lines and lines
// starting with ';' are comments.
#include "registry_file.h"

#include "utf8_codec.h"

#include <norva/bstr.h>

#include <optional>

namespace norva {
namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Covers C0 controls and DEL; characters U+0080 to U+009F pass as plain text.
bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Decodes one line of the file, refusing overlong forms, encoded surrogates,
// code points beyond U+10FFFF and truncated sequences.
std::optional<std::u16string> DecodeUtf8Strictly(std::string_view text) {
  std::u16string out;
  if (codepage::DecodeUtf8(text, true, &out) != ERROR_SUCCESS) return std::nullopt;
  return out;
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Writes exactly `digits` digits and drops higher bits. For example, HexText(0x1F, 2) gives "1F"
// and HexText(0x7, 4) gives "0007".
std::u16string HexText(unsigned value, int digits) {
  std::u16string out;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHexDigits[(value >> shift) & 0xF]);
  return out;
}

// Reads exactly `digits` hexadecimal digits at text[pos].
std::optional<char16_t> ReadHex(std::u16string_view text, std::size_t pos, int digits) {
  // Expects pos no greater than text.size(). Callers pass the index just past the escape letter,
  // which is at most the size, so the subtraction cannot wrap.
  if (text.size() - pos < static_cast<std::size_t>(digits)) return std::nullopt;
  unsigned value = 0;
  for (int k = 0; k < digits; ++k) {
    const char16_t c = text[pos + k];
    unsigned digit = 0;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  // Two digits give at most 0xFF, and four digits always fit in a char16_t.
  return static_cast<char16_t>(value);
}

// Reads the quoted string starting at line[*pos] (a double quote) and leaves
// *pos just past its closing quote.
bool ReadQuoted(std::u16string_view line, std::size_t* pos, std::u16string* out, std::u16string* error) {
  // Starts just after the opening quote.
  std::size_t i = *pos + 1;
  while (i < line.size()) {
    const char16_t c = line[i++];
    if (c == u'"') {
      *pos = i;
      return true;
    }
    if (c != u'\\') {
      out->push_back(c);
      continue;
    }
    // A backslash as the last character leaves the loop and reports "unterminated string".
    if (i == line.size()) break;
    const char16_t escape = line[i++];
    switch (escape) {
      case u'\\':
      case u'"':
        out->push_back(escape);
        continue;
      case u'n':
        out->push_back(u'\n');
        continue;
      case u'r':
        out->push_back(u'\r');
        continue;
      case u't':
        out->push_back(u'\t');
        continue;
      case u'x':
      case u'u': {
        const int digits = escape == u'x' ? 2 : 4;
        const std::optional<char16_t> unit = ReadHex(line, i, digits);
        if (!unit) {
          *error = u"escape \\" + std::u16string(1, escape) + u" needs " + (digits == 2 ? u"two" : u"four") +
                   u" hexadecimal digits";
          return false;
        }
        out->push_back(*unit);
        i += digits;
        continue;
      }
      default:
        *error = u"unknown escape \\" + std::u16string(1, escape);
        return false;
    }
  }
  *error = u"unterminated string";
  return false;
}

// Parses the text of one line; `key` is the path of the section the line is
// in, or empty before the first section.
class LineParser {
 public:
  // The key pointer is owned by ParseRegistryText, so the current section persists from one line
  // to the next.
  LineParser(RegistryTree* tree, std::optional<std::u16string>* key) : tree_(tree), key_(key) {}

  bool Parse(std::u16string_view line, std::u16string* error) {
    // Parse expects a non-empty line; ParseRegistryText skips empty lines before calling it.
    if (line.front() == u'[') return ParseSection(line, error);
    if (line.front() == u'@' || line.front() == u'"') return ParseValue(line, error);
    *error = u"expected a [key] section, a value or a ';' comment";
    return false;
  }

 private:
  bool ParseSection(std::u16string_view line, std::u16string* error) {
    // "[" alone is refused, while "[]" gives an empty path, which names the root key that
    // FormatRegistryText writes the same way.
    if (line.size() < 2 || line.back() != u']') {
      *error = u"section header without closing ']'";
      return false;
    }
    const std::u16string_view path = line.substr(1, line.size() - 2);
    // A leading, trailing or doubled backslash would mean an empty component, for example "[A\\B]"
    // with two backslashes.
    if (!path.empty() && (path.front() == u'\\' || path.back() == u'\\' || path.find(u"\\\\") != path.npos)) {
      *error = u"empty key name in section header";
      return false;
    }
    // The key is created even if no values follow, so keys without values survive a round trip.
    tree_->CreateKey(path);
    // Replaces any previous section as the target for the values that follow.
    key_->emplace(path);
    return true;
  }

  bool ParseValue(std::u16string_view line, std::u16string* error) {
    if (!key_->has_value()) {
      *error = u"value before any [key] section";
      return false;
    }
    // For '@' the name stays empty and reading starts after the '@'. An empty name means the
    // default value, so '""=' is the same as '@='.
    std::size_t pos = 1;
    std::u16string name;
    if (line.front() == u'"') {
      pos = 0;
      if (!ReadQuoted(line, &pos, &name, error)) return false;
    }
    SkipBlanks(line, &pos);
    if (pos == line.size() || line[pos] != u'=') {
      *error = u"expected '=' after the value name";
      return false;
    }
    ++pos;
    SkipBlanks(line, &pos);
    if (pos == line.size() || line[pos] != u'"') {
      *error = u"expected a quoted string after '='";
      return false;
    }
    std::u16string data;
    if (!ReadQuoted(line, &pos, &data, error)) return false;
    // Lines are already trimmed, so trailing blanks are fine, but anything else after the value is
    // refused, including a ';' comment.
    if (pos != line.size()) {
      *error = u"unexpected text after the value";
      return false;
    }
    tree_->SetValue(**key_, name, data);
    return true;
  }

  static void SkipBlanks(std::u16string_view line, std::size_t* pos) {
    while (*pos < line.size() && IsBlank(line[*pos])) ++*pos;
  }

  RegistryTree* tree_;
  std::optional<std::u16string>* key_;
};

// Decodes and checks one raw line; the result is trimmed of surrounding blanks.
bool DecodeLine(std::string_view raw, std::u16string* line, std::u16string* error) {
  // Dropping one trailing CR lets files with CRLF line endings parse.
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  std::optional<std::u16string> decoded = DecodeUtf8Strictly(raw);
  if (!decoded) {
    *error = u"invalid UTF-8";
    return false;
  }
  for (char16_t c : *decoded) {
    // Tab is the only raw control character allowed, because it counts as a blank; any other, such
    // as a stray CR inside the line, must be escaped.
    if (IsControl(c) && c != u'\t') {
      *error = u"control character U+" + HexText(c, 4) + u" must be written as an escape";
      return false;
    }
  }
  *line = TrimBlanks(*decoded);
  return true;
}

bool CheckHeader(std::u16string_view line, std::u16string* error) {
  const std::u16string expected(kRegistryFileHeader.begin(), kRegistryFileHeader.end());
  if (line == expected) return true;
  // A long header is cut to 60 units in the message, with "..." added.
  constexpr std::size_t kShown = 60;
  *error = u"unknown header \"" + std::u16string(line.substr(0, kShown)) +
           (line.size() > kShown ? u"...\"" : u"\"") + u", expected \"" + expected + u"\"";
  return false;
}

// Appends text as a quoted string.
void AppendQuoted(std::u16string_view text, std::u16string* out) {
  // This is the inverse of ReadQuoted: every escape written here is one that ReadQuoted accepts.
  out->push_back(u'"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'\\':
        *out += u"\\\\";
        continue;
      case u'"':
        *out += u"\\\"";
        continue;
      case u'\n':
        *out += u"\\n";
        continue;
      case u'\r':
        *out += u"\\r";
        continue;
      case u'\t':
        *out += u"\\t";
        continue;
      default:
        break;
    }
    // For example, U+0001 becomes "\x01" and DEL becomes "\x7F"; all such values fit in two
    // digits.
    if (IsControl(c)) {
      *out += u"\\x" + HexText(c, 2);
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // A proper surrogate pair encodes as valid UTF-8, so it is written raw.
      out->push_back(c);
      out->push_back(text[++i]);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      *out += u"\\u" + HexText(c, 4);
    } else {
      out->push_back(c);
    }
  }
  out->push_back(u'"');
}

// Key names appear unquoted in section headers, so they must be plain text.
bool IsWritableKeyName(std::u16string_view name) {
  // Section headers have no escapes, so any name that would need one makes FormatRegistryText fail
  // rather than write text that cannot be read back.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (IsControl(c) || IsLowSurrogate(c)) return false;
    if (IsHighSurrogate(c)) {
      if (i + 1 == name.size() || !IsLowSurrogate(name[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

void AppendSection(const RegistryTree& tree, std::u16string_view path, std::u16string* out) {
  *out += u"\n[";
  *out += path;
  *out += u"]\n";
  // An empty name is written as '@', matching how ParseValue reads the default value.
  for (const auto& [name, data] : tree.Values(path)) {
    if (name.empty()) {
      out->push_back(u'@');
    } else {
      AppendQuoted(name, out);
    }
    out->push_back(u'=');
    AppendQuoted(data, out);
    out->push_back(u'\n');
  }
}

// Appends the sections of every key under path, parents before children.
bool AppendSubkeys(const RegistryTree& tree, const std::u16string& path, std::u16string* out, std::u16string* error) {
  // Each child's section comes right after its parent's, then its own subtree, depth first.
  for (const std::u16string& name : tree.SubkeyNames(path)) {
    // Children of the root have no leading backslash, since a leading backslash is refused when
    // parsing.
    const std::u16string child = path.empty() ? name : path + u'\\' + name;
    if (!IsWritableKeyName(name)) {
      *error = u"key ";
      AppendQuoted(child, error);
      *error += u" cannot be stored: key names may not contain control characters or unpaired surrogates";
      return false;
    }
    AppendSection(tree, child, out);
    if (!AppendSubkeys(tree, child, out, error)) return false;
  }
  return true;
}

}  // namespace

bool ParseRegistryText(std::string_view text, RegistryTree* tree, RegistryParseError* error) {
  // A UTF-8 byte order mark is skipped if present.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Empty text, or text holding only the mark, is an empty tree and needs no header.
  if (text.empty()) return true;

  bool headerSeen = false;
  std::optional<std::u16string> key;
  LineParser parser(tree, &key);
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    // Splits on '\n'. A final line without a newline is still read, and text ending in '\n'
    // produces no extra empty line.
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    // Lines are numbered from 1, and the number is set before each line so any failure reports the
    // line where it occurred.
    error->line = lineNumber;
    std::u16string line;
    if (!DecodeLine(raw, &line, &error->message)) return false;
    // Blank lines and comments are allowed before the header as well as after it.
    if (line.empty() || line.front() == u';') continue;
    if (!headerSeen) {
      if (!CheckHeader(line, &error->message)) return false;
      headerSeen = true;
      continue;
    }
    if (!parser.Parse(line, &error->message)) return false;
  }
  // Non-empty text made only of blank and comment lines ends here, reporting the last line number.
  if (headerSeen) return true;
  error->line = lineNumber;
  error->message = u"missing header \"" + std::u16string(kRegistryFileHeader.begin(), kRegistryFileHeader.end()) + u"\"";
  return false;
}

bool FormatRegistryText(const RegistryTree& tree, std::string* text, std::u16string* error) {
  // The header comes first, and each section begins with "\n[", so a blank line separates the
  // sections.
  std::u16string out(kRegistryFileHeader.begin(), kRegistryFileHeader.end());
  out.push_back(u'\n');
  // The root section is written only when the root holds values; its subkeys follow without it.
  if (!tree.Values(u"").empty()) AppendSection(tree, u"", &out);
  if (!AppendSubkeys(tree, u"", &out, error)) return false;
  *text = Utf16ToUtf8(out);
  return true;
}

}  // namespace norva
