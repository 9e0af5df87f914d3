/*
 * Tests the text helpers case by case. SplitString must append and drop empty pieces, and
 * ReplaceAll must resume after each replacement. XML escaping must apply once per call. Account
 * names are refused when empty, when holding control or hidden characters, or when one byte too
 * long. The name and path checks differ only in '/'. The error-text test writes into the shared
 * LangStr table and must clear it afterwards.
 */
#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "admin/base/lang_table.h"

namespace ZORASRV {
namespace {

using ::testing::ElementsAre;

TEST(SplitStringTest, DropsEmptyPiecesAndAppends) {
  // A non-empty start shows that the output is appended to, not cleared.
  std::vector<std::string> out{"kept"};
  SplitString(",a,,b,", ",", out);
  EXPECT_THAT(out, ElementsAre("kept", "a", "b"));

  out.clear();
  // Several delimiters at once: either ';' or a blank ends a piece.
  SplitString("NOOP;STAT LIST", "; ", out);
  EXPECT_THAT(out, ElementsAre("NOOP", "STAT", "LIST"));

  out.clear();
  SplitString("", ",", out);
  // Neither empty text nor delimiters alone add anything.
  SplitString(",,,", ",", out);
  EXPECT_TRUE(out.empty());

  SplitString("whole", ",", out);
  EXPECT_THAT(out, ElementsAre("whole"));
}

TEST(ReplaceAllTest, ResumesAfterTheReplacement) {
  std::string text = "a.b.c";
  ReplaceAll(text, ".", "..");
  EXPECT_EQ(text, "a..b..c");

  text = "aaa";
  ReplaceAll(text, "a", "ba");
  // Each search resumes after the inserted "ba", so the new 'a' is never matched again and the
  // loop ends.
  EXPECT_EQ(text, "bababa");

  text = "unchanged";
  ReplaceAll(text, "", "x");
  EXPECT_EQ(text, "unchanged");

  text = "$(USER) and $(USER)";
  ReplaceAll(text, "$(USER)", "");
  EXPECT_EQ(text, " and ");
}

TEST(XmlEscapeTest, EscapesEveryMarkupCharacterOnce) {
  EXPECT_EQ(Appconf::XmlEscape("a&b<c>d'e\"f"), "a&amp;b&lt;c&gt;d&apos;e&quot;f");
  EXPECT_EQ(Appconf::XmlEscape("&amp;"), "&amp;amp;");  // already escaped text is escaped again
  EXPECT_EQ(Appconf::XmlEscape(""), "");
  EXPECT_EQ(Appconf::XmlEscape("plain \xC3\xA9t\xC3\xA9"), "plain \xC3\xA9t\xC3\xA9");
}

// The engine refuses a name with a control or hidden character and drops
// the account in silence: every place that names an account refuses it
// first, with a word (U+FFFF used to be saved as U+FFFD).
TEST(AccountNameTest, EmptyNamesAndControlOrHiddenCharactersAreRefused) {
  // An empty name returns |emptyRefusal| unchanged, whatever number the caller passes.
  EXPECT_EQ(AccountNameRefusal("", 207), 207u);
  EXPECT_EQ(AccountNameRefusal("bob", 207), 0u);
  EXPECT_EQ(AccountNameRefusal("R&D's <team> ü", 207), 0u);
  using namespace std::string_view_literals;
  for (std::string_view refused : {"b\tob"sv, "a\0b"sv, "a\x01"sv, "x\r\ny"sv, "del\x7f"sv, "bob\u0085"sv,
                                   "\u202Ebob"sv, "ad\u034Fmin"sv, "\u115F"sv, "a\uE000"sv, "a\uFFFF"sv, "\xC3"sv}) {
    EXPECT_EQ(AccountNameRefusal(refused, 207), kLangNameCannotHoldControlCharacter) << refused;
  }
  // A name the login line cannot carry: the one bound of a name, however
  // it is typed (the fields take it whole).
  EXPECT_EQ(AccountNameRefusal(std::string(kMaxAccountNameBytes, 'n'), 207), 0u);
  EXPECT_EQ(AccountNameRefusal(std::string(kMaxAccountNameBytes + 1, 'n'), 207), kLangNameThisLongCouldNever);
}

TEST(InvalidCharsTest, NamesRefuseTheSeparatorPathsAllowIt) {
  struct Case {
    const char* text;
    bool badName;
    bool badPath;
  };
  const Case cases[] = {
      {"", false, false},
      {"alice", false, false},
      {"back\\slash:colon", false, false},
      {"/srv/ftp", true, false},
      {"a|b", true, true},
      {"a*b", true, true},
      {"a?b", true, true},
      {"a\"b", true, true},
      {"a<b", true, true},
      {"a>b", true, true},
      {"/home/a\u0085", true, true},
      {"/srv/w.txt\u009B", true, true},
      {"/srv/\u202Etxt.exe", true, true},
      {"/srv/a\uFFFF", true, true},
      {"/srv/\u200B", true, true},
      {"/srv/a\tb", true, true},
      {"/srv/\u05E9\u05DC\u05D5\u05DD", true, false},
  };
  // Each text is checked both as a name and as a path; they differ only for texts holding '/' and
  // no other refused character.
  for (const Case& c : cases) {
    EXPECT_EQ(HasInvalidNameChars(c.text), c.badName) << c.text;
    EXPECT_EQ(HasInvalidPathChars(c.text), c.badPath) << c.text;
  }
}

TEST(InvalidCharsTest, ErrorTextsListTheRefusedCharacters) {
  LangStr[kLangTextHoldsCharacterThatNot].text = "Not allowed:";
  LangStr[kLangNorAnyControlInvisibleCharacter].text = "Nor invisible ones.";
  EXPECT_EQ(InvalidNameErrorText(), "Not allowed:\n/ * ? \" < > |\nNor invisible ones.");
  EXPECT_EQ(InvalidPathErrorText(), "Not allowed:\n* ? \" < > |\nNor invisible ones.");
  // Resets the language table so the texts set above do not leak into other tests.
  ClearLanguageForTesting();
}

}  // namespace
}  // namespace ZORASRV
