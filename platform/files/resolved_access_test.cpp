/*
 * Checks resolved access on a temporary tree holding "home/d/f.txt" and "outside/f.txt". Each case
 * changes home/d after its path was formed, then expects every operation to be refused with a
 * given errno while the outside file stays untouched. The suite is parameterized on the bool
 * passed to UseComponentWalkForTesting, so each case runs through openat2 and through the walk.
 * TearDown restores the switch afterwards. kOperations lets one helper run read, write, create,
 * stat, unlink, mkdir and list on the same path.
 */
#include "platform/files/resolved_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace platform::files {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  // lstat, so a dangling link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// Every case runs twice: through openat2 and through the walk that stands
// in for it on older kernels.
class ResolvedAccessTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    UseComponentWalkForTesting(GetParam());
    // The temporary folder's own path may pass through a link, which every call here would refuse,
    // so the root is taken in resolved form.
    char* real = ::realpath(tmp_.path().c_str(), nullptr);
    ASSERT_NE(nullptr, real);
    root_ = real;
    ::free(real);
    tmp_.write("home/d/f.txt", "inside");
    tmp_.write("outside/f.txt", "secret");
  }
  void TearDown() override { UseComponentWalkForTesting(false); }

  // With root_ "/r", At("home/d") gives "/r/home/d".
  std::string At(const std::string& relative) const { return root_ + "/" + relative; }

  // The folder "home/d" swapped for a symbolic link to |target| after its
  // path was resolved, as a client racing the engine would.
  void SwapFolderForLink(const std::string& target) {
    // Renaming keeps the real folder and its file aside and frees the old name for the link.
    ASSERT_EQ(0, ::rename(At("home/d").c_str(), At("home/d.away").c_str()));
    ASSERT_EQ(0, ::symlink(target.c_str(), At("home/d").c_str()));
  }

  zora_testing::TempDir tmp_;
  std::string root_;
};

