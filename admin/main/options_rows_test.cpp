/*
 * Checks the options rows against the real language file. Settings must go out as row texts and
 * come back unchanged, typed numbers must be tidied or refused, and the hint macro list must keep
 * its size and both ends. The language is loaded once for the suite, so T() yields the same
 * strings the rows compare with.
 */
#include "admin/main/options_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/base/app_conf.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/xml_file.h"

namespace ZORASRV {
namespace {

using ::testing::HasSubstr;

class OptionRowsTest : public ::testing::Test {
 protected:
  // Loaded once for every test of the suite from the source tree; each T() and each row text
  // depends on it.
  static void SetUpTestSuite() { LoadLanguage(std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml"); }
  static std::string T(size_t index) { return LangStr[index].text; }
};

TEST_F(OptionRowsTest, SettingsShowAsTheirChoicesAndNumbersAndComeBackUnchanged) {
  struct Case {
    std::string startType;
    std::string shown;
    std::string saved;
  };
  // "bogus" shows as Manually and is saved as "manually", so an unknown start type does not
  // survive the round trip.
  for (const Case& c :
       {Case{"system", T(kLangWithSystem), "system"}, Case{"admin", T(kLangWhenThisProgramStarts), "admin"},
        Case{"manually", T(kLangManually), "manually"}, Case{"bogus", T(kLangManually), "manually"}}) {
    // The start type as a settings file holds it, known or not.
    TAppConf conf;
    TXMLFile file;
    // Only the start type comes from the XML text; the other settings are set directly afterwards.
    file.LoadText("<tovakadmin><serverstarttype>" + c.startType + "</serverstarttype></tovakadmin>");
    conf.ReadAppConf(file.Root());
    conf.SetStopServerOnExit(false);
    conf.SetSilentModeOnMinimize(true);
    // The largest uint32 value checks that the trip through text keeps every digit.
    conf.SetLogMaxLines(4294967295u);
    conf.SetListMaxItems({0, 1, 22, 333});
    const auto rows = LoadOptionRows(conf);
    EXPECT_EQ(rows[0], c.shown);
    EXPECT_EQ(rows[1], T(kLangManually));
    EXPECT_EQ(rows[2], T(kLangYes));
    EXPECT_EQ(rows[3], "4294967295");
    // Row 7 holds the fourth list limit, 333.
    EXPECT_EQ(rows[7], "333");

    TAppConf back;
    // Written into a fresh conf and then compared with what the first conf held.
    SaveOptionRows(rows, back);
    EXPECT_THAT(back.WriteAppConfXml(), HasSubstr("<serverstarttype>" + c.saved + "</serverstarttype>"));
    EXPECT_FALSE(back.StopServerOnExit());
    EXPECT_TRUE(back.SilentModeOnMinimize());
    EXPECT_EQ(back.LogMaxLines(), 4294967295u);
    EXPECT_EQ(back.ListMaxItems(), conf.ListMaxItems());
  }
}

// Letters would read as 0, "no limit": refused with a word, as a number
// above the largest is, instead of cut to it.
TEST_F(OptionRowsTest, TypedNumbersAreTidiedOrRefusedWhenTheCellIsLeft) {
  // Blanks around the digits are dropped, an empty cell becomes 0, and leading zeros are removed.
  const std::pair<std::string, std::string> tidied[] = {
      {"  42 ", "42"}, {"\t7\n", "7"}, {"", "0"}, {"007", "7"}, {"4294967295", "4294967295"}};
  // Each pair is copied, so the check can change |typed| in place.
  for (auto [typed, kept] : tidied) {
    EXPECT_EQ(CheckOptionValue(3, typed), std::nullopt) << typed;
    EXPECT_EQ(typed, kept);
  }
  const std::pair<std::string, std::string> refused[] = {
      {"abc", T(kLangNumberWrittenWithDigitsOnly)},
      {"12abc", T(kLangNumberWrittenWithDigitsOnly)},
      {"99999999999", "The number can be at most 4294967295."}};
  // A refused value must stay exactly as it was typed.
  for (auto [typed, word] : refused) {
    const std::string before = typed;
    EXPECT_EQ(CheckOptionValue(3, typed), word) << typed;
    EXPECT_EQ(typed, before);
  }
  // Choice rows keep what was chosen.
  std::string choice = " x ";
  // Row 0 is a choice row, so its value is neither checked nor tidied.
  EXPECT_EQ(CheckOptionValue(0, choice), std::nullopt);
  EXPECT_EQ(choice, " x ");
}

TEST_F(OptionRowsTest, TheHintListsItsThirteenMacros) {
  EXPECT_EQ(TrayHintMacros().size(), 13u);
  EXPECT_STREQ(TrayHintMacros().front(), "$(CURCONNS)");
  EXPECT_STREQ(TrayHintMacros().back(), "$(P_UPFILES)");
}

}  // namespace
}  // namespace ZORASRV
