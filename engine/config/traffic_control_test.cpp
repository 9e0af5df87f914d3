/*
 * Tests the traffic limits. For CTrafficItem they cover text parsing, formatting and path matching
 * against a real temporary directory. For CTrafficControl they cover allowance, counting,
 * disabling, replacement, an exact XML round trip and use from many threads. The fixture drives
 * time with a ManualClock, so window ends can be hit to the millisecond.
 */
#include "engine/config/traffic_control.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/base/conf_unit_testing.h"
#include "platform/files/real_path.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using testing::LoadInto;

// One minute in milliseconds (60,000), which is the unit GetWindowMs returns.
constexpr Tick kMinute = 60 * 1000;
// One MiB (2^20 bytes), which is the unit GetLimitBytes multiplies by.
constexpr uint64_t kMiB = 1048576;

TEST(TrafficItem, ParseAndFormat) {
  const struct {
    const char* text;
    uint64_t limit;
    uint64_t windowMs;
    const char* directory;
    const char* formatted;
  } cases[] = {
      {"10,60,/srv/ftp/pub", 10 * kMiB, 60 * kMinute, "/srv/ftp/pub", "10,60,/srv/ftp/pub"},
      {"10,60,/srv/a,b", 10 * kMiB, 60 * kMinute, "/srv/a,b", "10,60,/srv/a,b"},
      {" 10, 60,/srv/x/", 10 * kMiB, 60 * kMinute, "/srv/x", "10,60,/srv/x"},
      {"4095,43200,/srv", 4095 * kMiB, 43200 * kMinute, "/srv", "4095,43200,/srv"},
  };
  // The third case shows that leading spaces before each number are accepted and a trailing '/' is
  // dropped, so Format gives "10,60,/srv/x". The second case keeps the comma inside the directory.
  for (const auto& c : cases) {
    CTrafficItem item;
    ASSERT_TRUE(item.Parse(c.text)) << c.text;
    EXPECT_EQ(item.GetLimitBytes(), c.limit) << c.text;
    EXPECT_EQ(item.GetWindowMs(), c.windowMs) << c.text;
    EXPECT_EQ(item.GetDirectoryForTesting(), c.directory) << c.text;
    EXPECT_EQ(item.Format(), c.formatted) << c.text;
  }
  // Each of these is rejected: a zero limit or window, a missing comma after the minutes, a
  // non-digit, or a space before a comma.
  for (const char* text : {"0,60,/srv", "10,0,/srv", "10,60", "10,60/srv", "10", "", "x,60,/srv", "10 ,60,/srv"}) {
    CTrafficItem item;
    EXPECT_FALSE(item.Parse(text)) << text;
  }
}

TEST(TrafficItem, AppliesStrictlyBelowItsResolvedDirectory) {
  zora_testing::TempDir dir;
  dir.write("Pub/file", "x");
  CTrafficItem item;
  ASSERT_TRUE(item.Parse("10,60," + dir.path() + "/pub"));  // resolved to the on-disk spelling
  const auto pub = platform::files::ResolveRealPath(dir.path() + "/Pub");
  ASSERT_TRUE(pub);
  EXPECT_EQ(item.GetPath(), *pub);
  EXPECT_TRUE(item.AppliesTo(*pub + "/file"));
  EXPECT_TRUE(item.AppliesTo(*pub + "/deeper/file"));
  // The directory itself is not "below" it, so the item does not limit it.
  EXPECT_FALSE(item.AppliesTo(*pub));
  // A sibling whose name only starts with the same text ("Pubx") does not match, because the
  // prefix test works on whole path components.
  EXPECT_FALSE(item.AppliesTo(*pub + "x/file"));

  // Parse accepts an empty or relative directory, but such an item then applies to no path.
  for (const char* nothing : {"10,60,", "10,60,relative/dir"}) {
    ASSERT_TRUE(item.Parse(nothing));
    EXPECT_FALSE(item.AppliesTo("/srv/file")) << nothing;
  }
}

