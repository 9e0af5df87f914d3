/*
 * Exercises CUserConf with gtest. Each test builds accounts from literal <user> elements, read
 * through Load or LoadFromXML and sometimes chained to a group, then checks the accessors, the
 * saved text, the decisions made along the chain and the statistics entry. Tests that touch the
 * disk work in a TempTree whose root is canonical, so configured paths compare equal to resolved
 * ones. Tests that need process-wide state set it up and undo it themselves: the module directory,
 * the configuration manager and the error log. The concurrency test runs readers while one writer
 * keeps replacing an account's settings, name and group.
 */
#include "engine/config/user_conf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "engine/base/engine_util.h"
#include "engine/base/log_writer.h"
#include "engine/config/conf_manager.h"
#include "engine/config/configured_path.h"
#include "engine/config/password_digest.h"
#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

// Right bits as these tests use them: the letters R, W and L of an <access> entry grant kRead,
// kWrite and kList.
constexpr uint32_t kRead = 0x80;
constexpr uint32_t kWrite = 0x40;
constexpr uint32_t kList = 0x08;

// Loads |xml| (one <user> element) into |account| with Load or LoadFromXML.
void LoadUser(CUserConf& account, const std::string& xml) {
  platform::xml::Document doc;
  // ASSERT_TRUE only returns from this void helper, so a literal that does not parse records a
  // failure and skips Load, and the calling test goes on with the account unchanged.
  ASSERT_TRUE(doc.LoadText(xml)) << xml;
  account.Load(doc.Root());
}

// Takes the automation interface's path and returns its verdict. EXPECT_TRUE is used because
// ASSERT_TRUE cannot appear in a function that returns bool.
bool SetUser(CUserConf& account, const std::string& xml) {
  platform::xml::Document doc;
  EXPECT_TRUE(doc.LoadText(xml)) << xml;
  return account.LoadFromXML(doc.Root());
}

// A <user> element with |children| (each its own line).
std::string UserXml(const std::string& name, const std::string& children) {
  // The name goes in unescaped, so callers pass an already XmlEscape'd name when it holds markup
  // characters. The CRLF layout is the one Save writes, which lets tests compare Save's output
  // with their input whole.
  return "<user name=\"" + name + "\">\r\n" + children + "</user>\r\n";
}

class TempTree {
 public:
  // canonical resolves links and dot parts in the temporary path, so every path built from root_
  // matches what the account's home and access resolution produce. dir_ is declared first and so
  // is built first, which means the folder already exists when canonical runs.
  TempTree() : root_(std::filesystem::canonical(dir_.path()).string()) {}
  // Creates the folder |relative| and answers its full path.
  std::string Dir(const std::string& relative) const {
    // create_directories also makes any missing parents, so Dir("home/bob") works on a fresh tree,
    // and a second call for the same folder does no harm.
    const std::string full = root_ + "/" + relative;
    std::filesystem::create_directories(full);
    return full;
  }
  const std::string& Root() const { return root_; }
  const zora_testing::TempDir& Temp() const { return dir_; }

 private:
  zora_testing::TempDir dir_;
  std::string root_;
};

// Gives every child that Save writes, in Save's order and layout, so the round trip can compare
// whole texts. The values are picked so that fields can be told apart: maxuploadfilesizeH 1 with
// 1073741824 is 2^32 + 2^30 = 5 << 30, and initialcreditH 1 with 5 is 2^32 + 5.
std::string FullElement(const std::string& home) {
  return UserXml(
      "bob",
      "<enable>1</enable>\r\n"
      "<explicit_ssl_logintype>regular</explicit_ssl_logintype>\r\n"
      "<password>{clear}secret</password>\r\n"
      "<changepassword>0</changepassword>\r\n"
      "<homedir>" + home + "</homedir>\r\n"
      "<maxdownloadspeed>10240</maxdownloadspeed>\r\n"
      "<maxuploadspeed>20</maxuploadspeed>\r\n"
      "<maxftpcmdlength>512</maxftpcmdlength>\r\n"
      "<maxconnections>3</maxconnections>\r\n"
      "<maxconns_perip>2</maxconns_perip>\r\n"
      "<maxuploadfilesizeH>1</maxuploadfilesizeH><maxuploadfilesize>1073741824</maxuploadfilesize>\r\n"
      "<sessiontimeout>3600</sessiontimeout>\r\n"
      "<hidehiddenfile>0</hidehiddenfile>\r\n"
      "<delpartialfile>1</delpartialfile>\r\n"
      "<welcomefile>bob.txt</welcomefile>\r\n"
      "<autodelete>\r\n<enable>1</enable>\r\n<autodeletetime>2030-05-31T23:59:59</autodeletetime>\r\n"
      "</autodelete>\r\n"
      "<diraccess>\r\n<access>RLI,$(HOME)</access>\r\n<access>RWDALMVI,/srv/zora-none</access>\r\n"
      "</diraccess>\r\n"
      "<ipaccess>\r\n<deny_nomatch>1</deny_nomatch>\r\n<ip>+10.0.0.0/8</ip>\r\n</ipaccess>\r\n"
      "<idle>\r\n<timeout>300</timeout>\r\n<nofiletransfer>0</nofiletransfer>\r\n"
      "<nochangedir>0</nochangedir>\r\n<idlecommand>NOOP;STAT</idlecommand>\r\n</idle>\r\n"
      "<virtualdir>\r\n<vdir>\r\n<realpath>/srv/zora-data</realpath>\r\n"
      "<mappedtopath>$(HOME)/pub</mappedtopath>\r\n<virtualname>data</virtualname>\r\n"
      "<visibleinlist>1</visibleinlist>\r\n<showaslink>0</showaslink>\r\n</vdir>\r\n</virtualdir>\r\n"
      "<virtuallink>\r\n<resolvelinkfile>1</resolvelinkfile>\r\n<vlink>docs,/srv/zora-docs</vlink>\r\n"
      "</virtuallink>\r\n"
      "<uploadaccess>\r\n<allow_nomatch>0</allow_nomatch>\r\n<file>+*.txt</file>\r\n</uploadaccess>\r\n"
      "<ratio>\r\n<enable>1</enable>\r\n<countmethod>files_allsession</countmethod>\r\n"
      "<downloadratio>3</downloadratio>\r\n<uploadratio>2</uploadratio>\r\n"
      "<initialcreditH>1</initialcreditH><initialcredit>5</initialcredit>\r\n</ratio>\r\n"
      "<diskquota>\r\n<enable>1</enable>\r\n<maxquotaH>2</maxquotaH><maxquota>7</maxquota>\r\n"
      "</diskquota>\r\n"
      "<notes>first line</notes>\r\n");
}

