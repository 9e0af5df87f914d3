#include "platform/files/trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/files/no_replace_move.h"
#include "platform/files/trash_info.h"
#include "tests/support/temp_dir.h"

namespace platform::files {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

mode_t Mode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// "YYYY-MM-DDThh:mm:ss\n"
bool LooksLikeLocalDateTime(const std::string& text) {
  const std::string shape = "0000-00-00T00:00:00\n";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '0' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// Every test keeps the Trash inside its own temporary folder.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) savedDataHome_ = old;
    ::setenv("XDG_DATA_HOME", tmp_.file("data").c_str(), 1);
    trash_ = tmp_.file("data/Trash");
  }
  void TearDown() override {
    if (savedDataHome_)
      ::setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  std::string Info(const std::string& name) {
    return zora_testing::TempDir::read(trash_ + "/info/" + name + ".trashinfo");
  }

  zora_testing::TempDir tmp_;
  std::optional<std::string> savedDataHome_;
  std::string trash_;
};

TEST_F(TrashTest, FileGoesToTheHomeTrashWithItsRecord) {
  std::string file = tmp_.write("work/my file.txt", "contents");
  ASSERT_TRUE(MoveToTrash(file));

  EXPECT_FALSE(Exists(file));
  EXPECT_EQ("contents", zora_testing::TempDir::read(trash_ + "/files/my file.txt"));
  const std::string record = Info("my file.txt");
  const std::string head = "[Trash Info]\nPath=" + PercentEncodePath(file) + "\nDeletionDate=";
  ASSERT_EQ(head, record.substr(0, head.size()));
  EXPECT_TRUE(LooksLikeLocalDateTime(record.substr(head.size()))) << record;
  EXPECT_EQ(static_cast<mode_t>(S_IFDIR | 0700), Mode(trash_ + "/files"));
  EXPECT_EQ(static_cast<mode_t>(S_IFDIR | 0700), Mode(trash_ + "/info"));
}

TEST_F(TrashTest, ClashingNamesAreNumbered) {
  for (const char* contents : {"first", "second", "third"}) {
    ASSERT_TRUE(MoveToTrash(tmp_.write("work/a.txt", contents)));
  }
  EXPECT_EQ("first", zora_testing::TempDir::read(trash_ + "/files/a.txt"));
  EXPECT_EQ("second", zora_testing::TempDir::read(trash_ + "/files/a.txt.2"));
  EXPECT_EQ("third", zora_testing::TempDir::read(trash_ + "/files/a.txt.3"));
  EXPECT_NE("", Info("a.txt.3"));
}

TEST_F(TrashTest, AnItemLeftWithoutRecordIsNeverReplaced) {
  tmp_.write("data/Trash/files/a.txt", "orphan");
  ASSERT_TRUE(MoveToTrash(tmp_.write("work/a.txt", "new")));
  EXPECT_EQ("orphan", zora_testing::TempDir::read(trash_ + "/files/a.txt"));
  EXPECT_EQ("", Info("a.txt"));  // the claimed record was given back
  EXPECT_EQ("new", zora_testing::TempDir::read(trash_ + "/files/a.txt.2"));
}

// Where the file system has no RENAME_NOREPLACE, an entry someone makes
// under the claimed name while the item is on its way is kept, and the
// item takes the next name.
TEST_F(TrashTest, AnItemMadeUnderTheClaimedNameMeanwhileIsNeverReplaced) {
  const std::string item = tmp_.write("work/a.txt", "new");
  ASSERT_TRUE(MoveToTrash(tmp_.write("work/seed.txt", "seed")));  // the Trash's folders exist now
  bool planted = false;
  UseLinkFallbackForTesting([&] {
    if (!std::exchange(planted, true)) tmp_.write("data/Trash/files/a.txt", "planted");
  });
  const bool moved = MoveToTrash(item);
  UseLinkFallbackForTesting(nullptr);

  ASSERT_TRUE(moved);
  EXPECT_EQ("planted", zora_testing::TempDir::read(trash_ + "/files/a.txt"));
  EXPECT_EQ("", Info("a.txt"));
  EXPECT_EQ("new", zora_testing::TempDir::read(trash_ + "/files/a.txt.2"));
  EXPECT_NE("", Info("a.txt.2"));
  EXPECT_FALSE(Exists(item));
}

TEST_F(TrashTest, DirectoriesMoveWhole) {
  tmp_.write("work/dir/sub/x", "x");
  ASSERT_TRUE(MoveToTrash(tmp_.file("work/dir")));
  EXPECT_EQ("x", zora_testing::TempDir::read(trash_ + "/files/dir/sub/x"));
  EXPECT_FALSE(Exists(tmp_.file("work/dir")));
}

TEST_F(TrashTest, LinksAreTrashedAsLinks) {
  tmp_.write("outside/keep", "keep");
  ASSERT_EQ(0, ::symlink(tmp_.file("outside").c_str(), tmp_.file("link").c_str()));
  ASSERT_TRUE(MoveToTrash(tmp_.file("link") + "/"));
  EXPECT_TRUE(S_ISLNK(Mode(trash_ + "/files/link")));
  EXPECT_EQ("keep", zora_testing::TempDir::read(tmp_.file("outside/keep")));
}

TEST_F(TrashTest, MissingItemFailsWithoutLeavingARecord) {
  EXPECT_FALSE(MoveToTrash(tmp_.file("work/none")));
  EXPECT_FALSE(Exists(trash_ + "/info/none.trashinfo"));
  EXPECT_FALSE(MoveToTrash("/"));
  EXPECT_FALSE(MoveToTrash(""));
}

TEST_F(TrashTest, OverlongNamesAreShortenedToFitTheRecord) {
  std::string name(250, 'n');
  ASSERT_TRUE(MoveToTrash(tmp_.write("work/" + name, "long")));
  EXPECT_EQ("long", zora_testing::TempDir::read(trash_ + "/files/" + name.substr(0, 245)));
  ASSERT_TRUE(MoveToTrash(tmp_.write("work/" + name, "again")));
  EXPECT_EQ("again", zora_testing::TempDir::read(trash_ + "/files/" + name.substr(0, 243) + ".2"));
}

TEST_F(TrashTest, HomeTrashIsChosenOnTheSameFileSystem) {
  std::string file = tmp_.write("work/f", "");
  std::optional<TrashTarget> target = FindTrashFor(tmp_.file("work/./f"));
  ASSERT_TRUE(target);
  EXPECT_EQ(file, target->item);
  EXPECT_EQ(trash_, target->directory);
  EXPECT_EQ(file, target->recordedPath);
  EXPECT_FALSE(target->topdir);
}

TEST_F(TrashTest, HomeTrashDefaultsBelowTheHomeFolder) {
  const char* oldHome = std::getenv("HOME");
  std::string savedHome = oldHome ? oldHome : "";
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", tmp_.file("home").c_str(), 1);
  std::optional<TrashTarget> target = FindTrashFor(tmp_.write("work/f", ""));
  ::setenv("HOME", savedHome.c_str(), 1);
  ASSERT_TRUE(target);
  EXPECT_EQ(tmp_.file("home/.local/share/Trash"), target->directory);
}

// The items in the Trash's files/ folder, and whether each has its record.
std::vector<std::string> TrashedItems(const std::string& trash) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(trash + "/files")) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(Exists(trash + "/info/" + name + ".trashinfo")) << name;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(trash + "/info"), std::filesystem::directory_iterator()),
            static_cast<ptrdiff_t>(names.size()));
  return names;
}

