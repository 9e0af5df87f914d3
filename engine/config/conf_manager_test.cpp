/*
 * Tests CConfManager against real files in a per-test program folder. It covers documents read and
 * written back byte for byte, accounts and their children kept, names escaped, and incomplete or
 * malformed documents refused with the running configuration unchanged. It also covers extra
 * servers logged and kept, statistics tied to users, and documents too large to parse whole being
 * read in pieces. Most tests load through CXMLFile and LoadConfig as start-up does, then compare
 * ConfigXMLForTesting or StatXMLForTesting with an expected text; saved files are also checked
 * with xmllint.
 */
#include "engine/config/conf_manager.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_util.h"
#include "engine/base/log_writer.h"
#include "engine/base/object.h"
#include "engine/base/program_folder_testing.h"
#include "engine/config/user_registry.h"
#include "engine/config/xml_file.h"
#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

// zorad.xml exactly as the engine composes it.
constexpr char kConfigDocument[] =
    "<?xml version=\"1.0\" ?>\r\n"
    "<zorad>\r\n"
    "<ftpd></ftpd>\r\n"
    "<server name=\"default\">\r\n"
    "<server_conf>\r\n"
    "<autostart>1</autostart>\r\n"
    "<type>regular</type>\r\n"
    "<ssl_type>SSLv23</ssl_type>\r\n"
    "<ip>127.0.0.1</ip>\r\n"
    "<port>2121</port>\r\n"
    "<maxconnections>100</maxconnections>\r\n"
    "<maxconns_perip>5</maxconns_perip>\r\n"
    "<maxloginfailed>3</maxloginfailed>\r\n"
    "<logintimeout>30</logintimeout>\r\n"
    "<transfertimeout>60000</transfertimeout>\r\n"
    "<FXPenable>0</FXPenable>\r\n"
    "<lowercasepath>0</lowercasepath>\r\n"
    "<deltorecylebin>1</deltorecylebin>\r\n"
    "<welcomefile>welcome.txt</welcomefile>\r\n"
    "<anti-hammer>\r\n<connections>5</connections>\r\n<inseconds>10</inseconds>\r\n"
    "<blockseconds>600</blockseconds>\r\n</anti-hammer>\r\n"
    "<ipaccess>\r\n<deny_nomatch>0</deny_nomatch>\r\n<ip>-10.0.0.1</ip>\r\n</ipaccess>\r\n"
    "<freefiles>\r\n<file>readme.txt</file>\r\n</freefiles>\r\n"
    "<dircache>\r\n<maxcachedlisting>100</maxcachedlisting>\r\n<timeout>60</timeout>\r\n"
    "</dircache>\r\n"
    "<passivemode>\r\n<port_begin>41000</port_begin>\r\n<port_end>42000</port_end>\r\n"
    "<ip>0.0.0.0</ip>\r\n<out_ip></out_ip>\r\n<ignoreout_ip></ignoreout_ip>\r\n"
    "</passivemode>\r\n"
    "<traffic-control>\r\n<enable>0</enable>\r\n<outbound>\r\n</outbound>\r\n<inbound>\r\n"
    "</inbound>\r\n</traffic-control>\r\n"
    "<log>\r\n<logfile>server.log</logfile>\r\n<logfiletype>daily</logfiletype>\r\n"
    "<file_log>\r\n<enable>1</enable>\r\n"
    "<log_system>1</log_system><log_download>1</log_download>\r\n"
    "<log_upload>1</log_upload><log_createdir>1</log_createdir>\r\n"
    "<log_delete>1</log_delete><log_rename>1</log_rename>\r\n"
    "<log_command>1</log_command><log_reply>1</log_reply>\r\n"
    "<log_morecommand>0</log_morecommand><log_morereply>0</log_morereply>\r\n"
    "<logip>\r\n<log_nomatch>1</log_nomatch>\r\n</logip>\r\n</file_log>\r\n"
    "<screen_log>\r\n<enable>1</enable>\r\n"
    "<log_system>1</log_system><log_download>1</log_download>\r\n"
    "<log_upload>1</log_upload><log_createdir>1</log_createdir>\r\n"
    "<log_delete>1</log_delete><log_rename>1</log_rename>\r\n"
    "<log_command>1</log_command><log_reply>1</log_reply>\r\n"
    "<log_morecommand>1</log_morecommand><log_morereply>1</log_morereply>\r\n"
    "<logip>\r\n<log_nomatch>1</log_nomatch>\r\n</logip>\r\n</screen_log>\r\n</log>\r\n"
    "</server_conf>\r\n"
    "<users>\r\n<nogroup>\r\n</nogroup>\r\n</users>\r\n"
    "</server>\r\n"
    "</zorad>";