class TrafficControlTest : public ::testing::Test {
 protected:
  void Configure(const std::string& body) { LoadInto(control_, "<traffic-control>" + body + "</traffic-control>"); }

  // The clock is declared before control_, so it is constructed first and outlives the pointer
  // control_ keeps to it.
  ManualClock clock_{1000};
  CTrafficControl control_{clock_};
};

TEST_F(TrafficControlTest, DownloadsAreRefusedOnceTheLimitIsReachedUntilTheWindowEnds) {
  Configure("<enable>1</enable><outbound><tfc_item>10,60,/srv/ftp/pub</tfc_item></outbound><inbound/>");
  const std::string file = "/srv/ftp/pub/file";
  EXPECT_TRUE(control_.IsOutboundAllowed(file));
  // The counter is now 10,485,759, one byte under the 10,485,760 limit, so the next test still
  // allows.
  control_.AddOutbound(file, 10 * kMiB - 1);
  EXPECT_TRUE(control_.IsOutboundAllowed(file));
  control_.AddOutbound(file, 1);
  // The counter now equals the limit, and HasRoom needs strictly less, so the download is refused.
  EXPECT_FALSE(control_.IsOutboundAllowed(file));
  EXPECT_TRUE(control_.IsOutboundAllowed("/srv/ftp/pubx/file"));
  EXPECT_TRUE(control_.IsInboundAllowed(file));
  // At 3,599,999 ms elapsed the 3,600,000 ms window has not run out.
  clock_.Advance(60 * kMinute - 1);
  EXPECT_FALSE(control_.IsOutboundAllowed(file));
  // Elapsed time now equals the window, so HasRoom restarts it and the counter goes back to 0.
  clock_.Advance(1);
  EXPECT_TRUE(control_.IsOutboundAllowed(file));
  EXPECT_EQ(control_.GetOutboundForTesting()[0].GetCounterForTesting(), 0u);
}

// The window is 43200 minutes, which is 2,592,000,000 ms. After 29 days (2,505,600,000 ms) it
// still runs; one more day reaches exactly its length.
TEST_F(TrafficControlTest, AMonthlyWindowRunsItsWholeLength) {
  Configure("<enable>1</enable><outbound/><inbound><tfc_item>1,43200,/srv/in</tfc_item></inbound>");
  control_.AddInbound("/srv/in/big", kMiB);
  EXPECT_FALSE(control_.IsInboundAllowed("/srv/in/next"));
  clock_.Advance(29 * 24 * 60 * kMinute);  // far beyond 2^31 ms
  EXPECT_FALSE(control_.IsInboundAllowed("/srv/in/next"));
  clock_.Advance(24 * 60 * kMinute);
  EXPECT_TRUE(control_.IsInboundAllowed("/srv/in/next"));
}

// /srv/small/a falls under both items, so both count 1 MiB. Only the 1 MiB item then refuses
// /srv/small/b.
TEST_F(TrafficControlTest, EveryApplyingItemMustLeaveRoom) {
  Configure(
      "<enable>1</enable><outbound/><inbound><tfc_item>100,60,/srv</tfc_item>"
      "<tfc_item>1,60,/srv/small</tfc_item></inbound>");
  control_.AddInbound("/srv/small/a", kMiB);
  EXPECT_FALSE(control_.IsInboundAllowed("/srv/small/b"));
  EXPECT_TRUE(control_.IsInboundAllowed("/srv/other/b"));
  EXPECT_EQ(control_.GetInboundForTesting()[0].GetCounterForTesting(), kMiB);  // counted in both
  control_.AddInbound("/srv/other/c", 99 * kMiB);
  // The /srv item now holds 100 MiB, equal to its limit, so even paths outside /srv/small are
  // refused.
  EXPECT_FALSE(control_.IsInboundAllowed("/srv/other/c"));
}

