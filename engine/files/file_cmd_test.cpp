#include "engine/files/file_cmd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "engine/config/reply_table.h"
#include "engine/config/server_conf.h"
#include "engine/config/user_conf.h"
#include "engine/files/listing_build.h"
#include "platform/files/open_file_table.h"
#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

namespace fs = std::filesystem;
using platform::files::OpenFileTable;
using platform::files::ShareMode;
using ListingUse = CFileCmd::ListingUse;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A real tree:
//   home/bob/            the home folder, every right
//     Pub/Readme.TXT, Pub/Sub/deep.txt
//     ro/file.txt        list and read only
//     docs2/             a real folder next to the virtual "docs"
//     escape -> outside  a link out of the home, no rights there
//     inner -> Pub       a link inside the home
//   outside/secret.txt
//   docs/manual.txt      the virtual directory "docs", every right
//   tools/               the virtual link "tools", list only
class FileCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CReplyTable::Create();
    root_ = fs::canonical(dir_.path()).string();
    home_ = root_ + "/home/bob";
    Write("home/bob/Pub/Readme.TXT", "hello");
    Write("home/bob/Pub/Sub/deep.txt", "deep");
    Write("home/bob/ro/file.txt", "read only");
    fs::create_directories(home_ + "/docs2");
    Write("outside/secret.txt", "secret");
    Write("docs/manual.txt", "manual");
    fs::create_directories(root_ + "/tools/bin");
    fs::create_directory_symlink(root_ + "/outside", home_ + "/escape");
    fs::create_directory_symlink(home_ + "/Pub", home_ + "/inner");
    LoadUser(Rights("<access>RWDALMVI,$(HOME)</access><access>RLI,$(HOME)/ro</access>"));
    files_.Login(&user_);
  }

  void Write(const std::string& relative, const std::string& text) { dir_.write(relative, text); }

  std::string Rights(const std::string& entries) {
    return "<diraccess>" + entries + "<access>RWDALMVI," + root_ + "/docs</access><access>LI," + root_ +
           "/tools</access></diraccess>";
  }

  void LoadUser(const std::string& diraccess) {
    const std::string xml =
        "<user name=\"bob\"><enable>1</enable><homedir>" + home_ + "</homedir>" + diraccess +
        "<virtualdir><vdir><realpath>" + root_ + "/docs</realpath><mappedtopath>$(HOME)</mappedtopath>"
        "<virtualname>docs</virtualname></vdir></virtualdir>"
        "<virtuallink><resolvelinkfile>0</resolvelinkfile><vlink>tools," + root_ + "/tools</vlink></virtuallink>"
        "</user>";
    platform::xml::Document document;
    ASSERT_TRUE(document.LoadText(xml));
    user_.Load(document.Root());
  }

  // Runs a file command that answers at once.
  std::string Run(CFileCmd::Command command, const std::string& argument = "") {
    std::string reply;
    EXPECT_EQ((files_.*command)(argument, reply), CFileCmd::Outcome::kAnswered) << argument;
    return reply;
  }

  std::string Dele(const std::string& argument) { return Run(&CFileCmd::Dele, argument); }

  // A listing's opening reply and text, "|" between them (a directory's
  // read whole), or its refusal.
  std::string Listed(ListingUse use, const std::string& argument) {
    std::string reply, text;
    std::unique_ptr<CListingBuild> build;
    if (!files_.OpenListing(argument, use, reply, text, build)) return reply;
    while (build && build->Next(text)) {
    }
    return reply + "|" + text;
  }

  std::string Rename(const std::string& from, const std::string& to) {
    const std::string first = Run(&CFileCmd::Rnfr, from);
    if (first.rfind("350 ", 0) != 0) return first;
    return Run(&CFileCmd::Rnto, to);
  }

  bool Exists(const std::string& relative) const {
    std::error_code ignored;
    return fs::symlink_status(root_ + "/" + relative, ignored).type() != fs::file_type::not_found;
  }

  zora_testing::TempDir dir_;
  std::string root_;
  std::string home_;
  CUserConf user_{nullptr, nullptr};
  CFileCmd files_{nullptr};
};

TEST_F(FileCmdTest, LoginStartsAtTheRootOfTheHome) {
  EXPECT_EQ(files_.GetCurrentFtpDir(), "/");
  EXPECT_EQ(files_.GetCurrentRealDir(), home_);
  EXPECT_EQ(Run(&CFileCmd::Pwd), "257 \"/\" is current directory.");
  EXPECT_EQ(Run(&CFileCmd::Pwd, "ignored"), "257 \"/\" is current directory.");
}

