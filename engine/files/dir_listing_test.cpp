/*
 * Exercises CDirListing with CListingBuild and CDirCache on real files in a temporary directory.
 * List and Names drain a CListingBuild the way the engine sends a listing, List trying the cache
 * first. The tests check byte-exact lines, hidden and lower-cased names, link, pipe and line-break
 * handling, entry order, virtual entries, per-account caching, piecewise output of big
 * directories, and the unsorted fallback for directories too big to sort.
 */
#include "engine/files/dir_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/conf_unit_testing.h"
#include "engine/files/listing_build.h"
#include "engine/state/dir_cache.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

time_t LocalTime(int year, int month, int day, int hour, int minute) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // -1 lets mktime decide daylight saving, so the result is the local wall-clock time the listing
  // prints back.
  local.tm_isdst = -1;
  return mktime(&local);
}

void SetModified(const std::string& path, time_t when) {
  // Access and modification times are both set; AT_SYMLINK_NOFOLLOW would set a link's own times
  // rather than its target's.
  timespec times[2] = {{when, 0}, {when, 0}};
  // A failed ASSERT here returns from this helper only, not from the calling test.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The same local-year computation as the listing uses, so a time set in this year shows as hh:mm.
int ThisYear() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// A directory's whole text, from the cache while fresh, as the engine
// sends it.
std::string List(const CDirListing& listing, const std::string& directory) {
  std::string text;
  if (listing.CachedDirectory(directory, text)) return text;
  CListingBuild build(listing, directory, CListingBuild::Form::kList);
  // Next appends a piece to text and returns false once the last piece is given (the big-directory
  // test relies on this), so the empty body drains the build.
  while (build.Next(text)) {
  }
  return text;
}

std::string Names(const CDirListing& listing, const std::string& directory) {
  std::string text;
  // Never consults the cache, matching NLST.
  CListingBuild build(listing, directory, CListingBuild::Form::kNames);
  while (build.Next(text)) {
  }
  return text;
}

class DirListingTest : public ::testing::Test {
 protected:
  std::string MakeDir(const std::string& name) {
    const std::string path = dir_.file(name);
    mkdir(path.c_str(), 0755);
    return path;
  }

  zora_testing::TempDir dir_;
};

// The current year is passed explicitly, so no result depends on the clock.
TEST_F(DirListingTest, LinesAreByteExactInBothFormats) {
  const int year = ThisYear();
  // 1234 right-aligned in 12 columns takes 8 spaces; day 5 becomes " 5"; 9:07 becomes "09:07".
  EXPECT_EQ(CDirListing::FormatLineForTesting(CDirListing::kFilePermissions, 1234, LocalTime(year, 3, 5, 9, 7),
                                              "readme.txt", year),
            "-rw-rw-rw-   1 user     group          1234 Mar  5 09:07 readme.txt");
  // A year other than the current one prints as " 2025" in place of the time.
  EXPECT_EQ(
      CDirListing::FormatLineForTesting(CDirListing::kDirPermissions, 0, LocalTime(2025, 12, 31, 23, 0), "old", 2026),
      "drwxrwxrwx   1 user     group             0 Dec 31  2025 old");
  // 5 << 30 is 5368709120, ten digits, leaving two spaces of padding.
  EXPECT_EQ(CDirListing::FormatLineForTesting(CDirListing::kFilePermissions, 5ull << 30, LocalTime(2020, 1, 10, 0, 0),
                                              "big", 2026),
            "-rw-rw-rw-   1 user     group    5368709120 Jan 10  2020 big");
}

TEST_F(DirListingTest, DirectoryListsDotsFilesHiddenNamesAndLowerCase) {
  const std::string home = MakeDir("home");
  // The upper-case name and directory "Sub" check that lower-casing reaches names: "readme.txt"
  // and "sub".
  const std::string readme = dir_.write("home/README.TXT", std::string(1234, 'r'));
  dir_.write("home/.secret", "s");
  MakeDir("home/Sub");
  SetModified(readme, LocalTime(ThisYear(), 3, 5, 9, 7));

  CDirListing::Options options;
  options.lowerCase = true;
  const std::string text = List(CDirListing(options, nullptr), home);
  EXPECT_NE(text.find("-rw-rw-rw-   1 user     group          1234 Mar  5 09:07 readme.txt\r\n"), std::string::npos);
  // Only the prefix is checked: the directory's own time varies.
  EXPECT_NE(text.find("drwxrwxrwx   1 user     group             0 "), std::string::npos);
  EXPECT_NE(text.find(" .\r\n"), std::string::npos);
  EXPECT_NE(text.find(" ..\r\n"), std::string::npos);
  EXPECT_NE(text.find(" sub\r\n"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);

  options.showHidden = true;
  EXPECT_NE(List(CDirListing(options, nullptr), home).find(" .secret\r\n"), std::string::npos);
  options.showHidden = false;
  // Hidden through ListFile gives just the line end; a name that does not exist gives an empty
  // text.
  EXPECT_EQ(CDirListing(options, nullptr).ListFile(dir_.file("home/.secret")), "\r\n");
  EXPECT_EQ(CDirListing(options, nullptr).ListFile(dir_.file("home/none")), "");
}

TEST_F(DirListingTest, NamesListPlainFilesOnly) {
  const std::string home = MakeDir("home");
  dir_.write("home/a.txt", "a");
  dir_.write("home/.hidden", "h");
  MakeDir("home/sub");
  ASSERT_EQ(0, symlink(dir_.file("home/a.txt").c_str(), dir_.file("home/link").c_str()));
  ASSERT_EQ(0, symlink(dir_.file("home/sub").c_str(), dir_.file("home/dirlink").c_str()));
  // NLST keeps the file and the link to it, and drops the directory, the link to a directory, the
  // hidden file, "." and "..".
  EXPECT_EQ(Names(CDirListing({}, nullptr), home), "a.txt\r\nlink\r\n");
}

// A link has no content of its own: it is listed as what it leads to, or
// not at all. Pipes, and names that would break a line, are never listed.
TEST_F(DirListingTest, ListsOnlyWhatTheCommandsCanActOn) {
  // Relative link targets resolve inside home; "outward" leads to a file reaches refuses,
  // "dangling" to nothing; the pipe and the names holding "\r\n" or "\n" must all be left out.
  const std::string home = MakeDir("home");
  MakeDir("home/sub");
  MakeDir("outside");
  dir_.write("home/readme.txt", std::string(1234, 'r'));
  dir_.write("outside/secret", "s");
  dir_.write("home/x\r\n212 End of status", "forged");
  dir_.write("home/lf\nonly", "forged");
  ASSERT_EQ(0, symlink("readme.txt", dir_.file("home/flink").c_str()));
  ASSERT_EQ(0, symlink("sub", dir_.file("home/dlink").c_str()));
  ASSERT_EQ(0, symlink("missing", dir_.file("home/dangling").c_str()));
  ASSERT_EQ(0, symlink(dir_.file("outside/secret").c_str(), dir_.file("home/outward").c_str()));
  ASSERT_EQ(mkfifo(dir_.file("home/pipe").c_str(), 0600), 0);
  CDirListing::Options options;
  std::vector<std::string> asked;
  // Records every resolved path asked about and refuses those containing "outside".
  options.reaches = [&](const std::string& link) {
    asked.push_back(link);
    return link.find("outside") == std::string::npos;
  };
  const CDirListing listing(options, nullptr);
  const std::string text = List(listing, home);
  std::vector<std::string> lines;
  // Splits the text into lines; every line, the last included, must end in "\r\n".
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << text;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"drwxrwxrwx", "."},       {"drwxrwxrwx", ".."},    {"drwxrwxrwx", "dlink"},
      {"-rw-rw-rw-", "flink"},   {"-rw-rw-rw-", "readme.txt"}, {"drwxrwxrwx", "sub"}};
  ASSERT_EQ(lines.size(), expected.size()) << text;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, 10), expected[i].first) << lines[i];
    // The name is the last space-separated field of each line.
    EXPECT_EQ(lines[i].substr(lines[i].rfind(' ') + 1), expected[i].second) << lines[i];
  }
  // 1234 appears twice, for readme.txt and for flink, which shows its target's size.
  EXPECT_NE(text.find("          1234 "), text.rfind("          1234 "));  // the link shows its target's size
  // flink, dlink and outward resolve, so reaches is asked three times; dangling fails at
  // resolution.
  EXPECT_EQ(asked.size(), 3u);  // links only, the dangling one not even asked
  // The permissions (30 characters), a space, the 12-column size and its following space make 44
  // characters.
  EXPECT_EQ(listing.ListFile(dir_.file("home/flink")).substr(0, 44),
            "-rw-rw-rw-   1 user     group          1234 ");
  EXPECT_EQ(listing.ListFile(dir_.file("home/outward")), "\r\n");
  EXPECT_EQ(listing.ListFile(dir_.file("home/pipe")), "\r\n");
  // NLST names what LIST shows as a file, under the same name.
  EXPECT_EQ(Names(listing, home), "flink\r\nreadme.txt\r\n");
}

