/*
 * Tests FileLogConf and LogConf. The constructor argument chooses the element name and enable
 * default: true gives "file_log" and off, false gives "screen_log" and on. The tests cover one
 * line per flag with <log_nomatch> and the rules inside <logip>, defaults for missing children, a
 * logip lookup like the ip access item's, and LoadAbsent's reset of the screen log.
 */
#include "admin/model/log_conf.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using testing::LoadInto;
using testing::LoadItem;

// Collects the eleven filter flags in the order Save writes them, so a set can be compared against
// all true at once.
std::vector<bool> Flags(const FileLogConf& set) {
  return {set.log_system,  set.log_download, set.log_upload,  set.log_createdir,
          set.log_delete,  set.log_rename,   set.log_command, set.log_reply,
          set.log_morecommand, set.log_morereply, set.log_nomatch};
}

TEST(FileLogConfTest, TheConstructorGivesEveryFlagAndTheEnableOfItsKind) {
  FileLogConf file(true);
  FileLogConf screen(false);
  EXPECT_FALSE(file.enable);
  EXPECT_TRUE(screen.enable);
  EXPECT_EQ(Flags(file), std::vector<bool>(11, true));
  EXPECT_STREQ(file.ElementName(), "file_log");
  EXPECT_STREQ(screen.ElementName(), "screen_log");
}

TEST(FileLogConfTest, WritesOneFlagPerLineAndTheLogIpContainer) {
  FileLogConf set(true);
  set.log_reply = false;
  set.logip = {"+10.0.0.0/8"};
  EXPECT_EQ(set.Save(),
            "<file_log>\r\n<enable>0</enable>\r\n<log_system>1</log_system>\r\n"
            "<log_download>1</log_download>\r\n<log_upload>1</log_upload>\r\n"
            "<log_createdir>1</log_createdir>\r\n<log_delete>1</log_delete>\r\n"
            "<log_rename>1</log_rename>\r\n<log_command>1</log_command>\r\n"
            "<log_reply>0</log_reply>\r\n<log_morecommand>1</log_morecommand>\r\n"
            "<log_morereply>1</log_morereply>\r\n<logip>\r\n<log_nomatch>1</log_nomatch>\r\n"
            "<ip>+10.0.0.0/8</ip>\r\n</logip>\r\n</file_log>\r\n");
}

// With no <logip> present, log_nomatch comes out true and the rule list empty, while the flags
// that were read take their values.
TEST(FileLogConfTest, MissingLogIpGivesNoMatchTrueAndKeepsTheFlags) {
  FileLogConf set(false);
  LoadInto(set, "<screen_log><enable>0</enable><log_system>0</log_system><log_reply>0</log_reply></screen_log>");
  EXPECT_FALSE(set.enable);
  EXPECT_FALSE(set.log_system);
  EXPECT_FALSE(set.log_reply);
  EXPECT_TRUE(set.log_upload);  // missing
  EXPECT_TRUE(set.log_nomatch);
  EXPECT_TRUE(set.logip.empty());
}

TEST(FileLogConfTest, LogIpRulesFollowTheFlagAsTheEngineReadsThem) {
  FileLogConf set(true);
  LoadInto(set,
           "<file_log><enable>1</enable><logip><ip>+1.1.1.1</ip><log_nomatch>0</log_nomatch>"
           "<ip>+2.2.2.2</ip><x>3</x></logip></file_log>");
  EXPECT_TRUE(set.enable);
  EXPECT_FALSE(set.log_nomatch);
  EXPECT_EQ(set.logip, (std::vector<std::string>{"+2.2.2.2"}));

  // Without the flag, both rules count and log_nomatch is true.
  FileLogConf noFlag(true);
  LoadInto(noFlag, "<file_log><logip><ip>+1.1.1.1</ip><ip>+2.2.2.2</ip></logip></file_log>");
  EXPECT_FALSE(noFlag.enable);  // missing: the file log's default
  EXPECT_TRUE(noFlag.log_nomatch);
  EXPECT_EQ(noFlag.logip.size(), 2u);
}

