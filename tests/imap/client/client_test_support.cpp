/*
 * Helpers shared by the client tests. One engine per process is started once, connections to a
 * local port are made through that engine, and the calling thread's pending error text is taken
 * and returned as UTF-8.
 */
#include "client_test_support.h"

#include <norva/bstr.h>
#include <norva/error_info.h>

#include <gtest/gtest.h>

#include <mutex>

namespace norva::imap::testing {

CompletionPortEngine& StartedEngine() {
  static std::once_flag started;
  // call_once makes concurrent first callers wait for a single Start. A failed Start is reported
  // as a test failure only once, and every caller still gets the same instance.
  std::call_once(started, [] { EXPECT_EQ(CompletionPortEngine::Instance().Start(), S_OK); });
  return CompletionPortEngine::Instance();
}

std::unique_ptr<CPop3ConnectionObject> ConnectTo(std::uint16_t port) {
  std::unique_ptr<CPop3ConnectionObject> connection;
  const HRESULT hr = StartedEngine().CreateConnection("127.0.0.1", port, &connection);
  EXPECT_EQ(hr, S_OK) << "connecting to port " << port;
  return connection;
}

std::optional<std::string> TakeErrorDescription() {
  ErrorTexts texts;
  // Tests call this in SetUp to clear text left behind by an earlier test, since it takes the
  // error rather than just reading it.
  if (!TakeThreadError(&texts)) return std::nullopt;
  return Utf16ToUtf8(texts.description);
}

}  // namespace norva::imap::testing
