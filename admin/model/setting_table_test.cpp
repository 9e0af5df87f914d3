/*
 * Checks the setting tables through the server and account models. A document with every setting
 * moved away from its missing value must come back unchanged after load and save. Single rows must
 * land in the members they name, including two-word 64-bit values and nested items. Kept rows must
 * survive a later load that lacks their element. One account document serves both the group and
 * the user model, so both must agree on element names and order.
 */
#include "admin/model/setting_table.h"

#include <gtest/gtest.h>

#include "admin/model/model_testing.h"
#include "admin/model/server_conf.h"
#include "admin/model/user_conf.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::LoadInto;
using testing::ScriptedDialogs;

// Every setting away from what a missing element gives, each value its
// own, in the written order: read and written back, the text comes out as
// it went in, which pins each element's name, place and form.
constexpr std::string_view kWholeServer =
    "<server_conf>\r\n<autostart>0</autostart>\r\n<type>explicit_ssl</type>\r\n"
    "<ssl_type>TLSv1.2</ssl_type>\r\n<ssl_reuse>1</ssl_reuse>\r\n<ip>10.0.0.2</ip>\r\n<port>2121</port>\r\n"
    "<maxconnections>11</maxconnections>\r\n<maxconns_perip>12</maxconns_perip>\r\n"
    "<maxloginfailed>13</maxloginfailed>\r\n<logintimeout>14</logintimeout>\r\n"
    "<transfertimeout>15</transfertimeout>\r\n<FXPenable>0</FXPenable>\r\n<lowercasepath>0</lowercasepath>\r\n"
    "<deltorecylebin>0</deltorecylebin>\r\n<welcomefile>hello &amp; welcome.txt</welcomefile>\r\n"
    "<anti-hammer>\r\n<connections>21</connections>\r\n<inseconds>22</inseconds>\r\n"
    "<blockseconds>23</blockseconds>\r\n<failedlogins>24</failedlogins>\r\n"
    "<failedinseconds>25</failedinseconds>\r\n<failedblockseconds>26</failedblockseconds>\r\n</anti-hammer>\r\n"
    "<ipaccess>\r\n<deny_nomatch>1</deny_nomatch>\r\n<ip>+10.0.0.0/8</ip>\r\n<ip>-10.1.0.0/16</ip>\r\n"
    "</ipaccess>\r\n<freefiles>\r\n<file>*.txt</file>\r\n</freefiles>\r\n"
    "<dircache>\r\n<maxcachedlisting>31</maxcachedlisting>\r\n<timeout>32</timeout>\r\n</dircache>\r\n"
    "<passivemode>\r\n<port_begin>50000</port_begin>\r\n<port_end>50100</port_end>\r\n<ip>10.0.0.3</ip>\r\n"
    "<out_ip>ftp.example.org</out_ip>\r\n<ignoreout_ip>192.168.0.0/16</ignoreout_ip>\r\n</passivemode>\r\n"
    "<traffic-control>\r\n<enable>1</enable>\r\n<outbound>\r\n<tfc_item>100,10,/pub</tfc_item>\r\n"
    "</outbound>\r\n<inbound>\r\n<tfc_item>50,5,/in</tfc_item>\r\n</inbound>\r\n</traffic-control>\r\n"
    "<log>\r\n<logfile>act.log</logfile>\r\n<logfiletype>daily</logfiletype>\r\n"
    "<file_log>\r\n<enable>1</enable>\r\n<log_system>0</log_system>\r\n<log_download>1</log_download>\r\n"
    "<log_upload>0</log_upload>\r\n<log_createdir>1</log_createdir>\r\n<log_delete>0</log_delete>\r\n"
    "<log_rename>1</log_rename>\r\n<log_command>0</log_command>\r\n<log_reply>1</log_reply>\r\n"
    "<log_morecommand>0</log_morecommand>\r\n<log_morereply>1</log_morereply>\r\n<logip>\r\n"
    "<log_nomatch>0</log_nomatch>\r\n<ip>+10.0.0.9</ip>\r\n</logip>\r\n</file_log>\r\n"
    "<screen_log>\r\n<enable>0</enable>\r\n<log_system>1</log_system>\r\n<log_download>0</log_download>\r\n"
    "<log_upload>1</log_upload>\r\n<log_createdir>0</log_createdir>\r\n<log_delete>1</log_delete>\r\n"
    "<log_rename>0</log_rename>\r\n<log_command>1</log_command>\r\n<log_reply>0</log_reply>\r\n"
    "<log_morecommand>1</log_morecommand>\r\n<log_morereply>0</log_morereply>\r\n<logip>\r\n"
    "<log_nomatch>1</log_nomatch>\r\n</logip>\r\n</screen_log>\r\n</log>\r\n</server_conf>\r\n";

