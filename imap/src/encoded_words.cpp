// Finding and decoding the encoded words of a header value.
#include "encoded_words.h"

#include "payload_decoding.h"

#include <algorithm>
#include <new>

namespace norva::imap {
namespace {

constexpr std::string_view kWordOpening = "=?";
constexpr std::string_view kWordClosing = "?=";

// Where the next encoded word lies in text, from its "=?" to the "?" of its
// closing "?=".
struct WordPosition {
  std::size_t open = 0;
  std::size_t close = 0;
};

// For "=?utf-8?B?QUJD?=", the opening is found at 0 and the charset's '?' at 7. Position 9 holds
// the '?' after the letter. The closing "?=" is searched from 10 and found at 14, giving {0, 14}.
std::optional<WordPosition> FindWord(std::string_view text, std::size_t cursor) {
  const std::size_t open = text.find(kWordOpening, cursor);
  if (open == std::string_view::npos) return std::nullopt;
  // charset "?" letter "?" and at least one more byte before the end.
  const std::size_t charsetEnd = std::min(text.find('?', open + kWordOpening.size()), text.size());
  // If the charset has no '?', charsetEnd becomes the text size. The check then fails and the
  // whole search stops.
  if (charsetEnd + 4 >= text.size() || text[charsetEnd + 2] != '?') return std::nullopt;
  const std::size_t close = text.find(kWordClosing, charsetEnd + 3);
  if (close == std::string_view::npos || close - open > kMaxEncodedWordLength) return std::nullopt;
  return WordPosition{open, close};
}

// With no zero byte, find gives npos, and min keeps the full size.
void EndAtFirstZero(std::string* text) { text->resize(std::min(text->size(), text->find('\0'))); }

std::optional<std::string> DecodeWords(std::string_view text) {
  std::optional<std::string> output;
  std::size_t cursor = 0;
  while (std::optional<WordPosition> word = FindWord(text, cursor)) {
    if (!output) {
      output.emplace();
      output->reserve(text.size());  // decoded text is never longer than its source
    }
    output->append(text.substr(cursor, word->open - cursor));
    const std::size_t payloadStart = word->open + kWordOpening.size();
    // The payload runs from after "=?" up to the closing '?'. A word that fails to decode is
    // copied unchanged, unless nothing has been written yet; then the whole value is given up.
    if (!DecodeWordPayload(text.substr(payloadStart, word->close - payloadStart), &*output)) {
      if (output->empty()) return std::nullopt;
      output->append(text.substr(word->open, word->close + kWordClosing.size() - word->open));
    }
    cursor = word->close + kWordClosing.size();
  }
  // No word was found, so the caller keeps the raw text.
  if (!output) return std::nullopt;
  output->append(text.substr(cursor));
  EndAtFirstZero(&*output);
  return output;
}

}  // namespace

bool DecodeWordPayload(std::string_view word, std::string* output) {
  if (!output) return false;
  const std::size_t charsetEnd = std::min(word.find('?'), word.size());
  // Requiring charsetEnd + 3 < size rejects an empty payload as well as a missing second '?'.
  if (charsetEnd + 3 >= word.size() || word[charsetEnd + 2] != '?') return false;
  const std::string_view payload = word.substr(charsetEnd + 3);
  switch (word[charsetEnd + 1]) {
    case 'B':
    case 'b':
      return Base64Decode(payload, output);
    case 'Q':
    case 'q':
      return QuotedPrintableDecode(payload, output);
    default:
      return false;
  }
}

std::optional<std::string> DecodeEncodedWords(std::string_view text) {
  // The text is cut at its first zero byte. A bad_alloc from reserve or append becomes an absent
  // result instead of an exception.
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return std::nullopt;
  try {
    return DecodeWords(text);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace norva::imap
