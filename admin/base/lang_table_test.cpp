/*
 * Tests the loading of the language table with small documents built in the test. Document puts a
 * font "Sans" and a size before the given sections, and Section makes a section of numbered texts.
 * The fixture writes the result as lang.xml in its own temporary directory and loads it, with the
 * table emptied before and after every test. Element names are arbitrary because the loader reads
 * by position alone.
 */
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"

#include <gtest/gtest.h>

#include "admin/base/exception.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

// A language document: font name, font size, then |sections| verbatim.
std::string Document(const std::string& sections, const std::string& size = "9") {
  return "<?xml version=\"1.0\"?>\r\n<lang><font>Sans</font><size>" + size + "</size>" + sections + "</lang>";
}

// Section(3, "p") gives one element holding the three texts p0, p1 and p2.
std::string Section(int strings, const std::string& prefix) {
  std::string text = "<s>";
  for (int k = 0; k < strings; ++k) text += "<t>" + prefix + std::to_string(k) + "</t>";
  return text + "</s>";
}

class LangTableTest : public ::testing::Test {
 protected:
  LangTableTest() { ClearLanguageForTesting(); }
  ~LangTableTest() override { ClearLanguageForTesting(); }

  void Load(const std::string& text) { LoadLanguage(dir_.write("lang.xml", text)); }

