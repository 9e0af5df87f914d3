/*
 * Writes three caught-exception lines to a real error log in a temporary folder, then checks the
 * file's text. Each expected line is searched for with a leading blank and a trailing CR LF, so it
 * must end a log line whole. Codes appear in lowercase hexadecimal.
 */
#include "engine/base/exception_line.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/log_writer.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

TEST(ExceptionLine, KindAndPlaceInDecimalCodeInHexThenWholeThenTheResult) {
  zora_testing::TempDir dir;
  CreateErrorLog();
  ASSERT_EQ(GetErrorLog()->Open(dir.file("ftpd.log")), 0);
  LogCaughtException(ExceptionKind::kLanguage, 101, kLanguageExceptionCode);
  LogCaughtException(ExceptionKind::kSystem, 103, 0xFFFF);
  LogCaughtException(ExceptionKind::kOutOfMemory, 202, 0, 4);
  DeleteErrorLog();
  const std::string log = zora_testing::TempDir::read(dir.file("ftpd.log"));
  for (const char* line : {" Exception: 1.101.e06d7363.1\r\n", " Exception: 5.103.ffff.1\r\n",
                           " Exception: 4.202.0.1.4\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

}  // namespace
}  // namespace ZORAD
