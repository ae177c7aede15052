/*
 * Tests of the completion-port engine and its connections, run against a scripted local server.
 * They cover how received pieces are assembled into one answer and when an answer counts as ended,
 * and how closes, resets and injected socket errors end a wait and mark a connection broken. They
 * also check arguments to CreateConnection, a second Start, completions for connections already
 * gone, and a multithreaded stress run. EngineExchange builds connections step by step (set host,
 * attach, connect, register) so single steps can be driven, while the Engine tests use
 * CreateConnection. Each test ends by requiring that Finish reports nothing.
 */
#include "client_test_support.h"
#include "scripted_imap_server.h"

#include <norva/clock.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>
#include <thread>

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedImapServer;
using Script = ScriptedImapServer::Script;
using ::testing::IsEmpty;

// A null text is shown as "<null>" so a missing answer fails the comparison visibly instead of
// being read.
std::string Text(const Response& response) {
  return response.text ? std::string(response.text, response.length) : std::string("<null>");
}

class EngineExchange : public ::testing::Test {
 protected:
  void SetUp() override { engine_ = &testing::StartedEngine(); }

  // The connection is destroyed before Finish so the server side sees its socket end. Whatever
  // Finish reports about unmet scripts must then be empty.
  void TearDown() override {
    connection_.reset();
    EXPECT_THAT(server_.Finish(), IsEmpty());
  }

  // The host is set and the engine attached before Connect. Register then makes the engine deliver
  // this connection's completions; a later test shows that completions for a key no longer
  // registered are dropped.
  void Open() {
    connection_ = std::make_unique<ConnectionObject>();
    ASSERT_EQ(connection_->SetHost("127.0.0.1", server_.Port()), S_OK);
    connection_->AttachTo(engine_);
    ASSERT_EQ(connection_->Connect(), S_OK);
    engine_->Register(connection_.get());
  }

