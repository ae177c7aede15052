// Requests in, answers out.
#include "http_front.h"

#include <norva/serve/form_decoding.h>

#include <cstdio>

#include "page_runner.h"
#include "request_target.h"
#include "static_file.h"

namespace norva::serve {
namespace {

using HandlerResult = httplib::Server::HandlerResponse;

// Longer request paths get 414; the limit also keeps the router's regular
// expression matching short.
constexpr std::size_t kMaxUrlPath = 4096;

// Headers the HTTP layer adds to each request for its own use; the
// addresses reach pages as REMOTE_ADDR and the like instead.
constexpr std::string_view kPseudoHeaders[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

// One empty string is shared by every request without a body and built once on first use; Answer
// takes the pointer by value, so each request only adds a reference.
const std::shared_ptr<const std::string>& NoBody() {
  static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
  return empty;
}

// Hides a multipart/form-data type from the HTTP layer while the body is
// read, so that the bytes arrive as they were sent instead of being parsed
// into parts: components read uploads through Request.BinaryRead. The
// request object is the HTTP layer's own, not a constant one.
class RawBodyScope {
 public:
  // Only the first Content-Type header is looked at; when it is missing or does not begin exactly
  // with multipart/form-data, type_ is set to the end iterator, which tells the destructor there
  // is nothing to restore.
  explicit RawBodyScope(const httplib::Request& request)
      : headers_(const_cast<httplib::Request&>(request).headers), type_(headers_.find("Content-Type")) {
    if (type_ == headers_.end() || !type_->second.starts_with("multipart/form-data")) {
      type_ = headers_.end();
      return;
    }
    // std::exchange keeps the sent type in original_ and puts the octet-stream type in its place
    // in one step.
    original_ = std::exchange(type_->second, "application/octet-stream");
  }
  // Restores the sent type when ReceiveBody's inner block closes, which happens before Answer
  // copies the headers for the page, so the page still sees multipart/form-data.
  ~RawBodyScope() {
    if (type_ != headers_.end()) type_->second = std::move(original_);
  }
  RawBodyScope(const RawBodyScope&) = delete;
  RawBodyScope& operator=(const RawBodyScope&) = delete;

 private:
  httplib::Headers& headers_;
  httplib::Headers::iterator type_;
  std::string original_;
};

// Reason phrases for the statuses this file sets, used in the error page title; any other status,
// such as 408, gives a title like "408 Error".
const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 500:
      return "Internal Server Error";
    default:
      return "Error";
  }
}

// A request may carry several Cookie headers, so each is parsed in turn; the first cookie with the
// session name wins, and an empty string means there is none.
std::string SessionTokenOf(const httplib::Request& request) {
  const auto [first, last] = request.headers.equal_range("Cookie");
  for (auto it = first; it != last; ++it) {
    for (const auto& [name, value] : ParseCookieHeader(it->second))
      if (name == kSessionCookieName) return value;
  }
  return {};
}

// Everything after the first '?' of the raw target, e.g. "/a.asp?x=1&y=2" gives "x=1&y=2"; no '?'
// and a trailing '?' both give an empty string.
std::string QueryOf(const std::string& target) {
  const std::size_t question = target.find('?');
  return question == std::string::npos ? std::string() : target.substr(question + 1);
}

bool IsPseudoHeader(const std::string& name) {
  for (std::string_view pseudo : kPseudoHeaders)
    if (name == pseudo) return true;
  return false;
}

// The page's Content-Type is held back and set once after the loop, defaulting to text/html, so
// the answer carries exactly one and the last value a page gave wins; other headers are added, not
// replaced, so repeated names such as several Set-Cookie headers all go out.
void Fill(httplib::Response& response, PageResponse page) {
  response.status = page.status;
  std::string contentType = "text/html";
  for (auto& [name, value] : page.headers) {
    if (name == "Content-Type")
      contentType = std::move(value);
    else
      response.headers.emplace(std::move(name), std::move(value));
  }
  response.body = std::move(page.body);
  response.set_header("Content-Type", contentType);
}

}  // namespace

HttpFront::HttpFront(Site& site, unsigned threads) : site_(site) {
  // The server takes ownership of the raw pointer, which is why the pool is released from its
  // unique_ptr.
  server_.new_task_queue = [threads] { return std::make_unique<httplib::ThreadPool>(threads).release(); };
  // A connection serves at most 100 requests and closes after 5 idle seconds; reads and writes
  // time out after 30 seconds.
  server_.set_keep_alive_max_count(100);
  server_.set_keep_alive_timeout(5);
  server_.set_read_timeout(30);
  server_.set_write_timeout(30);
  server_.set_payload_max_length(site.options.maxBodyBytes);
  // Runs before routing: a path over kMaxUrlPath gets 414 and Handled, so no route handler runs
  // and the body stays empty for the error handler to fill.
  server_.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.path.size() <= kMaxUrlPath) return HandlerResult::Unhandled;
    response.status = 414;
    return HandlerResult::Handled;
  });
  // A body announced as too large is refused before the client sends it.
  server_.set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
    // A missing Content-Length reads as 0 and passes; a larger one gets 413 with Connection: close
    // instead of 100 Continue, so the client never sends the body.
    if (request.get_header_value<uint64_t>("Content-Length") <= site_.options.maxBodyBytes) return 100;
    response.status = 413;
    response.set_header("Connection", "close");
    return 413;
  });
  server_.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        // A body already written, such as a page's own answer with an error status, is kept; only
        // an empty one gets the generic page, e.g. 404 gives the title "404 Not Found".
        if (!response.body.empty()) return HandlerResult::Unhandled;
        const std::string title = std::to_string(response.status) + " " + StatusText(response.status);
        response.set_content("<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title +
                                 "</h1></body></html>\n",
                             "text/html; charset=utf-8");
        return HandlerResult::Handled;
      }));
  // The exception itself is not inspected; any partial body is cleared so the error handler writes
  // the generic 500 page.
  server_.set_exception_handler([](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
    std::fprintf(stderr, "norva serve: %s %s failed unexpectedly\n", request.method.c_str(), request.path.c_str());
    response.status = 500;
    response.body.clear();
  });
  const auto withoutBody = [this](const httplib::Request& request, httplib::Response& response) {
    // These routes have no content reader, so the HTTP layer has already read the body into
    // request.body; a non-empty one is copied into a new shared string.
    Answer(request, response, request.body.empty() ? NoBody() : std::make_shared<const std::string>(request.body));
  };
  server_.Get(".*", withoutBody);
  server_.Options(".*", withoutBody);
  const auto withBody = [this](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) { ReceiveBody(request, response, reader); };
  // Content-reader handlers stream the body through ReceiveBody and its size limit instead of
  // having it read whole first.
  server_.Post(".*", withBody);
  server_.Put(".*", withBody);
  server_.Patch(".*", withBody);
  server_.Delete(".*", withBody);
}

