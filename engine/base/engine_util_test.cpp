/*
 * Tests the engine's free helpers. Table-driven cases cover the text and path functions, and
 * calendar pairs cover SecondsBetween. Fixtures cover the file functions in a temporary folder
 * with the Trash redirected, and the process-wide program folder, which each test resets
 * afterwards. The file tests create real links and files and read the results back from disk.
 */
#include "engine/base/engine_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD::EngineUtil {
namespace {

// Uses lstat, unlike FileExists, so a link counts as existing whatever it points to. The deletion
// tests use it to see that the link itself is gone.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// ---- texts -----------------------------------------------------------------

TEST(ParseSizeTextTest, Table) {
  const struct {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"", 0},
      {"none", 0},
      {"1234", 1234},
      {"  77", 77},
      {"10k", 10240},
      {"12 KB", 12288},
      {"5M", 5242880},
      {"1m5k", 1024},  // k is looked for first, anywhere in the text
      {"2g", 2147483648u},
      {"3G", 3221225472u},
      {"4g", 4294967295u},
      {"0g", 0},
      {"4194303k", 4294966272u},
      // Products beyond 32 bits saturate instead of wrapping.
      {"4194304k", 4294967295u},
      {"4096m", 4294967295u},
      {"100000000000m", 4294967295u},
      // So do numbers beyond 32 bits.
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"99999999999999999999999", 4294967295u},
      // A minus negates modulo 2^32, as the 32-bit conversion did.
      {"-1", 4294967295u},
      {"-5", 4294967291u},
  };
  // Each failure prints its input in quotes, so the empty and blank-led cases can be told apart.
  for (const auto& c : cases) EXPECT_EQ(c.expected, ParseSizeText(c.text)) << '"' << c.text << '"';
}