// Each test gets its own program folder, home_, which holds the documents it writes, the files
// SaveConfigFile writes, and the error log.
class ConfManagerTest : public ::testing::Test {
 protected:

  // Loads the file at |path| into |manager| as start-up does.
  static void LoadFile(CConfManager& manager, const std::string& path) {
    CXMLFile file;
    file.LoadFile(path);
    // No elements accessor is passed, so accounts are taken from the fully parsed tree through the
    // default SameElement.
    manager.LoadConfig(file.GetRoot());
  }

  static void ExpectXmllintAccepts(const std::string& path) {
    // Runs the system's xmllint on the file, with the path single-quoted for the shell. Any
    // nonzero exit fails the check, including the one the shell gives when xmllint is missing.
    std::string command = "xmllint --noout '" + path + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << path;
  }

  std::string ErrorLog() const { return home_.ErrorLog(); }

  testing::ProgramFolderForTest home_;
};

TEST_F(ConfManagerTest, DocumentLoadsSavesAndLoadsAgainUnchanged) {
  std::string path = home_.write("zorad.xml", kConfigDocument);
  CConfManager manager;
  LoadFile(manager, path);
  EXPECT_EQ(manager.GetServerConf()->GetName(), "default");
  EXPECT_EQ(manager.GetServerConf()->Settings()->port, 2121u);
  // The composed text must equal the input exactly, including the CRLF line breaks and the closing
  // tag with nothing after it.
  EXPECT_EQ(manager.ConfigXMLForTesting(), kConfigDocument);

  std::string saved = home_.file("saved.xml");
  ASSERT_EQ(CXMLFile::SaveXMLToFile(manager.ConfigXMLForTesting(), saved), 0);
  // SaveXMLToFile writes the text unchanged.
  EXPECT_EQ(zora_testing::TempDir::read(saved), kConfigDocument);
  ExpectXmllintAccepts(saved);

  CConfManager again;
  // A fresh manager reading the saved file must compose the same text again.
  LoadFile(again, saved);
  EXPECT_EQ(again.ConfigXMLForTesting(), kConfigDocument);
  // The settings read back from the saved file also match those of the first load, not just the
  // composed text.
  EXPECT_EQ(again.GetServerConf()->Settings()->Save(), manager.GetServerConf()->Settings()->Save());
}

TEST_F(ConfManagerTest, AccountsSurviveASaveAndAReload) {
  constexpr char kWithAccounts[] =
      "<?xml version=\"1.0\" ?>\r\n<zorad>\r\n<ftpd></ftpd>\r\n<server name=\"default\">\r\n"
      "<server_conf>\r\n<port>2121</port>\r\n</server_conf>\r\n"
      "<users>\r\n<nogroup>\r\n"
      "<user name=\"anonymous\"><password></password><homedir>/srv/ftp</homedir></user>\r\n"
      "<user name=\"bob\"><password>{clear}Tom &amp; Jerry</password></user>\r\n"
      "</nogroup>\r\n"
      "<group name=\"staff\">\r\n<user name=\"staff\"><enable>1</enable></user>\r\n"
      "<user name=\"carol\"><homedir>/srv/&lt;carol&gt;</homedir></user>\r\n</group>\r\n"
      "<group name=\"empty\">\r\n<user name=\"empty\"></user>\r\n</group>\r\n"
      "</users>\r\n</server>\r\n</zorad>";
  // Covers a user with an empty password, an escaped ampersand, a group with users, escaped angle
  // brackets in a path, and a group holding only its own element.
  std::string path = home_.write("zorad.xml", kWithAccounts);
  CConfManager manager;
  LoadFile(manager, path);
  std::string first = manager.ConfigXMLForTesting();
  for (const char* kept : {"name=\"anonymous\"", "name=\"bob\"", "{clear}Tom &amp; Jerry",
                           "<group name=\"staff\">", "name=\"carol\"", "/srv/&lt;carol&gt;",
                           "<group name=\"empty\">"}) {
    EXPECT_NE(first.find(kept), std::string::npos) << kept << "\n" << first;
  }
  // Accounts keep their document order, both within a group and from one group to the next.
  EXPECT_LT(first.find("name=\"anonymous\""), first.find("name=\"bob\""));
  EXPECT_LT(first.find("name=\"carol\""), first.find("<group name=\"empty\">"));

  std::string saved = home_.file("saved.xml");
  ASSERT_EQ(CXMLFile::SaveXMLToFile(first, saved), 0);
  ExpectXmllintAccepts(saved);
  CConfManager again;
  LoadFile(again, saved);
  EXPECT_EQ(again.ConfigXMLForTesting(), first);
}

