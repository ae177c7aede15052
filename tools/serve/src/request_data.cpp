// The server variables of a request.
#include "request_data.h"

#include <algorithm>

namespace norva::serve {
namespace {

// Case is folded for ASCII letters only; every other byte must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// "Accept-Language" -> "HTTP_ACCEPT_LANGUAGE".
std::string VariableNameOf(std::string_view header) {
  // Dashes become underscores and ASCII letters become upper case; every other character passes
  // through unchanged.
  std::string name = "HTTP_";
  for (char c : header) {
    if (c == '-')
      c = '_';
    else if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    name.push_back(c);
  }
  return name;
}

// The host name the client addressed, without the port.
std::string ServerNameOf(const std::string& host, const std::string& fallback) {
  // Drops the port. Example: "example.org:8080" gives "example.org" and "[::1]:8080" gives
  // "[::1]"; a bracket with no closing ']' keeps the whole host, and no Host header gives
  // fallback.
  if (host.empty()) return fallback;
  if (host.front() == '[') {
    const std::size_t close = host.find(']');
    return close == std::string::npos ? host : host.substr(0, close + 1);
  }
  return host.substr(0, host.find(':'));
}

}  // namespace

std::string RequestData::Header(std::string_view name, std::string_view separator) const {
  std::string joined;
  bool first = true;
  // Values are joined in the order the headers arrived.
  for (const auto& [key, value] : headers) {
    if (!SameName(key, name)) continue;
    if (!first) joined.append(separator);
    joined.append(value);
    first = false;
  }
  return joined;
}

NameValueList RequestData::ServerVariables() const {
  // Distinct header names in first-seen order, each with its first spelling, so repeated headers
  // give one variable.
  std::vector<std::string> headerNames;
  for (const auto& header : headers) {
    if (std::none_of(headerNames.begin(), headerNames.end(),
                     [&](const std::string& n) { return SameName(n, header.first); }))
      headerNames.push_back(header.first);
  }
  NameValueList http;
  std::string allHttp;
  for (const std::string& name : headerNames) {
    // Cookie headers are joined with "; " so the result still reads as one cookie header; all
    // others use ", ".
    std::string value = Header(name, SameName(name, "Cookie") ? "; " : ", ");
    std::string variable = VariableNameOf(name);
    // ALL_HTTP has one "HTTP_NAME:value" line per distinct header.
    allHttp.append(variable).append(":").append(value).append("\n");
    http.emplace_back(std::move(variable), std::move(value));
  }
  // CONTENT_LENGTH is the size of the body as held now, and REMOTE_HOST repeats the address.
  NameValueList variables{
      {"ALL_HTTP", allHttp},
      {"CONTENT_LENGTH", std::to_string(body->size())},
      {"CONTENT_TYPE", Header("Content-Type")},
      {"HTTPS", "off"},
      {"LOCAL_ADDR", localAddress},
      {"PATH_INFO", scriptName},
      {"PATH_TRANSLATED", physicalPath},
      {"QUERY_STRING", queryString},
      {"REMOTE_ADDR", remoteAddress},
      {"REMOTE_HOST", remoteAddress},
      {"REMOTE_PORT", std::to_string(remotePort)},
      {"REQUEST_METHOD", method},
      {"SCRIPT_NAME", scriptName},
      {"SERVER_NAME", ServerNameOf(Header("Host"), localAddress)},
      {"SERVER_PORT", std::to_string(localPort)},
      {"SERVER_PROTOCOL", protocol},
      {"SERVER_SOFTWARE", "Norva"},
      {"URL", scriptName},
  };
  // The HTTP_ variables follow the fixed CGI names.
  variables.insert(variables.end(), std::make_move_iterator(http.begin()), std::make_move_iterator(http.end()));
  return variables;
}

}  // namespace norva::serve
