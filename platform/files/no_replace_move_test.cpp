/*
 * Exercises the no-replace renames and the move by copying on real files in a temporary directory,
 * including the link-then-unlink way forced through the test hook with an entry planted at the
 * last moment, a copy stopped at once, and, where a second writable file system exists, a move
 * between file systems.
 */
#include "platform/files/no_replace_move.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "tests/support/temp_dir.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;
using zora_testing::TempDir;

// Uses lstat so a symbolic link is described itself, not its target; on failure the expectation
// names the path and a zeroed stat comes back.
struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(NoReplaceMove, RenamesButNeverReplaces) {
  TempDir dir;
  const std::string a = dir.write("a.txt", "first");
  const std::string b = dir.write("b.txt", "second");
  EXPECT_EQ(RenameWithoutReplacing(a, b), MoveResult::kTargetExists);
  EXPECT_EQ(TempDir::read(a), "first");
  EXPECT_EQ(TempDir::read(b), "second");

  fs::create_directories(dir.file("d1/in"));
  fs::create_directories(dir.file("d2"));
  // d2 is empty, yet the no-replace rename still refuses it, where a plain rename may replace an
  // empty directory.
  EXPECT_EQ(RenameWithoutReplacing(dir.file("d1"), dir.file("d2")), MoveResult::kTargetExists);
  EXPECT_EQ(RenameWithoutReplacing(a, dir.file("d2")), MoveResult::kTargetExists);
  EXPECT_TRUE(fs::exists(dir.file("d1/in")));

  EXPECT_EQ(RenameWithoutReplacing(a, dir.file("d2/a.txt")), MoveResult::kMoved);
  EXPECT_EQ(TempDir::read(dir.file("d2/a.txt")), "first");
  EXPECT_EQ(RenameWithoutReplacing(dir.file("d1"), dir.file("d2/d1")), MoveResult::kMoved);
  EXPECT_TRUE(fs::exists(dir.file("d2/d1/in")));
  EXPECT_EQ(RenameWithoutReplacing(dir.file("missing"), dir.file("x")), MoveResult::kFailed);
  // A directory cannot go into itself.
  EXPECT_EQ(RenameWithoutReplacing(dir.file("d2"), dir.file("d2/d1/in/d2")), MoveResult::kFailed);
}

TEST(NoReplaceMove, RenamesALinkAsALink) {
  TempDir dir;
  const std::string target = dir.write("target.txt", "t");
  fs::create_symlink(target, dir.file("link"));
  EXPECT_EQ(RenameWithoutReplacing(dir.file("link"), dir.file("moved")), MoveResult::kMoved);
  EXPECT_TRUE(fs::is_symlink(dir.file("moved")));
  EXPECT_EQ(TempDir::read(target), "t");
}

// The way of file systems without RENAME_NOREPLACE: an entry made under
// the target's name at the last moment stays, a link moves as a link, and
// a directory (which cannot be linked) is refused whole.
TEST(NoReplaceMove, TheFallbackNeverReplacesEither) {
  TempDir dir;
  const std::string a = dir.write("a.txt", "first");
  fs::create_symlink(a, dir.file("link"));
  fs::create_directories(dir.file("d1/in"));
  std::string plant;
  UseLinkFallbackForTesting([&] {
    // std::exchange empties plant, so only the first fallback rename meets a planted entry; the
    // later ones run the hook with nothing to do.
    if (!plant.empty()) dir.write(std::exchange(plant, ""), "planted");
  });
  plant = "b.txt";
  // The hook writes b.txt just before linkat, so linkat meets an existing name and the move is
  // refused.
  const MoveResult ontoPlanted = RenameWithoutReplacing(a, dir.file("b.txt"));
  const MoveResult file = RenameWithoutReplacing(a, dir.file("c.txt"));
  const MoveResult link = RenameWithoutReplacing(dir.file("link"), dir.file("moved"));
  const MoveResult folder = RenameWithoutReplacing(dir.file("d1"), dir.file("d2"));
  // The results are kept in variables so the process-wide hook, which holds references to dir and
  // plant, is cleared before any check.
  UseLinkFallbackForTesting(nullptr);

  EXPECT_EQ(ontoPlanted, MoveResult::kTargetExists);
  EXPECT_EQ(TempDir::read(dir.file("b.txt")), "planted");
  EXPECT_EQ(file, MoveResult::kMoved);
  EXPECT_EQ(TempDir::read(dir.file("c.txt")), "first");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(link, MoveResult::kMoved);
  EXPECT_TRUE(fs::is_symlink(dir.file("moved")));
  // symlink_status tests the link entry itself; fs::exists on the path would follow the now
  // dangling link and be false even if the link had stayed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("link"))));
  EXPECT_EQ(folder, MoveResult::kFailed);
  EXPECT_TRUE(fs::exists(dir.file("d1/in")));
  EXPECT_FALSE(fs::exists(dir.file("d2")));
}

