// Multipart bodies for tests.
#include "multipart_body.h"

namespace parceltest {

// A part with only a Content-Disposition header, which the parser reads as a plain field.
MultipartBody& MultipartBody::Field(std::string_view name, std::string_view value) {
  return Part("Content-Disposition: form-data; name=\"" + std::string(name) + "\"", value);
}

MultipartBody& MultipartBody::File(std::string_view name, std::string_view clientPath, std::string_view content,
                                   std::string_view contentType) {
  return Part("Content-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"" +
                  std::string(clientPath) + "\"\r\nContent-Type: " + std::string(contentType),
              content);
}

// Appends the delimiter, CRLF, the headers, a blank line, the content and a CRLF. Field("a", "1")
// with boundary B adds --B\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n.
MultipartBody& MultipartBody::Part(std::string_view headerLines, std::string_view content) {
  text_ += Delimiter();
  text_ += "\r\n";
  text_ += headerLines;
  text_ += "\r\n\r\n";
  text_ += content;
  text_ += "\r\n";
  return *this;
}

}  // namespace parceltest