bool HttpFront::Bind(const std::string& address, int port, int* boundPort) {
  // bind_to_any_port returns the chosen port or a negative value on failure, hence the > 0 test;
  // with a fixed port, *boundPort is set even when the bind fails.
  if (port == 0) {
    *boundPort = server_.bind_to_any_port(address);
    return *boundPort > 0;
  }
  *boundPort = port;
  return server_.bind_to_port(address, port);
}

// Needs a successful Bind first and blocks the calling thread.
bool HttpFront::Listen() { return server_.listen_after_bind(); }

void HttpFront::Stop() { server_.stop(); }

// Reads the body into one string, which the page's Request object then
// shares; a body beyond the limit gets 413.
void HttpFront::ReceiveBody(const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader) {
  const std::size_t limit = site_.options.maxBodyBytes;
  auto body = std::make_shared<std::string>();
  const uint64_t declared = request.get_header_value<uint64_t>("Content-Length");
  // Reserving only for a declared length within the limit keeps a large announced size from
  // allocating up front, e.g. 50 MB announced against a 10 MB limit reserves nothing.
  if (declared > 0 && declared <= limit) body->reserve(static_cast<std::size_t>(declared));
  bool tooLarge = false;
  bool received = false;
  {
    RawBodyScope raw(request);
    received = reader([&](const char* data, std::size_t length) {
      // Written as length > limit - size so no sum can overflow, and size never exceeds limit, so
      // the subtraction cannot wrap; with a limit of 1000 and 900 bytes held, a 200-byte chunk
      // stops reading and makes the reader return false.
      if (length > limit - body->size()) {
        tooLarge = true;
        return false;
      }
      body->append(data, length);
      return true;
    });
  }
  if (!received) {
    // 413 when this limit was hit or the HTTP layer already set 413 for its own payload limit,
    // otherwise 400; the connection is closed because part of the body may still be unread.
    response.status = tooLarge || response.status == 413 ? 413 : 400;
    response.set_header("Connection", "close");
    return;
  }
  Answer(request, response, std::move(body));
}

void HttpFront::Answer(const httplib::Request& request, httplib::Response& response,
                       std::shared_ptr<const std::string> body) {
  RequestTarget target = ResolveRequestTarget(site_.paths, request.path);
  switch (target.kind) {
    case RequestTarget::Kind::kForbidden:
      response.status = 403;
      return;
    case RequestTarget::Kind::kNotFound:
      response.status = 404;
      return;
    case RequestTarget::Kind::kFolderWithoutSlash: {
      // The slash goes before the query of the raw target, e.g. "/docs?x=1" is redirected to
      // "/docs/?x=1".
      const std::size_t question = request.target.find('?');
      std::string location = request.target.substr(0, question) + "/";
      if (question != std::string::npos) location.append(request.target.substr(question));
      response.status = 301;
      response.set_header("Location", location);
      return;
    }
    case RequestTarget::Kind::kStaticFile:
      // Static files answer only GET and HEAD; pages accept every method routed here.
      if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        response.set_header("Allow", "GET, HEAD");
        return;
      }
      AnswerStaticFile(response, target.virtualPath, target.physicalPath);
      return;
    case RequestTarget::Kind::kPage:
      AnswerPage(request, response, std::move(target.virtualPath), std::move(target.physicalPath), std::move(body));
      return;
  }
}

void HttpFront::AnswerPage(const httplib::Request& request, httplib::Response& response, std::string virtualPath,
                           std::string physicalPath, std::shared_ptr<const std::string> body) {
  std::shared_ptr<const CompiledPage> page;
  PageError error;
  // A translation or syntax error becomes the error answer and the page is not run.
  if (!site_.pages.Get(virtualPath, &page, &error)) {
    Fill(response, ErrorResponse(error));
    return;
  }
  auto data = std::make_shared<RequestData>();
  data->method = request.method;
  data->scriptName = std::move(virtualPath);
  data->physicalPath = std::move(physicalPath);
  data->queryString = QueryOf(request.target);
  data->protocol = request.version;
  for (const auto& [name, value] : request.headers)
    if (!IsPseudoHeader(name)) data->headers.emplace_back(name, value);
  data->remoteAddress = request.remote_addr;
  data->remotePort = request.remote_port;
  data->localAddress = request.local_addr;
  data->localPort = request.local_port;
  data->body = std::move(body);
  // The PageResponse from RunPage is written into the HTTP response by Fill.
  Fill(response, RunPage(site_, *page, std::move(data), SessionTokenOf(request)));
}

}  // namespace norva::serve