TEST_F(DirListingTest, EntriesComeInOneStableOrder) {
  const std::string home = MakeDir("home");
  for (const char* name : {"b.txt", "Zeta", "A.txt", "c", "a.txt"}) dir_.write(std::string("home/") + name, "x");
  MakeDir("home/Beta");
  std::string names;
  const std::string text = List(CDirListing({}, nullptr), home);
  for (size_t at = 0; at < text.size(); at = text.find("\r\n", at) + 2) {
    const size_t end = text.find("\r\n", at);
    names += text.substr(text.rfind(' ', end) + 1, end - text.rfind(' ', end) - 1) + "|";
  }
  // The expected order ignores letter case ("b.txt" before "Beta", since '.' sorts before 'e') and
  // puts "A.txt" before "a.txt" where they tie.
  EXPECT_EQ(names, ".|..|A.txt|a.txt|b.txt|Beta|c|Zeta|");
  // NLST leaves out ".", ".." and the directory "Beta", keeping the same order.
  EXPECT_EQ(Names(CDirListing({}, nullptr), home), "A.txt\r\na.txt\r\nb.txt\r\nc\r\nZeta\r\n");
}

TEST_F(DirListingTest, VirtualLinksAndDirectoriesComeFirst) {
  const std::string home = MakeDir("home");
  const std::string target = MakeDir("linked");
  MakeDir("linked/inner");
  const std::string docs = MakeDir("docs");
  dir_.write("home/file", "f");
  CDirListing::Options options;
  options.lowerCase = true;
  // A virtual link whose target exists; "Gone" points at a directory that does not, so it must not
  // be listed.
  options.links.push_back({"Pub", target, target});
  options.links.push_back({"Gone", dir_.file("nowhere"), dir_.file("nowhere")});
  options.dirs.push_back(
      testing::LoadItem<CVDirItem>("<vdir><realpath>" + docs + "</realpath><mappedtopath>" + home +
                                   "</mappedtopath><virtualname>Docs</virtualname>"
                                   "<visibleinlist>1</visibleinlist><showaslink>1</showaslink></vdir>"));
  const std::string text = List(CDirListing(options, nullptr), home);
  // rfind from position 0 tests that the text starts with a link line.
  ASSERT_EQ(text.rfind("lrwxrwxrwx", 0), 0u) << text;
  // Links come before virtual directories, which come before real entries; lowerCase turns "Pub"
  // and "Docs" into "pub" and "docs".
  EXPECT_LT(text.find(" pub\r\n"), text.find(" docs\r\n")) << text;
  EXPECT_LT(text.find(" docs\r\n"), text.find(" file\r\n")) << text;
  EXPECT_EQ(text.find("gone"), std::string::npos);
  // Inside a linked tree no links are listed.
  EXPECT_EQ(List(CDirListing(options, nullptr), dir_.file("linked/inner")).find("pub"), std::string::npos);
}

