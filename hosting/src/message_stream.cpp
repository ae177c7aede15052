// Memory streams from bytes and the base64 block encoder behind them.
#include <norva/hosting/message_stream.h>

#include <norva/com_ptr.h>
#include <norva/stream.h>


namespace norva::hosting {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A CRLF follows every 19 four-character groups, so a full line is 76 characters.
constexpr ULONG kGroupsPerLine = 19;

ULONG EncodedLength(ULONG count) {
  const ULONG groups = count / 3;
  const ULONG lineBreaks = groups / kGroupsPerLine;
  // Example: a count of 60 gives 20 groups and 1 line break, so 80 + 2 = 82 characters. A count of
  // 61 adds a padded group, giving 86.
  return groups * 4 + lineBreaks * 2 + (count % 3 ? 4 : 0);
}

}  // namespace

bool Base64Block(const BYTE* bytes, ULONG count, char* output, ULONG* length) {
  if (!bytes || !output || !length) return false;
  // The size is checked before anything is written, so output never runs past *length.
  if (EncodedLength(count) > *length) return false;
  ULONG written = 0;
  ULONG i = 0;
  ULONG groupsOnLine = 0;
  for (; i + 3 <= count; i += 3) {
    // Three bytes are packed into 24 bits, which are read as four 6-bit alphabet indexes.
    const ULONG v = (ULONG{bytes[i]} << 16) | (ULONG{bytes[i + 1]} << 8) | bytes[i + 2];
    output[written++] = kAlphabet[(v >> 18) & 0x3F];
    output[written++] = kAlphabet[(v >> 12) & 0x3F];
    output[written++] = kAlphabet[(v >> 6) & 0x3F];
    output[written++] = kAlphabet[v & 0x3F];
    if (++groupsOnLine == kGroupsPerLine) {
      output[written++] = '\r';
      output[written++] = '\n';
      groupsOnLine = 0;
    }
  }
  const ULONG left = count - i;
  if (left > 0) {
    // Leftover bytes are padded with zero bits. One byte left gives two characters and "=="; two
    // bytes left give three characters and "=".
    const ULONG v = (ULONG{bytes[i]} << 16) | (left == 2 ? ULONG{bytes[i + 1]} << 8 : 0);
    output[written++] = kAlphabet[(v >> 18) & 0x3F];
    output[written++] = kAlphabet[(v >> 12) & 0x3F];
    output[written++] = left == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    output[written++] = '=';
  }
  *length = written;
  return true;
}

HRESULT CreateMessageStream(const BYTE* bytes, ULONG count, IStream** stream, bool base64) {
  if (!stream || *stream) return E_INVALIDARG;
  // Null bytes are accepted only with a count of 0, which gives an empty stream.
  if (!bytes && count) return E_POINTER;
  ComPtr<IStream> result;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, result.Out());
  if (FAILED(hr)) return hr;
  const LARGE_INTEGER start{0};
  result->Seek(start, STREAM_SEEK_SET, nullptr);
  if (!base64) {
    result->Write(bytes, count, nullptr);
  } else {
    char buffer[kBase64BlockChars];
    ULONG done = 0;
    // The strict comparison leaves a last full block to the final call below. Each block is
    // encoded on its own, so the count of groups on a line restarts with every block.
    while (count - done > kBase64BlockBytes) {
      ULONG length = kBase64BlockChars;
      Base64Block(bytes + done, kBase64BlockBytes, buffer, &length);
      result->Write(buffer, length, nullptr);
      done += kBase64BlockBytes;
    }
    ULONG length = kBase64BlockChars;
    // A count of 0, or one already used up, writes nothing more.
    if (count > done && Base64Block(bytes + done, count - done, buffer, &length)) {
      result->Write(buffer, length, nullptr);
    }
  }
  // The stream is rewound so that a reader starts at the first byte.
  result->Seek(start, STREAM_SEEK_SET, nullptr);
  *stream = result.Detach();
  return S_OK;
}

}  // namespace norva::hosting