// The rows cover a prefix with a trailing '/', the root, a sibling sharing the letters ("/ftpx"),
// equal paths, a reversed pair and a letter-case difference.
TEST(IsPathPrefixTest, Table) {
  const struct {
    const char* prefix;
    const char* path;
    bool expected;
  } cases[] = {
      {"/ftp", "/ftp/pub", true},   {"/ftp/", "/ftp/a", true},     {"/", "/a", true},
      {"/ftp", "/ftp/a/b", true},   {"/ftp", "/ftpx", false},      {"/ftp", "/ftp", false},
      {"/ftp/", "/ftp/", false},    {"/ftp/pub", "/ftp", false},   {"/ftp", "/FTP/pub", false},
      {"/srv/a", "/srv/b/c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, IsPathPrefix(c.prefix, c.path)) << c.prefix << " " << c.path;
}

TEST(LongPathTest, TrailingSlashesGoButTheRootStays) {
  // Both names perform the same trimming, so one loop checks both against the same expectations.
  for (auto* convert : {&AddLongPathPrefix, &StripLongPathPrefix}) {
    EXPECT_EQ("/srv/ftp", convert("/srv/ftp/"));
    EXPECT_EQ("/srv/ftp", convert("/srv/ftp//"));
    EXPECT_EQ("/srv/ftp", convert("/srv/ftp"));
    EXPECT_EQ("/", convert("/"));
    EXPECT_EQ("/", convert("///"));
    EXPECT_EQ("", convert(""));
  }
}

TEST(XmlEscapeTest, EscapesEachSpecialCharacterOnce) {
  EXPECT_EQ("&amp;lt;", XmlEscape("&lt;"));
  EXPECT_EQ("a&amp;b&lt;c&gt;d&apos;e&quot;f", XmlEscape("a&b<c>d'e\"f"));
  EXPECT_EQ("plain ü", XmlEscape("plain ü"));
}

// A CR in a text, and a tab or line break in a name, used to be written raw
// and read back as LF or a blank: an account named "a\nb" was "a b" after
// the next start.
TEST(XmlEscapeTest, TextsAndAttributeValuesReadBackUnchanged) {
  // Each text is written both as an attribute value and as element text, parsed back, and must
  // come out byte for byte. These texts carry the raw CR, tab and line feed a parser would
  // otherwise turn into something else.
  for (const std::string text : {"line\r\nbreak", "tab\there", "a\nb", "\r", " lead & <trail> "}) {
    platform::xml::Document doc;
    ASSERT_TRUE(doc.LoadText("<e name=\"" + XmlEscapeAttribute(text) + "\">" + XmlEscape(text) + "</e>"));
    EXPECT_EQ(doc.Root().Text(), text);
    EXPECT_EQ(doc.Root().Attribute("name").value_or(""), text);
  }
  EXPECT_EQ(XmlEscape("a\tb\nc\rd"), "a\tb\nc&#13;d");
  EXPECT_EQ(XmlEscapeAttribute("a\tb\nc\rd&"), "a&#9;b&#10;c&#13;d&amp;");
}

TEST(FormatDurationTest, HoursAreNotWrapped) {
  // 25 h 1 min 1 s plus 999 ms: the milliseconds are dropped, not rounded. The largest input,
  // 4294967295, needs four hour digits.
  EXPECT_EQ("25:01:01", FormatDuration((25 * 3600 + 61) * 1000 + 999));
  EXPECT_EQ("00:00:00", FormatDuration(999));
  EXPECT_EQ("1193:02:47", FormatDuration(4294967295u));
}

TEST(GetMonthNameTest, OnlyValidMonthsChangeTheOutput) {
  std::string out = "keep";
  GetMonthName(0, out);
  EXPECT_EQ("keep", out);
  GetMonthName(13, out);
  EXPECT_EQ("keep", out);
  GetMonthName(1, out);
  EXPECT_EQ("Jan", out);
  GetMonthName(12, out);
  EXPECT_EQ("Dec", out);
}

TEST(SplitListTest, AppendsNonEmptyRuns) {
  // The list starts non-empty to show that SplitList appends rather than replaces.
  std::vector<std::string> list{"kept"};
  SplitList(";;a; b;;c d;", "; ", list);
  EXPECT_EQ((std::vector<std::string>{"kept", "a", "b", "c", "d"}), list);
  // A text of separators only adds nothing, so the size stays at 5.
  SplitList(";;;", ";", list);
  EXPECT_EQ(5u, list.size());
}

TEST(GetAboutTextTest, NamesTheProduct) { EXPECT_EQ(0u, GetAboutText().find("Ostrel FTP Server ")); }

// ---- times -----------------------------------------------------------------

DateTime At(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms = 0) {
  DateTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.milliseconds = ms;
  return t;
}

TEST(SecondsBetweenTest, WholeSecondsForward) {
  // 2020 is a leap year, so 28 February 23:00 to 29 February 23:00:01 is one day and one second,
  // and the year 2020 has 366 days.
  EXPECT_EQ(86401u, SecondsBetween(At(2020, 2, 28, 23, 0, 0), At(2020, 2, 29, 23, 0, 1)));
  EXPECT_EQ(86400u * 366, SecondsBetween(At(2020, 1, 1, 0, 0, 0), At(2021, 1, 1, 0, 0, 0)));
  EXPECT_EQ(0u, SecondsBetween(At(2020, 1, 1, 0, 0, 0, 500), At(2020, 1, 1, 0, 0, 1, 400)));
  EXPECT_EQ(1u, SecondsBetween(At(2020, 1, 1, 0, 0, 0, 500), At(2020, 1, 1, 0, 0, 1, 500)));
  EXPECT_EQ(36524u * 86400, SecondsBetween(DateTime{}, At(1999, 12, 30, 0, 0, 0)));
}

TEST(SecondsBetweenTest, ZeroWhenNotLaterOrInvalid) {
  EXPECT_EQ(0u, SecondsBetween(At(2021, 1, 1, 0, 0, 0), At(2020, 1, 1, 0, 0, 0)));
  EXPECT_EQ(0u, SecondsBetween(At(2021, 1, 1, 0, 0, 0), At(2021, 1, 1, 0, 0, 0)));
  // 29 February 2021 does not exist, so the pair gives 0 although the second date is later.
  EXPECT_EQ(0u, SecondsBetween(At(2021, 2, 29, 0, 0, 0), At(2022, 1, 1, 0, 0, 0)));
  EXPECT_EQ(0u, SecondsBetween(At(2021, 1, 1, 0, 0, 0), At(2021, 13, 1, 0, 0, 0)));
  EXPECT_EQ(0u, SecondsBetween(At(2021, 1, 1, 0, 0, 0), At(2021, 1, 1, 24, 0, 0)));
}

// ---- files -----------------------------------------------------------------

class EngineFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // XDG_DATA_HOME is pointed into the temporary folder, so the Trash used by DeleteFileOrRecycle
    // lands under tmp/data. The old value is saved so TearDown can put it back.
    if (const char* old = std::getenv("XDG_DATA_HOME")) savedDataHome_ = old;
    ::setenv("XDG_DATA_HOME", tmp_.file("data").c_str(), 1);
    file_ = tmp_.write("dir/file.txt", "hello");
    dir_ = tmp_.file("dir");
  }
  void TearDown() override {
    if (savedDataHome_)
      ::setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  // The target need not exist, which lets a test make a dangling link.
  std::string Link(const std::string& name, const std::string& target) {
    std::string link = tmp_.file(name);
    EXPECT_EQ(0, ::symlink(target.c_str(), link.c_str()));
    return link;
  }
  zora_testing::TempDir tmp_;
  std::optional<std::string> savedDataHome_;
  std::string file_, dir_;
};

TEST_F(EngineFilesTest, FileAndDirectoryTests) {
  EXPECT_TRUE(FileExists(file_));
  EXPECT_FALSE(DirExists(file_));
  EXPECT_TRUE(DirExists(dir_));
  EXPECT_FALSE(FileExists(dir_));
  EXPECT_FALSE(FileExists(tmp_.file("missing")));
  EXPECT_FALSE(DirExists(tmp_.file("missing")));
  // Links count as what they lead to; a dangling one as nothing.
  EXPECT_TRUE(DirExists(Link("dirlink", dir_)));
  EXPECT_TRUE(FileExists(Link("filelink", file_)));
  EXPECT_FALSE(FileExists(Link("dangling", tmp_.file("missing"))));
}

TEST_F(EngineFilesTest, DeleteFileRemovesOnlyFilesAndLinks) {
  std::string link = Link("filelink", file_);
  // The link is deleted as a link: it disappears while its target stays.
  EXPECT_TRUE(DeleteFileOrRecycle(link, false));
  EXPECT_FALSE(Exists(link));
  EXPECT_TRUE(Exists(file_));
  // A directory is refused both for unlinking and for trashing.
  EXPECT_FALSE(DeleteFileOrRecycle(dir_, false));
  EXPECT_FALSE(DeleteFileOrRecycle(dir_, true));
  EXPECT_TRUE(DeleteFileOrRecycle(file_, false));
  EXPECT_FALSE(Exists(file_));
  // A second delete of the same file fails. The check after it shows that none of these calls
  // created a Trash folder.
  EXPECT_FALSE(DeleteFileOrRecycle(file_, false));
  EXPECT_FALSE(Exists(tmp_.file("data/Trash")));
}

TEST_F(EngineFilesTest, DeleteFileToTheTrash) {
  // Trashing moves the content to Trash/files under its own name and writes a matching .trashinfo
  // entry under Trash/info.
  EXPECT_TRUE(DeleteFileOrRecycle(file_, true));
  EXPECT_FALSE(Exists(file_));
  EXPECT_EQ("hello", zora_testing::TempDir::read(tmp_.file("data/Trash/files/file.txt")));
  EXPECT_TRUE(Exists(tmp_.file("data/Trash/info/file.txt.trashinfo")));
}

// ---- the program folder ----------------------------------------------------

class ModuleDirectoryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The folder setting and the environment are process-wide, so each test clears both afterwards
    // to leave later tests unaffected.
    SetModuleDirectory("");
    ::unsetenv("ZORAD_HOME");
  }
  zora_testing::TempDir tmp_;
};

