// The shipped lang/lang.xml, read as the program reads it.

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/xml_file.h"
#include "platform/text/told_words.h"

namespace ZORASRV {
namespace {

// Read from the source tree, so these tests judge the file that is shipped, through LoadLanguage.
const std::string kShippedLanguage = std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml";

class ShippedLanguageTest : public ::testing::Test {
 protected:
  // Every test starts and ends with an empty table, so no test sees texts that another one loaded.
  ShippedLanguageTest() { ClearLanguageForTesting(); }
  ~ShippedLanguageTest() override { ClearLanguageForTesting(); }
};

TEST_F(ShippedLanguageTest, FillsEveryEntry) {
  LoadLanguage(kShippedLanguage);
  // The shipped file names its own font and a size above 0, not the desktop's own size.
  EXPECT_FALSE(LangFontName.empty());
  EXPECT_GT(LangFontSize, 0u);
  for (size_t i = 0; i < kLangEntryCount; ++i) {
    const std::string& text = LangStr[i].text;
    if (i != kHomepageEntry) {
      EXPECT_FALSE(text.empty()) << "entry " << i;
    }
    EXPECT_NE(text, "??") << "entry " << i;
    // Some texts are joined into printf formats by the forms.
    EXPECT_EQ(text.find('%'), std::string::npos) << "entry " << i << ": " << text;
  }
}

TEST_F(ShippedLanguageTest, EverySectionHasExactlyItsStrings) {
  // Read with TXMLFile directly rather than LoadLanguage, so children a load would ignore, such as
  // surplus sections or texts, are counted too.
  TXMLFile file;
  file.LoadFile(kShippedLanguage);
  XmlNode child = file.Root().FirstChild();
  std::vector<size_t> counts;
  // Skips the first two root children, the font name and the font size; every child after them is
  // one section.
  for (int skip = 0; skip < 2 && child; ++skip) child = XmlNextSibling(child);
  for (; child; child = XmlNextSibling(child)) {
    size_t count = 0;
    // Every child node counts, comments included, just as each takes a position when the table is
    // loaded.
    for (XmlNode s = child.FirstChild(); s; s = XmlNextSibling(s)) ++count;
    counts.push_back(count);
  }
  ASSERT_EQ(counts.size(), kLangSectionCount);
  for (uint32_t s = 0; s < kLangSectionCount; ++s) EXPECT_EQ(counts[s], kLangSectionRanges[s].count) << "section " << s;
}

// Pick lists are mapped back to settings by their texts, and value-list
// rows are found by their caption, so the texts of one group must differ.
TEST_F(ShippedLanguageTest, TextsThatAreComparedDiffer) {
  LoadLanguage(kShippedLanguage);
  // One group for each set of texts a form tells apart; an entry such as kLangEnabled or
  // kLangManually sits in several groups because each form compares it only with its own
  // neighbours.
  const std::vector<std::vector<size_t>> groups = {
      {kLangYes, kLangNo},
      {kLangAllow, kLangDeny},
      {kLangLog_12, kLangDoNotLog},
      {kLangPlainFtp, kLangExplicitSslAuth, kLangImplicitSsl},
      {kLangNeverOneFile, kLangEveryDay, kLangEveryWeek, kLangEveryMonth, kLangEveryYear},
      {kLangSecuredOnly, kLangPlainOnly, kLangPlainSecured},
      {kLangBytesPerSession, kLangFilesPerSession, kLangBytesOverAllSessions, kLangFilesOverAllSessions},
      {kLangWithSystem, kLangWhenThisProgramStarts, kLangManually},
      {kLangManually, kLangWhenThisProgramExits},
      {kLangBack, kLangNext, kLangFinish},
      // server: general
      {kLangServerType, kLangListeningAddress_252, kLangPort_254, kLangMaximumConnections_255,
       kLangMaximumConnectionsPerAddress_256, kLangFailedLoginsBeforeDisconnecting, kLangLoginTimeLimitSeconds,
       kLangTransferTimeOutSeconds, kLangBlockServerServerTransfersFxp, kLangShowPathsLowerCase, kLangDeleteFilesTrash,
       kLangWelcomeFile_263},
      {kLangRules_264, kLangWhenNoRuleMatches_265},
      {kLangPassiveListeningAddress, kLangFirstPassivePort, kLangLastPassivePort, kLangAddressAnnouncedClients,
       kLangClientsToldLocalAddress},
      {kLangConnections_273, kLangWithinSeconds, kLangBlockSeconds},
      {kLangMostCachedListings, kLangListingKeptSeconds},
      {kLangEnabled, kLangOutboundDownloads, kLangInboundUploads},
      // file logging
      {kLangEnabled, kLangLogFile, kLangNewLogFile, kLangAddressRules, kLangWhenNoRuleMatches_265,
       kLangConnectionsLogins, kLangDownloads_288, kLangUploads_289, kLangDirectoriesMade, kLangDeletions, kLangRenames,
       kLangCommonCommands, kLangReplies, kLangOtherCommands, kLangRepliesOtherCommands},
      // server replies
      {kLangGreeting, kLangGoodbye, kLangServerFull, kLangTooManyConnectionsFromOne, kLangAccountExpired,
       kLangAccountNotAllowedFromThis, kLangTooManyLoginsOneAccount_303, kLangTooManyLoginsOneAccount_304,
       kLangTrafficLimitReached, kLangFileTypeNotAllowed, kLangServerServerTransferRefused, kLangFileTooLarge,
       kLangPasswordRequired, kLangLoginFailed},
      // user: general
      {kLangEnabled, kLangLoginExplicitSslServer, kLangPassword_339, kLangMayChangePassword, kLangHomeDirectory_341,
       kLangDownloadSpeedLimitKbS, kLangUploadSpeedLimitKbS, kLangLongestCommandLine, kLangMaximumConnections_345,
       kLangMaximumConnectionsPerAddress_346, kLangLargestUploadMb, kLangSessionTimeLimitMinutes, kLangHideHiddenFiles,
       kLangDeleteIncompleteUploads, kLangWelcomeFile_352},
      {kLangIdleTimeLimitSeconds, kLangOnlyTransfersCountAsActivity, kLangDirectoryChangesDoNotCount,
       kLangCommandsThatDoNotCount},
      {kLangEnabled, kLangCount, kLangDownloadPartRatio, kLangUploadPartRatio, kLangCurrentCredit},
      {kLangEnabled, kLangQuotaMb, kLangUsedMb},
      {kLangEnabled, kLangExpiresAt},
      {kLangRules_354, kLangWhenNoRuleMatches_355},
      {kLangVirtualLinks_357, kLangListLinksAsTheirTargets},
      {kLangFileNamePatterns, kLangWhenNoPatternMatches},
      {kLangStartFtpServer_415, kLangStopFtpServer, kLangQuietWhileTray, kLangLinesServerLogView,
       kLangRowsDownloadsList, kLangRowsUploadsList, kLangRowsPastConnectionsList, kLangRowsRefusedConnectionsList},
  };
  for (const std::vector<size_t>& group : groups) {
    std::set<std::string> seen;
    // insert answers false for a text already seen in the group, and the message names the entry
    // that repeats it.
    for (size_t index : group) EXPECT_TRUE(seen.insert(LangStr[index].text).second) << "entry " << index << " repeats";
  }
}

}  // namespace
}  // namespace ZORASRV