TEST_F(FileCmdTest, ChangesDirectoryThroughEverySpelling) {
  struct Case {
    const char* argument;
    const char* reply;
    const char* ftpAfter;  // from "/"
  } cases[] = {
      {"Pub", "250 CWD command successful.", "/Pub"},
      {"pub/sub", "250 CWD command successful.", "/Pub/Sub"},  // letter case as on disk
      {"/PUB/./Sub/", "250 CWD command successful.", "/Pub/Sub"},
      {"pub//sub", "250 CWD command successful.", "/Pub/Sub"},
      {"..", "250 CWD command successful.", "/"},
      {"/../../..", "250 CWD command successful.", "/"},
      {"pub/../../..", "250 CWD command successful.", "/"},
      {"..\\..", "550 \"/..\\..\": No such directory", "/"},
      {"Pub\\Sub", "550 \"/Pub\\Sub\": No such directory", "/"},
      {"docs", "250 CWD command successful.", "/docs"},
      {"DOCS", "250 CWD command successful.", "/docs"},
      {"docs2", "250 CWD command successful.", "/docs2"},
      {"tools", "250 CWD command successful.", "/tools"},
      {"/x/y/tools", "250 CWD command successful.", "/tools"},  // a link answers in every directory
      {"tools/bin", "250 CWD command successful.", "/tools/bin"},
      {"inner", "250 CWD command successful.", "/inner"},
      {"ro", "250 CWD command successful.", "/ro"},
      {"escape", "550 \"/escape\": Permission denied", "/"},
      {"missing", "550 \"/missing\": No such directory", "/"},
      {"Pub/Readme.TXT", "550 \"/Pub/Readme.TXT\": No such directory", "/"},
      {"", "501 Syntax error in parameters or arguments.", "/"},
  };
  for (const Case& c : cases) {
    files_.Login(&user_);
    EXPECT_EQ(Run(&CFileCmd::Cwd, c.argument), c.reply) << c.argument;
    EXPECT_EQ(files_.GetCurrentFtpDir(), c.ftpAfter) << c.argument;
  }
  files_.Login(&user_);
  EXPECT_EQ(Run(&CFileCmd::Cwd, "docs"), "250 CWD command successful.");
  EXPECT_EQ(files_.GetCurrentRealDir(), root_ + "/docs");
  EXPECT_EQ(Run(&CFileCmd::Cwd, "../Pub/Sub"), "250 CWD command successful.");
  EXPECT_EQ(files_.GetCurrentRealDir(), home_ + "/Pub/Sub");
  EXPECT_EQ(Run(&CFileCmd::Cdup), "250 CWD command successful.");
  EXPECT_EQ(files_.GetCurrentFtpDir(), "/Pub");
  EXPECT_EQ(Run(&CFileCmd::Cdup), "250 CWD command successful.");
  EXPECT_EQ(Run(&CFileCmd::Cdup), "250 CWD command successful.");
  EXPECT_EQ(files_.GetCurrentFtpDir(), "/");
  EXPECT_EQ(files_.GetCurrentRealDir(), home_);
}

TEST_F(FileCmdTest, CwdWithoutTheListRightLeavesTheDirectory) {
  LoadUser(Rights("<access>RWDALMVI,$(HOME)</access><access>R,$(HOME)/ro</access>"));
  EXPECT_EQ(Run(&CFileCmd::Cwd, "Pub"), "250 CWD command successful.");
  EXPECT_EQ(Run(&CFileCmd::Cwd, "/ro"), "550 \"/ro\": Permission denied");
  EXPECT_EQ(files_.GetCurrentFtpDir(), "/Pub");
}

TEST_F(FileCmdTest, MakesDirectories) {
  EXPECT_EQ(Run(&CFileCmd::Mkd, "New"), "257 \"/New\": Directory created.");
  EXPECT_TRUE(fs::is_directory(home_ + "/New"));
  EXPECT_EQ(Run(&CFileCmd::Mkd, "new"), "550 \"/new\": Directory exists");
  EXPECT_EQ(Run(&CFileCmd::Mkd, "/Pub/SUB/"), "550 \"/Pub/SUB\": Directory exists");
  EXPECT_EQ(Run(&CFileCmd::Mkd, "a \"b\""), "257 \"/a \"\"b\"\"\": Directory created.");
  EXPECT_TRUE(fs::is_directory(home_ + "/a \"b\""));
  EXPECT_EQ(Run(&CFileCmd::Mkd, "../../../top"), "257 \"/../../../top\": Directory created.");
  EXPECT_TRUE(fs::is_directory(home_ + "/top"));
  EXPECT_EQ(Run(&CFileCmd::Mkd, "ro/x"), "550 \"/ro/x\": Permission denied");
  EXPECT_EQ(Run(&CFileCmd::Mkd, "missing/x"), "550 \"/missing/x\": No such file or directory");
  EXPECT_EQ(Run(&CFileCmd::Mkd, "escape/missing/x"), "550 \"/escape/missing/x\": Permission denied");
  EXPECT_EQ(Run(&CFileCmd::Mkd, "escape/x"), "550 \"/escape/x\": Permission denied");
  EXPECT_EQ(Run(&CFileCmd::Mkd, "Pub/Readme.TXT"), "550 \"/Pub/Readme.TXT\": Operation failed");
  EXPECT_EQ(Run(&CFileCmd::Mkd, "docs/inside"), "257 \"/docs/inside\": Directory created.");
  EXPECT_TRUE(fs::is_directory(root_ + "/docs/inside"));
  EXPECT_EQ(Run(&CFileCmd::Mkd), "501 Syntax error in parameters or arguments.");
  EXPECT_FALSE(Exists("ro/x"));
  EXPECT_FALSE(Exists("outside/x"));
}