  // Answers the message of the Exception a load throws, or "no exception", so that a load that
  // passes fails the comparison.
  std::string LoadFailure(const std::string& text) {
    try {
      Load(text);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "no exception";
  }

  zora_testing::TempDir dir_;
};

TEST_F(LangTableTest, SectionRangesCoverTheTableWithoutGaps) {
  uint32_t next = 0;
  for (const LangSectionRange& range : kLangSectionRanges) {
    EXPECT_EQ(range.first, next);
    next += range.count;
  }
  EXPECT_EQ(next, kLangEntryCount);
}

TEST_F(LangTableTest, FontOnlyGivesQuestionMarksEverywhere) {
  Load(Document("", "12"));
  EXPECT_EQ(LangFontName, "Sans");
  EXPECT_EQ(LangFontSize, 12u);
  for (const LangEntry& entry : LangStr) EXPECT_EQ(entry.text, "??");
}

TEST_F(LangTableTest, StringsLandByPosition) {
  std::string sections;
  for (uint32_t s = 0; s < kLangSectionCount; ++s) {
    int count = static_cast<int>(kLangSectionRanges[s].count);
    if (s == 3) count = 10;  // short section
    if (s == 9) count = 3;   // surplus strings are never used
    sections += Section(count, "s" + std::to_string(s) + "-");
  }
  Load(Document(sections));
  EXPECT_EQ(LangStr[kLangError].text, "s0-0");
  EXPECT_EQ(LangStr[kLangFinish].text, "s0-27");
  EXPECT_EQ(LangStr[kLangProgramMetUnexpectedError].text, "s1-0");
  EXPECT_EQ(LangStr[kLangConnections_89].text, "s3-0");
  EXPECT_EQ(LangStr[kLangRefusedConnections].text, "s3-9");
  EXPECT_EQ(LangStr[kLangDownloadHits].text, "??");
  EXPECT_EQ(LangStr[kLangClientsAreConnectedWillDisconnected].text, "??");
  EXPECT_EQ(LangStr[kLangOutboundTrafficLimits].text, "s4-0");
  EXPECT_EQ(LangStr[kLangChooseDateTime].text, "s9-0");
  EXPECT_EQ(LangStr[kLangVirtualDirectories_226].text, "s10-0");
  EXPECT_EQ(LangStr[kLangCertificateCouldNotMade].text, "s21-13");
}

// A file lacking texts is told at start, naming what it lacks: each
// missing text would read "??".
TEST_F(LangTableTest, MissingTextsAreNamedBySection) {
  std::string sections;
  for (uint32_t s = 0; s < kLangSectionCount; ++s) {
    int count = static_cast<int>(kLangSectionRanges[s].count);
    // Section 3 lacks its last text (89 + 86 - 1 = 174) and section 9 its only one (225), and
    // sections 21 and 22 are left out, so their whole ranges are missing.
    if (s == 3) count -= 1;
    if (s == 9) count = 0;
    if (s < 21) sections += Section(count, "x");
  }
  Load(Document(sections));
  const LangSectionRange& last = kLangSectionRanges[22];
  EXPECT_EQ(MissingLangTexts(), "section 3 (text 174), section 9 (text 225), section 21 (texts 453 to 466), "
                                "section 22 (texts 467 to " + std::to_string(last.first + last.count - 1) + ")");
  // The second load rebuilds the list: with sections 21 and 22 whole, only sections 3 and 9 are
  // named.
  Load(Document(sections + Section(14, "s21-") + Section(static_cast<int>(last.count), "s22-")));
  EXPECT_EQ(MissingLangTexts(), "section 3 (text 174), section 9 (text 225)");
}

TEST_F(LangTableTest, CommentsTakePositionsAndEmptyElementsStayEmpty) {
  Load(Document("<s><!-- a comment --><t>first</t><t></t><t/><t>&amp; &lt;x&gt;</t></s>"));
  EXPECT_EQ(LangStr[kLangError].text, " a comment ");
  EXPECT_EQ(LangStr[kLangYes].text, "first");
  EXPECT_EQ(LangStr[kLangNo].text, "");
  EXPECT_EQ(LangStr[kLangOk].text, "");
  EXPECT_EQ(LangStr[kLangCancel].text, "& <x>");
  EXPECT_EQ(LangStr[kLangEnabled].text, "??");
}

TEST_F(LangTableTest, OnlySectionsZeroToTwentyOneAreUsed) {
  std::string sections;
  for (int s = 0; s < 28; ++s) sections += Section(1, "s" + std::to_string(s) + "-");
  Load(Document(sections));  // 30 root children
  EXPECT_EQ(LangStr[kLangSslCertificate_453].text, "s21-0");
  EXPECT_EQ(LangStr[kLangMakeCertificate].text, "??");
}

TEST_F(LangTableTest, FontSizeThatIsNoNumberIsZero) {
  Load(Document("", "large"));
  EXPECT_EQ(LangFontSize, 0u);
}

// "-5" was read as 4294967291 and refused naming that number; "abc" was
// taken as the default without a word; 72 opened a window wider than any
// screen.
TEST_F(LangTableTest, AFontSizeIsWholePointsAWindowCanShowOrTheDesktops) {
  // The size's text is kept as written even when it is refused.
  Load(Document("", "-5"));
  EXPECT_EQ(LangFontSizeText, "-5");
  const std::pair<const char*, bool> cases[] = {
      {"", true},     {"0", true},    {"6", true},  {"14", true},  {" 9\n", true},       {"5", false},
      {"15", false},  {"72", false},  {"-5", false}, {"+9", false}, {"abc", false},       {"9pt", false},
      {"9.5", false}, {"99999999999999999999", false},
  };
  for (const auto& [text, taken] : cases) {
    const std::string refusal = LangFontSizeRefusal(text);
    EXPECT_EQ(refusal.empty(), taken) << text << ": " << refusal;
    if (!taken) {
      // The refusal quotes the text; none of the refused cases has blanks to trim, so the quoted
      // text is the given one.
      EXPECT_NE(refusal.find(std::string("\"") + text + "\""), std::string::npos) << refusal;
    }
  }
}

TEST_F(LangTableTest, ShortMissingAndMalformedDocumentsLeaveTheTableAlone) {
  // A full section 0 of "old" texts, which every failing load below must leave in place.
  Load(Document(Section(28, "old")));
  EXPECT_EQ(LoadFailure("<lang><font>Mono</font></lang>"), "load config");
  EXPECT_EQ(LangFontName, "Mono");  // read before the second child was found missing
  EXPECT_EQ(LangFontSize, 9u);
  EXPECT_EQ(LangStr[kLangError].text, "old0");
  // A root with no children fails before anything is set; an unclosed root cannot be parsed at
  // all.
  EXPECT_EQ(LoadFailure("<lang/>"), "load config");
  EXPECT_EQ(LoadFailure("<lang><font>x</font>"), "xml file load");
  EXPECT_EQ(LangStr[kLangError].text, "old0");
  try {
    // A path that was never written: the file load fails with the same message.
    LoadLanguage(dir_.file("missing.xml"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "xml file load");
  }
  EXPECT_EQ(LangStr[kLangFinish].text, "old27");
}

TEST_F(LangTableTest, LangTextOutsideALoadGivesTheFallback) {
  // The sections live only during the load, so even a position that was read gives the fallback
  // afterwards.
  Load(Document(Section(28, "x")));
  EXPECT_EQ(LangText(0, 0, "fallback"), "fallback");
}

// A text's placeholders are filled once: a value that holds one (a user's
// name, a path) is shown as it is, and a placeholder not given stays.
TEST_F(LangTableTest, LangFilledFillsTheNamedPlaceholdersInOnePass) {
  struct Case {
    std::string text;
    std::string filled;
  } cases[] = {
      {"The call $(CALL) failed ($(CODE)).", "The call Set$(CODE) failed (0x1)."},
      {"$(CALL)$(CALL)", "Set$(CODE)Set$(CODE)"},
      {"Under $(HOME) and $(CALL", "Under $(HOME) and $(CALL"},
      {"No placeholder", "No placeholder"},
  };
  for (const Case& c : cases) {
    LangStr[0].text = c.text;
    // The value of CALL holds a placeholder, and the result shows it was not filled again;
    // "$(HOME)" is named by no fill and stays, and the unclosed "$(CALL" is kept as it is.
    EXPECT_EQ(LangFilled(0, {{"CALL", "Set$(CODE)"}, {"CODE", "0x1"}}), c.filled) << c.text;
  }
}

}  // namespace
}  // namespace ZORASRV