TEST_F(DirListingTest, CachedListingsAreKeptPerAccountUntilDropped) {
  const std::string home = MakeDir("home");
  auto cache = std::make_shared<CDirCache>();
  testing::LoadInto(*cache, "<dircache><maxcachedlisting>10</maxcachedlisting><timeout>60</timeout></dircache>");
  CDirListing::Options alice;
  alice.user = "alice";
  CDirListing::Options bob;
  bob.user = "bob";
  std::string cached;
  EXPECT_FALSE(CDirListing(alice, cache).CachedDirectory(home, cached));
  const std::string before = List(CDirListing(alice, cache), home);
  dir_.write("home/new.txt", "n");
  // The new file is not shown: alice's cached text is served unchanged.
  EXPECT_EQ(List(CDirListing(alice, cache), home), before);  // served while fresh
  EXPECT_TRUE(CDirListing(alice, cache).CachedDirectory(home, cached));
  EXPECT_EQ(cached, before);
  // bob has his own cache key, so his listing reads the disk and sees new.txt.
  EXPECT_NE(List(CDirListing(bob, cache), home).find("new.txt"), std::string::npos);
  cache->DropDirectory(home);
  EXPECT_FALSE(CDirListing(alice, cache).CachedDirectory(home, cached));
  EXPECT_NE(List(CDirListing(alice, cache), home).find("new.txt"), std::string::npos);
  // NLST ignores the cache, so after the drop it shows only the new file.
  EXPECT_EQ(Names(CDirListing(alice, cache), home), "new.txt\r\n");
}

