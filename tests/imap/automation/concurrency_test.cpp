// Many sessions at once: 200 sessions logged on from 16 threads to the
// private Dovecot, each working in a folder of its own for a few seconds.
// Every answer must be the one its session asked for, and after log-out
// neither a session nor a connection may be left.
#include "automation_test_support.h"
#include "completion_port_engine.h"
#include "dovecot_server.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace norva::imap {
namespace {

using testing::Text;
using testing::TheObject;

constexpr int kThreads = 16;
constexpr int kSessions = 200;
constexpr auto kWorkTime = std::chrono::seconds(3);
// Expunging holds a session for a second; each thread does it this often.
constexpr auto kExpungeEvery = std::chrono::milliseconds(1200);
constexpr int kReportedMismatches = 20;

// One session and what its folder holds, as far as the session knows.
struct Session {
  int index = 0;
  Bstr ticket;
  Bstr id;
  std::string folder;
  std::vector<std::string> messages;
  int appended = 0;
};

std::string MessageOf(const Session& session) {
  const std::string tag = "session " + std::to_string(session.index) + " message " + std::to_string(session.appended);
  std::string message = "Subject: " + tag + "\r\nX-Session: " + std::to_string(session.index) + "\r\n\r\n";
  const std::size_t lines = static_cast<std::size_t>(1 + (session.index * 7 + session.appended * 13) % 120);
  for (std::size_t line = 0; line < lines; ++line) message += "line " + std::to_string(line) + " of " + tag + "\r\n";
  return message;
}

std::string WithoutFinalLineBreak(const std::string& message) { return message.substr(0, message.size() - 2); }

class ManySessions : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::DovecotPort();
    ASSERT_NE(port_, 0);
    sessions_.resize(kSessions);
    for (int i = 0; i < kSessions; ++i) {
      Session& session = sessions_[static_cast<std::size_t>(i)];
      session.index = i;
      session.folder = "C " + std::to_string(getpid()) + " " + std::to_string(i);
    }
  }

  // Runs work on every session from kThreads threads, each thread taking
  // every kThreads-th session.
  void OnAllThreads(const std::function<void(std::vector<Session*>&)>& work) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, t, &work] {
        std::vector<Session*> mine;
        for (int i = t; i < kSessions; i += kThreads) mine.push_back(&sessions_[static_cast<std::size_t>(i)]);
        work(mine);
      });
    }
    for (auto& thread : threads) thread.join();
  }

  // Records a failure (only the first few are reported in full).
  void Check(bool ok, const Session& session, const std::string& what) {
    if (ok) return;
    if (mismatches_.fetch_add(1) < kReportedMismatches) ADD_FAILURE() << "session " << session.index << ": " << what;
  }

  void LogOnAndMakeFolder(Session& session) {
    session.ticket = testing::LogOnTo(port_);
    if (!session.ticket) return Check(false, session, "log-on failed");
    Check(imap_.GetSessionID(session.ticket.Get(), session.id.Out()) == S_OK, session, "no session id");
    Check(imap_.CreateFolder(session.ticket.Get(), nullptr, Text(session.folder).Get()) == S_OK, session, "folder");
  }

  // Select, append and fetch back; now and then a copy (to the end of the
  // same folder) or a check of the session's identity.
  void Step(Session& session) {
    BSTR ticket = session.ticket.Get();
    Check(imap_.SelectFolder(ticket, Text(session.folder).Get()) == S_OK, session, "select");
    const std::string message = MessageOf(session);
    ++session.appended;
    Check(imap_.SaveMail(ticket, Text(session.folder).Get(), Text(message).Get()) == S_OK, session, "append");
    session.messages.push_back(message);
    const std::size_t pick = static_cast<std::size_t>(session.appended * 31) % session.messages.size();
    Bstr raw;
    const HRESULT fetched = imap_.GetRawMailData(ticket, static_cast<LONG>(pick + 1), raw.Out());
    Check(fetched == S_OK && raw.Utf8() == WithoutFinalLineBreak(session.messages[pick]), session,
          "message " + std::to_string(pick + 1) + " came back as: " + raw.Utf8().substr(0, 80));
    if (session.appended % 3 == 0) {
      Check(imap_.CopyMail(ticket, static_cast<LONG>(pick + 1), Text(session.folder).Get()) == S_OK, session, "copy");
      session.messages.push_back(session.messages[pick]);
    }
    if (session.appended % 5 == 0) {
      Bstr id;
      Check(imap_.GetSessionID(ticket, id.Out()) == S_OK && id.View() == session.id.View(), session, "session id");
    }
  }

  // Marks the oldest message deleted and expunges it.
  void ExpungeOldest(Session& session) {
    if (session.messages.empty()) return;
    Check(imap_.DeleteMail(session.ticket.Get(), 1) == S_OK, session, "store");
    Check(imap_.CommitDelete(session.ticket.Get()) == S_OK, session, "expunge");
    session.messages.erase(session.messages.begin());
  }

  // The folder holds what the session put there, in order, and nothing
  // more. The folder stays: the private server goes with the process.
  void VerifyFolderAndLogOut(Session& session) {
    if (!session.ticket) return;
    Check(session.appended > 0, session, "never had a turn");
    BSTR ticket = session.ticket.Get();
    Check(imap_.SelectFolder(ticket, Text(session.folder).Get()) == S_OK, session, "select");
    for (std::size_t i = 0; i < session.messages.size(); ++i) {
      Bstr raw;
      Check(imap_.GetRawMailData(ticket, static_cast<LONG>(i + 1), raw.Out()) == S_OK &&
                raw.Utf8() == WithoutFinalLineBreak(session.messages[i]),
            session, "message " + std::to_string(i + 1) + " at the end");
    }
    Bstr beyond;
    Check(imap_.GetRawMailData(ticket, static_cast<LONG>(session.messages.size() + 1), beyond.Out()) == E_FAIL,
          session, "more messages than appended");
    Check(imap_.LogOut(ticket) == S_OK, session, "log-out");
  }

  IIMAP& imap_ = TheObject();
  std::uint16_t port_ = 0;
  std::vector<Session> sessions_;
  std::atomic<int> mismatches_{0};
};