// A path the FTP side takes may still be too long below the home folder:
// every command then tells the file system's reason.
TEST_F(FileCmdTest, APathTooLongBelowTheHomeIsAnsweredWithTheSystemsReason) {
  constexpr size_t kFtpBytes = 4085;
  std::string deep;
  while (deep.size() + 201 <= kFtpBytes) deep += "/" + std::string(200, 'd');
  deep += "/" + std::string(kFtpBytes - deep.size() - 1, 'e');
  ASSERT_EQ(deep.size(), kFtpBytes);
  ASSERT_GT(home_.size() + deep.size(), 4095u);
  const std::string tooLong = "550 \"" + deep + "\": File name too long";
  for (CFileCmd::Command command :
       {&CFileCmd::Mkd, &CFileCmd::Cwd, &CFileCmd::Rmd, &CFileCmd::Size, &CFileCmd::Mdtm, &CFileCmd::Rnfr}) {
    EXPECT_EQ(Run(command, deep), tooLong);
  }
  std::string reply, real;
  EXPECT_FALSE(files_.Stor(deep, reply, real));
  EXPECT_EQ(reply, tooLong);
  EXPECT_FALSE(files_.Retr(deep, reply, real));
  EXPECT_EQ(reply, tooLong);
  EXPECT_EQ(Dele(deep), tooLong);
  EXPECT_EQ(Rename("/Pub/Readme.TXT", deep), tooLong);
  EXPECT_EQ(files_.GetCurrentFtpDir(), "/");
}

TEST_F(FileCmdTest, RemovesEmptyFoldersOnlyAndNeverTheHome) {
  for (const char* home : {"/", "/.", ".", "..", "/..", "//", "/Pub/.."}) {
    EXPECT_EQ(Run(&CFileCmd::Rmd, home).substr(0, 4), "550 ") << home;
  }
  EXPECT_EQ(Run(&CFileCmd::Rmd, "/"), "550 \"/\": Permission denied");
  EXPECT_EQ(Run(&CFileCmd::Rmd, "/."), "550 \"/.\": Permission denied");

  // What the client did not name stays: files, folders, a link, and dot
  // files the account does not see (a folder of them lists as empty).
  fs::create_directory_symlink(root_ + "/outside", home_ + "/Pub/Sub/out");
  Write("home/bob/dots/.hidden", "hidden");
  fs::create_directories(home_ + "/nested/empty");
  for (const char* full : {"/pub", "Pub/Sub", "dots", "nested"}) {
    EXPECT_EQ(Run(&CFileCmd::Rmd, full), "550 Directory not empty.") << full;
  }
  EXPECT_EQ(dir_.read(home_ + "/Pub/Sub/deep.txt"), "deep");
  EXPECT_EQ(dir_.read(home_ + "/dots/.hidden"), "hidden");
  EXPECT_TRUE(Exists("home/bob/Pub/Sub/out"));
  EXPECT_TRUE(Exists("home/bob/nested/empty"));

  // Emptied the way clients empty a tree, it goes; so does the current
  // directory with it.
  EXPECT_EQ(Dele("dots/.hidden"), "250 \"/dots/.hidden\" File deleted.");
  EXPECT_EQ(Run(&CFileCmd::Cwd, "/dots"), "250 CWD command successful.");
  EXPECT_EQ(Run(&CFileCmd::Rmd, "/DOTS/"), "250 \"/DOTS\": Directory removed.");
  EXPECT_FALSE(Exists("home/bob/dots"));
  EXPECT_EQ(files_.GetCurrentFtpDir(), "/");
  EXPECT_EQ(files_.GetCurrentRealDir(), home_);
  EXPECT_EQ(Run(&CFileCmd::Rmd, "nested/empty"), "250 \"/nested/empty\": Directory removed.");
  EXPECT_EQ(Run(&CFileCmd::Rmd, "nested"), "250 \"/nested\": Directory removed.");

  // Removing needs V in the directory that holds the one removed.
  fs::create_directories(home_ + "/ro/sub");
  EXPECT_EQ(Run(&CFileCmd::Rmd, "ro/sub"), "550 \"/ro/sub\": Permission denied");
  EXPECT_EQ(Run(&CFileCmd::Rmd, "missing"), "550 \"/missing\": No such directory");
  EXPECT_EQ(Run(&CFileCmd::Rmd, "escape"), "550 \"/escape\": Permission denied");
  EXPECT_TRUE(Exists("outside/secret.txt"));
  EXPECT_EQ(Run(&CFileCmd::Rmd), "501 Syntax error in parameters or arguments.");
}

TEST_F(FileCmdTest, RmdOfALinkRemovesNothing) {
  EXPECT_EQ(Run(&CFileCmd::Rmd, "inner"), "550 \"/inner\": Operation failed");
  EXPECT_TRUE(Exists("home/bob/inner"));
  EXPECT_TRUE(Exists("home/bob/Pub/Readme.TXT"));
}

TEST_F(FileCmdTest, RmdRefusesADirectoryThatHoldsTheHome) {
  // A link whose target holds the home would take the home with it.
  LoadUser(Rights("<access>RWDALMVI,$(HOME)</access><access>RWDALMVI," + root_ + "/home</access>"));
  fs::create_directories(root_ + "/home/other");
  // Rights would allow it now: the home's parent grants V.
  for (const char* home : {"/.", ".", "/..", "/Pub/.."}) {
    EXPECT_EQ(Run(&CFileCmd::Rmd, home).substr(0, 4), "550 ") << home;
    EXPECT_EQ(Run(&CFileCmd::Rnfr, home).substr(0, 4), "550 ") << home;
  }
  EXPECT_EQ(Run(&CFileCmd::Rmd, "/vdir_home"), "550 \"/vdir_home\": Permission denied");
  EXPECT_EQ(Run(&CFileCmd::Rnfr, "/vdir_home"), "550 \"/vdir_home\": Permission denied");
  EXPECT_EQ(Run(&CFileCmd::Rmd, "/vdir_home/other"), "250 \"/vdir_home/other\": Directory removed.");
  EXPECT_TRUE(fs::exists(home_));
}

