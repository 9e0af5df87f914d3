#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/trusted_temp_dir.h"

namespace platform::files {
namespace {

constexpr char kSecret[] = "root:secret:19000::::::\n";

// A steady folder of the test's own, a secret file in it, and "Shared", a
// folder everyone may write in: a link there is someone else's to change.
class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zora_testing::MakeTrustedTempDir();
    if (!dir_) GTEST_SKIP() << "the way to the working folder may be changed by others";
    dir_->write("secret", kSecret);
    dir_->write("own/welcome.txt", "Hello\r\n");
    ASSERT_EQ(0, ::mkdir(File("Shared").c_str(), 0777));
    ASSERT_EQ(0, ::chmod(File("Shared").c_str(), 0777));
  }

  std::string File(const std::string& name) const { return dir_->file(name); }
  std::string Secret() const { return zora_testing::TempDir::read(File("secret")); }
  static std::string ReadAll(const Descriptor& file) {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(file.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
  }

  std::unique_ptr<zora_testing::TempDir> dir_;
};

TEST_F(RegularFileTest, AFileIsReadAndWrittenThroughTheFolderTheWalkReached) {
  RegularFile read = OpenRegularFile(File("OWN/Welcome.TXT"), O_RDONLY);
  ASSERT_TRUE(read.valid()) << read.FailureText();
  EXPECT_EQ(ReadAll(read.file), "Hello\r\n");
  EXPECT_EQ(read.place.Path(), File("own/welcome.txt"));

  // A steady link (the test's own user, in steady folders) is followed.
  ASSERT_EQ(0, ::symlink(File("own/welcome.txt").c_str(), File("own/link.txt").c_str()));
  EXPECT_EQ(ReadAll(OpenRegularFile(File("own/link.txt"), O_RDONLY).file), "Hello\r\n");

  RegularFile made = OpenRegularFile(File("own/new.log"), O_WRONLY | O_CREAT | O_APPEND, 0640);
  ASSERT_TRUE(made.valid()) << made.FailureText();
  ASSERT_EQ(::write(made.file.get(), "line\n", 5), 5);
  EXPECT_EQ(zora_testing::TempDir::read(File("own/new.log")), "line\n");

  RegularFile missing = OpenRegularFile(File("own/missing.txt"), O_RDONLY);
  EXPECT_FALSE(missing.valid());
  EXPECT_EQ(missing.error, ENOENT);
}

// What the reported attack planted: the welcome file, or the log, a link to
// a file only root may read, in a folder its owner may change. Nothing is
// read or written through it, and the failure names the link.
TEST_F(RegularFileTest, ALinkOthersMayChangeIsNeitherReadNorWrittenThrough) {
  ASSERT_EQ(0, ::symlink(File("secret").c_str(), File("Shared/welcome.txt").c_str()));
  ASSERT_EQ(0, ::symlink(File("secret").c_str(), File("own/Chained").c_str()));
  ASSERT_EQ(0, ::rename(File("own/Chained").c_str(), File("Shared/chained").c_str()));
  for (const char* name : {"Shared/welcome.txt", "Shared/chained"}) {
    for (int flags : {O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, O_WRONLY | O_TRUNC}) {
      RegularFile opened = OpenRegularFile(File(name), flags, 0640);
      EXPECT_FALSE(opened.valid()) << name;
      EXPECT_EQ(opened.error, kRefusedLink) << name;
      EXPECT_EQ(opened.place.refusedLink, File(name));
      EXPECT_EQ(opened.FailureText(), RefusedLinkReason(File(name)));
    }
  }
  EXPECT_EQ(Secret(), kSecret);
}

TEST_F(RegularFileTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(0, ::mkfifo(File("own/fifo").c_str(), 0600));
  ASSERT_EQ(0, ::mkdir(File("own/folder").c_str(), 0700));
  for (const char* name : {"own/fifo", "own/folder"}) {
    for (int flags : {O_RDONLY, O_WRONLY | O_APPEND | O_CREAT}) {
      auto opened = std::async(std::launch::async, [&] { return OpenRegularFile(File(name), flags, 0640); });
      if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // A reader comes and goes until it returns, to fail rather than hang.
        while (opened.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
          const int reader = ::open(File(name).c_str(), O_RDONLY | O_NONBLOCK);
          if (reader >= 0) ::close(reader);
        }
        FAIL() << name << " waited";
      }
      RegularFile got = opened.get();
      EXPECT_FALSE(got.valid()) << name;
      const bool writeToFolder = flags != O_RDONLY && std::string(name) == "own/folder";
      EXPECT_EQ(got.error, writeToFolder ? EISDIR : kNotRegularFile) << name << " " << flags;
    }
  }
}