// The *H elements carry high words. maxuploadfilesizeH stands on a line of its own, while
// initialcreditH and maxquotaH share a line with their low word, so the round trip also pins each
// pair's one-line or two-line layout.
constexpr std::string_view kWholeAccount =
    "<user name=\"staff &amp; co\">\r\n<enable>1</enable>\r\n"
    "<explicit_ssl_logintype>both</explicit_ssl_logintype>\r\n<password>{clear}pw</password>\r\n"
    "<changepassword>1</changepassword>\r\n<homedir>/srv/ftp/staff</homedir>\r\n"
    "<maxdownloadspeed>41</maxdownloadspeed>\r\n<maxuploadspeed>42</maxuploadspeed>\r\n"
    "<maxftpcmdlength>43</maxftpcmdlength>\r\n<maxconnections>44</maxconnections>\r\n"
    "<maxconns_perip>45</maxconns_perip>\r\n<maxuploadfilesizeH>1</maxuploadfilesizeH>\r\n"
    "<maxuploadfilesize>46</maxuploadfilesize>\r\n<sessiontimeout>47</sessiontimeout>\r\n"
    "<hidehiddenfile>0</hidehiddenfile>\r\n<delpartialfile>1</delpartialfile>\r\n"
    "<welcomefile>staff.txt</welcomefile>\r\n"
    "<autodelete>\r\n<enable>1</enable>\r\n<autodeletetime>2030-06-01T12:00:00</autodeletetime>\r\n"
    "</autodelete>\r\n<diraccess>\r\n<access>RWDALMVI,$(HOME)</access>\r\n</diraccess>\r\n"
    "<ipaccess>\r\n<deny_nomatch>1</deny_nomatch>\r\n<ip>+127.0.0.1</ip>\r\n</ipaccess>\r\n"
    "<idle>\r\n<timeout>48</timeout>\r\n<nofiletransfer>1</nofiletransfer>\r\n<nochangedir>1</nochangedir>\r\n"
    "<idlecommand>NOOP</idlecommand>\r\n</idle>\r\n"
    "<virtualdir>\r\n<vdir>\r\n<realpath>/srv/share</realpath>\r\n<mappedtopath>/</mappedtopath>\r\n"
    "<virtualname>share</virtualname>\r\n<visibleinlist>0</visibleinlist>\r\n<showaslink>1</showaslink>\r\n"
    "</vdir>\r\n</virtualdir>\r\n"
    "<virtuallink>\r\n<resolvelinkfile>1</resolvelinkfile>\r\n<vlink>docs,/srv/docs</vlink>\r\n</virtuallink>\r\n"
    "<uploadaccess>\r\n<allow_nomatch>0</allow_nomatch>\r\n<file>+*.txt</file>\r\n</uploadaccess>\r\n"
    "<ratio>\r\n<enable>1</enable>\r\n<countmethod>bytes_allsession</countmethod>\r\n"
    "<downloadratio>3</downloadratio>\r\n<uploadratio>2</uploadratio>\r\n"
    "<initialcreditH>2</initialcreditH><initialcredit>49</initialcredit>\r\n</ratio>\r\n"
    "<diskquota>\r\n<enable>1</enable>\r\n<maxquotaH>3</maxquotaH><maxquota>50</maxquota>\r\n"
    "</diskquota>\r\n<notes>line one</notes>\r\n</user>\r\n";

