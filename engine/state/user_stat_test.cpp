/*
 * Tests CUserStat's entry format and counter rules. It covers byte-for-byte round trips, H/low
 * pairs across the 32-bit boundary, positional reading that needs all 17 children, size letters
 * and unreadable addresses, clamping of quota and credit, the exact-fit rule of TryAddQuota, and
 * the user macros. A ManualWallClock keeps login times fixed.
 */
#include "engine/state/user_stat.h"

#include <gtest/gtest.h>

#include "engine/base/object.h"
#include "platform/xml/xml_document.h"

namespace ZORAD {
namespace {

// 2^32, the first value whose H word is 1.
constexpr uint64_t k4G = 1ULL << 32;

// Parses "<user>" + |children| + "</user>" and loads it into |stat|.
void LoadEntry(CUserStat& stat, const std::string& children) {
  platform::xml::Document doc;
  // Line ends are CRLF as in a saved file. A failing ASSERT returns only from this helper.
  ASSERT_TRUE(doc.LoadText("<user name=\"u\">\r\n" + children + "</user>\r\n"));
  stat.Load(doc.Root());
}

// A full entry of 17 children. Credit H=1, low=0 is 2^32; connections H=1, low=5 is 4294967301;
// downloadbytes H=2, low=4294967295 is 3 * 2^32 - 1.
const char kEntry[] =
    "<currentquotaH>0</currentquotaH><currentquota>0</currentquota>\r\n"
    "<currentcreditH>1</currentcreditH><currentcredit>0</currentcredit>\r\n"
    "<connectionsH>1</connectionsH><connections>5</connections>\r\n"
    "<downloadfilesH>0</downloadfilesH><downloadfiles>7</downloadfiles>\r\n"
    "<uploadfilesH>0</uploadfilesH><uploadfiles>8</uploadfiles>\r\n"
    "<downloadbytesH>2</downloadbytesH><downloadbytes>4294967295</downloadbytes>\r\n"
    "<uploadbytesH>0</uploadbytesH><uploadbytes>10</uploadbytes>\r\n"
    "<lastlogintime>2011-03-04T05:06:07</lastlogintime>\r\n"
    "<lastlogouttime>2011-03-04T06:00:00</lastlogouttime>\r\n"
    "<lastloginip>10.1.2.3</lastloginip>\r\n";

TEST(UserStat, EntryRoundTripsByteForByteWithCounterPairs) {
  CUserStat stat;
  LoadEntry(stat, kEntry);
  EXPECT_EQ(stat.Save(), kEntry);
  const std::vector<uint32_t> numbers = stat.GetUserStat();
  // Each counter's high word, then its low word, in the entry's order.
  const std::vector<uint32_t> expected = {0, 0, 1, 0, 1, 5, 0, 7, 0, 8, 2, 4294967295u, 0, 10};
  EXPECT_EQ(numbers, expected);
}

TEST(UserStat, FreshEntryShowsZerosAndTheYear2000) {
  CUserStat stat;
  EXPECT_EQ(stat.Save(),
            "<currentquotaH>0</currentquotaH><currentquota>0</currentquota>\r\n"
            "<currentcreditH>0</currentcreditH><currentcredit>0</currentcredit>\r\n"
            "<connectionsH>0</connectionsH><connections>0</connections>\r\n"
            "<downloadfilesH>0</downloadfilesH><downloadfiles>0</downloadfiles>\r\n"
            "<uploadfilesH>0</uploadfilesH><uploadfiles>0</uploadfiles>\r\n"
            "<downloadbytesH>0</downloadbytesH><downloadbytes>0</downloadbytes>\r\n"
            "<uploadbytesH>0</uploadbytesH><uploadbytes>0</uploadbytes>\r\n"
            "<lastlogintime>2000-01-01T00:00:00</lastlogintime>\r\n"
            "<lastlogouttime>2000-01-01T00:00:00</lastlogouttime>\r\n"
            "<lastloginip>0.0.0.0</lastloginip>\r\n");
}

TEST(UserStat, CountersAcrossThe32BitBoundary) {
  CUserStat stat;
  // SetItem takes the low word first, so (0, 1) is 2^32 and (5, 1) is 2^32 + 5.
  ASSERT_TRUE(stat.SetItem("currentquota", 0, 1));     // 2^32
  ASSERT_TRUE(stat.SetItem("currentcredit", 5, 1));    // 2^32 + 5
  const std::string saved = stat.Save();
  EXPECT_NE(saved.find("<currentquotaH>1</currentquotaH><currentquota>0</currentquota>\r\n"),
            std::string::npos);
  EXPECT_NE(saved.find("<currentcreditH>1</currentcreditH><currentcredit>5</currentcredit>\r\n"),
            std::string::npos);
  // HasCredit compares the full 64-bit value: a credit of 2^32 + 5 covers 2^32 + 5 and 0xFFFFFFFF,
  // but not 2^32 + 6.
  EXPECT_TRUE(stat.HasCredit(k4G + 5));
  EXPECT_FALSE(stat.HasCredit(k4G + 6));
  EXPECT_TRUE(stat.HasCredit(0xFFFFFFFFu));
}

TEST(UserStat, ReadsByPositionAndNeedsAllSeventeenChildren) {
  // Names are not compared: the children are taken in order.
  std::string renamed = kEntry;
  for (size_t at = renamed.find("connections"); at != std::string::npos;
       at = renamed.find("connections", at)) {
    // The replacement has the same length, so every tag stays well formed. Index 5, the
    // connections low word, still reads 5.
    renamed.replace(at, 11, "somethingxx");
  }
  CUserStat stat;
  LoadEntry(stat, renamed);
  EXPECT_EQ(stat.GetUserStat()[5], 5u);

  std::string shortEntry = kEntry;
  // Cutting at the address leaves 16 children, one short. The empty user element fails already at
  // the first child.
  shortEntry.erase(shortEntry.find("<lastloginip>"));
  CUserStat partial;
  platform::xml::Document doc;
  ASSERT_TRUE(doc.LoadText("<user>" + shortEntry + "</user>"));
  EXPECT_THROW(partial.Load(doc.Root()), CException);
  ASSERT_TRUE(doc.LoadText("<user/>"));
  EXPECT_THROW(partial.Load(doc.Root()), CException);
}

TEST(UserStat, UnreadableAddressBecomesAllOnesAndSizeLettersAreRead) {
  std::string entry = kEntry;
  // Both replacements keep the entry parseable. The address becomes unreadable, and the quota low
  // word gets a size letter, read as 2 * 1024 = 2048.
  entry.replace(entry.find("10.1.2.3"), 8, "nonsense");
  entry.replace(entry.find("<currentquota>0<"), 16, "<currentquota>2k<");
  CUserStat stat;
  LoadEntry(stat, entry);
  const std::string saved = stat.Save();
  EXPECT_NE(saved.find("<lastloginip>255.255.255.255</lastloginip>"), std::string::npos);
  EXPECT_NE(saved.find("<currentquota>2048</currentquota>"), std::string::npos);
}

TEST(UserStat, QuotaAndCreditNeverGoBelowZero) {
  CUserStat stat;
  // Spending 100 of a credit of 40 clamps it to 0. A quota of 99 does not reach a limit of 100 and
  // one more byte reaches it. Releasing 1000 then clamps the quota, whose low word is at index 1,
  // to 0.
  stat.AddCredit(40);
  stat.SpendCredit(100);
  EXPECT_FALSE(stat.HasCredit(1));
  EXPECT_FALSE(stat.AddQuotaForTesting(99, 100));
  EXPECT_TRUE(stat.AddQuotaForTesting(1, 100));
  stat.ReleaseQuota(1000);
  EXPECT_EQ(stat.GetUserStat()[1], 0u);
}

TEST(UserStat, TryAddQuotaTakesWhatFitsExactlyAndNothingMore) {
  CUserStat stat;
  // 600 fits, 401 would make 1001 and is refused, and 400 reaches 1000 exactly. After that, 1 is
  // refused and 0 still fits.
  EXPECT_TRUE(stat.TryAddQuota(600, 1000));
  EXPECT_FALSE(stat.TryAddQuota(401, 1000));
  EXPECT_TRUE(stat.TryAddQuota(400, 1000));
  EXPECT_FALSE(stat.TryAddQuota(1, 1000));
  EXPECT_TRUE(stat.TryAddQuota(0, 1000));
  EXPECT_EQ(stat.GetUserStat()[1], 1000u);
  // A size above the limit is refused without adding anything.
  EXPECT_FALSE(stat.TryAddQuota(UINT64_MAX, UINT64_MAX - 1));
  EXPECT_EQ(stat.GetUserStat()[1], 1000u);
}

TEST(UserStat, SetItemNamesAreExact) {
  CUserStat stat;
  // Names compare exactly, and connections is not settable, so all 14 numbers stay 0.
  EXPECT_FALSE(stat.SetItem("CurrentQuota", 1, 0));
  EXPECT_FALSE(stat.SetItem("connections", 1, 0));
  EXPECT_EQ(stat.GetUserStat(), std::vector<uint32_t>(14, 0));
}

TEST(UserStat, MacrosShowTheLoginBeforeTheCurrentOne) {
  ManualWallClock clock(DateTime{2020, 6, 7, 8, 9, 10, 0, 0});
  CUserStat stat(clock);
  const std::string text =
      "$(LASTLOGINYEAR)-$(LASTLOGINMONTH)-$(LASTLOGINDAY) $(LASTLOGINTIME) $(LASTLOGINIP) "
      "$(TOTALUSERCONNS)/$(CURUSERCONNS)";
  // A fresh object shows the epoch, address 0 and no logins.
  EXPECT_EQ(stat.ExpandMacros(text), "2000-1-1 00:00:00 0.0.0.0 0/0");

  LoadEntry(stat, kEntry);
  // After the load and one login, the macros show the loaded login, not this one. TOTALUSERCONNS
  // is 4294967301 + 1 = 4294967302, and one login is open.
  stat.OnLogin(0x0100007F);  // 127.0.0.1 in network order
  EXPECT_EQ(stat.ExpandMacros(text), "2011-3-4 05:06:07 10.1.2.3 4294967302/1");
  EXPECT_TRUE(stat.HasConnections());
  stat.OnLogout();
  EXPECT_FALSE(stat.HasConnections());
  // The saved lastlogintime is the clock's time, stamped by this login.
  EXPECT_NE(stat.Save().find("<lastlogintime>2020-06-07T08:09:10</lastlogintime>"),
            std::string::npos);
}

TEST(UserStat, MegabyteMacros) {
  CUserStat stat;
  // The answer for a limit of 0 is ignored. 1572864 bytes are 1.5 * 1048576, shown as 1.50MB.
  // CURCREDIT is a plain number, and the lowercase $(curquota) is left as written.
  stat.AddQuotaForTesting(1572864, 0);
  stat.AddDownloadBytes(3 * 1048576);
  stat.AddDownloadFile();
  stat.AddCredit(k4G);
  EXPECT_EQ(stat.ExpandMacros("$(CURQUOTA) $(USERDOWNBYTES) $(USERDOWNFILES) $(USERUPBYTES) "
                              "$(USERUPFILES) $(CURCREDIT) $(curquota)"),
            "1.50MB 3.00MB 1 0.00MB 0 4294967296 $(curquota)");
}

}  // namespace
}  // namespace ZORAD