  // One exchange; the elapsed time goes to *elapsed when given.
  HRESULT Exchange(std::string_view command, ResponseKind kind, DWORD timeoutMs, Response* response,
                   std::chrono::milliseconds* elapsed = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    // A failed send skips the wait and its error is returned. The elapsed time is still recorded.
    HRESULT hr = connection_->SendCommand(command, kind);
    if (SUCCEEDED(hr)) hr = connection_->WaitForResponse(timeoutMs, response);
    if (elapsed) {
      *elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
    return hr;
  }

  CompletionPortEngine* engine_ = nullptr;
  ScriptedImapServer server_;
  std::unique_ptr<ConnectionObject> connection_;
};

TEST_F(EngineExchange, AnAnswerInManySmallPiecesIsAssembledWhole) {
  const std::string answer = "* 1 EXISTS\r\n* 0 RECENT\r\n* OK [UIDNEXT 2] Predicted\r\nSGG OK NOOP completed\r\n";
  // The answer arrives in 3-byte pieces 2 ms apart. It comes back as one text, without only its
  // final CR LF.
  server_.Add(Script().Expect("SGG NOOP").SendInPieces(answer, 3, 2ms));
  Open();
  Response response;
  ASSERT_EQ(Exchange("SGG NOOP\r\n", ResponseKind::Tagged, 10000, &response), S_OK);
  EXPECT_EQ(Text(response), answer.substr(0, answer.size() - 2));
}

TEST_F(EngineExchange, ATagSplitAcrossReceivesEndsTheAnswerOnlyWithTheFinalLineBreak) {
  // The tag "SGG" is split over two receives and the final CR LF over two more. The answer ends
  // only when the last LF arrives after both 150 ms pauses, hence the lower bound of 290 ms.
  server_.Add(Script()
                  .Expect("SGG NOOP")
                  .Send("* 4 EXISTS\r\nSG")
                  .Pause(150ms)
                  .Send("G OK done\r")
                  .Pause(150ms)
                  .Send("\n"));
  Open();
  Response response;
  std::chrono::milliseconds elapsed{};
  ASSERT_EQ(Exchange("SGG NOOP\r\n", ResponseKind::Tagged, 10000, &response, &elapsed), S_OK);
  EXPECT_EQ(Text(response), "* 4 EXISTS\r\nSGG OK done");
  EXPECT_GE(elapsed, 290ms);
}

TEST_F(EngineExchange, ATaggedLineFollowedByMoreDataDoesNotEndTheAnswer) {
  // A tagged line ends the answer only when no data follows it in what was received. The untagged
  // line after the early OK keeps the wait going until the late OK, and the response holds all
  // three lines.
  server_.Add(Script().Expect("SGG NOOP").Send("SGG OK early\r\n* 5 EXISTS\r\n").Pause(100ms).Send("SGG OK late\r\n"));
  Open();
  Response response;
  ASSERT_EQ(Exchange("SGG NOOP\r\n", ResponseKind::Tagged, 10000, &response), S_OK);
  EXPECT_EQ(Text(response), "SGG OK early\r\n* 5 EXISTS\r\nSGG OK late");
}

TEST_F(EngineExchange, ASingleLineAnswerEndsWithItsLineButTwoLinesNeverDo) {
  // The first exchange sends no command and only waits for the greeting line. In the second, two
  // lines arrive together; a single-line answer does not end on that, so the 300 ms wait times
  // out.
  server_.Add(Script().Send("* OK ready\r\n").Expect("SGG X").Send("+ one\r\n+ two\r\n"));
  Open();
  Response response;
  ASSERT_EQ(Exchange(std::string_view(), ResponseKind::SingleLine, 10000, &response), S_OK);
  EXPECT_EQ(Text(response), "* OK ready");
  EXPECT_EQ(Exchange("SGG X\r\n", ResponseKind::SingleLine, 300, &response), WAIT_TIMEOUT_HR);
  EXPECT_FALSE(connection_->IsBroken()) << "a time-out leaves the socket open";
}

TEST_F(EngineExchange, AFinalLineLongerThan512BytesNeverEndsTheAnswer) {
  // The tagged line is 527 bytes before its CR LF ("SGG OK " is 7 bytes plus 520). Being longer
  // than 512 bytes, it is not taken as final, so the exchange waits out its 400 ms.
  server_.Add(Script().Expect("SGG NOOP").Send("* 1 EXISTS\r\nSGG OK " + std::string(520, 'x') + "\r\n"));
  Open();
  Response response;
  EXPECT_EQ(Exchange("SGG NOOP\r\n", ResponseKind::Tagged, 400, &response), WAIT_TIMEOUT_HR);
}

TEST_F(EngineExchange, AServerThatClosesEndsTheWaitAtOnceWithWhatItSent) {
  // The first script closes after one line, so the wait ends at once with S_OK and that line's
  // text, CR LF included. The second script closes without sending anything, which gives S_OK with
  // a null text.
  server_.Add(Script().Expect("SGG NOOP").Send("* 1 EXISTS\r\n").Pause(50ms).Close());
  server_.Add(Script().Expect("SGG NOOP").Close());
  Open();
  Response response;
  std::chrono::milliseconds elapsed{};
  ASSERT_EQ(Exchange("SGG NOOP\r\n", ResponseKind::Tagged, 10000, &response, &elapsed), S_OK);
  EXPECT_EQ(Text(response), "* 1 EXISTS\r\n");
  EXPECT_LT(elapsed, 2000ms);
  // Connect on the same object opens a new socket, which the server serves with its next script.
  ASSERT_EQ(connection_->Connect(), S_OK);
  ASSERT_EQ(Exchange("SGG NOOP\r\n", ResponseKind::Tagged, 10000, &response, &elapsed), S_OK);
  EXPECT_EQ(response.text, nullptr);
  EXPECT_LT(elapsed, 2000ms);
}

TEST_F(EngineExchange, AResetEndsTheWaitAtOnceAndClosesTheSocket) {
  // Unlike a close, a reset fails the exchange with the socket error and marks the connection
  // broken. A send afterwards reports WSAENOTSOCK, so the socket is gone.
  server_.Add(Script().Expect("SGG NOOP").Send("* 1 EXISTS\r\n").Pause(50ms).Reset());
  Open();
  Response response;
  std::chrono::milliseconds elapsed{};
  EXPECT_EQ(Exchange("SGG NOOP\r\n", ResponseKind::Tagged, 10000, &response, &elapsed),
            WinsockHresult(WSAECONNRESET));
  EXPECT_LT(elapsed, 2000ms) << "a failed completion wakes the waiter";
  EXPECT_TRUE(connection_->IsBroken());
  EXPECT_EQ(connection_->SendCommand("SGG NOOP\r\n", ResponseKind::Tagged), WinsockHresult(WSAENOTSOCK));
}

TEST_F(EngineExchange, AConnectionWithoutAHostRefusesExchanges) {
  ConnectionObject unset;
  // With no host set, the connection counts as broken and refuses to send. A host of 255
  // characters is accepted, and one of 256 gets the same code as an overlong formatted command.
  EXPECT_EQ(unset.SendCommand("SGG NOOP\r\n", ResponseKind::Tagged), E_UNEXPECTED);
  EXPECT_TRUE(unset.IsBroken());
  EXPECT_EQ(unset.SetHost(std::string(256, 'h').c_str(), 143), MakeHr(0x8007007A));
  EXPECT_EQ(unset.SetHost(std::string(255, 'h').c_str(), 143), S_OK);
}

TEST_F(EngineExchange, IsBrokenRecognisesOnlyTheSocketErrorsOfADeadConnection) {
  struct Case {
    DWORD code;
    bool broken;
  };
  // Only errors that mean the connection is dead mark it broken. A time-out, a would-block and an
  // aborted operation set LastError but leave the connection usable.
  const Case cases[] = {{WSAECONNABORTED, true}, {WSAECONNRESET, true},  {WSAENOBUFS, true},
                        {WSAENOTCONN, true},     {WSAESHUTDOWN, true},   {WSAECONNREFUSED, true},
                        {WSAETIMEDOUT, false},   {WSAEWOULDBLOCK, false}, {WSA_OPERATION_ABORTED, false}};
  for (const Case& c : cases) {
    server_.Add(Script().Expect("SGG NOOP"));
    Open();
    EXPECT_FALSE(connection_->IsBroken());
    // The command is sent so the script's Expect is met. The failure is then fed in by calling the
    // three completion steps on this thread, in the order a worker would.
    ASSERT_EQ(connection_->SendCommand("SGG NOOP\r\n", ResponseKind::Tagged), S_OK);
    // A failed completion stores its error as it arrives.
    connection_->BeginCompletion();
    connection_->OnCompletion(nullptr, 0, false, c.code);
    connection_->EndCompletion(nullptr);
    EXPECT_EQ(connection_->LastError(), WinsockHresult(c.code));
    EXPECT_EQ(connection_->IsBroken(), c.broken) << c.code;
    // Destroying the connection ends its script, so the next case gets a fresh server-side
    // connection.
    connection_.reset();
  }
}

TEST(Engine, CreatingConnectionsChecksArgumentsAndReportsSocketErrors) {
  CompletionPortEngine& engine = testing::StartedEngine();
  // The engine runs eight workers per processor.
  EXPECT_EQ(engine.WorkerCount(), static_cast<int>(8 * ProcessorCount()));
  const std::size_t before = engine.ConnectionCount();
  std::unique_ptr<CPop3ConnectionObject> connection;
  // Every failing call here leaves connection null and adds nothing to the registry, as the last
  // two checks confirm.
  EXPECT_EQ(engine.CreateConnection(nullptr, 143, &connection), E_INVALIDARG);
  EXPECT_EQ(engine.CreateConnection("127.0.0.1", 0, &connection), E_INVALIDARG);
  EXPECT_EQ(engine.CreateConnection("127.0.0.1", 143, nullptr), E_INVALIDARG);
  EXPECT_EQ(engine.CreateConnection(std::string(256, 'h').c_str(), 143, &connection), MakeHr(0x8007007A));
  std::uint16_t closedPort = 0;
  {
    ScriptedImapServer gone;
    closedPort = gone.Port();
  }
  EXPECT_EQ(engine.CreateConnection("127.0.0.1", closedPort, &connection), WinsockHresult(WSAECONNREFUSED));
  EXPECT_EQ(engine.CreateConnection("", 143, &connection), WinsockHresult(WSAHOST_NOT_FOUND));
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(engine.ConnectionCount(), before);
}

TEST(Engine, ASecondStartFailsAndTheRunningEngineKeepsServing) {
  CompletionPortEngine& engine = testing::StartedEngine();
  EXPECT_TRUE(CompletionPortEngine::StartAttempted());
  // Start fails on every call after the first, and the running engine keeps serving new
  // connections.
  EXPECT_EQ(engine.Start(), E_FAIL);
  EXPECT_EQ(engine.Start(), E_FAIL);
  ScriptedImapServer server;
  server.AddDiscardedConnection();
  const std::size_t before = engine.ConnectionCount();
  {
    std::unique_ptr<CPop3ConnectionObject> connection = testing::ConnectTo(server.Port());
    ASSERT_NE(connection, nullptr);
    // CreateConnection registers the connection, and destroying it at the end of the block removes
    // it again.
    EXPECT_EQ(engine.ConnectionCount(), before + 1);
    Response greeting;
    ASSERT_EQ(connection->SendCommand(std::string_view(), ResponseKind::SingleLine), S_OK);
    ASSERT_EQ(connection->WaitForResponse(5000, &greeting), S_OK);
    EXPECT_STREQ(greeting.text, "* OK scripted server ready");
  }
  EXPECT_EQ(engine.ConnectionCount(), before);
  EXPECT_THAT(server.Finish(), IsEmpty());
}

TEST(Engine, CompletionsForAConnectionThatLeftTheRegistryAreDropped) {
  CompletionPortEngine& engine = testing::StartedEngine();
  ScriptedImapServer server;
  server.AddDiscardedConnection();
  ULONG_PTR key = 0;
  {
    std::unique_ptr<CPop3ConnectionObject> connection = testing::ConnectTo(server.Port());
    ASSERT_NE(connection, nullptr);
    // The key is built from the ConnectionObject base pointer, which is the pointer Register is
    // given, not from the derived pointer.
    key = reinterpret_cast<ULONG_PTR>(static_cast<ConnectionObject*>(connection.get()));
  }
  // The connection is gone: a completion still naming it must not reach it.
  Overlapped record;
  // Post returns 0 here on success. 64 stale completions are posted and workers get 100 ms to take
  // them; since the key is no longer registered, they must be dropped.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(engine.Port().Post(1, key, &record), 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_THAT(server.Finish(), IsEmpty());
}

// Many connections, each running exchanges from several threads in turn,
// against answers cut into pieces of random sizes, while connections are
// dropped and made anew: every answer reaches the exchange that asked for it.
TEST(EngineStress, AnswersNeverGetLostOrCrossed) {
  CompletionPortEngine& engine = testing::StartedEngine();
  ScriptedImapServer server;
  // The responder reads from offset 9, just past "SGG ECHO ". It answers with a DATA line of the
  // requested size, then the id both in an untagged line and in the tagged OK.
  server.SetResponder(
      [](const std::string& line) {
        // "SGG ECHO <id> <size>" is answered with <size> bytes and the id.
        std::istringstream words(line.substr(9));
        std::string id;
        std::size_t size = 0;
        words >> id >> size;
        std::string data(size, 'd');
        // Every 61st byte is a letter chosen by its offset, so shifted or crossed data differs.
        // For example, offset 61 gets 'a' + 61 % 26 = 'j'.
        for (std::size_t i = 0; i < size; i += 61) data[i] = static_cast<char>('a' + i % 26);
        return "* DATA " + data + "\r\n* ID " + id + "\r\nSGG OK " + id + "\r\n";
      },
      1499);
  constexpr int kThreads = 16;
  constexpr int kConnectionsPerThread = 3;
  constexpr int kRounds = 25;
  const std::size_t before = engine.ConnectionCount();
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      std::vector<std::unique_ptr<ConnectionObject>> connections;
      // open builds a connection the same way the fixture does and reads the greeting. It returns
      // null on any failure, which the round loop then counts as failed.
      auto open = [&] {
        auto connection = std::make_unique<ConnectionObject>();
        connection->SetHost("127.0.0.1", server.Port());
        connection->AttachTo(&engine);
        if (connection->Connect() != S_OK) return std::unique_ptr<ConnectionObject>();
        engine.Register(connection.get());
        Response greeting;
        if (connection->SendCommand(std::string_view(), ResponseKind::SingleLine) != S_OK ||
            connection->WaitForResponse(20000, &greeting) != S_OK) {
          return std::unique_ptr<ConnectionObject>();
        }
        return connection;
      };
      for (int c = 0; c < kConnectionsPerThread; ++c) connections.push_back(open());
      for (int round = 0; round < kRounds; ++round) {
        // Rounds go round-robin over the thread's three connections.
        auto& connection = connections[static_cast<std::size_t>(round) % connections.size()];
        if (!connection) {
          failed++;
          return;
        }
        const std::string id = std::to_string(t) + "-" + std::to_string(round);
        // Sizes up to 150000 bytes make answers span many receives.
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 150000)(random);
        const std::string command = "SGG ECHO " + id + " " + std::to_string(size) + "\r\n";
        Response response;
        if (connection->SendCommand(command, ResponseKind::Tagged) != S_OK ||
            connection->WaitForResponse(30000, &response) != S_OK || !response.text) {
          failed++;
          return;
        }
        const std::string text(response.text, response.length);
        const std::string expectedEnd = "\r\n* ID " + id + "\r\nSGG OK " + id;
        // The text must be "* DATA " (7 bytes), then exactly size data bytes, then this round's id
        // lines. A wrong length or ending means an answer was cut short or belonged to another
        // exchange.
        if (text.size() != 7 + size + expectedEnd.size() || text.compare(7 + size, std::string::npos, expectedEnd)) {
          wrong++;
        }
        // In rounds 6, 13 and 20 the current connection is replaced. The old one is destroyed
        // while other threads' connections stay busy.
        if (round % 7 == 6) connection = open();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  // Every connection, including the replaced ones, must have left the registry.
  EXPECT_EQ(engine.ConnectionCount(), before);
  EXPECT_THAT(server.Finish(), IsEmpty());
}

}  // namespace
}  // namespace norva::imap
