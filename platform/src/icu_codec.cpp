// ICU-backed conversions. Converters are not thread-safe and costly to open, so
// each thread keeps its own, one per code page, reset before every use. The
// callbacks add the bytes Windows maps beyond the converter's table and report
// when a default character was substituted.
#include "icu_codec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <unordered_map>

namespace norva::codepage {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// The thread_local map gives each thread one converter per code page, kept until the thread exits.
// When an open fails, the map keeps a null entry and the next call tries to open it again. The
// reset clears state left by the previous conversion, such as a partial byte sequence.
UConverter* ThreadConverter(const CodePageEntry& entry) {
  thread_local std::unordered_map<UINT, ConverterPtr> converters;
  ConverterPtr& converter = converters[entry.codePage];
  if (!converter) {
    UErrorCode status = U_ZERO_ERROR;
    converter.reset(ucnv_open(entry.converterName, &status));
    if (U_FAILURE(status)) converter.reset();
  }
  if (converter) ucnv_reset(converter.get());
  return converter.get();
}

// These statuses mean the input data could not be converted, as opposed to a resource or usage
// failure.
bool IsConversionError(UErrorCode status) {
  switch (status) {
    case U_INVALID_CHAR_FOUND:
    case U_ILLEGAL_CHAR_FOUND:
    case U_TRUNCATED_CHAR_FOUND:
    case U_ILLEGAL_ESCAPE_SEQUENCE:
    case U_UNSUPPORTED_ESCAPE_SEQUENCE:
      return true;
    default:
      return false;
  }
}

// Memory exhaustion and bad data get their own codes; every other ICU failure is reported as
// ERROR_INVALID_PARAMETER.
DWORD Win32ErrorFromIcu(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) return ERROR_NOT_ENOUGH_MEMORY;
  if (IsConversionError(status)) return ERROR_NO_UNICODE_TRANSLATION;
  return ERROR_INVALID_PARAMETER;
}

// Reset, close and clone notifications also reach the callbacks, carrying the
// context of an earlier conversion that no longer exists; only these reasons
// belong to the conversion in progress.
bool IsConversionFailure(UConverterCallbackReason reason) {
  return reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR;
}

struct DecodeContext {
  const CodePageEntry* entry;
  bool failOnInvalid;
};

// Only single-byte failures are looked up in the entry's extra bytes. A match clears the error and
// writes the mapped unit. Anything unmatched either keeps the error or becomes the substitute,
// depending on failOnInvalid.
void DecodeFailure(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits, int32_t length,
                   UConverterCallbackReason reason, UErrorCode* status) {
  if (!IsConversionFailure(reason)) return;
  const auto* decode = static_cast<const DecodeContext*>(context);
  if (length == 1) {
    for (const ExtraByteMapping& extra : decode->entry->extraBytes) {
      if (extra.byte != static_cast<unsigned char>(codeUnits[0])) continue;
      *status = U_ZERO_ERROR;
      ucnv_cbToUWriteUChars(args, &extra.unit, 1, 0, status);
      return;
    }
  }
  if (decode->failOnInvalid) return;  // leaving the error in *status stops the conversion
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteSub(args, 0, status);
}

struct EncodeContext {
  const CodePageEntry* entry;
  bool usedDefaultChar;
};

// Unlike decoding, this always clears the error, so an unmappable character never fails the
// encode. It becomes either an extra byte or the substitute, and only the substitute sets
// usedDefaultChar.
void EncodeFailure(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32 codePoint,
                   UConverterCallbackReason reason, UErrorCode* status) {
  if (!IsConversionFailure(reason)) return;
  // The context was registered as a non-const pointer to the local EncodeContext, which ICU hands
  // back as const void*.
  auto* encode = static_cast<EncodeContext*>(const_cast<void*>(context));
  *status = U_ZERO_ERROR;
  for (const ExtraByteMapping& extra : encode->entry->extraBytes) {
    if (static_cast<UChar32>(extra.unit) != codePoint) continue;
    const auto byte = static_cast<char>(extra.byte);
    ucnv_cbFromUWriteBytes(args, &byte, 1, 0, status);
    return;
  }
  encode->usedDefaultChar = true;
  ucnv_cbFromUWriteSub(args, 0, status);
}

}  // namespace

DWORD DecodeWithIcu(const CodePageEntry& entry, std::string_view bytes, bool failOnInvalid, std::u16string* text) {
  UConverter* converter = ThreadConverter(entry);
  if (converter == nullptr) return ERROR_INVALID_PARAMETER;
  DecodeContext context{&entry, failOnInvalid};
  UErrorCode status = U_ZERO_ERROR;
  // The converter keeps &context after this function returns. The next ThreadConverter reset
  // delivers a reset notification carrying that stale pointer, which IsConversionFailure rejects
  // before it is dereferenced.
  ucnv_setToUCallBack(converter, DecodeFailure, &context, nullptr, nullptr, &status);
  ucnv_setFallback(converter, true);
  if (U_FAILURE(status)) return Win32ErrorFromIcu(status);

  // Starts at the byte count plus 16 units. On overflow the buffer doubles and ICU resumes from
  // the advanced source and target; for example, 10 bytes start with 26 units and grow to 52.
  text->resize(bytes.size() + 16);
  const char* source = bytes.data();
  const char* sourceEnd = source + bytes.size();
  char16_t* target = text->data();
  for (;;) {
    status = U_ZERO_ERROR;
    // Flush is true because the whole input is given at once, so a truncated sequence at the end
    // is reported now rather than held for more input.
    ucnv_toUnicode(converter, &target, text->data() + text->size(), &source, sourceEnd, nullptr, true, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    std::size_t written = static_cast<std::size_t>(target - text->data());
    text->resize(text->size() * 2);
    target = text->data() + written;
  }
  if (U_FAILURE(status)) return Win32ErrorFromIcu(status);
  // Shrinks to the number of units actually written.
  text->resize(static_cast<std::size_t>(target - text->data()));
  return ERROR_SUCCESS;
}

DWORD EncodeWithIcu(const CodePageEntry& entry, std::u16string_view text, const EncodeOptions& options,
                    std::string* bytes, bool* usedDefaultChar) {
  UConverter* converter = ThreadConverter(entry);
  if (converter == nullptr) return ERROR_INVALID_PARAMETER;
  EncodeContext context{&entry, false};
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter, EncodeFailure, &context, nullptr, nullptr, &status);
  // The substitute is the single byte options.defaultChar, which EncodeFailure writes through
  // ucnv_cbFromUWriteSub.
  ucnv_setSubstChars(converter, &options.defaultChar, 1, &status);
  ucnv_setFallback(converter, options.bestFit);
  if (U_FAILURE(status)) return Win32ErrorFromIcu(status);

  // The first guess is the longest encoding of every unit plus 16 bytes; for example, 100 units
  // with a maximum of 2 bytes each gives 216. The loop still doubles the buffer if that proves
  // short.
  bytes->resize(text.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(converter)) + 16);
  const char16_t* source = text.data();
  const char16_t* sourceEnd = source + text.size();
  char* target = bytes->data();
  for (;;) {
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter, &target, bytes->data() + bytes->size(), &source, sourceEnd, nullptr, true, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    std::size_t written = static_cast<std::size_t>(target - bytes->data());
    bytes->resize(bytes->size() * 2);
    target = bytes->data() + written;
  }
  if (U_FAILURE(status)) return Win32ErrorFromIcu(status);
  bytes->resize(static_cast<std::size_t>(target - bytes->data()));
  *usedDefaultChar = context.usedDefaultChar;
  return ERROR_SUCCESS;
}

}  // namespace norva::codepage
