/*
 * Tests the <log> item and its filter sets through LoadItem and LoadInto, which feed XML text to
 * Load. The cases cover period names and numbers, how a command name picks its category switch,
 * the master and address filters, defaults for missing leaves, byte-exact saving, and reads
 * running while the item is assigned.
 */
#include "engine/config/log_conf.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>

#include "engine/base/conf_unit_testing.h"
#include "engine/base/object.h"

namespace ZORAD {
namespace {

using testing::LoadInto;
using testing::LoadItem;

// inet_addr yields network byte order, as the filters expect. kClient is one fixed address used
// wherever the address does not matter.
uint32_t Addr(const char* dotted) { return inet_addr(dotted); }
const uint32_t kClient = Addr("192.0.2.1");

// Loads one <file_log> text into a file-kind set; switches the XML leaves out read as on, and
// enable reads as off.
CLogFlags FileSet(const std::string& xml) {
  CLogFlags flags(CLogFlags::Kind::kFile);
  LoadInto(flags, xml);
  return flags;
}

// Only the four lower-case period names keep their number. "single", unknown, empty and
// differently cased names become 1 and are written as "nochange".
TEST(LogFileType, NamesAndNumbers) {
  const struct {
    const char* name;
    int type;
    const char* written;
  } cases[] = {{"single", 1, "nochange"}, {"nochange", 1, "nochange"}, {"", 1, "nochange"},
               {"hourly", 1, "nochange"}, {"Daily", 1, "nochange"},    {"daily", 2, "daily"},
               {"weekly", 3, "weekly"},   {"monthly", 4, "monthly"},   {"yearly", 5, "yearly"}};
  for (const auto& c : cases) {
    EXPECT_EQ(LogFileTypeFromName(c.name), c.type) << c.name;
    EXPECT_STREQ(LogFileTypeName(LogFileTypeFromName(c.name)), c.written) << c.name;
  }
  // Numbers outside 2 to 5 also write "nochange".
  EXPECT_STREQ(LogFileTypeName(0), "nochange");
  EXPECT_STREQ(LogFileTypeName(6), "nochange");
}

TEST(LogFlags, CommandCategories) {
  const struct {
    const char* command;
    const char* switchedOff;
  } cases[] = {
      {"RETR", "log_download"},    {"REST", "log_download"},     {"STOR", "log_upload"},
      {"APPE", "log_upload"},      {"MKD", "log_createdir"},     {"XMKD", "log_createdir"},
      {"DELE", "log_delete"},      {"XDEL", "log_delete"},       {"RMD", "log_delete"},
      {"XRMD", "log_delete"},      {"RNFR", "log_rename"},       {"RNTO", "log_rename"},
      {"CWD", "log_command"},      {"NLST", "log_command"},      {"USER", "log_command"},
      {"XCWD", "log_command"},     {"NOOP", "log_morecommand"},  {"FEAT", "log_morecommand"},
      {"retr", "log_morecommand"}, {"Dele", "log_morecommand"},  {"", "log_morecommand"},
  };
  // For each command, switching its category off must silence it, while the same set with every
  // switch on logs it. Lower-case names and the empty name fall to log_morecommand.
  for (const auto& c : cases) {
    const std::string off = std::string("<") + c.switchedOff + ">0</" + c.switchedOff + ">";
    EXPECT_FALSE(FileSet("<file_log><enable>1</enable>" + off + "</file_log>").ShouldLogCommand(c.command, kClient))
        << c.command;
    EXPECT_TRUE(FileSet("<file_log><enable>1</enable></file_log>").ShouldLogCommand(c.command, kClient)) << c.command;
  }
}

TEST(LogFlags, RepliesNeedTheCommandAndTheReplySwitch) {
  // A reply is logged only when the answered command's category switch and log_reply are both on.
  EXPECT_TRUE(FileSet("<file_log><enable>1</enable></file_log>").ShouldLogReply("RETR", kClient));
  EXPECT_FALSE(
      FileSet("<file_log><enable>1</enable><log_reply>0</log_reply></file_log>").ShouldLogReply("RETR", kClient));
  EXPECT_FALSE(
      FileSet("<file_log><enable>1</enable><log_download>0</log_download></file_log>").ShouldLogReply("RETR", kClient));
  // log_morereply is not consulted: other replies follow log_morecommand and log_reply.
  EXPECT_TRUE(FileSet("<file_log><enable>1</enable><log_morereply>0</log_morereply></file_log>")
                  .ShouldLogReply("NOOP", kClient));
}

TEST(LogFlags, MasterSwitchAndSystemHappenings) {
  // An element without children keeps the constructed set, which is switched off, so nothing is
  // logged.
  const CLogFlags off = FileSet("<file_log/>");
  EXPECT_FALSE(off.IsEnabled());
  EXPECT_FALSE(off.ShouldLogSystem(kClient));
  EXPECT_FALSE(off.ShouldLogCommand("NOOP", kClient));
  // Only <enable> and an empty <logip>: everything, for every address.
  const CLogFlags all = FileSet("<file_log><enable>1</enable><logip/></file_log>");
  EXPECT_TRUE(all.ShouldLogSystem(Addr("8.8.8.8")));
  EXPECT_TRUE(all.ShouldLogCommand("STOR", Addr("10.1.1.1")));
  EXPECT_FALSE(FileSet("<file_log><enable>1</enable><log_system>0</log_system></file_log>").ShouldLogSystem(kClient));
  // An explicit log_system 1 cannot make up for the missing enable, which reads as off.
  EXPECT_FALSE(FileSet("<file_log><log_system>1</log_system></file_log>").ShouldLogSystem(kClient));
}

TEST(LogFlags, AddressRules) {
  const CLogFlags lan = FileSet(
      "<file_log><enable>1</enable><logip><log_nomatch>0</log_nomatch><ip>+300.0.0.1</ip>"
      "<ip>+192.168.0.0/16</ip></logip></file_log>");
  EXPECT_TRUE(lan.IsIpLoggedForTesting(Addr("192.168.3.4")));
  EXPECT_TRUE(lan.ShouldLogSystem(Addr("192.168.3.4")));
  EXPECT_FALSE(lan.IsIpLoggedForTesting(Addr("10.0.0.1")));
  EXPECT_FALSE(lan.ShouldLogCommand("LIST", Addr("10.0.0.1")));
  EXPECT_FALSE(lan.IsIpLoggedForTesting(Addr("44.0.0.1")));  // the invalid rule was dropped

  const CLogFlags quietLan =
      FileSet("<file_log><enable>1</enable><logip><ip>-10.1.0.0/16</ip><ip>+10.0.0.0/8</ip></logip></file_log>");
  EXPECT_FALSE(quietLan.IsIpLoggedForTesting(Addr("10.1.2.3")));
  EXPECT_TRUE(quietLan.IsIpLoggedForTesting(Addr("10.2.2.3")));
  EXPECT_TRUE(quietLan.IsIpLoggedForTesting(Addr("8.8.8.8")));  // log_nomatch missing: true

  // Rules standing before <log_nomatch> are not read.
  const CLogFlags before =
      FileSet("<file_log><enable>1</enable><logip><ip>-8.0.0.0/8</ip><log_nomatch>1</log_nomatch></logip></file_log>");
  EXPECT_TRUE(before.IsIpLoggedForTesting(Addr("8.8.8.8")));
}

TEST(LogConf, LoadRefusesAnEmptyElementAndDefaultsMissingLeaves) {
  EXPECT_THROW(LoadItem<CLogConf>("<log/>"), CException);
  // Only <logfile> is given: the period becomes 1, and both missing sets keep their constructed,
  // disabled state.
  const CLogConf onlyFile = LoadItem<CLogConf>("<log><logfile>ftp.log</logfile></log>");
  EXPECT_EQ(onlyFile.GetLogFile(), "ftp.log");
  EXPECT_EQ(onlyFile.GetLogFileType(), 1);
  EXPECT_FALSE(onlyFile.FileLog().IsEnabled());
  EXPECT_FALSE(onlyFile.ScreenLog().IsEnabled());
  // The leaf is found even though its element name is written in upper case.
  const CLogConf onlyType = LoadItem<CLogConf>("<log><LOGFILETYPE>weekly</LOGFILETYPE></log>");
  EXPECT_EQ(onlyType.GetLogFile(), "server.log");
  EXPECT_EQ(onlyType.GetLogFileType(), 3);

  CLogConf missing = LoadItem<CLogConf>("<log><screen_log><enable>0</enable></screen_log></log>");
  // LoadDefaults overwrites the loaded screen set, so screen logging is back on although the XML
  // switched it off.
  missing.LoadDefaults();
  EXPECT_EQ(missing.GetLogFile(), "server.log");
  EXPECT_FALSE(missing.FileLog().IsEnabled());
  EXPECT_TRUE(missing.ScreenLog().IsEnabled());
  EXPECT_TRUE(missing.ScreenLog().ShouldLogCommand("NOOP", kClient));
}

TEST(LogConf, ExactTextAndRoundTrip) {
  // Save must reproduce this text byte for byte after Load, including the \r\n breaks, two
  // switches per line, and &amp; escapes in the file name and in a rule.
  const std::string text =
      "<log>\r\n<logfile>a&amp;b.log</logfile>\r\n<logfiletype>monthly</logfiletype>\r\n"
      "<file_log>\r\n<enable>1</enable>\r\n<log_system>1</log_system><log_download>0</log_download>\r\n"
      "<log_upload>1</log_upload><log_createdir>0</log_createdir>\r\n<log_delete>1</log_delete>"
      "<log_rename>0</log_rename>\r\n<log_command>1</log_command><log_reply>0</log_reply>\r\n"
      "<log_morecommand>1</log_morecommand><log_morereply>0</log_morereply>\r\n<logip>\r\n"
      "<log_nomatch>0</log_nomatch>\r\n<ip>+192.168.0.0/16</ip>\r\n<ip>-10&amp;</ip>\r\n</logip>\r\n</file_log>\r\n"
      "<screen_log>\r\n<enable>0</enable>\r\n<log_system>1</log_system><log_download>1</log_download>\r\n"
      "<log_upload>1</log_upload><log_createdir>1</log_createdir>\r\n<log_delete>1</log_delete>"
      "<log_rename>1</log_rename>\r\n<log_command>1</log_command><log_reply>1</log_reply>\r\n"
      "<log_morecommand>1</log_morecommand><log_morereply>1</log_morereply>\r\n<logip>\r\n"
      "<log_nomatch>1</log_nomatch>\r\n</logip>\r\n</screen_log>\r\n</log>\r\n";
  const CLogConf conf = LoadItem<CLogConf>(text);
  EXPECT_EQ(conf.GetLogFile(), "a&b.log");
  EXPECT_EQ(conf.GetLogFileType(), 4);
  EXPECT_EQ(conf.Save(), text);

  const CLogConf single = LoadItem<CLogConf>("<log><logfiletype>single</logfiletype></log>");
  // "single" is read as 1 and written back as "nochange".
  EXPECT_NE(single.Save().find("<logfiletype>nochange</logfiletype>"), std::string::npos);
}

TEST(LogConf, FiltersRunWhileTheItemIsReplaced) {
  const CLogConf on =
      LoadItem<CLogConf>("<log><file_log><enable>1</enable><logip><ip>+*</ip></logip></file_log></log>");
  const CLogConf off = LoadItem<CLogConf>("<log><logfile>x.log</logfile></log>");
  // A writer thread keeps assigning the two items to live while this thread reads its file name
  // and filter set. The results are discarded; the test only needs the loops to finish without a
  // crash or a hang.
  CLogConf live = on;
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) live = (i % 2) ? on : off;
  });
  for (int i = 0; i < 2000; ++i) {
    (void)live.FileLog().ShouldLogReply("RETR", kClient);
    (void)live.GetLogFile();
  }
  writer.join();
}

}  // namespace
}  // namespace ZORAD
