// Static files.
#include "static_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "content_types.h"

namespace norva::serve {
namespace {

// Upper bound for one read. The buffer sits on the stack of each provider call.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Owns the descriptor and cannot be copied, so it is closed once, by its destructor.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void AnswerStaticFile(httplib::Response& response, const std::string& virtualPath, const std::string& physicalPath) {
  // Shared with the provider lambda so the descriptor stays open after this function returns, for
  // as long as the response keeps the lambda.
  auto file = std::make_shared<OpenFile>(physicalPath);
  struct stat info {};
  // A failed open, a failed fstat or a file that is not regular (a directory, for example) all
  // answer 404.
  if (file->Fd() < 0 || ::fstat(file->Fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
    response.status = 404;
    return;
  }
  response.status = 200;
  const std::string type = ContentTypeOf(virtualPath);
  const auto size = static_cast<std::size_t>(info.st_size);
  // An empty file is answered at once, without a provider.
  if (size == 0) {
    response.set_content("", type);
    return;
  }
  // Each call sends at most one chunk from the requested offset. pread uses no shared file
  // position, so calls never disturb each other. A read error or end of file returns false and
  // ends the body.
  response.set_content_provider(size, type, [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    char buffer[kChunkBytes];
    const std::size_t wanted = length < kChunkBytes ? length : kChunkBytes;
    const ssize_t got = ::pread(file->Fd(), buffer, wanted, static_cast<off_t>(offset));
    if (got <= 0) return false;
    return sink.write(buffer, static_cast<std::size_t>(got));
  });
}

}  // namespace norva::serve
