// Content types by extension.
#include "content_types.h"

#include <array>
#include <utility>

namespace norva::serve {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kTypes{{
    {"avif", "image/avif"},       {"bmp", "image/bmp"},         {"css", "text/css"},
    {"csv", "text/csv"},          {"gif", "image/gif"},         {"gz", "application/gzip"},
    {"htm", "text/html"},         {"html", "text/html"},        {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},       {"jpg", "image/jpeg"},        {"js", "text/javascript"},
    {"json", "application/json"}, {"map", "application/json"},  {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},        {"mp4", "video/mp4"},         {"oga", "audio/ogg"},
    {"otf", "font/otf"},          {"pdf", "application/pdf"},   {"png", "image/png"},
    {"svg", "image/svg+xml"},     {"tar", "application/x-tar"}, {"ttf", "font/ttf"},
    {"txt", "text/plain"},        {"wasm", "application/wasm"}, {"wav", "audio/wav"},
    {"webm", "video/webm"},       {"webp", "image/webp"},       {"woff", "font/woff"},
    {"woff2", "font/woff2"},      {"xml", "application/xml"},   {"xsl", "application/xml"},
    {"zip", "application/zip"},
}};

}  // namespace

// Only '/' separates folders. A dot at position 0 counts as no extension, so ".htaccess" gives "".
// Examples: "/a/Site.CSS" gives "css", "archive.tar.gz" gives "gz", and "/a.b/file" gives ""
// because only the last segment is searched. Only ASCII letters are lowered.
std::string LowerExtensionOf(std::string_view fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

std::string ContentTypeOf(std::string_view fileName) {
  const std::string extension = LowerExtensionOf(fileName);
  // A linear search for an exact match on the lowered extension, so "JPG" matches through lowering
  // while "jpe" finds nothing. The array's declared size of 34 has to match the number of entries
  // listed.
  for (const auto& [known, type] : kTypes)
    if (known == extension) return std::string(type);
  // Unlisted or missing extensions fall back to a generic binary type.
  return "application/octet-stream";
}

}  // namespace norva::serve