TEST_F(TrafficControlTest, DisabledAllowsAndCountsNothing) {
  // The three bodies are: no children, <enable>0</enable>, and enable 1 without <inbound>. Each
  // one reads as disabled.
  for (const char* body :
       {"", "<enable>0</enable><outbound><tfc_item>1,60,/srv</tfc_item></outbound><inbound/>",
        "<enable>1</enable><outbound><tfc_item>1,60,/srv</tfc_item></outbound>"}) {
    Configure(body);
    EXPECT_FALSE(control_.IsEnabled()) << body;
    control_.AddOutbound("/srv/f", 5 * kMiB);
    EXPECT_TRUE(control_.IsOutboundAllowed("/srv/f")) << body;
  }
  control_.LoadDefaults();
  EXPECT_FALSE(control_.IsEnabled());
}

TEST_F(TrafficControlTest, ReplacingTheItemStartsEveryWindowAnew) {
  const std::string body = "<enable>1</enable><outbound><tfc_item>1,60,/srv</tfc_item></outbound><inbound/>";
  Configure(body);
  control_.AddOutbound("/srv/f", kMiB);
  ASSERT_FALSE(control_.IsOutboundAllowed("/srv/f"));
  const CTrafficControl copy(control_);  // a copy carries the counters
  EXPECT_EQ(copy.GetOutboundForTesting()[0].GetCounterForTesting(), kMiB);
  // LoadItem builds a fresh object. Assigning it replaces the counters with 0 and starts the
  // window at the current tick.
  control_ = testing::LoadItem<CTrafficControl>("<traffic-control>" + body + "</traffic-control>");
  EXPECT_TRUE(control_.IsOutboundAllowed("/srv/f"));
}

// The lowercase and uppercase spellings of "enable" and "tfc_item" are both read. <other> and the
// items with 0 or a missing comma are skipped. "&amp;" is decoded on load and escaped again on
// save. Save writes enable, outbound, inbound in a fixed order whatever the input order.
TEST(TrafficControl, LoadSkipsInvalidItemsAndSavesExactly) {
  const CTrafficControl control = testing::LoadItem<CTrafficControl>(
      "<traffic-control><inbound><tfc_item>5,10,/in</tfc_item></inbound><ENABLE>1</ENABLE>"
      "<outbound><tfc_item>0,60,/x</tfc_item><tfc_item>10,0,/x</tfc_item><tfc_item>10,60</tfc_item>"
      "<other>1,1,/y</other><TFC_ITEM>10,60,/srv/a&amp;b</TFC_ITEM><tfc_item>2,3,/z</tfc_item></outbound>"
      "</traffic-control>");
  EXPECT_TRUE(control.IsEnabled());
  const std::string text =
      "<traffic-control>\r\n<enable>1</enable>\r\n<outbound>\r\n<tfc_item>10,60,/srv/a&amp;b</tfc_item>\r\n"
      "<tfc_item>2,3,/z</tfc_item>\r\n</outbound>\r\n<inbound>\r\n<tfc_item>5,10,/in</tfc_item>\r\n</inbound>\r\n"
      "</traffic-control>\r\n";
  EXPECT_EQ(control.Save(), text);
  // Loading the saved text and saving it again gives the same bytes.
  EXPECT_EQ(testing::LoadItem<CTrafficControl>(text).Save(), text);
  EXPECT_EQ(CTrafficControl().Save(),
            "<traffic-control>\r\n<enable>0</enable>\r\n<outbound>\r\n</outbound>\r\n<inbound>\r\n</inbound>\r\n"
            "</traffic-control>\r\n");
}

TEST(TrafficControl, TestsAndAdditionsFromManyThreads) {
  ManualClock clock;
  CTrafficControl control(clock);
  // A 4095 MiB limit is never reached by 4000 bytes, and the clock never moves, so no window
  // restarts during the run.
  LoadInto(control,
           "<traffic-control><enable>1</enable><outbound><tfc_item>4095,1,/srv</tfc_item></outbound>"
           "<inbound/></traffic-control>");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        (void)control.IsOutboundAllowed("/srv/f");
        control.AddOutbound("/srv/f", 1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads times 1000 additions of 1 byte: any lost update would leave the counter below
  // 4000.
  EXPECT_EQ(control.GetOutboundForTesting()[0].GetCounterForTesting(), 4000u);
}

}  // namespace
}  // namespace ZORAD
