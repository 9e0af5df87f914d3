/*
 * Exercises the atomic replacement of a file in temporary folders. The tests cover the exact mode
 * regardless of umask, failures at each step that leave the old content and no temporary, links in
 * the target's place, a named temporary that is made anew, writing through a folder descriptor,
 * concurrent writers, and telling temporaries apart by name.
 */
#include "platform/files/atomic_replace.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;
using zora_testing::TempDir;
using Step = ReplaceOutcome::Step;

// The names in |folder|, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicReplace, WritesTheTextWithExactlyTheModeAndLeavesNoTemporary) {
  TempDir dir;
  const std::string target = dir.file("doc.xml");
  // Under umask 077 a file created with 0644 would end up 0600, so reading back 0644 shows the
  // mode is set outright.
  const mode_t mask = ::umask(077);
  const ReplaceOutcome created = ReplaceFileAtomically(target, "first\r\n", 0644);
  ::umask(mask);
  ASSERT_TRUE(created) << created.error;
  EXPECT_EQ(TempDir::read(target), "first\r\n");
  EXPECT_EQ(TempDir::mode(target), 0644u);  // the umask does not apply

  // Replacing a 0644 file with mode 0600 shows the old mode is not kept either, and an empty text
  // is a valid content.
  ASSERT_TRUE(ReplaceFileAtomically(target, "", 0600));  // an old file's mode does not either
  EXPECT_EQ(TempDir::read(target), "");
  EXPECT_EQ(TempDir::mode(target), 0600u);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"doc.xml"});
}

TEST(AtomicReplace, AFailedStepLeavesTheTargetAndNoTemporary) {
  TempDir dir;
  // The folder cannot be opened, so nothing is drawn: the temporary reported is the pattern with
  // its X's, under the target's prefix.
  const ReplaceOutcome missing = ReplaceFileAtomically(dir.file("no/such/doc.xml"), "x", 0644);
  EXPECT_EQ(missing.failed, Step::kCreate);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.temporary, dir.file("no/such/doc.xml.tmp-XXXXXX"));

  // A folder in the target's place cannot be renamed over.
  fs::create_directories(dir.file("busy/inside"));
  // A file cannot be renamed over a folder, here a non-empty one, and the temporary is removed, so
  // only busy remains.
  const ReplaceOutcome folder = ReplaceFileAtomically(dir.file("busy"), "x", 0644);
  EXPECT_EQ(folder.failed, Step::kRename);
  EXPECT_EQ(folder.error, EISDIR);
  EXPECT_TRUE(fs::is_directory(dir.file("busy/inside")));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"busy"});
}

TEST(AtomicReplace, AWriteThatFailsKeepsTheOldContent) {
  TempDir dir;
  const std::string target = dir.write("doc.xml", "old");
  // A file size limit makes the write fail (EFBIG) instead of a full disk.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit limit{}, saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  limit.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The text is 22 bytes, past the 4-byte limit, so the write step fails.
  const ReplaceOutcome outcome = ReplaceFileAtomically(target, "longer than four bytes", 0644);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(outcome.failed, Step::kWrite);
  EXPECT_EQ(outcome.error, EFBIG);
  EXPECT_EQ(TempDir::read(target), "old");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"doc.xml"});
}

TEST(AtomicReplace, ALinkInTheTargetsPlaceIsReplacedNotFollowed) {
  TempDir dir;
  const std::string elsewhere = dir.write("elsewhere.pem", "kept");
  ASSERT_EQ(::symlink(elsewhere.c_str(), dir.file("cert.pem").c_str()), 0);
  ASSERT_TRUE(ReplaceFileAtomically(dir.file("cert.pem"), "new", 0600));
  EXPECT_FALSE(fs::is_symlink(dir.file("cert.pem")));
  EXPECT_EQ(TempDir::read(dir.file("cert.pem")), "new");
  EXPECT_EQ(TempDir::read(elsewhere), "kept");
}