// A resolved path is reached without following anything, not even a link
// the trust rule would follow; what is no regular file is refused and
// told apart by its status.
TEST_F(RegularFileTest, AResolvedPathFollowsNoLinkAtAll) {
  RegularFile plain = OpenRegularFile(File("own/welcome.txt"), O_RDONLY, 0, PathWalk::kNoLinks);
  ASSERT_TRUE(plain.valid()) << plain.FailureText();
  EXPECT_EQ(ReadAll(plain.file), "Hello\r\n");
  EXPECT_EQ(plain.info.st_size, 7);

  ASSERT_EQ(0, ::symlink(File("own/welcome.txt").c_str(), File("own/link.txt").c_str()));
  ASSERT_EQ(0, ::symlink(File("own").c_str(), File("ownlink").c_str()));
  ASSERT_EQ(0, ::mkfifo(File("own/fifo").c_str(), 0600));
  const struct {
    const char* name;
    int flags;
    int error;
    mode_t type;  // of |info| when refused as no regular file
  } cases[] = {
      {"own/link.txt", O_RDONLY, ELOOP, 0},
      {"ownlink/welcome.txt", O_RDONLY, ELOOP, 0},
      {"own/fifo", O_RDONLY, kNotRegularFile, S_IFIFO},
      {"own/fifo", O_WRONLY | O_CREAT, kNotRegularFile, S_IFIFO},
      {"own", O_RDONLY, kNotRegularFile, S_IFDIR},
      {"own", O_WRONLY, EISDIR, 0},
      {"own/missing.txt", O_RDONLY, ENOENT, 0},
  };
  for (const auto& c : cases) {
    RegularFile opened = OpenRegularFile(File(c.name), c.flags, 0640, PathWalk::kNoLinks);
    EXPECT_FALSE(opened.valid()) << c.name;
    EXPECT_EQ(opened.error, c.error) << c.name << " " << c.flags;
    if (c.type != 0) {
      EXPECT_EQ(opened.info.st_mode & S_IFMT, c.type) << c.name;
    }
  }
  RegularFile made = OpenRegularFile(File("own/new.txt"), O_WRONLY | O_CREAT, 0600, PathWalk::kNoLinks);
  EXPECT_TRUE(made.valid()) << made.FailureText();
}

// A file of the engine's home is its own or nothing: whoever else may
// write the home cannot make the engine write through a link planted in a
// file's place (not even create the target of a dangling one), wait on a
// FIFO, or take a file of his as the engine's own. Nothing refused is
// changed, truncated or narrowed.
TEST_F(RegularFileTest, AHomeFileIsTheEnginesOwnOrRefused) {
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(0, ::symlink(File("secret").c_str(), File("Shared/link").c_str()));
  ASSERT_EQ(0, ::symlink(File("Shared/absent").c_str(), File("Shared/dangling").c_str()));
  ASSERT_EQ(0, ::mkfifo(File("Shared/fifo").c_str(), 0600));
  dir_->write("Shared/theirs", "theirs");
  ASSERT_EQ(0, ::chmod(File("Shared/theirs").c_str(), 0600));
  if (root) {
    ASSERT_EQ(0, ::chown(File("Shared/theirs").c_str(), 65534, 65534));
  }
  dir_->write("Shared/open", "open");
  ASSERT_EQ(0, ::chmod(File("Shared/open").c_str(), 0666));
  dir_->write("Shared/mine", "mine");
  ASSERT_EQ(0, ::chmod(File("Shared/mine").c_str(), 0600));
  const struct {
    const char* name;
    int error;  // 0: opened
    const char* text;
  } cases[] = {
      {"Shared/link", kLinkAtName, "a symbolic link, which is not followed here"},
      {"Shared/dangling", kLinkAtName, "a symbolic link, which is not followed here"},
      {"Shared/fifo", kNotRegularFile, "not a regular file"},
      {"Shared/theirs", root ? kUntrustedFile : 0, "is owned by user 65534, not by root or the engine's user"},
      {"Shared/open", kUntrustedFile, "may be written by others (mode 0666)"},
      {"Shared/mine", 0, ""},
      {"Shared/new", 0, ""},
  };
  for (const auto& c : cases) {
    for (int flags : {O_RDONLY, O_WRONLY | O_APPEND | O_CREAT | O_TRUNC, O_RDWR | O_CREAT}) {
      if (flags == O_RDONLY && std::string(c.name) == "Shared/new") continue;
      auto opened = std::async(std::launch::async,
                               [&] { return OpenRegularFile(File(c.name), flags, 0644, PathWalk::kHomeFile); });
      ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name << " waited";
      const RegularFile got = opened.get();
      EXPECT_EQ(got.error, c.error) << c.name << " " << flags;
      EXPECT_EQ(got.valid(), c.error == 0) << c.name;
      if (c.error != 0) {
        EXPECT_EQ(got.FailureText(), c.text) << c.name;
      }
    }
  }
  EXPECT_EQ(Secret(), kSecret);
  EXPECT_FALSE(std::filesystem::exists(File("Shared/absent")));
  EXPECT_EQ(zora_testing::TempDir::read(File("Shared/open")), "open");
  EXPECT_EQ(std::filesystem::status(File("Shared/open")).permissions(), std::filesystem::perms(0666));
}