// A file another command or transfer holds is answered as in use, before
// any preliminary reply: a client learns why, and that it may try again.
TEST_F(FileCmdTest, FilesInUseAreAnsweredAsSuch) {
  const std::string readme = home_ + "/Pub/Readme.TXT";
  std::string reply, real;
  {
    platform::files::FileLease reading = OpenFileTable::Global().Acquire(readme, ShareMode::kRead);
    ASSERT_TRUE(reading);
    EXPECT_EQ(Dele("/Pub/readme.txt"), "450 \"/Pub/readme.txt\": In use, try again later.");
    EXPECT_EQ(Rename("/Pub/Readme.TXT", "/x.txt"), "450 \"/Pub/Readme.TXT\": In use, try again later.");
    EXPECT_EQ(Rename("/Pub", "/Pub2"), "450 \"/Pub\": In use, try again later.");
    EXPECT_EQ(Run(&CFileCmd::Rmd, "/Pub"), "450 \"/Pub\": In use, try again later.");
    EXPECT_FALSE(files_.Stor("/Pub/Readme.TXT", reply, real));
    EXPECT_EQ(reply, "450 \"/Pub/Readme.TXT\": In use, try again later.");
    EXPECT_TRUE(files_.Retr("/Pub/Readme.TXT", reply, real));  // readers share
    EXPECT_TRUE(fs::exists(readme));
  }
  {
    platform::files::FileLease writing = OpenFileTable::Global().Acquire(readme, ShareMode::kWrite);
    ASSERT_TRUE(writing);
    EXPECT_FALSE(files_.Retr("Pub/Readme.TXT", reply, real));
    EXPECT_EQ(reply, "450 \"/Pub/Readme.TXT\": In use, try again later.");
    EXPECT_FALSE(files_.Appe("Pub/Readme.TXT", reply, real));
    EXPECT_EQ(reply, "450 \"/Pub/Readme.TXT\": In use, try again later.");
    EXPECT_EQ(Dele("/Pub/Readme.TXT"), "450 \"/Pub/Readme.TXT\": In use, try again later.");
  }
  // Nothing of the look stays held.
  EXPECT_TRUE(files_.Stor("Pub/Readme.TXT", reply, real));
  EXPECT_EQ(Dele("/Pub/readme.txt"), "250 \"/Pub/readme.txt\" File deleted.");
}

TEST_F(FileCmdTest, DeletesFiles) {
  EXPECT_EQ(Dele("pub/readme.txt"), "250 \"/pub/readme.txt\" File deleted.");
  EXPECT_FALSE(Exists("home/bob/Pub/Readme.TXT"));
  EXPECT_EQ(Dele("pub/readme.txt"), "550 \"/pub/readme.txt\": No such file");
  EXPECT_EQ(Dele("Pub"), "550 \"/Pub\": No such file");
  EXPECT_EQ(Dele("ro/file.txt"), "550 \"/ro/file.txt\": Permission denied");
  EXPECT_EQ(Dele("escape/secret.txt"), "550 \"/escape/secret.txt\": Permission denied");
  EXPECT_EQ(Dele("/../../outside/secret.txt"), "550 \"/../../outside/secret.txt\": No such file");
  EXPECT_EQ(Dele("*"), "550 \"/*\": No such file");  // names are literal
  EXPECT_EQ(Dele(""), "501 Syntax error in parameters or arguments.");
  EXPECT_EQ(Dele("docs/manual.txt"), "250 \"/docs/manual.txt\" File deleted.");
  EXPECT_TRUE(Exists("home/bob/ro/file.txt"));
  EXPECT_TRUE(Exists("outside/secret.txt"));
  EXPECT_FALSE(Exists("docs/manual.txt"));
}

TEST_F(FileCmdTest, DeletesToTheTrashWhenTheServerSaysSo) {
  CServerConf server;
  platform::xml::Document settings;
  ASSERT_TRUE(settings.LoadText("<server_conf><deltorecylebin>1</deltorecylebin></server_conf>"));
  server.LoadSettingsForTesting(settings.Root());
  CFileCmd files(&server);
  files.Login(&user_);
  fs::create_directories(root_ + "/xdg");
  ScopedEnv data("XDG_DATA_HOME", root_ + "/xdg");

  std::string reply;
  files.Dele("/Pub/Readme.TXT", reply);
  ASSERT_EQ(reply, "250 \"/Pub/Readme.TXT\" File deleted.");
  EXPECT_FALSE(Exists("home/bob/Pub/Readme.TXT"));
  EXPECT_EQ(dir_.read(root_ + "/xdg/Trash/files/Readme.TXT"), "hello");
  const std::string info = dir_.read(root_ + "/xdg/Trash/info/Readme.TXT.trashinfo");
  EXPECT_NE(info.find("Path=" + home_ + "/Pub/Readme.TXT\n"), std::string::npos) << info;

  // A folder is removed only when empty, and then gone for good: the Trash
  // gets nothing to keep.
  ASSERT_EQ(files.Rmd("/Pub", reply), CFileCmd::Outcome::kAnswered);
  EXPECT_EQ(reply, "550 Directory not empty.");
  EXPECT_EQ(dir_.read(home_ + "/Pub/Sub/deep.txt"), "deep");
  ASSERT_EQ(files.Rmd("/docs2", reply), CFileCmd::Outcome::kAnswered);
  EXPECT_EQ(reply, "250 \"/docs2\": Directory removed.");
  EXPECT_FALSE(Exists("home/bob/docs2"));
  EXPECT_FALSE(fs::exists(root_ + "/xdg/Trash/files/docs2"));
}

