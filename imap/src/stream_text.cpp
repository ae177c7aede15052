// Reading a stream's bytes as text in the system ANSI code page.
#include "stream_text.h"

#include <norva/bstr.h>
#include <norva/codepage.h>
#include <norva/last_error.h>

#include <limits>
#include <new>
#include <string>

namespace norva::imap {
namespace {

// The thread's last error as the failure of a conversion; a conversion that
// failed without saying why must still fail.
HRESULT ConversionFailure() {
  const DWORD error = GetLastError();
  if (error == 0) return E_FAIL;
  return HRESULT_FROM_WIN32(error);
}

// The stream's size, with the stream moved to its start.
HRESULT RewoundSize(IStream* stream, ULONGLONG* size) {
  STATSTG stat{};
  HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *size = stat.cbSize.QuadPart;
  return S_OK;
}

// Reads until the buffer is full or the stream has no more; keeps what was read.
HRESULT ReadInto(IStream* stream, std::string* bytes) {
  std::size_t filled = 0;
  while (filled < bytes->size()) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(bytes->data() + filled, static_cast<ULONG>(bytes->size() - filled), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    filled += got;
  }
  bytes->resize(filled);
  return S_OK;
}

HRESULT ReadText(IStream* stream, BSTR* text) {
  ULONGLONG size = 0;
  HRESULT hr = RewoundSize(stream, &size);
  if (FAILED(hr)) return hr;
  if (size == 0) return S_OK;
  if (size > static_cast<ULONGLONG>(std::numeric_limits<int>::max())) return E_OUTOFMEMORY;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  hr = ReadInto(stream, &bytes);
  if (FAILED(hr)) return hr;
  // Never more UTF-16 units than bytes in the code pages a system uses.
  std::u16string wide(bytes.size(), u'\0');
  const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                                        static_cast<int>(wide.size()));
  if (units <= 0) return ConversionFailure();
  Bstr result = Bstr::Attach(SysAllocStringLen(wide.data(), static_cast<UINT>(units)));
  if (!result) return E_OUTOFMEMORY;
  *text = result.Detach();
  return S_OK;
}

}  // namespace

HRESULT ReadStreamText(IStream* stream, BSTR* text) {
  if (!text) return E_POINTER;
  if (*text) return E_INVALIDARG;
  if (!stream) return E_POINTER;
  try {
    return ReadText(stream, text);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace norva::imap