// The names of the children of each <user> element of a document, in
// document order, a size pair's high leaf left out.
std::vector<std::set<std::string>> AccountChildren(const std::string& document) {
  platform::xml::Document doc;
  EXPECT_TRUE(doc.LoadText(document));
  std::vector<std::set<std::string>> accounts;
  std::vector<XmlNode> pending{doc.Root()};
  // An explicit stack walks the tree. Children are pushed in reverse, so they are popped, and so
  // recorded, in document order.
  while (!pending.empty()) {
    XmlNode node = pending.back();
    pending.pop_back();
    if (node.NameIs("user")) {
      accounts.emplace_back();
      for (XmlNode child = node.FirstChild(); child; child = child.NextSibling())
        if (child.Kind() == platform::xml::NodeKind::kElement && !child.NameIs("maxuploadfilesizeH"))
          accounts.back().insert(child.Name());
      // The walk stops at each user, so only that user's direct children are recorded.
      continue;
    }
    std::vector<XmlNode> children;
    for (XmlNode child = node.FirstChild(); child; child = child.NextSibling()) children.push_back(child);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return accounts;
}

// A document written by hand holds only what differs from the defaults;
// the engine writes each account back with the children it was read with
// (a third of the size at a site of many accounts), and what it writes
// reads back as the same settings. An account read from an empty element
// holds no defaults of missing children and is written whole.
TEST_F(ConfManagerTest, AccountsKeepTheChildrenTheyWereWrittenWith) {
  // The first three hand-written accounts hold only a few children each; the last, an empty
  // element, holds none.
  const std::string accounts[] = {
      "<user name=\"anonymous\"><enable>1</enable><password></password><homedir>/srv/ftp</homedir>"
      "<diraccess><access>RLI,$(HOME)</access></diraccess></user>",
      "<user name=\"sizes\"><notes>n &amp; m</notes><maxuploadfilesize>10m</maxuploadfilesize>"
      "<idle><timeout>30</timeout></idle><maxdownloadspeed>2k</maxdownloadspeed></user>",
      "<user name=\"quota\"><diskquota><enable>1</enable><maxquota>5</maxquota></diskquota>"
      "<changepassword>0</changepassword><explicit_ssl_logintype>regular</explicit_ssl_logintype></user>",
      "<user name=\"empty\"></user>",
  };
  // The group's first user, named like the group, carries the group's own settings.
  const std::string group = "<user name=\"staff\"><ratio><enable>1</enable></ratio><hidehiddenfile>0</hidehiddenfile></user>";
  std::string document = kConfigDocument;
  // Accounts 0 and 1 go to <nogroup>; the staff group holds its own element followed by accounts 2
  // and 3.
  document.replace(document.find("<nogroup>\r\n</nogroup>\r\n"), 22,
                   "<nogroup>\r\n" + accounts[0] + accounts[1] + "</nogroup>\r\n<group name=\"staff\">\r\n" + group +
                       accounts[2] + accounts[3] + "</group>\r\n");
  CConfManager manager;
  LoadFile(manager, home_.write("zorad.xml", document));
  // SaveConfigFile writes zorad.xml in the program folder, replacing the file the document was
  // loaded from.
  ASSERT_TRUE(manager.SaveConfigFile());
  const std::string saved = home_.read(home_.file("zorad.xml"));

  std::vector<std::set<std::string>> expected = AccountChildren(document);
  // The empty account is the last in document order. Its expected children come from the server's
  // Save, which writes it whole.
  expected.back() = AccountChildren(manager.GetServerConf()->Save()).back();  // "empty": every child
  EXPECT_EQ(expected.back().size(), 25u);
  // Every other account is written back with exactly the children it was read with.
  EXPECT_EQ(AccountChildren(saved), expected);

  CConfManager again;
  LoadFile(again, home_.file("zorad.xml"));
  // Reading the saved file again gives the same settings and the same text.
  EXPECT_EQ(again.GetServerConf()->Save(), manager.GetServerConf()->Save());
  EXPECT_EQ(again.ConfigXMLForTesting(), saved);
}

TEST_F(ConfManagerTest, ServerNameIsEscapedWhenWritten) {
  std::string document = kConfigDocument;
  // The 14 characters replaced are name="default"; the new attribute uses the escapes for &, <, >
  // and the double quote.
  document.replace(document.find("name=\"default\""), 14, "name=\"A &amp; B &lt;1&gt; &quot;q&quot;\"");
  std::string path = home_.write("zorad.xml", document);
  CConfManager manager;
  LoadFile(manager, path);
  // The attribute is read decoded.
  EXPECT_EQ(manager.GetServerConf()->GetName(), "A & B <1> \"q\"");
  std::string saved = home_.file("saved.xml");
  ASSERT_EQ(CXMLFile::SaveXMLToFile(manager.ConfigXMLForTesting(), saved), 0);
  ExpectXmllintAccepts(saved);
  // The name is written escaped again, so the saved file stays well formed.
  EXPECT_NE(manager.ConfigXMLForTesting().find("<server name=\"A &amp; B &lt;1&gt; &quot;q&quot;\">\r\n"),
            std::string::npos);
  CConfManager again;
  LoadFile(again, saved);
  EXPECT_EQ(again.GetServerConf()->GetName(), "A & B <1> \"q\"");
}

// Each document lacks one level the reader needs; the running configuration
// must stay exactly as it was, with no part of the refused one applied.
TEST_F(ConfManagerTest, IncompleteDocumentsAreRefusedWhole) {
  // From the top, the cases have: no <ftpd>, no <server>, an empty <server>, no <users>, an empty
  // <server_conf>, no <nogroup>, a group with no element of its own, and an empty <log>.
  const char* kIncomplete[] = {
      "<zorad></zorad>",
      "<zorad><ftpd></ftpd></zorad>",
      "<zorad><ftpd></ftpd><server name=\"other\"></server></zorad>",
      "<zorad><ftpd></ftpd><server name=\"other\"><server_conf><port>1</port></server_conf>"
      "</server></zorad>",
      "<zorad><ftpd></ftpd><server name=\"other\"><server_conf></server_conf><users><nogroup/>"
      "</users></server></zorad>",
      "<zorad><ftpd></ftpd><server name=\"other\"><server_conf><port>1</port></server_conf>"
      "<users></users></server></zorad>",
      "<zorad><ftpd></ftpd><server name=\"other\"><server_conf><port>1</port></server_conf>"
      "<users><nogroup/><group name=\"g\"></group></users></server></zorad>",
      "<zorad><ftpd></ftpd><server name=\"other\"><server_conf><port>1</port><log/></server_conf>"
      "<users><nogroup/></users></server></zorad>",
  };
  std::string path = home_.write("zorad.xml", kConfigDocument);
  CConfManager manager;
  LoadFile(manager, path);
  for (const char* text : kIncomplete) {
    CXMLFile file;
    file.LoadXML(text);
    // Both Load and Reload are tried on each text, and the composed document is checked after
    // both.
    EXPECT_THROW(manager.LoadConfig(file.GetRoot()), CException) << text;
    EXPECT_THROW(manager.ReloadConfig(file.GetRoot()), CException) << text;
    // A refused document must leave no trace, not even its server name "other".
    EXPECT_EQ(manager.ConfigXMLForTesting(), kConfigDocument) << text;
  }
}

TEST_F(ConfManagerTest, FurtherServersAreNamedInTheErrorLogAndKept) {
  std::string document = kConfigDocument;
  // The second extra server's name holds a character reference for a line feed.
  const std::string further =
      "<server name=\"second\"><server_conf><port>2122</port></server_conf><users><nogroup/></users></server>\r\n"
      "<server name=\"x&#10;forged\"><server_conf/></server>\r\n";
  // A comment goes between the served server and the extra ones. It is not a <server> element, so
  // it is neither logged nor kept.
  document.insert(document.rfind("</zorad>"), "<!-- more -->\r\n" + further);
  CConfManager manager;
  LoadFile(manager, home_.write("zorad.xml", document));
  EXPECT_EQ(manager.GetServerConf()->GetName(), "default");
  EXPECT_EQ(manager.GetServerConf()->Settings()->port, 2121u);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("server \"second\" in zorad.xml is not served: only the first server runs\r\n"),
            std::string::npos) << log;
  // The line feed is logged as the four characters \x0A, which keeps the entry on one log line.
  EXPECT_NE(log.find("server \"x\\x0Aforged\" in zorad.xml is not served"), std::string::npos) << log;
  // A save writes them back after the served one.
  const std::string saved = manager.ConfigXMLForTesting();
  // The extra server follows the served </server> directly, and the comment is gone.
  EXPECT_NE(saved.find("</server>\r\n<server name=\"second\"><server_conf><port>2122</port>"), std::string::npos)
      << saved;
  CConfManager again;
  LoadFile(again, home_.write("saved.xml", saved));
  // Loading the saved text keeps the extra servers again and composes the same text.
  EXPECT_EQ(again.ConfigXMLForTesting(), saved);
}

