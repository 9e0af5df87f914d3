/*
 * Checks the unreachable-engine texts against the project's own language file, loaded once for the
 * suite and cleared after it. One test covers an ordinary failure, both the reached and the
 * started wording. The other walks a refused user through three states: not a group member, listed
 * but added after the session began, and already holding the group.
 */
#include "admin/main/engine_unreachable.h"

#include <gtest/gtest.h>

#include "admin/base/lang_table.h"

namespace ZORASRV {
namespace {

class EngineUnreachableTest : public ::testing::Test {
 protected:
  // ZORA_SOURCE_DIR comes from the build as a compile definition, so the expected strings below
  // are that file's words.
  static void SetUpTestSuite() { LoadLanguage(std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml"); }
  static void TearDownTestSuite() { ClearLanguageForTesting(); }
};

TEST_F(EngineUnreachableTest, SaysTheEngineCouldNotBeReachedOrStartedThenHowToStartItThenWhy) {
  TUnreachableEngine engine;
  engine.reason = "cannot connect to /run/zoradsvc/zorad.sock: Connection refused";
  engine.startHint = "Start the engine, as root, with: systemctl start ostrel-ftp-server.service";
  EXPECT_EQ(EngineUnreachableText(engine),
            "The FTP engine could not be reached.\n"
            "Start the engine, as root, with: systemctl start ostrel-ftp-server.service\n\n"
            "cannot connect to /run/zoradsvc/zorad.sock: Connection refused");
  EXPECT_EQ(EngineUnreachableTitle(engine), "FTP engine out of reach");
  engine.startTried = true;
  // The first 38 characters are the started sentence, its line break and the S of the start hint,
  // which still follows on its own line.
  EXPECT_EQ(EngineUnreachableText(engine).substr(0, 38), "The FTP engine could not be started.\nS");
}

// A user the engine's socket is closed to is never told to start an
// engine: what is true is said, and how to become an administrator.
TEST_F(EngineUnreachableTest, AUserWhoMayNotAdministerIsToldWhyAndHowANewMembershipCounts) {
  TUnreachableEngine engine;
  engine.reason = "cannot connect to /run/zoradsvc/zorad.sock: Permission denied";
  engine.startHint = "Start the engine, as root, with: systemctl start ostrel-ftp-server.service";
  engine.refusedToUser = true;
  engine.engineRuns = true;
  engine.group = "zoradadmin";
  engine.user = "ann";
  const std::string notMember = EngineUnreachableText(engine);
  EXPECT_EQ(EngineUnreachableTitle(engine), "Not an administrator of the FTP engine");
  EXPECT_EQ(notMember,
            "The FTP engine runs, but you may not administer it: only root and the members of the group zoradadmin "
            "may.\n\n"
            "An administrator adds you, as root, with:\n"
            "    adduser ann zoradadmin\n"
            "A new group membership counts from the next login: log out and in again, or start zoraserver from a "
            "shell opened with:\n"
            "    newgrp zoradadmin\n\n"
            "cannot connect to /run/zoradsvc/zorad.sock: Permission denied");

  // With groupListsUser the adduser lines give way to the added-late line, and with engineRuns
  // false the opening no longer says the engine runs. Only the text before the first blank line is
  // compared.
  engine.groupListsUser = true;  // added, in a session older than that
  engine.engineRuns = false;     // or not seen: nothing is claimed
  const std::string addedLate = EngineUnreachableText(engine);
  EXPECT_EQ(addedLate.substr(0, addedLate.find("\n\n")),
            "You may not administer the FTP engine: only root and the members of the group zoradadmin may.\n"
            "You were added to zoradadmin after this session began.\n"
            "A new group membership counts from the next login: log out and in again, or start zoraserver from a "
            "shell opened with:\n"
            "    newgrp zoradadmin");

  // sessionHasGroup drops all advice about joining, leaving the opening sentence and the reason.
  engine.sessionHasGroup = true;  // refused for another reason: its own words
  EXPECT_EQ(EngineUnreachableText(engine),
            "You may not administer the FTP engine: only root and the members of the group zoradadmin may.\n\n"
            "cannot connect to /run/zoradsvc/zorad.sock: Permission denied");

  // Neither refused text offers the start command, and the reason appears only once: find and
  // rfind agree only for a single occurrence or none.
  for (const std::string& text : {notMember, addedLate}) {
    EXPECT_EQ(text.find("Start the engine"), std::string::npos) << text;
    EXPECT_EQ(text.find("Permission denied"), text.rfind("Permission denied")) << text;  // said once
  }
}

}  // namespace
}  // namespace ZORASRV