TEST_F(ManySessions, TwoHundredSessionsFromSixteenThreadsNeverCrossAnswers) {
  SessionManager& manager = SessionManager::Instance();
  CompletionPortEngine& engine = CompletionPortEngine::Instance();
  const std::size_t sessionsBefore = manager.SessionCount();

  OnAllThreads([this](std::vector<Session*>& mine) {
    for (Session* session : mine) LogOnAndMakeFolder(*session);
  });
  EXPECT_EQ(manager.SessionCount(), sessionsBefore + kSessions);

  const auto end = std::chrono::steady_clock::now() + kWorkTime;
  OnAllThreads([this, end](std::vector<Session*>& mine) {
    auto nextExpunge = std::chrono::steady_clock::now() + kExpungeEvery;
    for (std::size_t turn = 0; std::chrono::steady_clock::now() < end; ++turn) {
      Session& session = *mine[turn % mine.size()];
      if (!session.ticket) continue;
      Step(session);
      if (std::chrono::steady_clock::now() >= nextExpunge) {
        ExpungeOldest(session);
        nextExpunge = std::chrono::steady_clock::now() + kExpungeEvery;
      }
    }
  });
  OnAllThreads([this](std::vector<Session*>& mine) {
    for (Session* session : mine) VerifyFolderAndLogOut(*session);
  });
  EXPECT_EQ(mismatches_.load(), 0);
  EXPECT_EQ(manager.SessionCount(), 0u);
  EXPECT_EQ(engine.ConnectionCount(), 0u);
}

}  // namespace
}  // namespace norva::imap
