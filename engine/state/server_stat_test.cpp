/*
 * Exercises CServerStat through its public calls: loading and saving the statistics document,
 * 64-bit counters split into H/low pairs, the live per-address and per-user connection tables, run
 * time across start, periodic save and stop, macro expansion, and concurrent use. The fixture's
 * ManualWallClock makes every time-dependent result fixed. Tests move that clock with Set between
 * calls to stand for elapsed run time.
 */
#include "engine/state/server_stat.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/base/object.h"
#include "platform/xml/xml_document.h"

namespace ZORAD {
namespace {

constexpr uint32_t kAddressA = 0x0100007F;  // 127.0.0.1, network order
constexpr uint32_t kAddressB = 0x0200007F;  // 127.0.0.2

// A complete saved document, with a totalstat block of six H/low pairs and a laststat block. Each
// counter is its high word times 2^32 plus its low word. So uploadfiles H=1, low=0 is 4294967296,
// and a runtime of 90061 s is 25 h 1 min 1 s; the macro test relies on both. The CRLF line ends
// are part of what the round trip compares.
const char kServerStat[] =
    "<server_stat>\r\n<totalstat>\r\n"
    "<runtimeH>0</runtimeH><runtime>90061</runtime>\r\n"
    "<connectionsH>0</connectionsH><connections>41</connections>\r\n"
    "<downloadfilesH>1</downloadfilesH><downloadfiles>5</downloadfiles>\r\n"
    "<uploadfilesH>1</uploadfilesH><uploadfiles>0</uploadfiles>\r\n"
    "<downloadbytesH>0</downloadbytesH><downloadbytes>0</downloadbytes>\r\n"
    "<uploadbytesH>3</uploadbytesH><uploadbytes>7</uploadbytes>\r\n"
    "</totalstat>\r\n<laststat>\r\n"
    "<starttime>2000-01-01T00:00:00</starttime>\r\n"
    "<shutdowntime>2000-01-01T00:00:00</shutdowntime>\r\n"
    "<connectionsH>0</connectionsH><connections>0</connections>\r\n"
    "<downloadfilesH>0</downloadfilesH><downloadfiles>0</downloadfiles>\r\n"
    "<uploadfilesH>0</uploadfilesH><uploadfiles>0</uploadfiles>\r\n"
    "<downloadbytesH>0</downloadbytesH><downloadbytes>0</downloadbytes>\r\n"
    "<uploadbytesH>0</uploadbytesH><uploadbytes>0</uploadbytes>\r\n"
    "<lastconnecttime>2000-01-01T00:00:00</lastconnecttime>\r\n"
    "<lastconnectip>0.0.0.0</lastconnectip>\r\n"
    "</laststat>\r\n</server_stat>\r\n";

// The ASSERT_TRUE here returns only from this helper on a parse failure, not from the calling
// test.
void LoadText(CServerStat& stat, const std::string& text) {
  platform::xml::Document doc;
  ASSERT_TRUE(doc.LoadText(text));
  stat.Load(doc.Root());
}

class ServerStatTest : public ::testing::Test {
 protected:
  // clock_ is declared before stat_, so it is constructed first; stat_ is given it in its
  // constructor, and the tests move its time with Set.
  ManualWallClock clock_{DateTime{2021, 2, 3, 4, 5, 6, 0, 0}};
  CServerStat stat_{clock_};
};

TEST_F(ServerStatTest, ElementRoundTripsByteForByte) {
  // After a load, Save reproduces the input byte for byte. The connection id seed is one more than
  // the loaded lifetime connections, 41 + 1 = 42.
  LoadText(stat_, kServerStat);
  EXPECT_EQ(stat_.Save(), kServerStat);
  EXPECT_EQ(stat_.GetConnectionIdSeed(), 42u);
}

TEST_F(ServerStatTest, LastStatMayHoldAnythingButMustExist) {
  // The totalstat children are read by position, names unchecked. a and b stand where the runtime
  // pair is read (0 and 1), and empty elements read as 0. A thirteenth child, m, is not rejected,
  // and an empty laststat is accepted. The seed 1 is lifetime connections 0 plus 1.
  LoadText(stat_, "<server_stat><totalstat><a>0</a><b>1</b><c/><d/><e/><f/><g/><h/><i/><j/>"
                  "<k/><l/><m>9</m></totalstat><laststat/></server_stat>");
  EXPECT_EQ(stat_.GetConnectionIdSeed(), 1u);
  const std::vector<ServerStatValue> values = stat_.GetServerStat();
  EXPECT_EQ(std::get<uint32_t>(values[23]), 0u);
  // Index 24 is the runtime's low word (see the stop test), here the b child's 1.
  EXPECT_EQ(std::get<uint32_t>(values[24]), 1u);

  platform::xml::Document doc;
  // Each of these must throw: no laststat, only eleven totalstat children, or no totalstat at all.
  for (const char* broken :
       {"<server_stat><totalstat><a/><b/><c/><d/><e/><f/><g/><h/><i/><j/><k/><l/></totalstat>"
        "</server_stat>",
        "<server_stat><totalstat><a/><b/><c/><d/><e/><f/><g/><h/><i/><j/><k/></totalstat>"
        "<laststat/></server_stat>",
        "<server_stat/>"}) {
    ASSERT_TRUE(doc.LoadText(broken));
    CServerStat fresh;
    EXPECT_THROW(fresh.Load(doc.Root()), CException) << broken;
  }
}

TEST_F(ServerStatTest, CountersAcrossThe32BitBoundary) {
  // Three additions of 2^32 - 1 and one of 8 sum to 3 * 2^32 + 5, saved as H=3, low=5. The total
  // carries past 32 bits instead of wrapping.
  for (int i = 0; i < 3; ++i) stat_.AddDownloadBytes(0xFFFFFFFFu);
  stat_.AddDownloadBytes(8);  // 3 * (2^32 - 1) + 8 = 2 * 2^32 + 2^32 + 5
  stat_.AddUploadBytes((1ULL << 32) + 5);
  const std::string saved = stat_.Save();
  EXPECT_NE(saved.find("<uploadbytesH>1</uploadbytesH><uploadbytes>5</uploadbytes>\r\n"),
            std::string::npos);
  EXPECT_NE(saved.find("<downloadbytesH>3</downloadbytesH><downloadbytes>5</downloadbytes>\r\n"),
            std::string::npos);
  uint64_t down = 0;
  uint64_t up = 0;
  // Yields the bytes added since the last reset and zeroes them, so the second call returns 0 for
  // both.
  stat_.GetTempStatAndReset(down, up);
  EXPECT_EQ(down, 3 * (1ULL << 32) + 5);
  EXPECT_EQ(up, (1ULL << 32) + 5);
  stat_.GetTempStatAndReset(down, up);
  EXPECT_EQ(down + up, 0u);
}

TEST_F(ServerStatTest, LiveTablesCountConnectionsAndLogins) {
  // Addresses are counted per connection id and users per OnLogin call: A has 2, B has 1 and "bob"
  // has 2. A limit counts as reached when the count is at least the limit, so A at 2 reaches 2 and
  // B does not.
  stat_.OnConnect(1, kAddressA);
  stat_.OnConnect(2, kAddressA);
  stat_.OnConnect(3, kAddressB);
  stat_.OnLogin("bob");
  stat_.OnLogin("bob");
  EXPECT_EQ(stat_.GetOpenConnections(), 3u);
  EXPECT_TRUE(stat_.IsIpConnLimitReached(kAddressA, 2));
  EXPECT_FALSE(stat_.IsIpConnLimitReached(kAddressB, 2));
  EXPECT_TRUE(stat_.IsUserConnLimitReached("bob", 2));
  // User names match case-sensitively, so "Bob" has no logins.
  EXPECT_FALSE(stat_.IsUserConnLimitReached("Bob", 1));

  stat_.OnDisconnect(1, kAddressA, "bob");
  stat_.OnDisconnect(1, kAddressA, "bob");  // reported twice: counted once
  // After the one counted disconnect, A holds 1 and bob holds 1: a limit of 1 is reached, a limit
  // of 2 is not.
  EXPECT_FALSE(stat_.IsIpConnLimitReached(kAddressA, 2));
  EXPECT_TRUE(stat_.IsIpConnLimitReached(kAddressA, 1));
  EXPECT_TRUE(stat_.IsUserConnLimitReached("bob", 1));
  EXPECT_FALSE(stat_.IsUserConnLimitReached("bob", 2));

  stat_.OnDisconnect(2, kAddressA, "");  // never logged in: logins unchanged
  EXPECT_FALSE(stat_.IsIpConnLimitReached(kAddressA, 1));
  EXPECT_TRUE(stat_.IsUserConnLimitReached("bob", 1));
  // Only connection 3, on address B, is still open.
  EXPECT_EQ(stat_.GetOpenConnections(), 1u);
}

TEST_F(ServerStatTest, StopAddsTheRunAndClearsWhatBelongedToIt) {
  // One connection, one login and one upload happen during a run. The stop comes 90061 s after the
  // start.
  stat_.MarkStart();
  stat_.OnConnect(7, kAddressA);
  stat_.OnLogin("bob");
  stat_.AddUploadFile();
  clock_.Set(DateTime{2021, 2, 4, 5, 6, 7, 0, 0});  // one day, 1 h, 1 min, 1 s later
  stat_.MarkStop();

  // The stop empties the open count and the address and user tables.
  EXPECT_EQ(stat_.GetOpenConnections(), 0u);
  EXPECT_FALSE(stat_.IsIpConnLimitReached(kAddressA, 1));
  EXPECT_FALSE(stat_.IsUserConnLimitReached("bob", 1));
  const std::vector<ServerStatValue> values = stat_.GetServerStat();
  ASSERT_EQ(values.size(), 25u);
  EXPECT_EQ(std::get<uint32_t>(values[1]), 0u);   // since-start connections
  EXPECT_EQ(std::get<uint32_t>(values[14]), 1u);  // lifetime connections
  EXPECT_EQ(std::get<uint32_t>(values[18]), 1u);  // lifetime uploads
  // The last connection's time and address survive the stop.
  EXPECT_EQ(std::get<DateTime>(values[10]), (DateTime{2021, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(std::get<uint32_t>(values[11]), kAddressA);
  // The finished run's 90061 s is added to the runtime the interface reports.
  EXPECT_EQ(std::get<uint32_t>(values[24]), 90061u);
  EXPECT_NE(stat_.Save().find("<shutdowntime>2021-02-04T05:06:07</shutdowntime>"),
            std::string::npos);

  // A connection of the ended run that reports its end late changes nothing.
  stat_.OnDisconnect(7, kAddressA, "bob");
  EXPECT_EQ(stat_.GetOpenConnections(), 0u);
}

// A save while the server runs (the periodic one) holds the run so far:
// an engine that then ends without its stop keeps it. The stop adds the
// whole run once, and the interface still reports the finished runs only.
TEST_F(ServerStatTest, ASaveWhileRunningKeepsTheRunTimeSoFar) {
  LoadText(stat_, kServerStat);  // 90061 s of earlier runs
  EXPECT_NE(stat_.Save().find("<runtime>90061</runtime>"), std::string::npos) << "not running: nothing added";
  stat_.MarkStart();
  clock_.Set(DateTime{2021, 2, 3, 4, 15, 6, 0, 0});  // ten minutes on
  // Ten minutes into the run, the saved runtime is 90061 + 600 = 90661. The interface value stays
  // 90061 until the stop.
  EXPECT_NE(stat_.Save().find("<runtime>90661</runtime>"), std::string::npos) << stat_.Save();
  EXPECT_EQ(std::get<uint32_t>(stat_.GetServerStat()[24]), 90061u);
  clock_.Set(DateTime{2021, 2, 3, 4, 25, 6, 0, 0});
  // The stop adds the whole twenty minutes once: 90061 + 1200 = 91261. The 600 s written by the
  // earlier save are not counted again.
  stat_.MarkStop();
  EXPECT_NE(stat_.Save().find("<runtime>91261</runtime>"), std::string::npos) << stat_.Save();
  // A stop without a start (the server never ran) adds nothing.
  clock_.Set(DateTime{2021, 2, 4, 4, 25, 6, 0, 0});
  stat_.MarkStop();
  EXPECT_EQ(std::get<uint32_t>(stat_.GetServerStat()[24]), 91261u);
}

TEST_F(ServerStatTest, Macros) {
  LoadText(stat_, kServerStat);  // runtime 25:01:01 of earlier runs
  clock_.Set(DateTime{2021, 2, 3, 4, 5, 6, 0, 0});
  stat_.MarkStart();
  // CURCONNS and TOTALCONNS count since the start (1). The P_ macros are lifetime totals: 41 + 1 =
  // 42 connections, and uploadfiles H=1, low=0 give 4294967296. Byte macros show megabytes of
  // 1048576 bytes with two decimals.
  stat_.OnConnect(1, kAddressA);
  stat_.AddDownloadBytes(3 * 1048576);
  stat_.AddDownloadFile();
  EXPECT_EQ(stat_.ExpandMacros("$(CURCONNS) $(TOTALCONNS) $(P_TOTALCONNS) $(DOWNBYTES) "
                               "$(DOWNFILES) $(UPBYTES) $(P_UPFILES)"),
            "1 1 42 3.00MB 1 0.00MB 4294967296");
  // The date parts come without leading zeros; the time of day is zero-padded.
  EXPECT_EQ(stat_.ExpandMacros("$(STARTYEAR)/$(STARTMONTH)/$(STARTDAY) $(STARTTIME)"),
            "2021/2/3 04:05:06");
  // P_RUNTIME, unlike the interface value, includes the running time. It reads 25:01:01 at the
  // start and 26:01:02 one hour and one second later, so hours go past 24.
  EXPECT_EQ(stat_.ExpandMacros("$(P_RUNTIME)"), "25:01:01");
  clock_.Set(DateTime{2021, 2, 3, 5, 5, 7, 0, 0});
  EXPECT_EQ(stat_.ExpandMacros("$(P_RUNTIME)"), "26:01:02");
}

TEST(ServerStatThreads, ConnectionsTransfersAndReadersAtOnce) {
  CServerStat stat;
  std::vector<std::thread> threads;
  // Four workers each run 500 connect, login, transfer and disconnect cycles while a fifth thread
  // saves, expands macros and reads the values. The ids t * 1000 + i never repeat across workers
  // because i stays below 500.
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&stat, t] {
      for (uint32_t i = 0; i < 500; ++i) {
        const uint32_t id = t * 1000 + i;
        stat.OnConnect(id, kAddressA + t);
        stat.OnLogin("user");
        stat.AddDownloadBytes(10);
        stat.AddUploadFile();
        stat.OnDisconnect(id, kAddressA + t, "user");
      }
    });
  }
  threads.emplace_back([&stat] {
    for (int i = 0; i < 200; ++i) {
      (void)stat.Save();
      (void)stat.ExpandMacros("$(CURCONNS) $(P_DOWNBYTES)");
      (void)stat.GetServerStat();
    }
  });
  for (std::thread& thread : threads) thread.join();
  // Every connect is paired with its disconnect, so nothing stays open. Lifetime connections are 4
  // * 500 = 2000 and downloaded bytes are 2000 * 10 = 20000, at indexes 14 and 20.
  EXPECT_EQ(stat.GetOpenConnections(), 0u);
  EXPECT_FALSE(stat.IsUserConnLimitReached("user", 1));
  const std::vector<ServerStatValue> values = stat.GetServerStat();
  EXPECT_EQ(std::get<uint32_t>(values[14]), 2000u);
  EXPECT_EQ(std::get<uint32_t>(values[20]), 20000u);
}

}  // namespace
}  // namespace ZORAD