TEST_F(ConfManagerTest, MalformedFileIsLoggedAndChangesNothing) {
  std::string path = home_.write("zorad.xml", kConfigDocument);
  CConfManager manager;
  LoadFile(manager, path);
  // The document is cut off inside <server>, so it cannot be parsed.
  std::string broken = home_.write("broken.xml", "<zorad><ftpd></ftpd><server name=\"x\">");
  EXPECT_THROW(LoadFile(manager, broken), CException);
  // The error line names the file that failed.
  EXPECT_NE(ErrorLog().find("xml file " + broken + " error: line"), std::string::npos) << ErrorLog();
  EXPECT_EQ(manager.ConfigXMLForTesting(), kConfigDocument);
}

TEST_F(ConfManagerTest, ReloadReplacesNameSettingsAndAccounts) {
  std::string path = home_.write("zorad.xml", kConfigDocument);
  CConfManager manager;
  LoadFile(manager, path);
  CXMLFile file;
  file.LoadXML(
      "<zorad><ftpd/><server name=\"renamed\"><server_conf><port>2200</port></server_conf>"
      "<users><nogroup><user name=\"dave\"></user></nogroup></users></server></zorad>");
  // The new document sets only a port, so every other setting returns to its default instead of
  // keeping the old value: maxConnections goes from 100 to 0.
  manager.ReloadConfig(file.GetRoot());
  CServerConf* conf = manager.GetServerConf();
  EXPECT_EQ(conf->GetName(), "renamed");
  EXPECT_EQ(conf->Settings()->port, 2200u);
  EXPECT_EQ(conf->Settings()->maxConnections, 0u);
  EXPECT_NE(manager.ConfigXMLForTesting().find("name=\"dave\""), std::string::npos);
}

