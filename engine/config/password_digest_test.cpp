/*
 * Checks digest encoding against fixed vectors, the older form's blindness to the second half of
 * the password, and salted yescrypt digests that verify only their own password.
 */
#include "engine/config/password_digest.h"

#include <gtest/gtest.h>

#include "engine/base/object.h"

namespace ZORAD {
namespace {

TEST(PasswordDigestTest, EncodeDigestPrefixesTheCountToTheBase64Text) {
  const uint8_t bytes[] = {0x00, 0xff, 0x10, 0x20};
  // Four bytes are one full group plus one byte, so base64 pads with "==" after the "04" count.
  EXPECT_EQ(EncodeDigest(bytes, 4), "04AP8QIA==");
  EXPECT_EQ(EncodeDigest(bytes, 3), "03AP8Q");
  EXPECT_EQ(EncodeDigest(bytes, 0), "00");
  // MD5("abc"), RFC 1321 test suite.
  const auto md5 = Md5Digest("abc", 3);
  EXPECT_EQ(EncodeDigest(md5.data(), md5.size()), "16kAFQmDzST7DWlj99KOF/cg==");
}

TEST(PasswordDigestTest, TheOlderDigestIs24CharactersOverHalfTheText) {
  // Fixed vector from: printf 'a\0b' | openssl md5 -binary | openssl base64 -A
  EXPECT_EQ(LegacyHashPassword("abc"), "cDUPYCe843E/a3ZHMIQwmw==");
  EXPECT_EQ(LegacyHashPassword("abc").size(), 24u);
  // "abcdef" is 12 UTF-16LE bytes, of which only the first 6, covering "abc", are hashed.
  EXPECT_EQ(LegacyHashPassword("abcdef"), LegacyHashPassword("abcXYZ"));
  EXPECT_NE(LegacyHashPassword("abcdef"), LegacyHashPassword("abXdef"));
}

TEST(PasswordDigestTest, NewDigestsAreSaltedYescryptOverTheWholePassword) {
  const std::string first = HashPassword("abcdef");
  const std::string second = HashPassword("abcdef");
  EXPECT_EQ(first.rfind("$y$", 0), 0u) << first;
  EXPECT_NE(first, second);  // a fresh salt every time
  EXPECT_TRUE(VerifyPasswordDigest(first, "abcdef"));
  EXPECT_TRUE(VerifyPasswordDigest(second, "abcdef"));
  EXPECT_FALSE(VerifyPasswordDigest(first, "abcXYZ"));
  EXPECT_TRUE(VerifyPasswordDigest(HashPassword(""), ""));
  // An embedded NUL makes Crypt refuse, and HashPassword turns that refusal into a throw.
  EXPECT_THROW(HashPassword(std::string("a\0b", 3)), CException);
}

}  // namespace
}  // namespace ZORAD