TEST(UserConf, ElementRoundTripsByteForByte) {
  TempTree tree;
  const std::string home = tree.Dir("bob");
  const std::string xml = FullElement(home);
  CUserConf user(nullptr, nullptr);
  LoadUser(user, xml);
  // Load keeps "{clear}secret" as written, so the saved text equals the input; the accessors below
  // check the values read from that text.
  EXPECT_EQ(user.Save(), xml);

  EXPECT_EQ(user.GetName(), "bob");
  EXPECT_TRUE(user.IsEnabled());
  EXPECT_EQ(user.GetLoginType(), kLoginRegular);
  EXPECT_EQ(user.GetPassword(), "{clear}secret");  // the file's own text stays as written
  EXPECT_FALSE(user.CanChangePasswordForTesting());
  EXPECT_EQ(user.GetHomeDir(), home);
  EXPECT_EQ(user.GetMaxDownloadSpeed(), 10240u);
  EXPECT_EQ(user.GetMaxUploadSpeed(), 20u);
  EXPECT_EQ(user.GetMaxFtpCmdLength(), 512u);
  EXPECT_EQ(user.GetMaxConnections(), 3u);
  EXPECT_EQ(user.GetMaxConnsPerIp(), 2u);
  EXPECT_EQ(user.GetMaxUploadFileSize(), 5ULL << 30);
  EXPECT_EQ(user.GetSessionTimeout(), 3600u);
  EXPECT_EQ(user.GetIdleTimeout(), 300u);
  // hidehiddenfile 0 reads as showing hidden files, because the accessor answers the opposite of
  // the stored flag.
  EXPECT_TRUE(user.ShowHiddenFiles());
  EXPECT_TRUE(user.DeletePartialFile());
  EXPECT_TRUE(user.ResolveLinkFiles());
  EXPECT_TRUE(user.IsRatioEnabled());
  EXPECT_EQ(user.GetCountMethod(), 4);
  EXPECT_EQ(user.GetInitialCredit(), (1ULL << 32) + 5);
  // The H child holds the high 32 bits: 2 and 7 give 2 x 2^32 + 7. The quota is enabled, so
  // GetDiskQuota returns the full value.
  EXPECT_EQ(user.GetDiskQuota(), (2ULL << 32) + 7);
  EXPECT_TRUE(user.HasPasswordForTesting());

  // Read again from what it wrote: the same text.
  CUserConf again(nullptr, nullptr);
  // Loading the saved text again and saving it once more shows that Save's output is itself a
  // stable input, not merely equal to one literal.
  LoadUser(again, user.Save());
  EXPECT_EQ(again.Save(), xml);
}

TEST(UserConf, EscapedTextsSurvive) {
  const std::string nasty = "a&b<c>d'e\"f";
  // The escaped form goes into the name attribute, the password, the notes and the login type, so
  // Load must decode entity references in each of them.
  const std::string escaped = EngineUtil::XmlEscape(nasty);
  CUserConf user(nullptr, nullptr);
  LoadUser(user, UserXml(escaped, "<password>{clear}" + escaped + "</password>\r\n<notes>" +
                                      escaped + "</notes>\r\n<explicit_ssl_logintype>" +
                                      escaped + "</explicit_ssl_logintype>\r\n"));
  EXPECT_EQ(user.GetName(), nasty);
  EXPECT_TRUE(user.HasNameForTesting(nasty));
  EXPECT_EQ(user.GetPassword(), "{clear}" + nasty);
  EXPECT_EQ(user.Settings()->notes, nasty);

  const std::string saved = user.Save();
  // Save must escape every text again, or the element would not parse.
  ASSERT_TRUE(platform::xml::IsWellFormed(saved));
  CUserConf again(nullptr, nullptr);
  LoadUser(again, saved);
  EXPECT_EQ(again.GetName(), nasty);
  EXPECT_EQ(again.GetPassword(), "{clear}" + nasty);
  EXPECT_EQ(again.Settings()->notes, nasty);
  EXPECT_EQ(again.Settings()->explicitSslLoginType, nasty);
  EXPECT_EQ(again.Save(), saved);
  platform::xml::JoinedText entry;
  user.AppendStat(entry, user.GetName());
  // rfind(..., 0) == 0 is a starts-with test: the first line of the statistics entry escapes the
  // name as well.
  EXPECT_EQ(entry.Joined().rfind("<user name=\"" + escaped + "\">\r\n", 0), 0u);
}