// A user's statistics entry with nonzero values. Each counter is written as a pair of leaves, the
// H one first.
constexpr char kUserEntry[] =
    "<currentquotaH>0</currentquotaH><currentquota>4096</currentquota>\r\n"
    "<currentcreditH>1</currentcreditH><currentcredit>5</currentcredit>\r\n"
    "<connectionsH>0</connectionsH><connections>12</connections>\r\n"
    "<downloadfilesH>0</downloadfilesH><downloadfiles>7</downloadfiles>\r\n"
    "<uploadfilesH>0</uploadfilesH><uploadfiles>8</uploadfiles>\r\n"
    "<downloadbytesH>0</downloadbytesH><downloadbytes>9</downloadbytes>\r\n"
    "<uploadbytesH>0</uploadbytesH><uploadbytes>10</uploadbytes>\r\n"
    "<lastlogintime>2011-03-04T05:06:07</lastlogintime>\r\n"
    "<lastlogouttime>2011-03-04T06:00:00</lastlogouttime>\r\n"
    "<lastloginip>10.1.2.3</lastloginip>\r\n";

// The entry written for a user with no stored statistics.
constexpr char kZeroUserEntry[] =
    "<currentquotaH>0</currentquotaH><currentquota>0</currentquota>\r\n"
    "<currentcreditH>0</currentcreditH><currentcredit>0</currentcredit>\r\n"
    "<connectionsH>0</connectionsH><connections>0</connections>\r\n"
    "<downloadfilesH>0</downloadfilesH><downloadfiles>0</downloadfiles>\r\n"
    "<uploadfilesH>0</uploadfilesH><uploadfiles>0</uploadfiles>\r\n"
    "<downloadbytesH>0</downloadbytesH><downloadbytes>0</downloadbytes>\r\n"
    "<uploadbytesH>0</uploadbytesH><uploadbytes>0</uploadbytes>\r\n"
    "<lastlogintime>2000-01-01T00:00:00</lastlogintime>\r\n"
    "<lastlogouttime>2000-01-01T00:00:00</lastlogouttime>\r\n"
    "<lastloginip>0.0.0.0</lastloginip>\r\n";

