// Scripts that use the mailbox through `norva run`, with the server's port
// and the credentials passed as arguments: the README's example round trip,
// and the failures a script catches or leaves uncaught.
#include "dovecot_server.h"
#include "registered_module.h"

#include <gtest/gtest.h>

#include <string>

namespace norva::imap {
namespace {

// SCRIPT 127.0.0.1 PORT USER PASSWORD
std::string ScriptAgainstDovecot(const std::string& script) {
  return "run " + script + " 127.0.0.1 " + std::to_string(testing::DovecotPort()) + " " + testing::kDovecotUser + " " +
         testing::kDovecotPassword;
}

TEST(MailboxScripts, TheExampleRoundTripRuns) {
  ASSERT_TRUE(testing::ModuleRegistered());
  const testing::NorvaOutcome run = testing::RunNorva(ScriptAgainstDovecot(NORVA_EXAMPLES "/imap-roundtrip.js"));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "logged on\n"
            "appended and fetched back 76 characters unchanged\n"
            "deleted and expunged\n"
            "logged out twice\n");
  EXPECT_EQ(run.err, "");
}

TEST(MailboxScripts, FailuresReachTheScriptWithNumberDescriptionAndSource) {
  ASSERT_TRUE(testing::ModuleRegistered());
  const std::string script = NORVA_IMAP_SCRIPTS "/refusals.js";
  const testing::NorvaOutcome run = testing::RunNorva(ScriptAgainstDovecot(script));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "0x80400085 [Authentication failed.] NORVA.IMAP.1\n"
            // Argument errors leave no description; the script host names
            // the member and the code instead.
            "0x80070057 [LogOn: 0x80070057 invalid argument] \n"
            "0x80070057 [SessionTimeout: 0x80070057 invalid argument] \n"
            "900\n"
            "0x80400085 true NORVA.IMAP.1\n"
            "0x80400081 [SelectFolder: 0x80400081 failed] \n");
  EXPECT_EQ(run.err, script + "(36): error 0x80400085: Authentication failed.\n  source: NORVA.IMAP.1\n");
}

}  // namespace
}  // namespace norva::imap