class SettingTableTest : public ::testing::Test {
 protected:
  // Builds a fresh model on the fixture's engine and dialogs, loads the text into it and returns
  // its Save output, so each model is judged on its own round trip.
  template <typename Model>
  std::string WrittenBack(std::string_view text) {
    Model model(engine, dialogs);
    LoadInto(model, text);
    return model.Save();
  }

  FakeEngine engine;
  ScriptedDialogs dialogs;
};

TEST_F(SettingTableTest, EverySettingIsWrittenBackAsItWasRead) {
  // Byte equality pins names, order, nesting, CRLF line ends and escaping, such as the &amp; in
  // the welcome file.
  EXPECT_EQ(WrittenBack<TServerConf>(kWholeServer), kWholeServer);
  // The account text also carries an escaped ampersand in the user name attribute.
  EXPECT_EQ(WrittenBack<TGroupConf>(kWholeAccount), kWholeAccount);
  // The user model must round-trip the same account text as the group model.
  EXPECT_EQ(WrittenBack<TUserConf>(kWholeAccount), kWholeAccount);
}

// Each kind of row reaches the member it names.
TEST_F(SettingTableTest, EachKindOfRowReachesItsMember) {
  TServerConf server(engine, dialogs);
  LoadInto(server, kWholeServer);
  // Numbers held as text keep their digits, and a 0 flag reads as false.
  EXPECT_EQ(server.maxconns_perip, "12");
  EXPECT_EQ(server.maxloginfailed, "13");
  EXPECT_FALSE(server.FXPenable);
  EXPECT_EQ(server.ssl_type, "TLSv1.2");
  // Settings inside <anti-hammer>, <passivemode> and <file_log> reach the nested members.
  EXPECT_EQ(server.antihammer.failedlogins, "24");
  EXPECT_EQ(server.passivemode.ip, "10.0.0.3");
  EXPECT_FALSE(server.log.file_log.log_upload);
  EXPECT_TRUE(server.log.file_log.log_createdir);

  TGroupConf group(engine, dialogs);
  LoadInto(group, kWholeAccount);
  EXPECT_EQ(group.maxconns_perip, "45");
  // High word 1 and low word 46 give 4294967296 + 46 = 4294967342; the quota's 3 and 50 give
  // 12884901938, and the credit's 2 and 49 give 8589934641.
  EXPECT_EQ(group.maxuploadfilesize, (uint64_t{1} << 32) + 46);
  EXPECT_EQ(group.maxquota, (uint64_t{3} << 32) + 50);
  EXPECT_EQ(group.ratio.initialcredit, (uint64_t{2} << 32) + 49);
  EXPECT_TRUE(group.idle.nochangedir);
  // at(0) throws if the <vdir> entry was not read, so a list that is not read fails the test.
  EXPECT_EQ(group.virtualdir.items.at(0).virtualname, "share");
}

// A kept text stays through a reading without its element; a reset one
// does not.
TEST_F(SettingTableTest, KeptSettingsOutliveAReadingWithoutThem) {
  TServerConf server(engine, dialogs);
  LoadInto(server, kWholeServer);
  // A second load whose document holds only <port> shows what each row does with a missing
  // element.
  LoadInto(server, "<server_conf><port>21</port></server_conf>");
  // ssl_type keeps its value from the first load, while ssl_reuse, 1 before, falls back to false.
  EXPECT_EQ(server.ssl_type, "TLSv1.2");
  EXPECT_FALSE(server.ssl_reuse);

  TGroupConf group(engine, dialogs);
  LoadInto(group, kWholeAccount);
  // The same for the account: only <enable> is present, so <notes> and <idle> are both missing.
  LoadInto(group, "<user name=\"x\"><enable>1</enable></user>");
  EXPECT_EQ(group.notes, "line one");
  EXPECT_EQ(group.idle.idlecommand, "NOOP");  // the item is absent: its timeout only
  // The timeout was 48 after the first load.
  EXPECT_EQ(group.idle.timeout, "0");
}

}  // namespace
}  // namespace ZORASRV
