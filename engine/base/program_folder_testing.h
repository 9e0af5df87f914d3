#pragma once

// For tests of what the engine reads from and names in its program folder:
// a temporary folder made the program folder, with the error log ftpd.log
// open in it, both for the object's lifetime.

#include <gtest/gtest.h>

#include <string>

#include "engine/base/engine_util.h"
#include "engine/base/log_writer.h"
#include "tests/support/temp_dir.h"

namespace ZORAD::testing {

class ProgramFolderForTest : public zora_testing::TempDir {
 public:
  ProgramFolderForTest() {
    EngineUtil::SetModuleDirectory(path());
    CreateErrorLog();
    EXPECT_EQ(GetErrorLog()->Open(file("ftpd.log")), 0);
  }
  ~ProgramFolderForTest() {
    DeleteErrorLog();
    EngineUtil::SetModuleDirectory("");
  }
  ProgramFolderForTest(const ProgramFolderForTest&) = delete;
  ProgramFolderForTest& operator=(const ProgramFolderForTest&) = delete;

  // ftpd.log as it stands, time stamps included.
  std::string ErrorLog() const { return read(file("ftpd.log")); }
};

}  // namespace ZORAD::testing
