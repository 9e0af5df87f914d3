// The engine's composed texts, read by the administration model and written
// back, must reach the engine with nothing lost or changed. This test alone
// links the engine beside the model.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "admin/model/model_testing.h"
#include "admin/model/server_conf.h"
#include "admin/model/user_conf.h"
#include "engine/config/auto_delete.h"
#include "engine/config/dir_access.h"
#include "engine/config/idle.h"
#include "engine/config/ip_access.h"
#include "engine/config/ratio.h"
#include "engine/config/server_settings.h"
#include "engine/config/upload_access.h"
#include "engine/config/user_conf.h"
#include "engine/config/virtual_dir.h"
#include "engine/config/virtual_link.h"
#include "platform/xml/xml_document.h"

namespace ZORASRV {
namespace {

using platform::xml::Document;
using platform::xml::Node;
using platform::xml::NodeKind;

// The content of a text, line by line, without its layout: each element's
// path and attributes, and the text of each leaf.
void Dump(const Node& node, const std::string& path, std::vector<std::string>& out) {
  std::string here = path + "/" + node.Name();
  if (auto name = node.Attribute("name")) here += "[" + *name + "]";
  if (auto type = node.Attribute("type")) here += "[" + *type + "]";
  bool leaf = true;
  for (Node child = node.FirstChild(); child; child = child.NextSibling())
    if (child.Kind() == NodeKind::kElement) leaf = false;
  out.push_back(leaf ? here + "=" + node.Text() : here);
  for (Node child = node.FirstChild(); child; child = child.NextSibling())
    if (child.Kind() == NodeKind::kElement) Dump(child, here, out);
}

std::vector<std::string> Content(std::string_view text) {
  Document doc;
  EXPECT_TRUE(doc.LoadText(text)) << text;
  std::vector<std::string> out;
  if (doc.Root()) Dump(doc.Root(), "", out);
  return out;
}

// A <server_conf> with a value other than the default wherever one can be.
constexpr std::string_view kServerFixture =
    "<server_conf><autostart>1</autostart><type>explicit_ssl</type><ssl_type>TLSv1</ssl_type>"
    "<ip>192.168.1.10</ip><port>2121</port><maxconnections>50</maxconnections>"
    "<maxconns_perip>4</maxconns_perip><maxloginfailed>5</maxloginfailed>"
    "<logintimeout>45</logintimeout><transfertimeout>120</transfertimeout>"
    "<FXPenable>0</FXPenable><lowercasepath>0</lowercasepath><deltorecylebin>0</deltorecylebin>"
    "<welcomefile>Tom &amp; Jerry's \"welcome\" &lt;1&gt;.txt</welcomefile>"
    "<anti-hammer><connections>10</connections><inseconds>30</inseconds>"
    "<blockseconds>600</blockseconds><failedlogins>40</failedlogins><failedinseconds>1800</failedinseconds>"
    "<failedblockseconds>7200</failedblockseconds></anti-hammer>"
    "<ipaccess><deny_nomatch>1</deny_nomatch><ip>+10.0.0.0/8</ip><ip>-10.1.2.3</ip></ipaccess>"
    "<freefiles><file>/srv/ftp/read&amp;me.txt</file><file>*.nfo</file></freefiles>"
    "<dircache><maxcachedlisting>200</maxcachedlisting><timeout>60</timeout></dircache>"
    "<passivemode><port_begin>50000</port_begin><port_end>50100</port_end><ip>192.168.1.10</ip>"
    "<out_ip>ftp.example.com</out_ip><ignoreout_ip>192.168.0.0/16</ignoreout_ip></passivemode>"
    "<traffic-control><enable>1</enable><outbound><tfc_item>10,60,/srv/pub&amp;co</tfc_item>"
    "</outbound><inbound><tfc_item>5,30,/srv/in</tfc_item></inbound></traffic-control>"
    "<log><logfile>logs/ftp &amp; more.log</logfile><logfiletype>weekly</logfiletype>"
    "<file_log><enable>1</enable><log_system>0</log_system><log_download>1</log_download>"
    "<log_upload>0</log_upload><log_createdir>1</log_createdir><log_delete>0</log_delete>"
    "<log_rename>1</log_rename><log_command>0</log_command><log_reply>1</log_reply>"
    "<log_morecommand>0</log_morecommand><log_morereply>1</log_morereply>"
    "<logip><log_nomatch>0</log_nomatch><ip>+192.168.0.0/16</ip></logip></file_log>"
    "<screen_log><enable>0</enable><log_system>1</log_system><log_download>0</log_download>"
    "<log_upload>1</log_upload><log_createdir>0</log_createdir><log_delete>1</log_delete>"
    "<log_rename>0</log_rename><log_command>1</log_command><log_reply>0</log_reply>"
    "<log_morecommand>1</log_morecommand><log_morereply>0</log_morereply>"
    "<logip><log_nomatch>1</log_nomatch><ip>-10.0.0.1</ip></logip></screen_log></log>"
    "</server_conf>";

std::string EngineServerText(std::string_view element) {
  Document doc;
  EXPECT_TRUE(doc.LoadText(element));
  ZORAD::CServerSettings settings;
  settings.Load(doc.Root());
  return settings.Save();
}

TEST(EngineTextRoundTripTest, AServerComesBackToTheEngineUnchanged) {
  testing::FakeEngine engine;
  testing::ScriptedDialogs dialogs;
  const std::string engineText = EngineServerText(kServerFixture);

  TServerConf server(engine, dialogs);
  testing::LoadInto(server, engineText);
  const std::string modelText = server.Save();

  EXPECT_EQ(Content(modelText), Content(engineText));
  EXPECT_EQ(EngineServerText(modelText), engineText);
}

// The items of a group or user as the engine composes them, from the
// children of one element.
std::string EngineItemTexts(std::string_view items) {
  Document doc;
  EXPECT_TRUE(doc.LoadText(items));
  std::string text;
  auto add = [&](auto item, std::string_view name) {
    for (Node child = doc.Root().FirstChild(); child; child = child.NextSibling())
      if (child.NameIs(name)) item.Load(child);
    text += item.Save();
  };
  add(ZORAD::CAutoDelete(), "autodelete");
  add(ZORAD::CDirAccess(), "diraccess");
  add(ZORAD::CIpAccess(), "ipaccess");
  add(ZORAD::CIdle(), "idle");
  add(ZORAD::CVirtualDir(), "virtualdir");
  add(ZORAD::CVirtualLink(), "virtuallink");
  add(ZORAD::CUploadAccess(), "uploadaccess");
  add(ZORAD::CRatio(), "ratio");
  return text;
}

constexpr std::string_view kAccountItems =
    "<items><autodelete><enable>1</enable><autodeletetime>2030-06-15T12:30:00</autodeletetime></autodelete>"
    "<diraccess><access>RWDALMVI,$(HOME)</access><access>RL,/srv/pub &amp; more</access></diraccess>"
    "<ipaccess><deny_nomatch>1</deny_nomatch><ip>+192.168.0.0/16</ip></ipaccess>"
    "<idle><timeout>300</timeout><nofiletransfer>1</nofiletransfer><nochangedir>0</nochangedir>"
    "<idlecommand>NOOP;STAT</idlecommand></idle>"
    "<virtualdir><vdir><realpath>/srv/share</realpath><mappedtopath>/</mappedtopath>"
    "<virtualname>share&amp;co</virtualname><visibleinlist>0</visibleinlist><showaslink>1</showaslink></vdir></"
    "virtualdir>"
    "<virtuallink><resolvelinkfile>1</resolvelinkfile><vlink>docs,/srv/docs</vlink></virtuallink>"
    "<uploadaccess><allow_nomatch>0</allow_nomatch><file>+*.txt</file><file>-*.exe</file></uploadaccess>"
    "<ratio><enable>1</enable><countmethod>bytes_allsession</countmethod><downloadratio>3</downloadratio>"
    "<uploadratio>2</uploadratio><initialcreditH>1</initialcreditH><initialcredit>5</initialcredit></ratio>"
    "</items>";

// A user element as the engine writes it: its scalar children in the
// engine's layout (both size words on one line), the items by the engine's
// own classes, the disk quota and the notes.
std::string EngineUserText(std::string_view name) {
  return "<user name=\"" + std::string(name) +
         "\">\r\n<enable>1</enable>\r\n<explicit_ssl_logintype>both</explicit_ssl_logintype>\r\n"
         "<password>{clear}p&amp;&lt;w&gt;&apos;&quot;</password>\r\n<changepassword>1</changepassword>\r\n"
         "<homedir>/srv/ftp/bob &amp; co</homedir>\r\n<maxdownloadspeed>10240</maxdownloadspeed>\r\n"
         "<maxuploadspeed>20480</maxuploadspeed>\r\n<maxftpcmdlength>512</maxftpcmdlength>\r\n"
         "<maxconnections>3</maxconnections>\r\n<maxconns_perip>2</maxconns_perip>\r\n"
         "<maxuploadfilesizeH>1</maxuploadfilesizeH><maxuploadfilesize>1073741824</maxuploadfilesize>\r\n"
         "<sessiontimeout>3600</sessiontimeout>\r\n<hidehiddenfile>0</hidehiddenfile>\r\n"
         "<delpartialfile>1</delpartialfile>\r\n<welcomefile>msg/bob's.txt</welcomefile>\r\n" +
         EngineItemTexts(kAccountItems) +
         "<diskquota>\r\n<enable>1</enable>\r\n<maxquotaH>2</maxquotaH><maxquota>10485760</maxquota>\r\n"
         "</diskquota>\r\n<notes>line one &amp; &lt;two&gt;</notes>\r\n</user>\r\n";
}

TEST(EngineTextRoundTripTest, AGroupAndAUserKeepEveryValue) {
  testing::FakeEngine engine;
  testing::ScriptedDialogs dialogs;
  const std::string groupText = EngineUserText("staff &amp; friends");
  const std::string userText = EngineUserText("bob");

  TGroupConf group(engine, dialogs);
  testing::LoadInto(group, groupText);
  EXPECT_EQ(group.name, "staff & friends");
  EXPECT_EQ(Content(group.Save()), Content(groupText));

  TUserConf user(engine, dialogs);
  testing::LoadInto(user, userText);
  EXPECT_EQ(user.maxuploadfilesize, (uint64_t{5} << 30));
  EXPECT_EQ(user.maxquota, (uint64_t{2} << 32) + 10485760);
  EXPECT_EQ(Content(user.Save()), Content(userText));
  // The engine's items read the model's text back to their own.
  EXPECT_EQ(EngineItemTexts(user.Save()), EngineItemTexts(kAccountItems));
}

// zorad.xml keeps an account with the children it was written with, but
// the program reads accounts through the automation interface, which hands
// out every child: an account written by hand (the defaults of its missing
// children are not the program's) reaches the program, and comes back from
// it, with every value the engine runs.
TEST(EngineTextRoundTripTest, AnAccountWrittenByHandReachesTheProgramWhole) {
  testing::FakeEngine engine;
  testing::ScriptedDialogs dialogs;
  Document doc;
  ASSERT_TRUE(doc.LoadText("<user name=\"bob\"><enable>1</enable><homedir>/srv/bob</homedir>"
                           "<diraccess><access>RL,$(HOME)</access></diraccess><notes>by hand</notes></user>"));
  ZORAD::CUserConf account(nullptr, nullptr);
  account.Load(doc.Root());
  const std::string engineText = account.Save();
  EXPECT_LT(account.DocumentElement()->size() * 3, engineText.size());

  TUserConf user(engine, dialogs);
  testing::LoadInto(user, engineText);
  Document back;
  ASSERT_TRUE(back.LoadText(user.Save()));
  ZORAD::CUserConf again(nullptr, nullptr);
  again.Load(back.Root());
  EXPECT_EQ(again.Save(), engineText);
}

}  // namespace
}  // namespace ZORASRV