// The certificate may be a link of the home's owner; where others may
// write the home, it is judged as the home's own files are.
TEST_F(RegularFileTest, ALinkedHomeFileFollowsOnlyALinkOfATrustedHome) {
  ASSERT_EQ(0, ::symlink(File("own/welcome.txt").c_str(), File("cert.pem").c_str()));
  RegularFile linked = OpenRegularFile(File("cert.pem"), O_RDONLY, 0, PathWalk::kLinkedHomeFile);
  ASSERT_TRUE(linked.valid()) << linked.FailureText();
  EXPECT_EQ(ReadAll(linked.file), "Hello\r\n");

  ASSERT_EQ(0, ::symlink(File("secret").c_str(), File("Shared/cert.pem").c_str()));
  EXPECT_EQ(OpenRegularFile(File("Shared/cert.pem"), O_RDONLY, 0, PathWalk::kLinkedHomeFile).error, kRefusedLink);
  dir_->write("Shared/cert.pass", "phrase");
  ASSERT_EQ(0, ::chmod(File("Shared/cert.pass").c_str(), 0660));
  EXPECT_EQ(OpenRegularFile(File("Shared/cert.pass"), O_RDONLY, 0, PathWalk::kLinkedHomeFile).error,
            kUntrustedFile);
  ASSERT_EQ(0, ::chmod(File("Shared/cert.pass").c_str(), 0600));
  EXPECT_TRUE(OpenRegularFile(File("Shared/cert.pass"), O_RDONLY, 0, PathWalk::kLinkedHomeFile).valid());
}

// The check and the open are one: a link swapped in and out of the place
// as fast as a user can, at the last entry and at a folder on the way,
// while the file is opened again and again. The secret is never reached.
TEST_F(RegularFileTest, ALinkSwappedInWhileTheFileIsOpenedIsNeverFollowed) {
  dir_->write("Shared/real/welcome.txt", "Hello\r\n");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string welcome = File("Shared/welcome.txt");
    const std::string folder = File("Shared/dir");
    while (!stop.load()) {
      // The last entry: a regular file, then a link to the secret.
      // A step that fails (the race is the point) only leaves a round out.
      dir_->write("Shared/plain", "Hello\r\n");
      ::rename(File("Shared/plain").c_str(), welcome.c_str());
      (void)!::symlink(File("secret").c_str(), File("Shared/link").c_str());
      ::rename(File("Shared/link").c_str(), welcome.c_str());
      // A folder on the way: a real one, then a link to the secret's.
      ::rename(File("Shared/real").c_str(), folder.c_str());
      (void)!::symlink(dir_->path().c_str(), File("Shared/folderlink").c_str());
      ::rename(folder.c_str(), File("Shared/real").c_str());
      ::rename(File("Shared/folderlink").c_str(), folder.c_str());
      ::unlink(folder.c_str());
    }
  });
  // The plain file must be met on the way too (else every open might have
  // been refused for a broken path): the race runs its rounds, and on until
  // one open got through, however the two threads happen to be scheduled.
  int opened = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < 3000 || (opened == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
    for (const char* name : {"Shared/welcome.txt", "Shared/dir/welcome.txt", "Shared/dir/secret"}) {
      const int flags = i % 2 == 0 ? O_RDONLY : O_WRONLY | O_APPEND;
      RegularFile file = OpenRegularFile(File(name), flags);
      if (!file.valid()) continue;
      ++opened;
      if (flags == O_RDONLY) {
        ASSERT_NE(ReadAll(file.file), kSecret) << name;
      } else {
        ASSERT_EQ(::write(file.file.get(), "x", 1), 1);
      }
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(Secret(), kSecret);
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace platform::files