// A user with a 1 MiB quota uploaded and deleted 800 KiB ten times, and the
// Trash held 7.9 MB: each delete gave the quota back, nothing bounded the
// Trash. Its bound holds, the oldest leaving first.
TEST_F(TrashTest, TheTrashKeepsItsBoundTheOldestLeavingFirst) {
  const std::string kib800(800 * 1024, 'q');
  const TrashBound mebibyte{uint64_t{1} << 20, 100};
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(MoveToTrash(tmp_.write("work/upload.bin", kib800), mebibyte)) << round;
    EXPECT_FALSE(Exists(tmp_.file("work/upload.bin")));
    const int trash = ::open(trash_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_LE(DiskBytes(trash, "files"), mebibyte.bytes + 64 * 1024) << round;
    ::close(trash);
  }
  // The last one deleted stays, under the name the oldest left free.
  EXPECT_EQ(TrashedItems(trash_), std::vector<std::string>{"upload.bin"});

  // By count: names trashed in the opposite order of their spelling.
  const TrashBound three{uint64_t{1} << 30, 3};
  for (const char* name : {"e", "d", "c", "b", "a"})
    ASSERT_TRUE(MoveToTrash(tmp_.write(std::string("work/") + name, name), three));
  EXPECT_EQ(TrashedItems(trash_), (std::vector<std::string>{"a", "b", "c"}));

  // An item that alone passes the bound is deleted, not kept.
  const TrashBound small{64 * 1024, 3};
  ASSERT_TRUE(MoveToTrash(tmp_.write("work/big", std::string(1 << 20, 'b')), small));
  EXPECT_FALSE(Exists(tmp_.file("work/big")));
  EXPECT_EQ(TrashedItems(trash_), (std::vector<std::string>{"a", "b", "c"}));
  // A folder counts with all it holds.
  tmp_.write("work/tree/x", std::string(200 * 1024, 'x'));
  ASSERT_TRUE(MoveToTrash(tmp_.file("work/tree"), small));
  EXPECT_FALSE(Exists(tmp_.file("work/tree")));
  EXPECT_FALSE(Exists(trash_ + "/files/tree"));
}