// The server statistics, which are expected back unchanged after a load.
constexpr char kServerStat[] =
    "<server_stat>\r\n<totalstat>\r\n"
    "<runtimeH>0</runtimeH><runtime>3600</runtime>\r\n"
    "<connectionsH>0</connectionsH><connections>41</connections>\r\n"
    "<downloadfilesH>0</downloadfilesH><downloadfiles>7</downloadfiles>\r\n"
    "<uploadfilesH>0</uploadfilesH><uploadfiles>3</uploadfiles>\r\n"
    "<downloadbytesH>1</downloadbytesH><downloadbytes>5</downloadbytes>\r\n"
    "<uploadbytesH>0</uploadbytesH><uploadbytes>1000</uploadbytes>\r\n"
    "</totalstat>\r\n<laststat>\r\n"
    "<starttime>2000-01-01T00:00:00</starttime>\r\n"
    "<shutdowntime>2000-01-01T00:00:00</shutdowntime>\r\n"
    "<connectionsH>0</connectionsH><connections>0</connections>\r\n"
    "<downloadfilesH>0</downloadfilesH><downloadfiles>0</downloadfiles>\r\n"
    "<uploadfilesH>0</uploadfilesH><uploadfiles>0</uploadfiles>\r\n"
    "<downloadbytesH>0</downloadbytesH><downloadbytes>0</downloadbytes>\r\n"
    "<uploadbytesH>0</uploadbytesH><uploadbytes>0</uploadbytes>\r\n"
    "<lastconnecttime>2000-01-01T00:00:00</lastconnecttime>\r\n"
    "<lastconnectip>0.0.0.0</lastconnectip>\r\n"
    "</laststat>\r\n</server_stat>\r\n";