TEST(UserConf, MissingChildrenTakeTheirDefaults) {
  CUserConf user(nullptr, nullptr);
  // Before any load the constructor's value applies. After an element that has children but no
  // explicit_ssl_logintype, the type becomes ssl only, as the checks below show.
  EXPECT_EQ(user.GetLoginType(), kLoginBoth);  // before any load

  // notes is the only child. Because the element has a child it is read in full, and every other
  // setting takes the value of an absent child instead of the account only being turned off.
  LoadUser(user, UserXml("u", "<notes></notes>\r\n"));
  const auto s = user.Settings();
  EXPECT_FALSE(s->enable);
  EXPECT_EQ(s->explicitSslLoginType, "ssl");
  EXPECT_EQ(s->loginType, kLoginSslOnly);
  EXPECT_TRUE(s->changePassword);
  EXPECT_TRUE(s->hideHiddenFile);
  EXPECT_FALSE(s->delPartialFile);
  EXPECT_EQ(s->homeDir, "");
  EXPECT_FALSE(user.HasPasswordForTesting());
  EXPECT_EQ(user.GetDiskQuota(), 0u);
  EXPECT_TRUE(user.IsUploadAllowed("anything.exe"));  // allow_nomatch on
  // With no address rules and deny_nomatch off, any address passes.
  EXPECT_TRUE(user.IsIpAllowed(0x0100007F));

  // Saved, the missing home is an empty element that reads back as no home.
  const std::string saved = user.Save();
  // The missing home is written as an empty element instead of being left out, and reading it back
  // again gives no home.
  EXPECT_NE(saved.find("<homedir></homedir>\r\n"), std::string::npos);
  CUserConf again(nullptr, nullptr);
  LoadUser(again, saved);
  EXPECT_EQ(again.GetHomeDir(), "");
  EXPECT_EQ(again.Save(), saved);
}

// Only the exact lower-case texts "both" and "regular" are recognised. Every other text, "BOTH"
// included, falls to ssl only.
TEST(UserConf, LoginTypeTextIsComparedExactly) {
  for (const auto& [text, type] : std::vector<std::pair<std::string, uint32_t>>{
           {"both", kLoginBoth}, {"regular", kLoginRegular}, {"BOTH", kLoginSslOnly},
           {"ssl", kLoginSslOnly}, {"anything", kLoginSslOnly}}) {
    CUserConf user(nullptr, nullptr);
    LoadUser(user, UserXml("u", "<explicit_ssl_logintype>" + text + "</explicit_ssl_logintype>\r\n"));
    EXPECT_EQ(user.GetLoginType(), type) << text;
  }
}

TEST(UserConf, ElementWithoutChildrenOnlyTurnsTheAccountOff) {
  CUserConf user(nullptr, nullptr);
  LoadUser(user, UserXml("u", "<enable>1</enable>\r\n<maxconnections>4</maxconnections>\r\n"));
  // A self-closed element has no children, so only the name changes and enable goes off.
  // maxconnections keeps the 4 from the first load.
  LoadUser(user, "<user name=\"v\"/>");
  EXPECT_EQ(user.GetName(), "v");
  EXPECT_FALSE(user.IsEnabled());
  EXPECT_EQ(user.GetMaxConnections(), 4u);

  LoadUser(user, "<user><enable>1</enable></user>");  // no name: kept
  EXPECT_EQ(user.GetName(), "v");
}

TEST(UserConf, SizesAndCounterPairs) {
  CUserConf user(nullptr, nullptr);
  LoadUser(user, UserXml("u",
                         "<maxdownloadspeed>10k</maxdownloadspeed>\r\n"
                         "<maxuploadfilesizeH>0</maxuploadfilesizeH>"
                         "<maxuploadfilesize>4294967295</maxuploadfilesize>\r\n"
                         "<diskquota>\r\n<enable>0</enable>\r\n<maxquota>2m</maxquota>\r\n</diskquota>\r\n"));
  // "10k" is read as 10 x 1024 = 10240 and "2m" as 2 x 1048576 = 2097152. Save writes these
  // numbers, not the texts with suffixes.
  EXPECT_EQ(user.GetMaxDownloadSpeed(), 10240u);
  // An H child of 0 with a low part of 4294967295 keeps the size at the largest 32-bit value.
  EXPECT_EQ(user.GetMaxUploadFileSize(), 4294967295u);
  EXPECT_EQ(user.GetDiskQuota(), 0u);  // quota off
  EXPECT_EQ(user.Settings()->maxQuota, 2097152u);
  const std::string saved = user.Save();
  EXPECT_NE(saved.find("<maxdownloadspeed>10240</maxdownloadspeed>\r\n"), std::string::npos);
  EXPECT_NE(saved.find("<maxuploadfilesizeH>0</maxuploadfilesizeH>"
                       "<maxuploadfilesize>4294967295</maxuploadfilesize>\r\n"),
            std::string::npos);
  // The quota pair is written with a maxquotaH of 0, although the element gave none, and the size
  // is kept even while the quota is off.
  EXPECT_NE(saved.find("<diskquota>\r\n<enable>0</enable>\r\n<maxquotaH>0</maxquotaH>"
                       "<maxquota>2097152</maxquota>\r\n</diskquota>\r\n"),
            std::string::npos);

  // An empty diskquota element leaves the quota off and the size at 0. The element has a child, so
  // every setting is read anew instead of the account only being turned off.
  LoadUser(user, UserXml("u", "<diskquota></diskquota>\r\n"));
  EXPECT_EQ(user.GetDiskQuota(), 0u);
  EXPECT_EQ(user.Settings()->maxQuota, 0u);
}

