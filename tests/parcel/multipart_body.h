// Builds multipart/form-data bodies the way browsers send them, for the
// parser and upload tests.
#pragma once

#include <string>
#include <string_view>

namespace parceltest {

// A boundary as Chromium makes them, and one as Firefox makes them (whose
// delimiter begins with 29 dashes).
inline constexpr std::string_view kChromiumBoundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
inline constexpr std::string_view kFirefoxBoundary = "---------------------------9051914041544843365972754266";

class MultipartBody {
 public:
  explicit MultipartBody(std::string_view boundary = kChromiumBoundary) : boundary_(boundary) {}

  MultipartBody& Field(std::string_view name, std::string_view value);
  MultipartBody& File(std::string_view name, std::string_view clientPath, std::string_view content,
                      std::string_view contentType = "application/octet-stream");
  // A part with the given header lines (without the blank line) and content.
  MultipartBody& Part(std::string_view headerLines, std::string_view content);

  // The parts followed by the closing delimiter.
  std::string Build() const { return text_ + Delimiter() + "--\r\n"; }
  std::string Delimiter() const { return "--" + boundary_; }

 private:
  std::string boundary_;
  std::string text_;
};

}  // namespace parceltest
