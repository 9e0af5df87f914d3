/*
 * Runs each field check over a table of typed texts and compares both its answer and what it
 * leaves in the field. The shipped language table is loaded once for the suite, so most expected
 * refusals are read from it by index. A refusal that names a largest value is written out whole,
 * as the shipped text reads with that value filled in. A case with an empty refusal must pass and
 * leave its held text; any other must be refused with exactly that word and leave the typed text
 * untouched.
 */
#include "admin/base/field_checks.h"

#include <gtest/gtest.h>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"

namespace ZORASRV {
namespace {

class FieldChecksTest : public ::testing::Test {
 protected:
  // Loaded once before the first test and emptied after the last, so the suites of other files
  // start from an empty table.
  static void SetUpTestSuite() { LoadLanguage(std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml"); }
  static void TearDownTestSuite() { ClearLanguageForTesting(); }

  static std::string T(size_t index) { return LangStr[index].text; }

  struct Case {
    std::string typed;
    std::string held;     // what the field holds after a check that passes
    std::string refusal;  // empty: it passes
  };
  // Each case runs on a copy of its typed text, since a check tidies the text it is given in
  // place; value_or("") turns a pass into an empty word that can be compared with the case's
  // refusal.
  template <typename Check>
  static void Expect(Check check, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::string text = c.typed;
      const std::optional<std::string> refusal = check(text);
      EXPECT_EQ(refusal.value_or(""), c.refusal) << "'" << c.typed << "'";
      // A refused text stays as it was typed.
      EXPECT_EQ(text, c.refusal.empty() ? c.held : c.typed) << "'" << c.typed << "'";
    }
  }
};

TEST_F(FieldChecksTest, AWholeNumberIsHeldAsShownOrRefusedWithAWord) {
  const std::string digits = T(kLangNumberWrittenWithDigitsOnly);
  // With a maximum of 65535, a number too long for any uint64_t is refused with the same word as
  // 65536, and an empty field passes as 0.
  Expect([](std::string& t) { return CheckWholeNumber(t, 65535); },
         {{" 42\t", "42", ""},
          {"007", "7", ""},
          {"", "0", ""},
          {"65535", "65535", ""},
          {"65536", "", "The number can be at most 65535."},
          {"99999999999999999999999", "", "The number can be at most 65535."},
          {"abc", "", digits},
          {"12abc", "", digits},
          {"1 2", "", digits},
          {"+5", "", digits},
          {"-1", "", T(kLangNumberCannotNegative)},
          {"3.5", "", T(kLangNumberMustWholeNumberWithout)}});
  // At UINT64_MAX the largest value a uint64_t holds still passes, and one more is refused with a
  // word naming the maximum.
  Expect([](std::string& t) { return CheckWholeNumber(t, UINT64_MAX); },
         {{"18446744073709551615", "18446744073709551615", ""},
          {"18446744073709551616", "", "The number can be at most 18446744073709551615."}});
}

TEST_F(FieldChecksTest, ADecimalNumberKeepsItsFractionAndRefusesLetters) {
  // "007.50" loses its leading zeros and the trailing zero of its fraction, a comma becomes '.',
  // and "1000.9" passes because only the whole part is held against the maximum of 1000.
  Expect([](std::string& t) { return CheckDecimalNumber(t, 1000); },
         {{" 007.50 ", "7.5", ""},
          {"2,25", "2.25", ""},
          {"3.", "3", ""},
          {"", "0", ""},
          {"1000.9", "1000.9", ""},
          {"1001", "", "The number can be at most 1000."},
          {"1.5.2", "", T(kLangNumberWrittenWithDigitsOnly)},
          {"abc", "", T(kLangNumberWrittenWithDigitsOnly)},
          {"-1.5", "", T(kLangNumberCannotNegative)}});
}

TEST_F(FieldChecksTest, APortIsANumberFrom1To65535) {
  // Unlike CheckWholeNumber, an empty port is refused with its own word rather than held as 0, and
  // "000" is refused like "0".
  Expect(CheckPort, {{"21", "21", ""},
                     {" 02121 ", "2121", ""},
                     {"65535", "65535", ""},
                     {"", "", T(kLangEnterPortNumber)},
                     {"0", "", T(kLangPortNumberFrom165535)},
                     {"000", "", T(kLangPortNumberFrom165535)},
                     {"65536", "", T(kLangPortNumberFrom165535)},
                     {"99999", "", T(kLangPortNumberFrom165535)},
                     {"2 1", "", T(kLangPortNumberFrom165535)},
                     {"ab", "", T(kLangPortNumberFrom165535)}});
}

// The engine reads a listening address with inet_addr, which takes "127"
// as 0.0.0.127: only the dotted form every reader takes alike passes.
TEST_F(FieldChecksTest, AnAddressIsHeldAsTypedOrRefused) {
  const std::string word = T(kLangAddressNotValidIpv4Address);
  Expect(CheckIpv4Address, {{" 127.0.0.1 ", "127.0.0.1", ""},
                            {"0.0.0.0", "0.0.0.0", ""},
                            {"127", "", word},
                            {"10.1", "", word},
                            {"127.0.0.300", "", word},
                            {"-127.0.0.1", "", word},
                            {"010.0.0.1", "", word},
                            {"255.255.255.255", "", word},
                            {"ftp.example.org", "", word}});
}

// The announced address took "host name.example" and markup without a
// word; the engine then announced its own address. Only an address or a
// host name the engine can look up passes.
TEST_F(FieldChecksTest, TheAnnouncedHostIsAnAddressOrAHostName) {
  const std::string host = T(kLangGiveIpv4AddressFourNumbers);
  Expect(CheckAnnouncedHost, {{" ftp.example.org ", "ftp.example.org", ""},
                              {"203.0.113.5", "203.0.113.5", ""},
                              {"localhost", "localhost", ""},
                              {"127", "", T(kLangAddressNotValidIpv4Address)},
                              {"1.2.3.999", "", T(kLangAddressNotValidIpv4Address)},
                              {"host name.example", "", host},
                              {"a&b<c>\"'e", "", host},
                              {"ftp..example", "", host},
                              {"10.0.0.5x", "10.0.0.5x", ""}});
}

}  // namespace
}  // namespace ZORASRV
