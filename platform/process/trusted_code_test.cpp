/*
 * Checks UntrustedCodeReason against real files in a temporary folder. The fixture makes the
 * folder and a script owned by the running user with mode 0755, which counts as trusted. Each test
 * then loosens one thing, such as a mode bit, a link, the file type or the owner, and looks for
 * reason text that names the file or folder at fault.
 */
#include "platform/process/trusted_code.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace platform::process {
namespace {

using zora_testing::TempDir;

class TrustedCodeTest : public ::testing::Test {
 protected:
  TrustedCodeTest() {
    // Sets 0755 explicitly so the trusted baseline does not depend on the mode TempDir creates the
    // folder with.
    chmod(dir_.path().c_str(), 0755);
    program_ = dir_.write("auth", "#!/bin/sh\nexit 0\n");
    chmod(program_.c_str(), 0755);
  }
  TempDir dir_;
  std::string program_;
};

TEST_F(TrustedCodeTest, AFileOnlyItsOwnerMayChangeIsTrusted) {
  EXPECT_EQ(UntrustedCodeReason(program_), "");
}

TEST_F(TrustedCodeTest, WhatOthersMayWriteIsRefusedNamingTheCulprit) {
  struct Case {
    const char* what;
    mode_t folderMode, fileMode;
  } cases[] = {
      {"file", 0755, 0775},   // group may write the file
      {"file", 0755, 0757},   // everybody may
      {"folder", 0770, 0755},  // group may replace the file
      {"folder", 0777, 0755},
  };
  for (const Case& c : cases) {
    chmod(dir_.path().c_str(), c.folderMode);
    chmod(program_.c_str(), c.fileMode);
    const std::string reason = UntrustedCodeReason(program_);
    // The second letter tells the two kinds apart, 'o' in "folder" and 'i' in "file", so a folder
    // case expects the folder path and a file case expects the program path.
    const std::string culprit = std::string(c.what) + " " + (c.what[1] == 'o' ? dir_.path() : program_);
    EXPECT_NE(reason.find(culprit), std::string::npos) << reason;
    EXPECT_NE(reason.find("may be written by others"), std::string::npos) << reason;
  }
}

// Code of the engine's home is judged where it stands: a link there, even
// to a program only root may change, is not followed.
TEST_F(TrustedCodeTest, ALinkIsNotFollowed) {
  TempDir other;
  chmod(other.path().c_str(), 0755);
  const std::string target = other.write("real-auth", "#!/bin/sh\nexit 0\n");
  chmod(target.c_str(), 0755);
  // The target passes on its own, so the refusal below can come only from the link.
  EXPECT_EQ(UntrustedCodeReason(target), "");
  const std::string link = dir_.file("linked-auth");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(UntrustedCodeReason(link), "file " + link + " is a symbolic link, which is not followed here");
  // A folder is no program.
  const std::string folder = dir_.file("auth.d");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_NE(UntrustedCodeReason(folder).find("not a regular file"), std::string::npos);
}

TEST_F(TrustedCodeTest, AFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  // Only root may give a file away, hence the skip above; the reason is expected to quote the new
  // owner's numeric id.
  ASSERT_EQ(chown(program_.c_str(), 65534, 65534), 0);
  EXPECT_NE(UntrustedCodeReason(program_).find("owned by user 65534"), std::string::npos);
}

}  // namespace
}  // namespace platform::process
