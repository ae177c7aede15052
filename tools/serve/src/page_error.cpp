// Reporting page errors.
#include "page_error.h"

#include <cstdio>

#include "web_encoding.h"

namespace norva::serve {
namespace {

std::string Place(const PageError& error) {
  std::string place = error.file.empty() ? std::string("(unknown file)") : error.file;
  if (error.line > 0) place.append(", line ").append(std::to_string(error.line));
  return place;
}

// Writes the HRESULT as "0x" and eight upper-case hex digits, so 16 bytes hold the 10 characters
// and the terminator.
std::string NumberText(HRESULT number) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(number));
  return text;
}

}  // namespace

std::string ErrorPageHtml(const PageError& error) {
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Page error</title></head>\n<body>\n"
      "<h1>Page error</h1>\n<p><b>";
  html.append(HtmlEncode(std::string_view(Place(error)))).append("</b></p>\n<p>");
  if (!error.source.empty()) html.append(HtmlEncode(std::string_view(error.source))).append(": ");
  html.append(HtmlEncode(std::string_view(error.description.empty() ? "Unknown error" : error.description)));
  // E_FAIL is the default number of a PageError, so the browser page leaves it off and shows any
  // other number after the description.
  if (error.number != E_FAIL) html.append(" (").append(NumberText(error.number)).append(")");
  html.append("</p>\n</body></html>\n");
  return html;
}

void LogPageError(const PageError& error) {
  // Unlike the HTML page, the log always prints the number, even E_FAIL, and writes file, source
  // and description unescaped.
  std::fprintf(stderr, "norva serve: error in %s: %s%s%s (%s)\n", Place(error).c_str(), error.source.c_str(),
               error.source.empty() ? "" : ": ", error.description.c_str(), NumberText(error.number).c_str());
  if (!error.stack.empty()) std::fprintf(stderr, "%s\n", error.stack.c_str());
}

}  // namespace norva::serve
