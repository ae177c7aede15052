// What arrived with one HTTP request, as the Request object reads it.
#pragma once

#include <norva/serve/form_decoding.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norva::serve {

struct RequestData {
  std::string method;
  std::string scriptName;    // the page's virtual path
  std::string physicalPath;  // the page's file
  std::string queryString;   // as sent, still encoded
  std::string protocol;      // "HTTP/1.1"
  NameValueList headers;     // as sent
  std::string remoteAddress;
  int remotePort = 0;
  std::string localAddress;
  int localPort = 0;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();

  // Every value of a header (names compared without case), joined by
  // separator; empty when it is absent.
  std::string Header(std::string_view name, std::string_view separator = ", ") const;

  // The server variables: the CGI names (REQUEST_METHOD, QUERY_STRING,
  // SERVER_NAME, ...), HTTP_<NAME> for each header and ALL_HTTP.
  NameValueList ServerVariables() const;
};

}  // namespace norva::serve