// A temporary whose name others know (cert0.pem) may have been planted as
// a link, or as a second name of another file: it is removed, never
// written through.
TEST(AtomicReplace, ANamedTemporaryIsMadeAnewNeverWrittenThrough) {
  TempDir dir;
  const std::string target = dir.write("cert.pem", "old");
  // The leftover is longer than the new text and 0644, so writing into it would leave its tail or
  // its mode behind.
  const std::string leftover = dir.write("cert0.pem", "a longer leftover of an earlier failure");
  ASSERT_EQ(::chmod(leftover.c_str(), 0644), 0);
  const ReplaceOutcome named = ReplaceFileAtomically(target, "new", 0600, "cert0.pem");
  ASSERT_TRUE(named) << named.error;
  EXPECT_EQ(named.temporary, leftover);
  EXPECT_EQ(TempDir::read(target), "new");
  EXPECT_EQ(TempDir::mode(target), 0600u);
  EXPECT_FALSE(fs::exists(leftover));

  const std::string victim = dir.write("victim", "untouched");
  using Plant = int (*)(const char*, const char*);
  // Both a symbolic link and a second hard link to victim are planted under the temporary's name;
  // each is removed as an entry, so victim keeps its text.
  for (Plant plant : {static_cast<Plant>(::symlink), static_cast<Plant>(::link)}) {
    ASSERT_EQ(plant(victim.c_str(), leftover.c_str()), 0);
    const ReplaceOutcome planted = ReplaceFileAtomically(target, "newer", 0600, "cert0.pem");
    ASSERT_TRUE(planted) << planted.error;
    EXPECT_EQ(TempDir::read(victim), "untouched");
    EXPECT_EQ(TempDir::read(target), "newer");
    // symlink_status looks at the entry itself, so even a dangling link left there would count.
    EXPECT_FALSE(fs::exists(fs::symlink_status(leftover)));
  }

  // A folder in its place stays, and the replacement fails before the write.
  fs::create_directory(leftover);
  const ReplaceOutcome folder = ReplaceFileAtomically(target, "newest", 0600, "cert0.pem");
  EXPECT_EQ(folder.failed, Step::kCreate);
  EXPECT_EQ(folder.error, EEXIST);
  EXPECT_TRUE(fs::is_directory(leftover));
  EXPECT_EQ(TempDir::read(target), "newer");
}

// Through a folder's descriptor, the replacement lands in the folder that
// was opened, wherever its path leads by then, and a link in the target's
// place is replaced, not followed.
TEST(AtomicReplace, ThroughAFolderDescriptorTheOpenedFolderIsWritten) {
  TempDir dir;
  fs::create_directory(dir.file("checked"));
  // The descriptor is opened before the folder is moved, so the replacement must land in moved,
  // not in the new checked.
  const int folder = ::open(dir.file("checked").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  fs::rename(dir.file("checked"), dir.file("moved"));
  fs::create_directory(dir.file("checked"));  // what the path names now
  const std::string elsewhere = dir.write("elsewhere", "kept");
  ASSERT_EQ(::symlink(elsewhere.c_str(), dir.file("moved/cert.pem").c_str()), 0);

  const mode_t mask = ::umask(077);
  const ReplaceOutcome written = ReplaceFileAtomicallyAt(folder, "cert.pem", "key\n", 0640);
  ::umask(mask);
  ASSERT_TRUE(written) << written.error;
  // Through a descriptor the reported temporary is a bare name, so it can be checked as a
  // temporary of cert.pem.
  EXPECT_TRUE(IsReplaceTemporary(written.temporary, "cert.pem")) << written.temporary;
  EXPECT_FALSE(fs::is_symlink(dir.file("moved/cert.pem")));
  EXPECT_EQ(TempDir::read(dir.file("moved/cert.pem")), "key\n");
  EXPECT_EQ(TempDir::mode(dir.file("moved/cert.pem")), 0640u);
  EXPECT_EQ(TempDir::read(elsewhere), "kept");
  EXPECT_TRUE(fs::is_empty(dir.file("checked")));
  EXPECT_EQ(Entries(dir.file("moved")), std::vector<std::string>{"cert.pem"});
  ::close(folder);

  // A folder that is only a path (O_PATH) cannot be flushed, but is written.
  const int path = ::open(dir.file("checked").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(path, 0);
  ASSERT_TRUE(ReplaceFileAtomicallyAt(path, "doc.xml", "text", 0644));
  EXPECT_EQ(TempDir::read(dir.file("checked/doc.xml")), "text");
  ::close(path);
}

// Writers of one target never share a temporary: each replacement is whole.
TEST(AtomicReplace, ConcurrentWritersEachReplaceTheFileWhole) {
  TempDir dir;
  const std::string target = dir.file("downfiles.hits");
  std::vector<std::string> texts;
  // Four texts of 100000 bytes each, written 20 times each from four threads, so that the writes
  // overlap.
  for (char c : std::string("abcd")) texts.push_back(std::string(100000, c));
  std::vector<std::thread> writers;
  std::vector<int> failures(texts.size(), 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    writers.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        if (!ReplaceFileAtomically(target, texts[i], 0644)) ++failures[i];
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures, std::vector<int>(texts.size(), 0));
  // Whatever the order of renames, the file ends as one whole text, never a mix of two.
  EXPECT_NE(std::find(texts.begin(), texts.end(), TempDir::read(target)), texts.end());
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"downfiles.hits"});
}

TEST(AtomicReplace, TellsItsTemporariesFromOtherNames) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {"doc.xml.tmp-a1B2c3", true},  {"doc.xml.tmp-a1B2c", false},   {"doc.xml.tmp-a1B2c3d", false},
      {"doc.xml.tmp-a1B2-3", false}, {"other.xml.tmp-a1B2c3", false}, {"doc.xml.tmp", false},
      {"doc.xml", false},            {"doc.xml.bak-a1B2c3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsReplaceTemporary(c.name, "doc.xml"), c.temporary) << c.name;
}

}  // namespace
}  // namespace platform::files