TEST(UserConf, LoadFromXmlReplacesSettingsAndDigestsClearPasswords) {
  CUserConf user(nullptr, nullptr);
  LoadUser(user, UserXml("bob", "<enable>1</enable>\r\n<maxconnections>9</maxconnections>\r\n"));
  // The counter added here must still read 1 after LoadFromXML, because statistics are not part of
  // the settings it replaces.
  user.Stat().AddDownloadFile();

  ASSERT_TRUE(SetUser(user, UserXml("other", "<password>{clear}secret</password>\r\n")));
  EXPECT_EQ(user.GetName(), "bob");  // name, group and statistics stay
  EXPECT_EQ(user.Stat().GetUserStat()[7], 1u);
  // Children missing from the new element take their defaults: enable is off and maxconnections is
  // 0.
  EXPECT_FALSE(user.IsEnabled());
  EXPECT_EQ(user.GetMaxConnections(), 0u);
  const std::string stored = user.GetPassword();
  // The stored digest is recognised here only by its prefix and by the absence of the clear text.
  EXPECT_EQ(stored.rfind("$y$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("secret"), std::string::npos);
  EXPECT_NE(user.Save().find("<password>" + stored + "</password>"), std::string::npos);

  // Only "{clear}" followed by text is digested. A bare "{clear}", an empty password and other
  // stored forms are kept as given.
  for (const std::string kept : {"{clear}", "", "{NTAuth}.", "AbCdEfGhIjKlMnOpQrStUv=="}) {
    ASSERT_TRUE(SetUser(user, UserXml("bob", "<password>" + kept + "</password>\r\n")));
    EXPECT_EQ(user.GetPassword(), kept);
  }

  // An element without children resets every setting.
  ASSERT_TRUE(SetUser(user, UserXml("bob", "<maxconnections>9</maxconnections>\r\n")));
  ASSERT_TRUE(SetUser(user, "<user name=\"bob\"/>"));
  EXPECT_EQ(user.GetMaxConnections(), 0u);
  // The login type returns to the constructor's "both", not the ssl only that an element with
  // children but no login type produces.
  EXPECT_EQ(user.GetLoginType(), kLoginBoth);
}

TEST(UserConf, PasswordChangeStoresADigestAndWritesTheDocument) {
  TempTree tree;
  // The module directory decides where zorad.xml is written, so it points into the temporary tree.
  // CConfManager::Create makes g_pConfManager, and the end of the test destroys it and clears the
  // directory again.
  EngineUtil::SetModuleDirectory(tree.Root());
  CConfManager::Create();
  CServerConf* conf = g_pConfManager->GetServerConf();
  platform::xml::Document doc;
  ASSERT_TRUE(doc.LoadText("<server name=\"s\"><server_conf><port>21</port></server_conf><users>"
                           "<nogroup>" + UserXml("may", "<changepassword>1</changepassword>\r\n") +
                           UserXml("fixed", "<changepassword>0</changepassword>\r\n"
                                            "<password>{clear}old</password>\r\n") +
                           "</nogroup></users></server>"));
  // Loading the server element registers two users without a group: one may change its password,
  // the other may not.
  conf->Load(doc.Root());
  const std::string file = tree.Root() + "/zorad.xml";

  // Each refusal must leave the document unwritten: an account that may not change its password,
  // an unknown name and an empty new password all return false before anything is saved.
  EXPECT_FALSE(conf->ChangeUserPassword("fixed", "new"));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(conf->ChangeUserPassword("nobody", "new"));
  EXPECT_FALSE(conf->ChangeUserPassword("may", ""));
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(conf->ChangeUserPassword("may", "n3w & <secret>"));

  std::string stored;
  {
    // The passwords are copied under the registry's read hold, the hold the header asks of callers
    // that reach accounts through the registry.
    CReadLock hold(conf->Lock());
    stored = conf->Registry().FindUser("may")->GetPassword();
    EXPECT_EQ(conf->Registry().FindUser("fixed")->GetPassword(), "{clear}old");
  }
  // The stored form is a digest that verifies against the new clear text. Only the escaped digest
  // appears in the written file, and the clear text does not.
  EXPECT_TRUE(VerifyPasswordDigest(stored, "n3w & <secret>"));
  const std::string written = zora_testing::TempDir::read(file);
  EXPECT_NE(written.find("<password>" + EngineUtil::XmlEscape(stored) + "</password>"),
            std::string::npos);
  EXPECT_EQ(written.find("secret"), std::string::npos);
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The written file may be read and written by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  CConfManager::Destroy();
  EngineUtil::SetModuleDirectory("");
}

TEST(UserConf, RightsWalkTheGroupChain) {
  TempTree tree;
  const std::string home = tree.Dir("home/bob");
  const std::string shared = tree.Dir("shared");
  tree.Temp().write("home/bob/a.txt", "x");
  tree.Temp().write("shared/s.txt", "x");

  CUserConf group(nullptr, nullptr);
  // The group grants RWLI on shared. The user grants RLI on its home but only L on shared.
  LoadUser(group, UserXml("staff", "<diraccess>\r\n<access>RWLI," + shared +
                                       "</access>\r\n</diraccess>\r\n"));
  CUserConf user(nullptr, &group);
  LoadUser(user, UserXml("bob", "<homedir>" + home + "</homedir>\r\n<diraccess>\r\n"
                                "<access>RLI,$(HOME)</access>\r\n<access>L," + shared +
                                "</access>\r\n</diraccess>\r\n"));

  EXPECT_TRUE(user.CheckAccessForTesting(kRead, home + "/a.txt"));
  EXPECT_FALSE(user.CheckAccessForTesting(kWrite, home + "/a.txt"));
  // The user's own entry for shared lacks W and R; the group grants them.
  EXPECT_TRUE(user.CheckAccessForTesting(kWrite, shared + "/s.txt"));
  EXPECT_TRUE(user.CheckAccessForTesting(kRead, shared + "/s.txt"));
  // A group does not consult its members, so the user's rights on its home give the group nothing.
  EXPECT_FALSE(group.CheckAccessForTesting(kRead, home + "/a.txt"));

  // The shared directory lies outside the user's home: the user's own
  // derived virtual directory leads there; the group's, with no home to
  // stand in, leads nowhere.
  std::vector<CVDirItem> dirs;
  user.CollectVirtualDirs(dirs);
  ASSERT_EQ(dirs.size(), 2u);
  // The derived directory is named from the real path's last part with a "vdir_" prefix and is
  // mapped to the user's resolved home.
  EXPECT_EQ(dirs[0].GetVirtualName(), "vdir_shared");
  EXPECT_EQ(dirs[0].GetRealPath(), shared);
  EXPECT_EQ(dirs[0].GetMappedPath(), home);
  EXPECT_FALSE(dirs[1].IsUsable());

  // With the group gone, only the user's L entry on shared remains, and L does not grant W.
  user.SetGroup(nullptr);
  EXPECT_FALSE(user.CheckAccessForTesting(kWrite, shared + "/s.txt"));
}

TEST(UserConf, ReachesWhereSomeRightOfTheChainLeadsLinksFollowed) {
  TempTree tree;
  const std::string home = tree.Dir("home/bob");
  const std::string shared = tree.Dir("shared");
  const std::string listed = tree.Dir("listed");
  tree.Dir("outside");
  tree.Temp().write("home/bob/a.txt", "x");
  tree.Temp().write("shared/s.txt", "x");
  tree.Temp().write("listed/l.txt", "x");
  tree.Temp().write("outside/secret", "x");
  // Four links from the home: to a file outside every right, to a folder outside, to a file under
  // shared, and to nothing at all.
  std::filesystem::create_symlink(tree.Root() + "/outside/secret", home + "/out");
  std::filesystem::create_directory_symlink(tree.Root() + "/outside", home + "/outdir");
  std::filesystem::create_symlink(shared + "/s.txt", home + "/in");
  std::filesystem::create_symlink(home + "/missing", home + "/dangling");

  CUserConf group(nullptr, nullptr);
  // The group grants only W on shared. That is enough for a file in shared, since any right other
  // than L in the holding directory counts.
  LoadUser(group, UserXml("staff", "<diraccess>\r\n<access>WI," + shared + "</access>\r\n</diraccess>\r\n"));
  CUserConf user(nullptr, &group);
  LoadUser(user, UserXml("bob", "<homedir>" + home + "</homedir>\r\n<diraccess>\r\n<access>RLI,$(HOME)</access>\r\n"
                                "<access>LI," + listed + "</access>\r\n</diraccess>\r\n"));
  const struct {
    std::string path;
    bool reaches;
  } cases[] = {
      {home + "/a.txt", true},     {home, true},
      {home + "/in", true},        // through the group's right in shared
      {listed + "/l.txt", true},   // the list right alone
      {home + "/out", false},      {home + "/outdir", false},
      {home + "/dangling", false}, {home + "/none", false},
      {tree.Root() + "/outside/secret", false},
  };
  // Links are followed before deciding, so home/in is judged as shared/s.txt and home/out as the
  // file outside. home/none shows that an entry which does not exist is not reached, even inside
  // the home.
  for (const auto& c : cases) EXPECT_EQ(user.Reaches(c.path), c.reaches) << c.path;
  user.SetGroup(nullptr);
  // Without the group nothing grants a right in shared, so the link that leads there no longer
  // reaches.
  EXPECT_FALSE(user.Reaches(home + "/in"));
}

TEST(UserConf, HomeMacroBelongsToTheAccountThatHoldsTheEntry) {
  TempTree tree;
  const std::string userHome = tree.Dir("home/bob");
  const std::string groupHome = tree.Dir("common");
  tree.Dir("common/pub");
  tree.Dir("home/bob/pub");
  tree.Temp().write("common/pub/c.txt", "x");
  tree.Temp().write("home/bob/pub/b.txt", "x");

  // The same entry text is used in two groups: $(HOME) stands for the home of the account that
  // holds the entry, not the home of the user who asks.
  const std::string groupRights =
      "<diraccess>\r\n<access>RLI,$(HOME)/pub</access>\r\n</diraccess>\r\n";
  CUserConf group(nullptr, nullptr);
  LoadUser(group, UserXml("g", "<homedir>" + groupHome + "</homedir>\r\n" + groupRights));
  CUserConf user(nullptr, &group);
  tree.Dir("home/x");
  // The home is spelled with a dot part, a dot-dot part through the existing home/x and a trailing
  // slash. It resolves to home/bob.
  const std::string spelled = tree.Root() + "/home/./x/../bob/";
  LoadUser(user, UserXml("bob", "<homedir>" + spelled + "</homedir>\r\n"));
  EXPECT_EQ(user.GetHomeDir(), userHome);  // resolved; written back as configured
  // The saved home keeps its dot parts and loses only the trailing slash.
  EXPECT_NE(user.Save().find("<homedir>" + spelled.substr(0, spelled.size() - 1) + "</homedir>"),
            std::string::npos);

  // The group's $(HOME)/pub lies under common, so it grants the file there and nothing in the
  // user's own pub.
  EXPECT_TRUE(user.CheckAccessForTesting(kRead, groupHome + "/pub/c.txt"));
  EXPECT_FALSE(user.CheckAccessForTesting(kRead, userHome + "/pub/b.txt"));
  // The entry is saved with the macro, not with what it expands to.
  EXPECT_NE(group.Save().find("<access>RLI,$(HOME)/pub</access>"), std::string::npos);

  // A group without a home: its "$(HOME)" entries reach nothing at all.
  CUserConf homeless(nullptr, nullptr);
  LoadUser(homeless, UserXml("g", groupRights));
  user.SetGroup(&homeless);
  EXPECT_FALSE(user.CheckAccessForTesting(kRead, groupHome + "/pub/c.txt"));
  EXPECT_FALSE(user.CheckAccessForTesting(kRead, userHome + "/pub/b.txt"));
  // Not even the root gets the list right: an entry without a home does not fall back to "/".
  EXPECT_FALSE(user.CheckAccessForTesting(kList, "/"));
  EXPECT_NE(homeless.Save().find("<access>RLI,$(HOME)/pub</access>"), std::string::npos);
}

TEST(UserConf, AccountWithoutHomeReachesNothing) {
  TempTree tree;
  tree.Temp().write("x/f.txt", "x");
  CUserConf user(nullptr, nullptr);
  // The $(HOME) entries and a virtual directory mapped to $(HOME) on an account that has no home
  // at all.
  LoadUser(user, UserXml("u", "<diraccess>\r\n<access>RWDALMVI,$(HOME)</access>\r\n"
                              "<access>RLI,$(HOME)/x</access>\r\n</diraccess>\r\n"
                              "<virtualdir>\r\n<vdir>\r\n<realpath>" + tree.Root() +
                              "</realpath>\r\n<mappedtopath>$(HOME)</mappedtopath>\r\n"
                              "<virtualname>v</virtualname>\r\n</vdir>\r\n</virtualdir>\r\n"));
  EXPECT_EQ(user.GetHomeDir(), "");
  // A relative home names no place either, and is kept as written.
  CUserConf relative(nullptr, nullptr);
  LoadUser(relative, UserXml("r", "<homedir>ftp/r</homedir>\r\n<diraccess>\r\n"
                                  "<access>RLI,$(HOME)</access>\r\n</diraccess>\r\n"));
  EXPECT_EQ(relative.GetHomeDir(), "");
  EXPECT_NE(relative.Save().find("<homedir>ftp/r</homedir>"), std::string::npos);
  // Every right is refused on every path, the root and the tree itself included, for both the
  // missing home and the relative one.
  for (const std::string& path : {std::string("/"), std::string("/x"), tree.Root() + "/x/f.txt",
                                  tree.Root()}) {
    for (uint32_t right : {kRead, kWrite, kList}) {
      EXPECT_FALSE(user.CheckAccessForTesting(right, path)) << path << " " << right;
      EXPECT_FALSE(relative.CheckAccessForTesting(right, path)) << path << " " << right;
    }
  }
  std::vector<CVDirItem> dirs;
  user.CollectVirtualDirs(dirs);
  // The configured virtual directory is still collected, but with no home to map into it is not
  // usable.
  for (const CVDirItem& dir : dirs) EXPECT_FALSE(dir.IsUsable());
}

TEST(UserConf, AddressRulesWalkTheChain) {
  const uint32_t ten = 0x0100000A;      // 10.0.0.1, network order
  const uint32_t other = 0x0100A8C0;    // 192.168.0.1
  struct Case {
    std::string userRules, groupRules;
    bool tenAllowed, otherAllowed;
  };
  const std::vector<Case> cases = {
      // no rule anywhere, deny_nomatch off: allowed
      {"<deny_nomatch>0</deny_nomatch>\r\n", "<deny_nomatch>0</deny_nomatch>\r\n", true, true},
      // the user's deny_nomatch refuses without asking the group
      {"<deny_nomatch>1</deny_nomatch>\r\n", "<deny_nomatch>0</deny_nomatch>\r\n<ip>+*</ip>\r\n",
       false, false},
      // the user's rule decides before the group's
      {"<deny_nomatch>0</deny_nomatch>\r\n<ip>-10</ip>\r\n",
       "<deny_nomatch>0</deny_nomatch>\r\n<ip>+10</ip>\r\n", false, true},
      // no match in the user: the group decides
      {"<deny_nomatch>0</deny_nomatch>\r\n<ip>+10</ip>\r\n", "<deny_nomatch>1</deny_nomatch>\r\n",
       true, false},
  };
  // Each case builds a fresh group and user, so the rules of one case cannot carry over into the
  // next.
  for (const Case& c : cases) {
    CUserConf group(nullptr, nullptr);
    LoadUser(group, UserXml("g", "<ipaccess>\r\n" + c.groupRules + "</ipaccess>\r\n"));
    CUserConf user(nullptr, &group);
    LoadUser(user, UserXml("u", "<ipaccess>\r\n" + c.userRules + "</ipaccess>\r\n"));
    EXPECT_EQ(user.IsIpAllowed(ten), c.tenAllowed) << c.userRules << c.groupRules;
    EXPECT_EQ(user.IsIpAllowed(other), c.otherAllowed) << c.userRules << c.groupRules;
  }
}

TEST(UserConf, UploadPatternsAndLinksWalkTheChain) {
  TempTree tree;
  const std::string docs = tree.Dir("docs");
  const std::string groupDocs = tree.Dir("group-docs");
  const std::string tools = tree.Dir("tools");
  CUserConf group(nullptr, nullptr);
  LoadUser(group, UserXml("g",
                          "<uploadaccess>\r\n<allow_nomatch>0</allow_nomatch>\r\n"
                          "<file>+*.zip</file>\r\n</uploadaccess>\r\n"
                          "<virtuallink>\r\n<vlink>Docs," + groupDocs + "</vlink>\r\n"
                          "<vlink>tools," + tools + "</vlink>\r\n</virtuallink>\r\n"));
  CUserConf user(nullptr, &group);
  LoadUser(user, UserXml("u",
                         "<uploadaccess>\r\n<allow_nomatch>1</allow_nomatch>\r\n"
                         "<file>+*.txt</file>\r\n<file>-*.exe</file>\r\n</uploadaccess>\r\n"
                         "<virtuallink>\r\n<vlink>docs," + docs + "</vlink>\r\n</virtuallink>\r\n"));
  // "*.txt" matches "a.TXT", so upload patterns are matched without regard to case.
  EXPECT_TRUE(user.IsUploadAllowed("a.TXT"));
  // The user's own "-*.exe" decides before the group is asked.
  EXPECT_FALSE(user.IsUploadAllowed("a.exe"));
  // The user's allow_nomatch is on, so a name matching none of its patterns is passed on to the
  // group instead of being refused.
  EXPECT_TRUE(user.IsUploadAllowed("a.zip"));    // the group allows it
  EXPECT_FALSE(user.IsUploadAllowed("a.jpg"));   // the group's allow_nomatch is off

  std::vector<CVLinkItem> links;
  user.CollectVirtualLinks(links);
  // The user's links come first and then the group's. "docs" and "Docs" differ only in case and
  // are both kept.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].name, "docs");
  EXPECT_EQ(links[1].name, "Docs");
  EXPECT_EQ(links[2].name, "tools");
}

TEST(UserConf, CreditExpiryAndIdle) {
  CUserConf user(nullptr, nullptr);
  LoadUser(user, UserXml("u",
                         "<autodelete>\r\n<enable>1</enable>\r\n"
                         "<autodeletetime>2030-05-31T23:59:59</autodeletetime>\r\n</autodelete>\r\n"
                         "<idle>\r\n<timeout>60</timeout>\r\n<nofiletransfer>1</nofiletransfer>\r\n"
                         "</idle>\r\n"
                         "<ratio>\r\n<enable>1</enable>\r\n<downloadratio>3</downloadratio>\r\n"
                         "<uploadratio>2</uploadratio>\r\n</ratio>\r\n"));
  // 3 x (10 << 32) / 2 = 15 << 32; the product needs 64 bits.
  EXPECT_EQ(user.CalcCredit(10ULL << 32), 15ULL << 32);  // no 32-bit truncation
  // Expiry is inclusive: the configured second itself counts as expired, and the second before it
  // does not.
  EXPECT_TRUE(user.IsExpired(DateTime{2030, 5, 31, 23, 59, 59, 0, 0}));
  EXPECT_FALSE(user.IsExpired(DateTime{2030, 5, 31, 23, 59, 58, 0, 0}));
  // Under these idle settings STOR counts as activity and NOOP does not.
  EXPECT_FALSE(user.IsIdleCommand("STOR"));
  EXPECT_TRUE(user.IsIdleCommand("NOOP"));

  // The reloaded element has no autodelete child, so expiry goes off; an upload ratio of 0 earns
  // no credit.
  LoadUser(user, UserXml("u", "<ratio>\r\n<enable>1</enable>\r\n<uploadratio>0</uploadratio>\r\n"
                              "</ratio>\r\n"));
  EXPECT_EQ(user.CalcCredit(1000), 0u);
  EXPECT_FALSE(user.IsExpired(DateTime{2099, 1, 1, 0, 0, 0, 0, 0}));
}

TEST(UserConf, WelcomeTextAndMacros) {
  TempTree tree;
  // One welcome file is named relative to the module directory, the other by a full path.
  tree.Temp().write("welcome.txt", "Hello $(USER), $(TOTALUSERCONNS) logins");
  tree.Temp().write("msg/bob.txt", "Path $(USER)");
  EngineUtil::SetModuleDirectory(tree.Root());

  CUserConf user(nullptr, nullptr);
  LoadUser(user, UserXml("$(USER)x", "<welcomefile>welcome.txt</welcomefile>\r\n"));
  // The name itself is not scanned again.
  EXPECT_EQ(user.GetWelcomeText(), "Hello $(USER)x, 0 logins");
  // The rename and one login change both macros: the name, and the login count that comes from the
  // statistics.
  user.SetName("bob");
  user.Stat().OnLogin(0);
  EXPECT_EQ(user.GetWelcomeText(), "Hello bob, 1 logins");

  // A full path is read as given, not under the module directory.
  LoadUser(user, UserXml("bob", "<welcomefile>" + tree.Root() + "/msg/bob.txt</welcomefile>\r\n"));
  EXPECT_EQ(user.GetWelcomeText(), "Path bob");
  LoadUser(user, UserXml("bob", "<welcomefile>missing.txt</welcomefile>\r\n"));
  // A welcome file that does not exist gives empty text.
  EXPECT_EQ(user.GetWelcomeText(), "");
  EngineUtil::SetModuleDirectory("");
}

TEST(UserConf, ReadersNeverSeeAHalfReplacedAccount) {
  TempTree tree;
  const std::string homeA = tree.Dir("a");
  const std::string homeB = tree.Dir("b");
  // The two versions differ in home and in a 300-character notes text, so a reader can tell from
  // the home which notes it must see. A torn version would pair one version's home with the
  // other's notes.
  const std::string first = UserXml(
      "u", "<homedir>" + homeA + "</homedir>\r\n<notes>" + std::string(300, 'a') +
               "</notes>\r\n<diraccess>\r\n<access>RLI,$(HOME)</access>\r\n</diraccess>\r\n");
  const std::string second = UserXml(
      "u", "<homedir>" + homeB + "</homedir>\r\n<notes>" + std::string(300, 'b') +
               "</notes>\r\n<diraccess>\r\n<access>RLI,$(HOME)</access>\r\n</diraccess>\r\n");
  CUserConf group(nullptr, nullptr);
  CUserConf user(nullptr, &group);
  LoadUser(user, first);

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      // Each reader takes one Settings() snapshot and checks its fields against each other. It
      // then calls the methods that copy the name, group and settings under the account's read
      // hold.
      while (!stop.load()) {
        const auto settings = user.Settings();
        const char mark = settings->homeDir == homeA ? 'a' : 'b';
        if (settings->notes != std::string(300, mark)) ++torn;
        (void)user.CheckAccessForTesting(kList, settings->homeDir);
        (void)user.Save();
        (void)user.GetName();
        (void)user.ExpandMacros("$(USER)");
      }
    });
  }
  // The writer alternates the versions, the name and the group 200 times. Every other turn the
  // group is cut, so readers also run while the chain is broken.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(SetUser(user, i % 2 ? first : second));
    user.SetName(i % 2 ? "u" : "renamed");
    user.SetGroup(i % 2 ? &group : nullptr);
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  // A torn count of 0 means every snapshot came from one complete version.
  EXPECT_EQ(torn.load(), 0);
}