// A childless element sets enable to the screen log's default, true, and leaves log_rename false
// as it was.
TEST(FileLogConfTest, AnElementWithoutChildrenOnlySetsEnable) {
  FileLogConf set(false);
  set.enable = false;
  set.log_rename = false;
  LoadInto(set, "<screen_log/>");
  EXPECT_TRUE(set.enable);
  EXPECT_FALSE(set.log_rename);
}

// A missing <logfiletype> gives "single", and missing sets get their enable defaults: file off,
// screen on.
TEST(LogConfTest, MissingChildrenTakeTheirDefaults) {
  LogConf log = LoadItem<LogConf>("<log><logfile>ftp.log</logfile></log>");
  EXPECT_EQ(log.logfile, "ftp.log");
  EXPECT_EQ(log.logfiletype, "single");
  EXPECT_FALSE(log.file_log.enable);
  EXPECT_TRUE(log.screen_log.enable);

  LogConf noChildren;
  noChildren.logfile = "kept.log";
  noChildren.file_log.enable = true;
  noChildren.screen_log.enable = false;
  // A childless <log> keeps logfile and only resets the two enable flags.
  LoadInto(noChildren, "<log/>");
  EXPECT_EQ(noChildren.logfile, "kept.log");
  EXPECT_FALSE(noChildren.file_log.enable);
  EXPECT_TRUE(noChildren.screen_log.enable);
}

// The upper-case <SCREEN_LOG> is found, and "&amp;" reads as "&" and is written back escaped.
TEST(LogConfTest, ReadsBothSetsByNameAndWritesThemInOrder) {
  LogConf log = LoadItem<LogConf>(
      "<log><SCREEN_LOG><enable>0</enable></SCREEN_LOG><logfiletype>daily</logfiletype>"
      "<file_log><enable>1</enable><log_delete>0</log_delete></file_log><logfile>a&amp;b.log</logfile></log>");
  EXPECT_EQ(log.logfile, "a&b.log");
  EXPECT_EQ(log.logfiletype, "daily");
  EXPECT_TRUE(log.file_log.enable);
  EXPECT_FALSE(log.file_log.log_delete);
  EXPECT_FALSE(log.screen_log.enable);
  std::string text = log.Save();
  EXPECT_EQ(text.rfind("<log>\r\n<logfile>a&amp;b.log</logfile>\r\n<logfiletype>daily</logfiletype>\r\n<file_log>\r\n", 0), 0u);
  // Whatever the input order, the file log is written before the screen log, and both come before
  // </log>.
  EXPECT_LT(text.find("</file_log>\r\n<screen_log>\r\n"), text.find("</screen_log>\r\n</log>\r\n"));
}

// LoadAbsent gives a fresh screen log, so the cleared log_morereply is true again, yet the one
// rule survives.
TEST(LogConfTest, TheAbsentElementSwitchesTheScreenLogFullyOn) {
  LogConf log;
  log.screen_log.log_morereply = false;
  log.screen_log.logip = {"+1.2.3.4"};
  log.LoadAbsent();
  EXPECT_EQ(log.logfile, "server.log");
  EXPECT_EQ(log.logfiletype, "single");
  EXPECT_FALSE(log.file_log.enable);
  EXPECT_TRUE(log.screen_log.enable);
  EXPECT_EQ(Flags(log.screen_log), std::vector<bool>(11, true));
  EXPECT_EQ(log.screen_log.logip.size(), 1u);
}

// Both texts, and one rule in each set's <logip>, must survive escaping on the way out and back.
TEST(LogConfTest, EscapesEveryText) {
  LogConf log;
  log.logfile = log.logfiletype = std::string(testing::kRaw);
  log.file_log.logip = log.screen_log.logip = {std::string(testing::kRaw)};
  LogConf back = testing::RoundTrip(log, LogConf());
  EXPECT_EQ(back.logfile, testing::kRaw);
  EXPECT_EQ(back.logfiletype, testing::kRaw);
  EXPECT_EQ(back.file_log.logip, log.file_log.logip);
  EXPECT_EQ(back.screen_log.logip, log.screen_log.logip);
}

}  // namespace
}  // namespace ZORASRV