TEST_F(FileCmdTest, RenamesWithoutEverReplacing) {
  EXPECT_EQ(Run(&CFileCmd::Rnto, "x"), "503 Bad sequence of commands.");
  EXPECT_EQ(Run(&CFileCmd::Rnfr, "Pub/Readme.TXT"), "350 Command okay.");
  EXPECT_EQ(Run(&CFileCmd::Rnto), "501 Syntax error in parameters or arguments.");
  EXPECT_EQ(Run(&CFileCmd::Rnto, "Pub/Sub/deep.txt"),  // the source is kept past the 501
            "550 \"/Pub/Readme.TXT\" --> \"/Pub/Sub/deep.txt\": Operation failed");
  EXPECT_EQ(Run(&CFileCmd::Rnto, "x"), "503 Bad sequence of commands.");
  EXPECT_EQ(dir_.read(home_ + "/Pub/Sub/deep.txt"), "deep");

  EXPECT_EQ(Rename("Pub/Readme.TXT", "Pub/sub/DEEP.TXT"),
            "550 \"/Pub/Readme.TXT\" --> \"/Pub/sub/DEEP.TXT\": Operation failed");
  EXPECT_EQ(Rename("Pub/Readme.TXT", "Pub/Sub"), "550 \"/Pub/Readme.TXT\" --> \"/Pub/Sub\": Operation failed");
  EXPECT_EQ(Rename("Pub/Readme.TXT", "/tools"), "550 \"/Pub/Readme.TXT\" --> \"/tools\": Permission denied");
  EXPECT_EQ(Rename("Pub/Readme.TXT", "ro/r.txt"), "550 \"/Pub/Readme.TXT\" --> \"/ro/r.txt\": Permission denied");
  EXPECT_EQ(Rename("ro/file.txt", "f.txt"), "550 \"/ro/file.txt\" --> \"/f.txt\": Permission denied");
  EXPECT_EQ(Rename("missing", "f.txt"), "550 \"/missing\": No such file or directory");
  EXPECT_EQ(Rename("/", "f"), "550 \"/\": Permission denied");
  EXPECT_EQ(Rename(".", "f"), "550 \"/.\": Permission denied");
  EXPECT_EQ(Rename("/Pub/..", "f"), "550 \"/Pub/..\": Permission denied");

  EXPECT_EQ(Rename("pub/readme.txt", "Pub/Sub/moved.txt"),
            "250 \"/pub/readme.txt\" --> \"/Pub/Sub/moved.txt\" File moved.");
  EXPECT_EQ(dir_.read(home_ + "/Pub/Sub/moved.txt"), "hello");
  // Another spelling of the same name is a rename of its own.
  EXPECT_EQ(Rename("Pub/Sub/moved.txt", "Pub/Sub/Moved.TXT"),
            "250 \"/Pub/Sub/moved.txt\" --> \"/Pub/Sub/Moved.TXT\" File moved.");
  EXPECT_EQ(dir_.read(home_ + "/Pub/Sub/Moved.TXT"), "hello");
  EXPECT_EQ(Rename("docs/manual.txt", "docs2/manual.txt"),
            "250 \"/docs/manual.txt\" --> \"/docs2/manual.txt\" File moved.");
  EXPECT_EQ(dir_.read(home_ + "/docs2/manual.txt"), "manual");
}

TEST_F(FileCmdTest, RenameSourceIsWhatRnfrNamed) {
  EXPECT_EQ(Run(&CFileCmd::Cwd, "Pub"), "250 CWD command successful.");
  EXPECT_EQ(Run(&CFileCmd::Rnfr, "Readme.TXT"), "350 Command okay.");
  EXPECT_EQ(Run(&CFileCmd::Cwd, "Sub"), "250 CWD command successful.");
  EXPECT_EQ(Run(&CFileCmd::Rnto, "r.txt"), "250 \"/Pub/Readme.TXT\" --> \"/Pub/Sub/r.txt\" File moved.");
  EXPECT_EQ(dir_.read(home_ + "/Pub/Sub/r.txt"), "hello");
}

TEST_F(FileCmdTest, RenamingTheCurrentDirectoryOrItsParentGoesHome) {
  EXPECT_EQ(Run(&CFileCmd::Cwd, "Pub/Sub"), "250 CWD command successful.");
  EXPECT_EQ(Rename("/Pub", "/Renamed"), "250 \"/Pub\" --> \"/Renamed\" File moved.");
  EXPECT_EQ(files_.GetCurrentFtpDir(), "/");
  EXPECT_EQ(dir_.read(home_ + "/Renamed/Sub/deep.txt"), "deep");
  EXPECT_EQ(Rename("/Renamed", "/Renamed/Sub/inside"), "550 \"/Renamed\" --> \"/Renamed/Sub/inside\": Operation failed");
  EXPECT_EQ(Rename("/Renamed", "/docs2"), "550 \"/Renamed\" --> \"/docs2\": Operation failed");
}