// What the Trash holds is the disk's to tell: what others put there or took
// out since this process looked counts at the next move.
TEST_F(TrashTest, TheBoundCountsWhatOthersPutInTheTrash) {
  const TrashBound two{uint64_t{1} << 30, 2};
  ASSERT_TRUE(MoveToTrash(tmp_.write("work/mine", "mine"), two));
  // Another program trashes an item (older by its record) behind our back.
  tmp_.write("data/Trash/files/theirs", "theirs");
  tmp_.write("data/Trash/info/theirs.trashinfo", "[Trash Info]\nPath=/x/theirs\nDeletionDate=2001-01-01T00:00:00\n");
  const struct timespec old[2] = {{978307200, 0}, {978307200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (trash_ + "/info/theirs.trashinfo").c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  // The folder's time tells of the change; a file system whose clock ticks
  // coarsely may give it the time of our own move, so it is set apart here.
  ASSERT_EQ(::utimensat(AT_FDCWD, (trash_ + "/files").c_str(), old, 0), 0);
  ASSERT_TRUE(MoveToTrash(tmp_.write("work/next", "next"), two));
  EXPECT_EQ(TrashedItems(trash_), (std::vector<std::string>{"mine", "next"}));
  // And one another program took out (restored) is not counted any more:
  // nothing else leaves for it.
  std::filesystem::remove(trash_ + "/files/next");
  std::filesystem::remove(trash_ + "/info/next.trashinfo");
  ASSERT_EQ(::utimensat(AT_FDCWD, (trash_ + "/files").c_str(), old, 0), 0);
  ASSERT_TRUE(MoveToTrash(tmp_.write("work/last", "last"), two));
  EXPECT_EQ(TrashedItems(trash_), (std::vector<std::string>{"last", "mine"}));
}

// Without a bound nothing ever left the Trash: every item stayed, however
// many came.
TEST_F(TrashTest, TheDefaultBoundKeepsTenThousandItemsAtMost) {
  for (size_t i = 0; i <= kTrashMaxItems; ++i)
    ASSERT_TRUE(MoveToTrash(tmp_.write("work/f" + std::to_string(i), ""))) << i;
  const auto count = [](const std::string& folder) {
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
  };
  EXPECT_EQ(count(trash_ + "/files"), static_cast<ptrdiff_t>(kTrashMaxItems));
  EXPECT_EQ(count(trash_ + "/info"), static_cast<ptrdiff_t>(kTrashMaxItems));
  EXPECT_FALSE(Exists(trash_ + "/files/f0")) << "the oldest left first";
  EXPECT_TRUE(Exists(trash_ + "/files/f" + std::to_string(kTrashMaxItems)));
}

TEST_F(TrashTest, TheDefaultBoundIsAGibibyteAtMostAndATwentiethOfTheFileSystem) {
  ASSERT_TRUE(MoveToTrash(tmp_.write("work/f", "f")));
  const int trash = ::open(trash_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(trash, 0);
  const TrashBound bound = DefaultTrashBound(trash);
  struct statvfs fileSystem {};
  ASSERT_EQ(::fstatvfs(trash, &fileSystem), 0);
  ::close(trash);
  EXPECT_EQ(bound.bytes, std::min<uint64_t>(kTrashMaxBytes, uint64_t{fileSystem.f_blocks} * fileSystem.f_frsize / 20));
  EXPECT_EQ(bound.items, kTrashMaxItems);
}

// A $topdir Trash as FindTrashFor gives it for another file system.
class TopdirTrashTest : public TrashTest {
 protected:
  TrashTarget Target(const std::string& item) {
    return TrashTarget{item, tmp_.file(".Trash-" + std::to_string(::geteuid())), "work/f", true};
  }
};

TEST_F(TopdirTrashTest, IsCreatedPrivateAndRecordsTheRelativePath) {
  std::string file = tmp_.write("work/f", "f");
  TrashTarget target = Target(file);
  ASSERT_TRUE(MoveIntoTrash(target));
  EXPECT_EQ(static_cast<mode_t>(S_IFDIR | 0700), Mode(target.directory));
  EXPECT_EQ("f", zora_testing::TempDir::read(target.directory + "/files/f"));
  std::string record = zora_testing::TempDir::read(target.directory + "/info/f.trashinfo");
  EXPECT_EQ(0u, record.find("[Trash Info]\nPath=work/f\n")) << record;
}

TEST_F(TopdirTrashTest, ALinkInPlaceOfTheTrashIsRefused) {
  std::string file = tmp_.write("work/f", "f");
  ASSERT_EQ(0, ::mkdir(tmp_.file("elsewhere").c_str(), 0700));
  TrashTarget target = Target(file);
  ASSERT_EQ(0, ::symlink(tmp_.file("elsewhere").c_str(), target.directory.c_str()));
  EXPECT_FALSE(MoveIntoTrash(target));
  EXPECT_TRUE(Exists(file));
  EXPECT_FALSE(Exists(tmp_.file("elsewhere/info")));
}

TEST_F(TopdirTrashTest, ATrashOwnedBySomeoneElseIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  std::string file = tmp_.write("work/f", "f");
  TrashTarget target = Target(file);
  ASSERT_EQ(0, ::mkdir(target.directory.c_str(), 0777));
  ASSERT_EQ(0, ::chown(target.directory.c_str(), 65534, 65534));
  EXPECT_FALSE(MoveIntoTrash(target));
  EXPECT_TRUE(Exists(file));
}

}  // namespace
}  // namespace platform::files