// Users' statistics are written for every user in registry order (groups
// have none), read back by name, and kept across a reload of zorad.xml.
TEST_F(ConfManagerTest, StatisticsDocumentFollowsTheUsers) {
  std::string config = kConfigDocument;
  // b&b has no group; the staff group holds its own element and the user carol.
  config.replace(config.find("<nogroup>\r\n</nogroup>\r\n"), 22,
                 "<nogroup>\r\n<user name=\"b&amp;b\"></user>\r\n</nogroup>\r\n"
                 "<group name=\"staff\">\r\n<user name=\"staff\"></user>\r\n"
                 "<user name=\"carol\"></user>\r\n</group>\r\n");
  std::string configPath = home_.write("zorad.xml", config);
  // The stored document has an entry for ghost, which is not a user, and one for b&b.
  std::string statPath = home_.write(
      "zoradstat.xml", std::string("<?xml version=\"1.0\" ?>\r\n<zoradstat>\r\n<server name=\"default\">\r\n") +
                           kServerStat + "<users>\r\n<user name=\"ghost\">\r\n" + kZeroUserEntry +
                           "</user>\r\n<user name=\"b&amp;b\">\r\n" + kUserEntry + "</user>\r\n</users>\r\n" +
                           "</server>\r\n</zoradstat>");
  CConfManager manager;
  LoadFile(manager, configPath);
  {
    CXMLFile stat;
    stat.LoadFile(statPath);
    manager.LoadStat(stat.GetRoot());
  }
  // ghost's entry is dropped, b&b keeps its values, carol has no entry and gets the zero one, and
  // staff, the group's own element, gets none.
  const std::string expected = std::string("<?xml version=\"1.0\" ?>\r\n<zoradstat>\r\n<server name=\"default\">\r\n") +
                               kServerStat + "<users>\r\n<user name=\"b&amp;b\">\r\n" + kUserEntry +
                               "</user>\r\n<user name=\"carol\">\r\n" + kZeroUserEntry +
                               "</user>\r\n</users>\r\n</server>\r\n</zoradstat>";
  EXPECT_EQ(manager.StatXMLForTesting(), expected);
  EXPECT_EQ(manager.GetServerConf()->Stat().GetConnectionIdSeed(), 42u);

  std::string saved = home_.file("saved_stat.xml");
  ASSERT_EQ(CXMLFile::SaveXMLToFile(manager.StatXMLForTesting(), saved), 0);
  ExpectXmllintAccepts(saved);

  CXMLFile again;
  again.LoadFile(configPath);
  // Reloading the same zorad.xml keeps b&b and carol, and with them their statistics.
  manager.ReloadConfig(again.GetRoot());
  EXPECT_EQ(manager.StatXMLForTesting(), expected) << "a reload keeps the statistics of users it keeps";
}

// A site whose documents run past what is parsed whole (a hundred thousand
// accounts once saved: zorad.xml and zoradstat.xml of some 70 MB each) is
// read an account at a time, every account and entry whole, its users in
// their groups; before, the engine refused its own documents at the next
// start. (Each document in a test of its own: each takes a while under a
// sanitizer.)
constexpr size_t kLargeGroups = 1030;
// 64 KiB of notes per group; across 1030 groups this exceeds kMaxDocumentBytes, which each test
// asserts before loading.
const std::string kLargeNotes(64 << 10, 'n');
// As the engine writes it, so that it writes it back the same.
const char kAloneUser[] = "<nogroup>\r\n<user name=\"b&amp;b\">\r\n<enable>1</enable>\r\n</user>\r\n</nogroup>\r\n";

// Replaces the empty <nogroup> of kConfigDocument with |accounts|, which must bring their own
// <nogroup>.
std::string ConfigWithAccounts(const std::string& accounts) {
  std::string config = kConfigDocument;
  const std::string empty = "<nogroup>\r\n</nogroup>\r\n";
  config.replace(config.find(empty), empty.size(), accounts);
  return config;
}