TEST_F(FileCmdTest, SizeAndModificationTimeInUtc) {
  ScopedEnv zone("TZ", "Asia/Kathmandu");  // +05:45, so local time would show
  ::tzset();
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, (home_ + "/ro/file.txt").c_str(), times, 0), 0);
  EXPECT_EQ(Run(&CFileCmd::Mdtm, "/RO/FILE.TXT"), "213 20231114221320");
  EXPECT_EQ(Run(&CFileCmd::Size, "ro/file.txt"), "213 9");  // no right asked
  EXPECT_EQ(Run(&CFileCmd::Size, "docs/manual.txt"), "213 6");
  EXPECT_EQ(Run(&CFileCmd::Size, "Pub"), "550 \"/Pub\": No such file");
  EXPECT_EQ(Run(&CFileCmd::Mdtm, "Pub"), "550 \"/Pub\": No such file");
  EXPECT_EQ(Run(&CFileCmd::Mdtm, "nothing"), "550 \"/nothing\": No such file");
  EXPECT_EQ(Run(&CFileCmd::Size), "501 Syntax error in parameters or arguments.");
  EXPECT_EQ(Run(&CFileCmd::Mdtm), "501 Syntax error in parameters or arguments.");
  // Out of every folder of the account a file is as missing as for RETR.
  fs::create_symlink(root_ + "/outside/secret.txt", home_ + "/outward");
  for (const char* path : {"escape/secret.txt", "outward"}) {
    const std::string missing = std::string("550 \"/") + path + "\": No such file";
    EXPECT_EQ(Run(&CFileCmd::Size, path), missing);
    EXPECT_EQ(Run(&CFileCmd::Mdtm, path), missing);
  }
}

TEST_F(FileCmdTest, StructureModeAndStatus) {
  EXPECT_EQ(Run(&CFileCmd::Stru, "f"), "200 Structure set to F.");
  EXPECT_EQ(Run(&CFileCmd::Stru, "R"), "504 Command not implemented for that parameter.");
  EXPECT_EQ(Run(&CFileCmd::Stru), "501 Syntax error in parameters or arguments.");
  EXPECT_EQ(Run(&CFileCmd::Mode, "S"), "200 Mode set to S.");
  EXPECT_EQ(Run(&CFileCmd::Mode, "B"), "504 Command not implemented for that parameter.");
}

TEST_F(FileCmdTest, TransferChecks) {
  std::string reply, real;
  EXPECT_TRUE(files_.Retr("inner/readme.txt", reply, real));
  EXPECT_EQ(reply, "150 Opening data connection for \"/inner/readme.txt\"");
  EXPECT_EQ(real, home_ + "/Pub/Readme.TXT");
  EXPECT_FALSE(files_.Retr("escape/secret.txt", reply, real));
  EXPECT_EQ(reply, "550 \"/escape/secret.txt\": Permission denied");
  EXPECT_FALSE(files_.Retr("Pub", reply, real));
  EXPECT_EQ(reply, "550 \"/Pub\": No such file or directory");

  EXPECT_TRUE(files_.Stor("Pub/NEW.bin", reply, real));
  EXPECT_EQ(real, home_ + "/Pub/NEW.bin");
  EXPECT_TRUE(files_.Stor("pub/README.txt", reply, real));
  EXPECT_EQ(real, home_ + "/Pub/Readme.TXT");  // the existing file, in its spelling
  EXPECT_FALSE(files_.Stor("ro/new", reply, real));
  EXPECT_EQ(reply, "550 \"/ro/new\": Permission denied");
  EXPECT_FALSE(files_.Stor("escape/new", reply, real));
  EXPECT_TRUE(files_.Appe("docs/manual.txt", reply, real));
  EXPECT_EQ(real, root_ + "/docs/manual.txt");
  EXPECT_FALSE(files_.Appe("tools/x", reply, real));
  EXPECT_FALSE(files_.Stor("nodir/x", reply, real));
  EXPECT_EQ(reply, "550 \"/nodir/x\": No such file or directory");
  EXPECT_FALSE(files_.Stor("escape/nodir/x", reply, real));
  EXPECT_EQ(reply, "550 \"/escape/nodir/x\": Permission denied");
}

// The home folder is walked under the trust rule at the login, not at
// every command; a folder on its way swapped afterwards for a link that the
// walk refuses (one in a folder anyone may write) is still never followed,
// even where the account's rights would let it read what the link leads to.
TEST_F(FileCmdTest, AHomeSwappedForALinkAfterTheLoginIsNotFollowed) {
  const std::string shared = root_ + "/shared";
  const std::string home = shared + "/carol";
  Write("shared/carol/own.txt", "own");
  Write("other/secret.txt", "other");
  fs::permissions(shared, fs::perms::all);
  CUserConf carol{nullptr, nullptr};
  platform::xml::Document document;
  ASSERT_TRUE(document.LoadText("<user name=\"carol\"><enable>1</enable><homedir>" + home +
                                "</homedir><diraccess><access>RLI,$(HOME)</access><access>RLI," + root_ +
                                "/other</access></diraccess></user>"));
  carol.Load(document.Root());
  CFileCmd files(nullptr);
  files.Login(&carol);
  std::string reply, real;
  ASSERT_TRUE(files.Retr("own.txt", reply, real)) << reply;

  fs::rename(home, shared + "/carol.moved");
  fs::create_directory_symlink(root_ + "/other", home);
  EXPECT_FALSE(files.Retr("secret.txt", reply, real)) << real;
  EXPECT_FALSE(files.Retr("/secret.txt", reply, real)) << real;

  // Put back, the home serves again.
  fs::remove(home);
  fs::rename(shared + "/carol.moved", home);
  EXPECT_TRUE(files.Retr("own.txt", reply, real)) << reply;
  EXPECT_EQ(real, home + "/own.txt");
}

