#include "engine/config/shortage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "engine/base/log_writer.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

// Each shortage answers with its own code and the system's words; what is
// no shortage leaves the caller's designed reply.
TEST(ShortageTest, EachShortageIsAnsweredWithItsCodeAndTheSystemsReason) {
  const struct {
    int error;
    const char* reply;
  } cases[] = {
      {ENOSPC, "452 No space left on device."},
      {EDQUOT, "552 Disk quota exceeded."},
      {EFBIG, "552 File too large."},
      {EMFILE, "451 Too many open files."},
      {ENFILE, "451 Too many open files in system."},
      {ENOMEM, "451 Cannot allocate memory."},
      {ENOENT, ""},
      {EACCES, ""},
      {EBUSY, ""},
      {0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortageReply(c.error), c.reply) << c.error;
}

// A shortage meets many requests at once: ftpd.log names it, and the
// process's limit of open files, in one line, and the requests it met
// until the next line are counted, not each told.
TEST(ShortageTest, AShortageIsToldOnceWithTheLimitItMet) {
  zora_testing::TempDir dir;
  CreateErrorLog();
  ASSERT_EQ(GetErrorLog()->Open(dir.file("ftpd.log")), 0);
  TellShortage("new connections refused", EMFILE);
  TellShortage("logins refused", EMFILE);
  TellShortage("a listing stopped", ENOENT);
  DeleteErrorLog();
  const std::string log = zora_testing::TempDir::read(dir.file("ftpd.log"));
  EXPECT_NE(log.find("out of descriptors (this process may have "), std::string::npos) << log;
  EXPECT_NE(log.find(" files open): new connections refused: Too many open files\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("logins refused"), std::string::npos) << log;
  EXPECT_EQ(log.find("listing"), std::string::npos) << log;
}

}  // namespace
}  // namespace ZORAD
