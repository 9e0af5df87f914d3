#include "platform/tls/cert_pass_phrase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace platform::tls {
namespace {

TEST(CertPassPhrase, WithoutTheFileItIsTheDefault) {
  zora_testing::TempDir dir;
  EXPECT_EQ(ReadCertPassPhrase(dir.path()), "quindlex");
  EXPECT_EQ(ReadCertPassPhrase(dir.path() + "/"), "quindlex");
}

TEST(CertPassPhrase, TheFirstLineWithoutItsLineEnd) {
  struct Case {
    const char* contents;
    const char* expected;
  };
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

}  // namespace
}  // namespace platform::tls
