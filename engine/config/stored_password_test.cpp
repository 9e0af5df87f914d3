#include "engine/config/stored_password.h"

#include <gtest/gtest.h>

#include "engine/config/password_digest.h"

namespace ZORAD::StoredPassword {
namespace {

// Digests of the older form, computed outside the code under test with the
// openssl command line over the bytes the form covers (the first N bytes of
// the UTF-16LE text of N code units), e.g. for "abc":
//   printf 'a\0b' | openssl md5 -binary | openssl base64 -A
constexpr char kAbc[] = "cDUPYCe843E/a3ZHMIQwmw==";         // a 00 b
constexpr char kAb[] = "QUThlfRt54o2I9pzZNBPEQ==";          // a 00
constexpr char kEmpty[] = "1B2M2Y8AsgTpgAmY7PhCfg==";       // no byte
constexpr char kSecret[] = "LA1+5FZ/fgi/2RdbUWoYPA==";      // s 00 e 00 c 00
constexpr char kPassword12[] = "TDL2THrgRWK3vHlTFt1xfA==";  // P 00 a 00 s 00 s 00 w 00
constexpr char kEAcute[] = "NAaHdpRpHd0d+wrKVGgUBw==";      // "é": e9
constexpr char kNihon[] = "LG+EofI9uVXnMEDwHLKfNA==";       // "日本": e5 65
constexpr char kPaess[] = "XuGcsBhFnkQylwqfXT7Bow==";       // "päss": 70 00 e4 00
constexpr char kClefX[] = "EVquZqRRKjjSNAMDOZ8guA==";       // "𝄞x": 34 d8 1e (a surrogate pair counts 2)
constexpr char kBadUtf8[] = "muKWYboF14BDNyfbFgDRYQ==";     // "\xff" "x": fd ff (U+FFFD)

// crypt(3) strings made by other tools: openssl passwd -6 -salt saltsalt ...
constexpr char kSha512Secret[] =
    "$6$saltsalt$TVLlQcbpFVof5W3Yz4DTP6gRstiNuHwwTt6GLc1E5n0U0aDehy0S5knV8wiOQSpT0Y77vwPZN.Pq.H91p5hVO1";
constexpr char kSha512Unicode[] =  // "Zörä pass 日本"
    "$6$saltsalt$prra72bX2cKrlMO5Wj4pqSm/Mdwgwl5P0y0HujTP8VBBqb0B2SDEYi09nlb3kTkdfzBTpxjJQiKMey0sjJsjI.";
// ... and by libcrypt through Python's crypt module (yescrypt, fixed salt).
constexpr char kYescryptSecret[] = "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$GmcwIgvdUC9qLWcKCi6gklUa1dM3ziD43YxYNURLKy0";

std::string Cut(const char* digest, size_t length) { return std::string(digest).substr(0, length); }
std::string Altered(const char* digest, size_t at) {
  std::string text(digest);
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

struct Case {
  std::string stored;
  std::string password;
  bool accepted;
};

TEST(StoredPasswordTest, EveryFormAcceptsWhatItShould) {
  const std::string yescrypt_long = HashPassword("abcdefgh");
  const std::string yescrypt_unicode = HashPassword("Zörä pass 日本");
  const Case cases[] = {
      // empty and "{clear}"
      {"", "anything", true},
      {"", "", true},
      {"{clear}", "anything", true},
      {"{clear}", "", true},
      {"{clear}Secret", "Secret", true},
      {"{clear}Secret", "secret", false},
      {"{clear}Secret", "Secret ", false},
      {"{clear}Secret", "Secre", false},
      {"{clear}Secret", "", false},
      {"{clear}{clear}x", "{clear}x", true},
      {"{clear}Zörä 日本", "Zörä 日本", true},
      {"{clear}Zörä 日本", "Zora 日本", false},
      {"{clear} ", " ", true},
      // markers are exact, with case: these are digests that nothing matches
      {"{CLEAR}Secret", "Secret", false},
      {"{Clear}", "x", false},
      // the older digest: whatever agrees in the covered bytes is accepted
      {kAbc, "abc", true},
      {kAbc, "abX", true},  // the third character is not covered
      {kAbc, "ab", false},
      {kAbc, "abcd", false},
      {kAbc, "Abc", false},
      {kAb, "ab", true},
      {kAb, "a", false},
      {kEmpty, "", true},
      {kEmpty, "a", false},
      {kSecret, "secret", true},
      {kSecret, "secXYZ", true},
      {kSecret, "Secret", false},
      {kPassword12, "Password12", true},
      {kPassword12, "Passw-----", true},
      {kPassword12, "Password1", false},
      {kEAcute, "é", true},
      {kEAcute, "e", false},
      {kNihon, "日本", true},
      {kNihon, "日X", true},
      {kNihon, "本日", false},
      {kPaess, "päss", true},
      {kPaess, "päXX", true},
      {kPaess, "pass", false},
      {kClefX, "𝄞x", true},
      {kClefX, "𝄞", false},
      {kBadUtf8, "\xffx", true},
      {kBadUtf8, "\xfex", true},  // another invalid byte is the same U+FFFD
      // only the first 20 characters count
      {Altered(kAbc, 20), "abc", true},
      {Altered(kAbc, 23), "abc", true},
      {Altered(kAbc, 19), "abc", false},
      {Cut(kAbc, 20), "abc", true},
      {Cut(kAbc, 19), "abc", false},
      {std::string(kAbc) + "trailing", "abc", true},
      {"garbage", "garbage", false},
      // crypt(3) strings: the whole password counts
      {yescrypt_long, "abcdefgh", true},
      {yescrypt_long, "abcdXXXX", false},
      {yescrypt_long, "abcdefg", false},
      {yescrypt_long, "abcdefgh ", false},
      {yescrypt_unicode, "Zörä pass 日本", true},
      {yescrypt_unicode, "Zora pass 日本", false},
      {kYescryptSecret, "secret", true},
      {kYescryptSecret, "Secret", false},
      {kSha512Secret, "secret", true},
      {kSha512Secret, "secrets", false},
      {kSha512Unicode, "Zörä pass 日本", true},
      {kSha512Unicode, "Zörä pass 日", false},
      {Altered(kYescryptSecret, 40), "secret", false},
      {"$y$j9T$broken", "secret", false},
      {"$", "", false},
      {yescrypt_long, std::string("abcdefgh\0", 9), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckStored(c.stored, c.password), c.accepted) << "stored '" << c.stored << "', password '"
                                                             << c.password << "'";
  }
}

TEST(StoredPasswordTest, NtAuthNamesTheSystemAccount) {
  EXPECT_TRUE(IsNtAuth("{NTAuth}."));
  EXPECT_TRUE(IsNtAuth("{NTAuth}"));
  EXPECT_FALSE(IsNtAuth("{ntauth}."));
  EXPECT_FALSE(IsNtAuth(" {NTAuth}."));
  EXPECT_EQ(NtAuthLoginName("anna", "{NTAuth}."), "anna");
  EXPECT_EQ(NtAuthLoginName("anna", "{NTAuth}"), "anna");
  EXPECT_EQ(NtAuthLoginName("anna", "{NTAuth}EXAMPLE"), "anna@EXAMPLE");
  EXPECT_EQ(NtAuthLoginName("anna", "{NTAuth}corp.example.org"), "anna@corp.example.org");
}

TEST(StoredPasswordTest, ClearTextFromTheAdministratorIsStoredAsANewDigest) {
  const std::string stored = ToStoredForm("{clear}Zörä pass 日本");
  EXPECT_TRUE(IsCryptDigest(stored));
  EXPECT_TRUE(CheckStored(stored, "Zörä pass 日本"));
  EXPECT_FALSE(CheckStored(stored, "Zörä pass 日"));
  EXPECT_EQ(stored.find("Zörä"), std::string::npos);

  for (const std::string kept : {"", "{clear}", "{NTAuth}.", kAbc, kSha512Secret}) {
    EXPECT_EQ(ToStoredForm(kept), kept);
  }
}

}  // namespace
}  // namespace ZORAD::StoredPassword