TEST_P(ResolvedAccessTest, ReachesEntriesOfAPathWithoutLinks) {
  int error = -1;
  Descriptor file = OpenResolved(At("home/d/f.txt"), O_RDONLY, 0, error);
  ASSERT_TRUE(file.valid()) << error;
  char bytes[16] = {};
  EXPECT_EQ(6, ::read(file.get(), bytes, sizeof bytes));
  // read returns the 6 bytes of "inside", and the zero-filled buffer ends the string for STREQ.
  EXPECT_STREQ("inside", bytes);

  Descriptor created = OpenResolved(At("home/d/new.txt"), O_WRONLY | O_CREAT | O_EXCL, 0600, error);
  EXPECT_TRUE(created.valid()) << error;
  EXPECT_EQ(0, MakeDirectoryResolved(At("home/d/sub"), 0755));
  struct stat st;
  EXPECT_EQ(0, StatResolved(At("home/d/new.txt"), st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // StatResolved accepts "/", unlike OpenEntry.
  EXPECT_EQ(0, StatResolved("/", st));
  EXPECT_EQ(0, UnlinkResolved(At("home/d/new.txt")));
  EXPECT_EQ(0, RemoveDirectoryResolved(At("home/d/sub")));
  DirStream listing = OpenDirectoryResolved(At("home/d"), error);
  EXPECT_NE(nullptr, listing);
}

// What each operation does with a path whose folder has changed since it
// was resolved: refused with the error, and nothing outside touched.
struct Operation {
  const char* name;
  std::function<int(const std::string& path)> run;
};

// create and mkdir add suffixes so they name new entries beside f.txt, and list opens the folder
// part of the path. A followed link would put those entries beside the outside file, where the
// helper looks for them.
const Operation kOperations[] = {
    {"read", [](const std::string& p) { int e = 0; return OpenResolved(p, O_RDONLY, 0, e).valid() ? 0 : e; }},
    {"write", [](const std::string& p) { int e = 0; return OpenResolved(p, O_WRONLY | O_TRUNC, 0, e).valid() ? 0 : e; }},
    {"create", [](const std::string& p) { int e = 0; return OpenResolved(p + ".new", O_WRONLY | O_CREAT, 0600, e).valid() ? 0 : e; }},
    {"stat", [](const std::string& p) { struct stat st; return StatResolved(p, st); }},
    {"unlink", [](const std::string& p) { return UnlinkResolved(p); }},
    {"mkdir", [](const std::string& p) { return MakeDirectoryResolved(p + ".dir", 0755); }},
    {"list", [](const std::string& p) { int e = 0; return OpenDirectoryResolved(p.substr(0, p.rfind('/')), e) ? 0 : e; }},
};

void ExpectEveryOperationRefused(const std::string& path, int error, const std::string& outsideFile) {
  for (const Operation& operation : kOperations) {
    EXPECT_EQ(error, operation.run(path)) << operation.name << " " << path;
  }
  // After every operation, the outside file keeps its contents and nothing new appears beside it.
  EXPECT_EQ("secret", zora_testing::TempDir::read(outsideFile));
  EXPECT_FALSE(Exists(outsideFile + ".new"));
  EXPECT_FALSE(Exists(outsideFile + ".dir"));
  EXPECT_FALSE(Exists(outsideFile + ".renamed"));
}

TEST_P(ResolvedAccessTest, AFolderSwappedForALinkIsRefused) {
  SwapFolderForLink(At("outside"));
  // If followed, home/d/f.txt would now reach outside/f.txt; the link in the middle gives ELOOP
  // instead.
  ExpectEveryOperationRefused(At("home/d/f.txt"), ELOOP, At("outside/f.txt"));
}

TEST_P(ResolvedAccessTest, ALinkToTheRootIsRefused) {
  SwapFolderForLink("/");
  // With root "/r" this is "/r/home/d/r/outside/f.txt", which reaches the outside file only if
  // home/d is followed to "/".
  const std::string throughRoot = At("home/d") + At("outside/f.txt");
  ExpectEveryOperationRefused(throughRoot, ELOOP, At("outside/f.txt"));
}

TEST_P(ResolvedAccessTest, DotsAreNotResolvedForm) {
  // ".." would climb out of home; form alone gives EINVAL before anything is opened, as does the
  // relative path below.
  ExpectEveryOperationRefused(At("home/d/../../outside/f.txt"), EINVAL, At("outside/f.txt"));
  ExpectEveryOperationRefused(At("home/./d/f.txt"), EINVAL, At("outside/f.txt"));
  ExpectEveryOperationRefused("home/d/f.txt", EINVAL, At("outside/f.txt"));
  EXPECT_EQ(EINVAL, UnlinkResolved(At("home/d/..")));
  // "/" has no holding folder to unlink from.
  EXPECT_EQ(EINVAL, UnlinkResolved("/"));
}

TEST_P(ResolvedAccessTest, AFolderRenamedAwayIsNotFollowed) {
  int error = 0;
  // The held descriptor keeps the folder reachable only by descriptor; by name, home/d is now
  // gone, so ENOENT follows.
  Descriptor held = OpenResolved(At("home/d"), O_RDONLY | O_DIRECTORY, 0, error);
  ASSERT_TRUE(held.valid());
  ASSERT_EQ(0, ::rename(At("home/d").c_str(), At("outside/d").c_str()));
  ExpectEveryOperationRefused(At("home/d/f.txt"), ENOENT, At("outside/f.txt"));
  // The moved folder's file is intact at its new place.
  EXPECT_EQ("inside", zora_testing::TempDir::read(At("outside/d/f.txt")));
}

TEST_P(ResolvedAccessTest, ALinkAsTheLastComponentIsTheLinkItself) {
  ASSERT_EQ(0, ::symlink(At("outside/f.txt").c_str(), At("home/d/link").c_str()));
  // A dangling link tests creation, which would make outside/none.txt if the link were followed.
  ASSERT_EQ(0, ::symlink(At("outside/none.txt").c_str(), At("home/d/dangling").c_str()));
  int error = 0;
  EXPECT_FALSE(OpenResolved(At("home/d/link"), O_RDONLY, 0, error).valid());
  EXPECT_EQ(ELOOP, error);
  EXPECT_FALSE(OpenResolved(At("home/d/link"), O_PATH, 0, error).valid());
  EXPECT_EQ(ELOOP, error);
  EXPECT_FALSE(OpenResolved(At("home/d/dangling"), O_WRONLY | O_CREAT, 0600, error).valid());
  EXPECT_EQ(ELOOP, error);
  EXPECT_FALSE(Exists(At("outside/none.txt")));
  // Opening the link as a directory reports ELOOP, not ENOTDIR.
  EXPECT_FALSE(OpenDirectoryResolved(At("home/d/link"), error));
  EXPECT_EQ(ELOOP, error);

  struct stat st;
  // stat and unlink act on the links themselves, leaving their targets alone.
  ASSERT_EQ(0, StatResolved(At("home/d/link"), st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(0, UnlinkResolved(At("home/d/link")));
  EXPECT_EQ(0, UnlinkResolved(At("home/d/dangling")));
  EXPECT_EQ("secret", zora_testing::TempDir::read(At("outside/f.txt")));
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, ResolvedAccessTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Walk" : "Kernel"; });

}  // namespace
}  // namespace platform::files