namespace ZORASRV {
namespace {

// The boxes that say why the engine could not be reached or started showed
// the platform's English words under the table's caption: they are the
// table's now, and the shipped table says what the platform says by itself.
TEST(ShippedLanguagePlatformWords, ThePlatformTellsTheTablesWords) {
  // A plain test, not a fixture one, so it empties and loads the table itself and empties it again
  // at its end.
  ClearLanguageForTesting();
  LoadLanguage(kShippedLanguage);
  using platform::text::ToldWord;
  for (size_t i = 0; i < platform::text::kToldWordCount; ++i) {
    // Once the shipped table is given to the platform, each word the platform tells must equal its
    // built-in English word: the shipped texts say what the platform says by itself.
    GiveTableWordsToPlatform();
    EXPECT_EQ(platform::text::Told(static_cast<ToldWord>(i)), platform::text::EnglishToldWords()[i]) << "word " << i;
  }
  // Changing one entry and giving the table again shows that the platform tells the table's text,
  // not its own.
  LangStr[kLangItSaid].text = "Er sagte:";
  GiveTableWordsToPlatform();
  EXPECT_EQ(platform::text::Told(ToldWord::kEngineSaid), "Er sagte:");
  // Puts the English words back before emptying the table, so later tests see the platform as it
  // starts.
  platform::text::SetToldWords(platform::text::EnglishToldWords());
  ClearLanguageForTesting();
}

}  // namespace
}  // namespace ZORASRV