TEST_F(ConfManagerTest, AConfigurationBeyondWhatIsParsedWholeIsReadAnAccountAtATime) {
  std::string accounts = kAloneUser;
  // Reserved up front, because the text grows to tens of megabytes.
  accounts.reserve(kLargeGroups * (kLargeNotes.size() + 256));
  for (size_t i = 0; i < kLargeGroups; ++i) {
    // Each group holds its own element with the large notes, plus one user named u followed by the
    // group's number.
    accounts += "<group name=\"g" + std::to_string(i) + "\">\r\n<user name=\"g" + std::to_string(i) +
                "\">\r\n<notes>" + kLargeNotes + "</notes>\r\n</user>\r\n<user name=\"u" + std::to_string(i) +
                "\">\r\n<enable>1</enable>\r\n</user>\r\n</group>\r\n";
  }
  const std::string config = ConfigWithAccounts(accounts);
  ASSERT_GT(config.size(), platform::xml::kMaxDocumentBytes);

  CConfManager manager;
  // Goes through LoadConfigFile, so the document is read in pieces rather than parsed whole.
  manager.LoadConfigFile(home_.write("zorad.xml", config), false);
  const CUserRegistry& registry = manager.GetServerConf()->Registry();
  // The users are the u accounts plus b&b; the groups' own elements are not counted.
  EXPECT_EQ(registry.UserCountForTesting(), kLargeGroups + 1);
  EXPECT_EQ(registry.GroupCountForTesting(), kLargeGroups);
  const CUserConf* last = registry.FindUser("u" + std::to_string(kLargeGroups - 1));
  ASSERT_NE(last, nullptr);
  ASSERT_NE(last->GetGroup(), nullptr);
  // The last user still belongs to the last group, so group membership survives the reading in
  // pieces.
  EXPECT_EQ(last->GetGroup()->GetName(), "g" + std::to_string(kLargeGroups - 1));
  // The group's notes come from its own element's <notes>, read whole.
  EXPECT_EQ(last->GetGroup()->Settings()->notes, kLargeNotes);
  // EXPECT_TRUE on == keeps a failure from printing two documents of this size.
  EXPECT_TRUE(manager.ConfigXMLForTesting() == config);
}

TEST_F(ConfManagerTest, StatisticsBeyondWhatIsParsedWholeAreReadAnEntryAtATime) {
  std::string entries;
  entries.reserve(kLargeGroups * (kLargeNotes.size() + 1024));
  for (size_t i = 0; i < kLargeGroups; ++i) {
    // Entries of nobody, as large: passed over.
    entries += "<user name=\"gone" + std::to_string(i) + "\">\r\n" + kZeroUserEntry + "<x>" + kLargeNotes +
               "</x></user>\r\n";
  }
  // The one real user's entry comes after all the large ones, so it is only found if reading
  // carries on past them.
  const std::string stat = std::string("<?xml version=\"1.0\" ?>\r\n<zoradstat>\r\n<server name=\"default\">\r\n") +
                           kServerStat + "<users>\r\n" + entries + "<user name=\"b&amp;b\">\r\n" + kUserEntry +
                           "</user>\r\n</users>\r\n</server>\r\n</zoradstat>";
  ASSERT_GT(stat.size(), platform::xml::kMaxDocumentBytes);

  CConfManager manager;
  manager.LoadConfigFile(home_.write("zorad.xml", ConfigWithAccounts(kAloneUser)), false);
  // Statistics are loaded after the configuration, because entries are matched to the users it
  // holds.
  manager.LoadStatFile(home_.write("zoradstat.xml", stat));
  // b&b's stored values are written back, not the zero entry.
  EXPECT_NE(manager.StatXMLForTesting().find("<user name=\"b&amp;b\">\r\n" + std::string(kUserEntry)), std::string::npos);
}

TEST_F(ConfManagerTest, IncompleteStatisticsDocumentsAreRefused) {
  CConfManager manager;
  // The cases are: no <server>, a <server> with no <server_stat>, and a <server_stat> with no
  // <users>.
  for (const char* text : {"<zoradstat></zoradstat>", "<zoradstat><server name=\"default\"></server></zoradstat>",
                           "<zoradstat><server><server_stat/></server></zoradstat>"}) {
    CXMLFile file;
    file.LoadXML(text);
    EXPECT_THROW(manager.LoadStat(file.GetRoot()), CException) << text;
  }
}

TEST_F(ConfManagerTest, GlobalsAreMadeOnceAndCleared) {
  CConfManager::Create();
  CConfManager* first = g_pConfManager;
  ASSERT_NE(first, nullptr);
  CConfManager::Create();
  // A second Create leaves the existing instance in place.
  EXPECT_EQ(g_pConfManager, first);

  CConfManager::Destroy();
  // Destroy clears the global, so a later Create makes a new instance.
  EXPECT_EQ(g_pConfManager, nullptr);
}

}  // namespace
}  // namespace ZORAD