// A spelling that goes on past a file ("a.txt/.", "a.txt/", "a.txt/../b")
// names nothing, as on the file system, whatever command resolves it; the
// same spellings through folders still name what they always did.
TEST_F(FileCmdTest, APathThatGoesOnPastAFileIsNotThatFile) {
  for (const std::string past :
       {"Pub/Readme.TXT/.", "Pub/Readme.TXT/", "/Pub/Readme.TXT/./", "Pub/Readme.TXT/../Readme.TXT",
        "Pub/Readme.TXT/..", "Pub/Readme.TXT/x/..", "Pub/missing/../Readme.TXT"}) {
    const std::string ftp = past.front() == '/' ? past : "/" + past;
    EXPECT_EQ(Run(&CFileCmd::Size, past), "550 \"" + ftp + "\": No such file") << past;
    EXPECT_EQ(Run(&CFileCmd::Mdtm, past), "550 \"" + ftp + "\": No such file") << past;
    std::string reply, real;
    EXPECT_FALSE(files_.Retr(past, reply, real)) << past;
    EXPECT_EQ(reply.substr(0, 4), "550 ") << past;
    EXPECT_FALSE(files_.Stor(past, reply, real)) << past;
    EXPECT_EQ(reply.substr(0, 4), "550 ") << past;
    EXPECT_FALSE(files_.Appe(past, reply, real)) << past;
    EXPECT_EQ(reply.substr(0, 4), "550 ") << past;
    EXPECT_EQ(Dele(past).substr(0, 4), "550 ") << past;
    EXPECT_EQ(Rename(past, "Pub/moved.txt").substr(0, 4), "550 ") << past;
    EXPECT_EQ(Rename("Pub/Sub/deep.txt", past + "/new.txt").substr(0, 4), "550 ") << past;
    for (const auto use : {ListingUse::kList, ListingUse::kNames, ListingUse::kStatus})
      EXPECT_EQ(Listed(use, past).substr(0, 4), "550 ") << past;
    EXPECT_EQ(Run(&CFileCmd::Cwd, past).substr(0, 4), "550 ") << past;
    EXPECT_EQ(files_.GetCurrentFtpDir(), "/") << past;
    EXPECT_EQ(Run(&CFileCmd::Mkd, past + "/x").substr(0, 4), "550 ") << past;
  }
  EXPECT_EQ(fs::file_size(home_ + "/Pub/Readme.TXT"), 5u);
  EXPECT_FALSE(Exists("home/bob/Pub/moved.txt"));
  EXPECT_TRUE(Exists("home/bob/Pub/Sub/deep.txt"));

  EXPECT_EQ(Run(&CFileCmd::Size, "Pub/Sub/../Readme.TXT"), "213 5");
  EXPECT_EQ(Run(&CFileCmd::Size, "Pub/./Readme.TXT"), "213 5");
  EXPECT_EQ(Run(&CFileCmd::Size, "docs/../Pub/Readme.TXT"), "213 5");  // through a virtual directory
  EXPECT_EQ(Run(&CFileCmd::Size, "tools/../Pub/Readme.TXT"), "213 5");  // and a virtual link
  EXPECT_EQ(Run(&CFileCmd::Size, "inner/./Sub/../Readme.TXT"), "213 5");
  EXPECT_EQ(Run(&CFileCmd::Mkd, "Made/"), "257 \"/Made\": Directory created.");
  EXPECT_EQ(Run(&CFileCmd::Cwd, "Made/."), "250 CWD command successful.");
  EXPECT_EQ(Run(&CFileCmd::Cwd, "../Pub/Sub/"), "250 CWD command successful.");
  EXPECT_EQ(Run(&CFileCmd::Cdup), "250 CWD command successful.");
  EXPECT_EQ(files_.GetCurrentFtpDir(), "/Pub");
  EXPECT_EQ(Listed(ListingUse::kList, "Sub/").substr(0, 4), "150 ");
  EXPECT_EQ(Listed(ListingUse::kList, "Sub/..").substr(0, 4), "150 ");

  // Beyond the account's folders a spelling is taken as written: whether
  // "escape/nothing" exists there, or is a file, is not for it to learn.
  for (const char* beyond : {"/escape/..", "/escape/nothing/../..", "/escape/secret.txt/../.."}) {
    files_.Login(&user_);
    EXPECT_EQ(Run(&CFileCmd::Cwd, beyond), "250 CWD command successful.") << beyond;
  }
  EXPECT_EQ(Run(&CFileCmd::Cwd, "/Pub/nothing/.."), "550 \"/Pub/nothing/..\": No such directory");
}

