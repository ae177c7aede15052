// Writing one uploaded file.
#include "uploaded_file.h"

#include <norva/files.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace norva::parcel {
namespace {

HRESULT LastSystemError() { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno)); }

// Content goes to the file in pieces of this size: one write of a whole
// large upload makes the system look for large runs of free memory for its
// cache and is several times slower than the same bytes in pieces.
constexpr std::size_t kWritePiece = 256 * 1024;

}  // namespace

UploadedFile::~UploadedFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

HRESULT UploadedFile::Create(const std::string& path) {
  Close();
  // Not truncated on opening: the file is emptied only once the lock shows
  // that nobody else is writing it.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    // With O_CREAT the only missing piece can be a folder on the way.
    if (errno == ENOENT) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    return LastSystemError();
  }
  descriptor_ = descriptor;
  if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    const HRESULT hr = errno == EWOULDBLOCK ? HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) : LastSystemError();
    Close();
    return hr;
  }
  if (::ftruncate(descriptor_, 0) != 0) {
    const HRESULT hr = LastSystemError();
    Close();
    return hr;
  }
  return S_OK;
}

HRESULT UploadedFile::Write(const BYTE* bytes, std::size_t count) {
  if (descriptor_ < 0) return E_HANDLE;
  while (count > 0) {
    const ssize_t written = ::write(descriptor_, bytes, std::min(count, kWritePiece));
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastSystemError();
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return S_OK;
}

HRESULT UploadedFile::Close() {
  if (descriptor_ < 0) return S_OK;
  const int result = ::close(descriptor_);
  descriptor_ = -1;
  return result == 0 ? S_OK : LastSystemError();
}

}  // namespace norva::parcel
