/*
 * Checks ReadCertPassPhrase on temporary folders: the default only for a missing file, and the
 * first line without its LF or CRLF. It also checks refusal, never the default, for a directory,
 * for a file over the bound, and for a FIFO, which must fail without blocking.
 */
#include "platform/tls/cert_pass_phrase.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "tests/support/temp_dir.h"

namespace platform::tls {
namespace {

TEST(CertPassPhrase, WithoutTheFileItIsTheDefault) {
  zora_testing::TempDir dir;
  // Both spellings of the folder, with and without the trailing '/', reach the same file.
  EXPECT_EQ(ReadCertPassPhrase(dir.path()), "quindlex");
  EXPECT_EQ(ReadCertPassPhrase(dir.path() + "/"), "quindlex");
}

TEST(CertPassPhrase, TheFirstLineWithoutItsLineEnd) {
  struct Case {
    const char* contents;
    const char* expected;
  };
  // Trailing blanks stay and later lines go, while an empty file or a lone newline gives an empty
  // pass phrase rather than the default.
  for (const Case& c : {Case{"s3cret", "s3cret"}, Case{"s3cret\n", "s3cret"}, Case{"s3cret\r\n", "s3cret"},
                        Case{"with blanks \nsecond line\n", "with blanks "}, Case{"\n", ""}, Case{"", ""}}) {
    zora_testing::TempDir dir;
    dir.write("cert.pass", c.contents);
    EXPECT_EQ(ReadCertPassPhrase(dir.path()), c.expected) << c.contents;
  }
}

TEST(CertPassPhrase, AFileThatCannotBeReadIsNotReplacedByTheDefault) {
  zora_testing::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("cert.pass").c_str(), 0700), 0);
  std::string error;
  EXPECT_EQ(ReadCertPassPhrase(dir.path(), &error), std::nullopt);
  EXPECT_NE(error.find("cert.pass"), std::string::npos);
}

// Beyond the bound the file is refused, not cut to its first 64 KiB: a
// pass phrase so cut would be another one.
TEST(CertPassPhrase, AFileBeyondTheBoundIsRefusedUnread) {
  zora_testing::TempDir dir;
  // 65537 bytes are refused, while after truncation to 65536 the whole file is one line and comes
  // back in full.
  const std::string path = dir.write("cert.pass", std::string(kMaxCertPassPhraseFileBytes + 1, 'p'));
  std::string error;
  EXPECT_EQ(ReadCertPassPhrase(dir.path(), &error), std::nullopt);
  EXPECT_EQ(error, path + ": larger than 64 KiB");
  ASSERT_EQ(truncate(path.c_str(), off_t{kMaxCertPassPhraseFileBytes}), 0);
  EXPECT_EQ(ReadCertPassPhrase(dir.path()), std::string(kMaxCertPassPhraseFileBytes, 'p'));
}

TEST(CertPassPhrase, AFifoIsRefusedWithoutWaitingForAWriter) {
  zora_testing::TempDir dir;
  const std::string path = dir.file("cert.pass");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string error;
  // The read runs on its own thread, so an open that blocks on the FIFO shows up as a timeout
  // instead of a hung test.
  auto read = std::async(std::launch::async, [&] { return ReadCertPassPhrase(dir.path(), &error); });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Writers come and go until it comes back, to fail rather than hang.
    while (read.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      // A brief non-blocking writer lets an open that is stuck waiting for one return.
      const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    FAIL() << "reading a FIFO waited for a writer";
  }
  EXPECT_EQ(read.get(), std::nullopt);
  EXPECT_EQ(error, path + ": not a regular file");
}

}  // namespace
}  // namespace platform::tls