// Opening a named pipe waits for another process: only regular files are
// transferred, sized or dated.
TEST_F(FileCmdTest, NamedPipesAreNoFiles) {
  ASSERT_EQ(::mkfifo((home_ + "/pipe").c_str(), 0600), 0);
  std::string reply, real;
  EXPECT_FALSE(files_.Retr("pipe", reply, real));
  EXPECT_EQ(reply, "550 \"/pipe\": No such file or directory");
  EXPECT_FALSE(files_.Stor("pipe", reply, real));
  EXPECT_EQ(reply, "550 \"/pipe\": Operation failed");
  EXPECT_FALSE(files_.Appe("pipe", reply, real));
  EXPECT_EQ(reply, "550 \"/pipe\": Operation failed");
  EXPECT_EQ(Run(&CFileCmd::Size, "pipe"), "550 \"/pipe\": No such file");
  EXPECT_EQ(Run(&CFileCmd::Mdtm, "pipe"), "550 \"/pipe\": No such file");
  EXPECT_EQ(Listed(ListingUse::kStatus, "pipe"), "550 \"/pipe\": No such file or directory");
}

// A name that holds a macro's name is sent as it is, not filled again.
TEST_F(FileCmdTest, NamesHoldingMacrosAreRepliedAsTheyAre) {
  EXPECT_EQ(Listed(ListingUse::kStatus, "x$(DIR)"), "550 \"/x$(DIR)\": No such file or directory");
  EXPECT_EQ(Run(&CFileCmd::Size, "$(FILE)"), "550 \"/$(FILE)\": No such file");
  EXPECT_EQ(Run(&CFileCmd::Mkd, "$(DIR)"), "257 \"/$(DIR)\": Directory created.");
}

// A listing's place is judged by one look at its target: a big directory
// on the long lane, anything else on the quick one.
TEST_F(FileCmdTest, ListingsArePlannedByTheSizeOfTheirTarget) {
  for (int i = 0; i < 1500; ++i) dir_.write("home/bob/big/entry-with-a-fairly-long-name-" + std::to_string(i), "");
  std::string reply, listing;
  for (const auto use : {ListingUse::kList, ListingUse::kNames, ListingUse::kStatus}) {
    EXPECT_EQ(files_.PlanListing("big", use, reply, listing), CFileCmd::ListingSize::kLarge);
    EXPECT_EQ(files_.PlanListing("Pub", use, reply, listing), CFileCmd::ListingSize::kSmall);
    EXPECT_EQ(files_.PlanListing("Pub/Readme.TXT", use, reply, listing), CFileCmd::ListingSize::kSmall);
    EXPECT_EQ(files_.PlanListing("missing", use, reply, listing), CFileCmd::ListingSize::kSmall);
  }
  // STAT's reply carries the listing between its opening and its end.
  EXPECT_EQ(Listed(ListingUse::kStatus, "Pub/Readme.TXT").rfind("212-status of \"/Pub/Readme.TXT\":\r\n|-rw-rw-rw-", 0), 0u);
  const std::string names = Listed(ListingUse::kNames, "big");
  EXPECT_EQ(names.rfind("150 ", 0), 0u);
  EXPECT_NE(names.find("\nentry-with-a-fairly-long-name-1499\r\n"), std::string::npos);
  EXPECT_EQ(CFileCmd::StatusEnd(), "212 End of status");
}

// Only where a second file system is at hand without privileges: /dev/shm
// is a tmpfs on most machines.
TEST_F(FileCmdTest, RenameOntoAnotherFileSystemCopiesOnTheRunner) {
  struct stat shm {}, tree {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.c_str(), &tree) != 0 || shm.st_dev == tree.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system (the copy itself is tested in the files layer)";
  }
  ScopedEnv tmp("TMPDIR", "/dev/shm");
  zora_testing::TempDir shared;
  const std::string far = fs::canonical(shared.path()).string();
  LoadUser(Rights("<access>RWDALMVI,$(HOME)</access><access>RWDALMVI," + far + "</access>"));
  fs::create_directories(far + "/sub");

  std::vector<std::function<void()>> works, dones;
  std::vector<std::string> answers;
  files_.SetBlockingRunner(
      [&](BlockingLane, std::function<void(const CJobStop&)> work, std::function<void()> done) {
        works.push_back([work = std::move(work)] { work(CJobStop()); });
        dones.push_back(std::move(done));
        return true;
      },
      [&](const std::string& reply) { answers.push_back(reply); });
  const std::string vdir = "/vdir_" + fs::path(far).filename().string();

  EXPECT_EQ(Run(&CFileCmd::Rnfr, "Pub/Readme.TXT"), "350 Command okay.");
  std::string reply;
  ASSERT_EQ(files_.Rnto(vdir + "/r.txt", reply), CFileCmd::Outcome::kPending);
  ASSERT_EQ(works.size(), 1u);
  works[0]();
  dones[0]();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], "250 \"/Pub/Readme.TXT\" --> \"" + vdir + "/r.txt\" File moved.");
  EXPECT_EQ(dir_.read(far + "/r.txt"), "hello");
  EXPECT_FALSE(Exists("home/bob/Pub/Readme.TXT"));

  // Directories do not move between file systems.
  EXPECT_EQ(Rename("Pub/Sub", vdir + "/Sub2"), "550 \"/Pub/Sub\" --> \"" + vdir + "/Sub2\": Operation failed");
  EXPECT_TRUE(Exists("home/bob/Pub/Sub/deep.txt"));
}

}  // namespace
}  // namespace ZORAD