// A link in a folder every user may write in could have been planted by
// any local user: the paths through it name nothing, and each is named in
// ftpd.log once per load.
TEST(UserConfLinks, PathsThroughALinkOthersMayChangeAreRefusedAndNamedOncePerLoad) {
  TempTree tree;
  // The root folder becomes writable by everyone, and that is what makes the link placed in it one
  // that any local user could have made.
  ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
  const std::string secret = tree.Dir("secret");
  const std::string plain = tree.Dir("plain");
  const std::string link = tree.Root() + "/home";
  std::filesystem::create_directory_symlink(secret, link);
  CreateErrorLog();
  // The error log is opened inside the tree so the test can count the lines that name each refused
  // path.
  ASSERT_EQ(GetErrorLog()->Open(tree.Root() + "/ftpd.log"), 0);
  std::string children = "<homedir>" + link + "</homedir>\r\n<diraccess>\r\n";
  children += "<access>RWDALMVI,$(HOME)</access>\r\n<access>RL," + link + "/sub</access>\r\n";
  children += "<access>RLI," + plain + "</access>\r\n</diraccess>\r\n";
  children += "<virtualdir>\r\n<vdir>\r\n<realpath>" + link + "</realpath>\r\n";
  children += "<mappedtopath>/</mappedtopath>\r\n<virtualname>v</virtualname>\r\n</vdir>\r\n</virtualdir>\r\n";
  children += "<virtuallink>\r\n<resolvelinkfile>0</resolvelinkfile>\r\n";
  children += "<vlink>x," + link + "</vlink>\r\n</virtuallink>\r\n";
  const std::string xml = UserXml("hank", children);
  CUserConf hank(nullptr, nullptr);
  LoadUser(hank, xml);

  // The home given through the link resolves to nothing.
  EXPECT_EQ(hank.GetHomeDir(), "");
  const auto settings = hank.Settings();
  ASSERT_EQ(settings->dirAccess.GetEntries().size(), 3u);
  // Both entries that pass through the link, $(HOME) and link/sub, are emptied; the entry for
  // plain keeps its path.
  EXPECT_EQ(settings->dirAccess.GetEntries()[0].path, "");
  EXPECT_EQ(settings->dirAccess.GetEntries()[1].path, "");
  EXPECT_EQ(settings->dirAccess.GetEntries()[2].path, plain);  // no link: whoever may write there
  EXPECT_FALSE(hank.CheckAccessForTesting(kRead, secret + "/file"));
  std::vector<CVDirItem> dirs;
  hank.CollectVirtualDirs(dirs);
  ASSERT_FALSE(dirs.empty());
  EXPECT_EQ(dirs[0].GetVirtualName(), "v");
  EXPECT_FALSE(dirs[0].IsUsable());
  std::vector<CVLinkItem> links;
  hank.CollectVirtualLinks(links);
  ASSERT_EQ(links.size(), 1u);
  // The virtual link's target through the link is emptied too, and ResolveHomeDirectory on its own
  // also refuses the link.
  EXPECT_EQ(links[0].target, "");
  EXPECT_EQ(ResolveHomeDirectory(link), "");

  const auto lines = [&] { return zora_testing::TempDir::read(tree.Root() + "/ftpd.log"); };
  // The link appears in the home, the $(HOME) entry, the virtual directory and the virtual link,
  // yet each path is named only once per load: two refusals in all.
  const std::string named = "configured path " + link + " refused: the symbolic link " + link +
                            ", or a folder on the way to it, is owned or writable by a user other than root\r\n";
  const std::string below = "configured path " + link + "/sub refused: the symbolic link " + link + ",";
  // Overlapping occurrences are counted too, because each search resumes one character after the
  // last match.
  const auto count = [](const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count(lines(), named), 1u) << lines();
  EXPECT_EQ(count(lines(), below), 1u) << lines();
  EXPECT_EQ(count(lines(), "refused"), 2u) << lines();

  // A new load names them again; resolving outside a load (a session's own
  // look at its home) names nothing.
  EXPECT_TRUE(SetUser(hank, xml));
  // The second load adds two lines again, four in all, and the later ResolveHomeDirectory call
  // adds none.
  EXPECT_EQ(count(lines(), named), 2u) << lines();
  EXPECT_EQ(ResolveHomeDirectory(link), "");
  EXPECT_EQ(count(lines(), "refused"), 4u) << lines();
  DeleteErrorLog();
}

}  // namespace
}  // namespace ZORAD
