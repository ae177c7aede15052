// Building the benchmarks' messages.
#include "test_message.h"

#include <algorithm>

namespace norva::bench {
namespace {

constexpr std::size_t kLineBytes = 78;  // 76 characters and CRLF
// Keeps the headers shorter than the smallest message.
constexpr std::size_t kLongestSubject = 24;
constexpr std::string_view kFill = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// One body line of `length` bytes including its CRLF (length >= 2).
void AppendLine(std::size_t number, std::size_t length, std::string* message) {
  const std::size_t start = message->size();
  message->append(std::to_string(number)).push_back(' ');
  for (std::size_t i = 0; message->size() - start < length - 2; ++i) message->push_back(kFill[i % kFill.size()]);
  message->resize(start + length - 2);
  message->append("\r\n");
}

}  // namespace

std::string MakeTestMessage(std::size_t bytes, std::string_view subject) {
  std::string message;
  message.reserve(std::max(bytes, kSmallestTestMessage));
  message.append("From: Norva Bench <bench@example.org>\r\n")
      .append("To: Norva Bench <bench@example.org>\r\n")
      .append("Subject: ")
      .append(subject.substr(0, kLongestSubject))
      .append("\r\n")
      .append("Date: Mon, 1 Jan 2024 00:00:00 +0000\r\n")
      .append("Message-ID: <bench@example.org>\r\n")
      .append("MIME-Version: 1.0\r\n")
      .append("Content-Type: text/plain; charset=us-ascii\r\n")
      .append("\r\n");
  bytes = std::max(bytes, kSmallestTestMessage);
  for (std::size_t number = 1; message.size() < bytes; ++number) {
    std::size_t length = std::min(kLineBytes, bytes - message.size());
    // Never leave a single byte for the last line: it needs its CRLF.
    if (bytes - message.size() - length == 1) --length;
    AppendLine(number, length, &message);
  }
  return message;
}

}  // namespace norva::bench