// A big directory comes in pieces of whole lines whose text is the whole
// listing; only a listing read whole, and small enough, is cached.
TEST_F(DirListingTest, BigListingsComeInPiecesOfWholeLinesAndOnlySmallWholeOnesAreCached) {
  const std::string big = MakeDir("big");
  // 3000 files with names of about 35 characters make a text of more than two pieces.
  for (int i = 0; i < 3000; ++i) dir_.write("big/file-with-a-longish-name-" + std::to_string(i) + ".dat", "x");
  auto cache = std::make_shared<CDirCache>();
  testing::LoadInto(*cache, "<dircache><maxcachedlisting>10</maxcachedlisting><timeout>60</timeout></dircache>");
  CDirListing::Options options;
  options.user = "alice";
  // Listed without a cache, so this reference text leaves nothing cached.
  const std::string whole = List(CDirListing(options, nullptr), big);
  ASSERT_GT(whole.size(), 2 * CListingBuild::kPieceBytes);

  CListingBuild stopped(CDirListing(options, cache), big, CListingBuild::Form::kList);
  std::string first;
  EXPECT_TRUE(stopped.Next(first));
  // A piece reaches at least kPieceBytes and stops within 1024 bytes after, at a line end.
  EXPECT_GE(first.size(), CListingBuild::kPieceBytes);
  EXPECT_LT(first.size(), CListingBuild::kPieceBytes + 1024);
  EXPECT_EQ(first.substr(first.size() - 2), "\r\n");
  std::string cached;
  // A build abandoned after its first piece leaves nothing in the cache.
  EXPECT_FALSE(CDirListing(options, cache).CachedDirectory(big, cached));  // not read whole

  CListingBuild build(CDirListing(options, cache), big, CListingBuild::Form::kList);
  std::string received;
  size_t pieces = 0;
  for (bool more = true; more; ++pieces) {
    std::string piece;
    more = build.Next(piece);
    received += piece;
  }
  // Drained whole, the pieces join into the uncached text and that text is cached.
  EXPECT_EQ(received, whole);
  EXPECT_GT(pieces, 2u);
  ASSERT_TRUE(CDirListing(options, cache).CachedDirectory(big, cached));
  EXPECT_EQ(cached, whole);

  // A text past the cache's bound is sent but never kept.
  cache->Clear();
  const std::string huge = MakeDir("huge");
  // About kMostCachedBytes / 100 files, each line about 120 bytes (57 columns before the name, a
  // name of 60 or more characters, and "\r\n"), so the text surely passes the bound.
  for (size_t made = 0; made * 100 < CListingBuild::kMostCachedBytes; ++made)
    dir_.write("huge/" + std::string(60, 'n') + std::to_string(made), "");
  EXPECT_GT(List(CDirListing(options, cache), huge).size(), CListingBuild::kMostCachedBytes);
  EXPECT_FALSE(CDirListing(options, cache).CachedDirectory(huge, cached));
}

// A directory whose names would take more than a bounded memory to sort is
// listed in the file system's order, "." and ".." first, every entry once.
TEST_F(DirListingTest, DirectoriesTooBigToSortAreListedInTheirOwnOrder) {
  const std::string many = MakeDir("many");
  const size_t nameBytes = 240;
  // The divisor takes each name to cost two copies of the name with its terminator plus
  // kBytesPerSortedName; ten names beyond that bound push the total past kMostSortedBytes.
  const size_t count = CListingBuild::kMostSortedBytes / (2 * (nameBytes + 1) + CListingBuild::kBytesPerSortedName) + 10;
  for (size_t i = 0; i < count; ++i) {
    std::string name = std::to_string(i);
    // Each name is padded with 'x' to 240 characters, staying unique because its numeric prefix
    // is.
    dir_.write("many/" + name.append(nameBytes - name.size(), 'x'), "");
  }
  CListingBuild build(CDirListing({}, nullptr), many, CListingBuild::Form::kList);
  std::string text;
  while (build.Next(text)) {
  }
  EXPECT_FALSE(build.SortedForTesting());
  std::vector<std::string> names;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    names.push_back(text.substr(text.rfind(' ', end) + 1, end - text.rfind(' ', end) - 1));
    at = end + 2;
  }
  // count + 2 lines with no duplicates after sorting means every entry appeared exactly once.
  ASSERT_EQ(names.size(), count + 2);
  EXPECT_EQ(names[0], ".");
  EXPECT_EQ(names[1], "..");
  std::sort(names.begin() + 2, names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());

  const std::string few = MakeDir("few");
  dir_.write("few/b", "");
  CListingBuild small(CDirListing({}, nullptr), few, CListingBuild::Form::kNames);
  std::string one;
  // A small directory comes whole in one call: Next returns false at once and still gives "b\r\n".
  EXPECT_FALSE(small.Next(one));
  EXPECT_TRUE(small.SortedForTesting());
  EXPECT_EQ(one, "b\r\n");
}

}  // namespace
}  // namespace ZORAD
