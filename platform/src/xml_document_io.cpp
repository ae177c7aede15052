// Reading load sources and writing save destinations.
#include "xml_document_io.h"

#include <fcntl.h>
#include <norva/files.h>
#include <norva/stream.h>
#include <norva/system_message.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "xml_internal.h"

namespace norva::xml {
namespace {

// Reading and writing stop at this size per call.
constexpr std::size_t kChunk = 1 << 20;

// Owns one POSIX descriptor and closes it when it goes out of scope, unless the value is negative.
// Copying is deleted so two owners never close the same descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int Get() const { return fd_; }
  // Closes now, reporting the errno of a failed close (0 when fine).
  int Close() {
    const int result = close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Reads a whole file; the errno of the failure, or 0.
int ReadFile(const std::string& path, std::string* bytes) {
  // *bytes is cleared only after the open succeeds, so a path that cannot be opened leaves the
  // caller's buffer as it was.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return errno;
  bytes->clear();
  std::string chunk(kChunk, '\0');
  for (;;) {
    const ssize_t count = read(file.Get(), chunk.data(), chunk.size());
    // A read interrupted by a signal is retried. A count of 0 means end of file and ends the loop
    // with success.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return 0;
    bytes->append(chunk.data(), static_cast<std::size_t>(count));
  }
}

// Creates the file or truncates an existing one, then writes in chunks and advances the view by
// each partial count. The explicit Close makes a failing close part of the result instead of being
// lost in the destructor.
int WriteFile(const std::string& path, std::string_view bytes) {
  FileDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.Get() < 0) return errno;
  while (!bytes.empty()) {
    const ssize_t count = write(file.Get(), bytes.data(), std::min(bytes.size(), kChunk));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return file.Close();
}

// IDispatch derives from IUnknown, so punkVal serves both variant types. Any QueryInterface result
// other than S_OK becomes E_INVALIDARG.
HRESULT StreamOf(const VARIANT& value, ComPtr<IStream>* stream) {
  if (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) return E_INVALIDARG;
  if (!value.punkVal) return E_INVALIDARG;
  return value.punkVal->QueryInterface(IStream::iid, stream->OutVoid()) == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT WriteToStream(IStream* stream, std::string_view bytes) {
  while (!bytes.empty()) {
    ULONG written = 0;
    const auto size = static_cast<ULONG>(std::min(bytes.size(), kChunk));
    HRESULT hr = stream->Write(bytes.data(), size, &written);
    if (FAILED(hr)) return hr;
    // A stream that accepts zero bytes would otherwise keep the loop spinning forever, so it is
    // reported as full.
    if (written == 0) return STG_E_MEDIUMFULL;
    bytes.remove_prefix(written);
  }
  return S_OK;
}

}  // namespace

HRESULT ReadLoadSource(const VARIANT& source, std::string* bytes, ParseFailure* failure) {
  Variant plain;
  // VariantCopyInd dereferences VT_BYREF values, so a string or object passed by reference is
  // handled like a plain one.
  HRESULT hr = VariantCopyInd(&plain, &source);
  if (FAILED(hr)) return hr;
  if (plain.vt == VT_BSTR) {
    const int error = ReadFile(Utf8Of(plain.bstrVal), bytes);
    if (error == 0) return S_OK;
    // The errno is mapped to a Win32 code, which supplies both the HRESULT and the system message
    // text.
    const DWORD code = Win32ErrorFromErrno(error);
    failure->code = HRESULT_FROM_WIN32(code);
    failure->reason = SystemErrorMessage(code);
    return S_FALSE;
  }
  ComPtr<IStream> stream;
  if (FAILED(StreamOf(plain, &stream)))
    return Fail(E_INVALIDARG, u"The document can be loaded from a file path or a stream only.");
  return ReadWholeStream(stream.Get(), bytes);
}

HRESULT WriteSaveDestination(const VARIANT& destination, std::string_view bytes) {
  Variant plain;
  HRESULT hr = VariantCopyInd(&plain, &destination);
  if (FAILED(hr)) return hr;
  // Unlike loading, a file that cannot be written is a hard failure whose description names the
  // path.
  if (plain.vt == VT_BSTR) {
    const int error = WriteFile(Utf8Of(plain.bstrVal), bytes);
    if (error == 0) return S_OK;
    const DWORD code = Win32ErrorFromErrno(error);
    return Fail(HRESULT_FROM_WIN32(code), u"The document could not be saved to '" +
                                              std::u16string(BstrView(plain.bstrVal)) + u"': " +
                                              SystemErrorMessage(code));
  }
  ComPtr<IStream> stream;
  if (FAILED(StreamOf(plain, &stream)))
    return Fail(E_INVALIDARG, u"The document can be saved to a file path or a stream only.");
  return WriteToStream(stream.Get(), bytes);
}

}  // namespace norva::xml