TEST_F(ModuleDirectoryTest, DefaultsToTheProgramFileFolder) {
  ::unsetenv("ZORAD_HOME");
  char exe[4096];
  ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  std::string program(exe, static_cast<size_t>(length));
  // The expected folder is the test program's own. This holds only while that program does not lie
  // in a folder named bin or sbin, where the installed home would be taken instead.
  EXPECT_EQ(program.substr(0, program.rfind('/') + 1), GetModuleDirectory());
}

TEST_F(ModuleDirectoryTest, AnEngineAmongTheSystemsProgramsTakesTheInstalledHome) {
  // "/usr/sbin" without a trailing '/' is trimmed before its last name is taken, so it too counts
  // as installed.
  for (const char* installed : {"/usr/sbin/", "/usr/local/bin/", "/sbin/", "/opt/ostrel/bin/", "/usr/sbin"})
    EXPECT_EQ("/var/lib/zoradsvc/", DefaultHomeFolder(installed)) << installed;
  // Names that merely contain bin or sbin, and the root, keep their own folder, with a '/' added
  // when it is missing.
  for (const char* built : {"/work/zora/build/engine/", "/home/ann/bin-tools/", "/srv/sbinx/", "/"})
    EXPECT_EQ(std::string(built) + (std::string(built).ends_with('/') ? "" : "/"), DefaultHomeFolder(built))
        << built;
}

TEST_F(ModuleDirectoryTest, EnvironmentThenSetterTakePrecedence) {
  ::setenv("ZORAD_HOME", tmp_.path().c_str(), 1);
  EXPECT_EQ(tmp_.path() + "/", GetModuleDirectory());
  std::string home = tmp_.file("home");
  SetModuleDirectory(home + "/");
  EXPECT_EQ(home + "/zorad.xml", GetModulePath("zorad.xml"));
  // Clearing the setting falls back to the environment, not to the program folder.
  SetModuleDirectory("");
  EXPECT_EQ(tmp_.path() + "/", GetModuleDirectory());
}

TEST_F(ModuleDirectoryTest, RelativeFolderIsTakenFromTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, ::chdir(tmp_.path().c_str()));
  SetModuleDirectory("var/home");
  // The directory is restored before the folder is read, which proves the relative text was
  // resolved when it was set.
  ASSERT_EQ(0, ::chdir(cwd));
  EXPECT_EQ(tmp_.path() + "/var/home/", GetModuleDirectory());
}

}  // namespace
}  // namespace ZORAD::EngineUtil