TEST(NoReplaceMove, MovesARegularFileByCopying) {
  TempDir dir;
  // 3 MiB plus three bytes exceeds the 1 MiB buffer of the read-and-write copy, so that way must
  // loop several times.
  const std::string from = dir.write("from.bin", std::string(3 << 20, 'z') + "end");
  ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
  const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);

  const std::string to = dir.file("to.bin");
  ASSERT_EQ(MoveFileByCopy(from, to), MoveResult::kMoved);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(TempDir::read(to), std::string(3 << 20, 'z') + "end");
  const struct stat st = Stat(to);
  // The copy is created with 0600 and then given the source's bits, so 0640 here shows they were
  // carried over, as were the seconds of the modification time.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
}

// A copy asked to stop (its client gone, the engine ending) fails as any
// failed copy does: the source stays, the partial copy goes.
TEST(NoReplaceMove, ACopyAskedToStopLeavesTheSourceAndNoPartialCopy) {
  TempDir dir;
  const std::string from = dir.write("from.bin", std::string(1 << 20, 'z'));
  const std::string to = dir.file("to.bin");
  // The stop is asked before the first chunk, so the copy fails at once; the created target is
  // unlinked and the source kept.
  EXPECT_EQ(MoveFileByCopy(from, to, [] { return true; }), MoveResult::kFailed);
  EXPECT_EQ(TempDir::read(from), std::string(1 << 20, 'z'));
  EXPECT_FALSE(fs::exists(to));
}

TEST(NoReplaceMove, CopyingRefusesWhatItCannotMoveSafely) {
  TempDir dir;
  const std::string from = dir.write("from.txt", "mine");
  const std::string taken = dir.write("taken.txt", "theirs");
  // The target is opened with O_EXCL, so an existing name gives EEXIST and kTargetExists.
  EXPECT_EQ(MoveFileByCopy(from, taken), MoveResult::kTargetExists);
  EXPECT_EQ(TempDir::read(taken), "theirs");
  EXPECT_EQ(TempDir::read(from), "mine");

  fs::create_symlink(from, dir.file("link"));
  // Neither the link nor the directory is a regular file, so both are refused and no target name
  // is left behind.
  EXPECT_EQ(MoveFileByCopy(dir.file("link"), dir.file("new1")), MoveResult::kFailed);
  fs::create_directory(dir.file("dir"));
  EXPECT_EQ(MoveFileByCopy(dir.file("dir"), dir.file("new2")), MoveResult::kFailed);
  EXPECT_EQ(MoveFileByCopy(from, dir.file("missing/new3")), MoveResult::kFailed);
  EXPECT_FALSE(fs::exists(dir.file("new1")));
  EXPECT_FALSE(fs::exists(dir.file("new2")));
  EXPECT_EQ(TempDir::read(from), "mine");
}

// Only where a second file system is at hand without privileges: /dev/shm
// is a tmpfs on most machines.
TEST(NoReplaceMove, BetweenFileSystemsRenameSaysSoAndCopyMoves) {
  TempDir dir;
  const std::string from = dir.write("from.txt", "across");
  struct stat shm {};
  // Skipped when /dev/shm is missing, shares the temporary directory's device or cannot be
  // written.
  if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == Stat(dir.path()).st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system; the copy is covered above";
  }
  // The process id keeps concurrent runs apart; the unlink clears a leftover so the rename is not
  // refused as kTargetExists.
  const std::string to = "/dev/shm/zora-move-" + std::to_string(::getpid());
  ::unlink(to.c_str());
  // renameat2 fails with EXDEV, mapped to kOtherFileSystem with the source untouched.
  EXPECT_EQ(RenameWithoutReplacing(from, to), MoveResult::kOtherFileSystem);
  EXPECT_EQ(TempDir::read(from), "across");
  EXPECT_EQ(MoveFileByCopy(from, to), MoveResult::kMoved);
  EXPECT_EQ(TempDir::read(to), "across");
  EXPECT_FALSE(fs::exists(from));
  ::unlink(to.c_str());
}

}  // namespace
}  // namespace platform::files
