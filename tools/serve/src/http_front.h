// The HTTP side of the page server (cpp-httplib): reads requests and their
// bodies (up to the configured limit), routes them to pages and static
// files, and writes the answers. Connections stay open between requests
// (HTTP/1.1 keep-alive); each is served by one thread of the worker pool.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "site.h"

namespace norva::serve {

class HttpFront {
 public:
  HttpFront(Site& site, unsigned threads);
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Binds the listening socket; port 0 picks a free one. *boundPort is the
  // port bound.
  bool Bind(const std::string& address, int port, int* boundPort);
  // Serves until Stop.
  bool Listen();
  // Makes Listen return (safe from any thread; nothing happens when it is
  // not listening yet).
  void Stop();

 private:
  void Answer(const httplib::Request& request, httplib::Response& response, std::shared_ptr<const std::string> body);
  void ReceiveBody(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader);
  void AnswerPage(const httplib::Request& request, httplib::Response& response, std::string virtualPath,
                  std::string physicalPath, std::shared_ptr<const std::string> body);

  Site& site_;
  httplib::Server server_;
};

}  // namespace norva::serve
