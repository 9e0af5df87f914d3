/*
 * Tests the anti-hammer item against a ManualClock that starts at 5000 ms and moves only when a
 * test advances it, so windows and blocks are checked to the millisecond. AntiHammerTest
 * configures the connection brake alone. GuesserBrakeTest loads any leaves, to exercise the
 * refused-login brake on its own and beside the connection brake. The last tests check the exact
 * saved text and the round trip of both brakes' figures. They also check that recording, checking,
 * clearing and replacing the item from several threads run concurrently to completion.
 */
#include "engine/config/anti_hammer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/base/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadInto;

// inet_addr gives the address in network byte order; the tests only need two distinct addresses.
const uint32_t kClient = inet_addr("192.0.2.7");
const uint32_t kOther = inet_addr("192.0.2.8");

// Tick counts milliseconds, so advancing by kSecond moves the clock one second.
constexpr Tick kSecond = 1000;

class AntiHammerTest : public ::testing::Test {
 protected:
  // Each call reloads the item in place, which also drops every record and block kept so far.
  void Configure(unsigned connections, unsigned inseconds, unsigned blockseconds) {
    LoadInto(hammer_, "<anti-hammer><connections>" + std::to_string(connections) + "</connections><inseconds>" +
                          std::to_string(inseconds) + "</inseconds><blockseconds>" + std::to_string(blockseconds) +
                          "</blockseconds></anti-hammer>");
  }

  ManualClock clock_{5000};
  CAntiHammer hammer_{clock_};
};

TEST_F(AntiHammerTest, SwitchedOffRecordsAndBlocksNothing) {
  // A count of 0 leaves the brake off: a hundred connections in the same millisecond still block
  // nothing.
  Configure(0, 10, 60);
  for (int i = 0; i < 100; ++i) hammer_.OnConnect(kClient);
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
}

// A block of no seconds blocks nothing: set through the socket or by hand,
// it told "blocked for 0 s" and "no longer blocked" for every attempt.
TEST_F(AntiHammerTest, ABlockOfNoSecondsIsOffAndTellsNothing) {
  // With blockseconds 0, no OnConnect reports a start, nothing is refused, nothing ends and no
  // address is kept.
  Configure(3, 10, 0);
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(hammer_.OnConnect(kClient));
    EXPECT_FALSE(hammer_.RefuseIfBlocked(kClient));
  }
  EXPECT_TRUE(hammer_.TakeEndedBlocks(true).empty());
  EXPECT_EQ(hammer_.CountKeptAddressesForTesting(), 0u);
}

TEST_F(AntiHammerTest, CountWithinTheWindowBlocksForBlockSeconds) {
  // Connections at 0 s, 4 s and 8 s are three within ten seconds, so the third blocks. The block
  // holds until exactly 60 s after it, and is still in force 1 ms before.
  Configure(3, 10, 60);
  hammer_.OnConnect(kClient);
  clock_.Advance(4 * kSecond);
  hammer_.OnConnect(kClient);
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
  clock_.Advance(4 * kSecond);
  hammer_.OnConnect(kClient);  // the third within ten seconds
  EXPECT_TRUE(hammer_.IsBlockedForTesting(kClient));
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kOther));
  clock_.Advance(60 * kSecond - 1);
  EXPECT_TRUE(hammer_.IsBlockedForTesting(kClient));
  clock_.Advance(1);  // ran out, with no connection since to purge it
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
}

TEST_F(AntiHammerTest, OneConnectionBlocksOnTheSecond) {
  // With a count of 1, the first connection does not block; the second, 9 s later, does.
  Configure(1, 10, 60);
  hammer_.OnConnect(kClient);
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
  clock_.Advance(9 * kSecond);
  hammer_.OnConnect(kClient);
  EXPECT_TRUE(hammer_.IsBlockedForTesting(kClient));
}

TEST_F(AntiHammerTest, OldStampsAreDroppedBeforeTheCount) {
  // One connection every 6 s puts at most two in any 10 s window, so fifty of them never reach
  // three.
  Configure(3, 10, 60);
  for (int i = 0; i < 50; ++i) {
    hammer_.OnConnect(kClient);
    EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient)) << i;
    clock_.Advance(6 * kSecond);
  }
  // A stamp exactly inseconds old no longer counts.
  Configure(2, 10, 60);
  // Stamps at t and t + 10 s: at the second, the first is exactly inseconds old, so only one
  // counts against a count of 2.
  hammer_.OnConnect(kClient);
  clock_.Advance(10 * kSecond);
  hammer_.OnConnect(kClient);
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
}

TEST_F(AntiHammerTest, ABlockThatRanOutCanStartAgain) {
  // The two stamps that started the first block are still inside the 10 s window when its 5 s run
  // out, so the next connection blocks again at once.
  Configure(2, 10, 5);
  hammer_.OnConnect(kClient);
  hammer_.OnConnect(kClient);
  ASSERT_TRUE(hammer_.IsBlockedForTesting(kClient));
  clock_.Advance(5 * kSecond);
  ASSERT_FALSE(hammer_.IsBlockedForTesting(kClient));
  hammer_.OnConnect(kClient);  // still two stamps within ten seconds
  EXPECT_TRUE(hammer_.IsBlockedForTesting(kClient));
}

TEST_F(AntiHammerTest, ClearForgetsCountsButNotBlocks) {
  Configure(3, 10, 60);
  // kOther's two stamps are gone after Clear, so its third connection counts as its first, while
  // kClient's block survives.
  hammer_.OnConnect(kOther);
  hammer_.OnConnect(kOther);
  for (int i = 0; i < 3; ++i) hammer_.OnConnect(kClient);
  ASSERT_TRUE(hammer_.IsBlockedForTesting(kClient));
  hammer_.Clear();
  EXPECT_TRUE(hammer_.IsBlockedForTesting(kClient));
  hammer_.OnConnect(kOther);  // would have been the third
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kOther));
}

TEST_F(AntiHammerTest, ReconfigurationForgetsCountsAndBlocks) {
  Configure(3, 10, 60);
  for (int i = 0; i < 3; ++i) hammer_.OnConnect(kClient);
  hammer_.OnConnect(kOther);
  hammer_.OnConnect(kOther);
  ASSERT_TRUE(hammer_.IsBlockedForTesting(kClient));

  CAntiHammer fresh = testing::LoadItem<CAntiHammer>(
      "<anti-hammer><connections>3</connections><inseconds>10</inseconds><blockseconds>60</blockseconds></anti-hammer>");
  // Assigning a freshly loaded item replaces both brakes, so kClient's block and kOther's two
  // stamps are forgotten.
  hammer_ = fresh;
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
  hammer_.OnConnect(kOther);
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kOther));

  for (int i = 0; i < 3; ++i) hammer_.OnConnect(kClient);
  ASSERT_TRUE(hammer_.IsBlockedForTesting(kClient));
  Configure(3, 10, 60);  // loading in place forgets as well
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
}

TEST_F(AntiHammerTest, LongWindowsAndBlocksWork) {
  // kMonth is 2592000 s. The advance of kMonth - 1 seconds is 2591999000 ms, and the block lasts
  // exactly 2 * kMonth seconds from the second connection.
  constexpr unsigned kMonth = 30 * 24 * 3600;
  Configure(2, kMonth, 2 * kMonth);
  hammer_.OnConnect(kClient);
  clock_.Advance(Tick{kMonth - 1} * kSecond);  // beyond 2^31 ms
  hammer_.OnConnect(kClient);
  ASSERT_TRUE(hammer_.IsBlockedForTesting(kClient));
  clock_.Advance(Tick{2 * kMonth - 1} * kSecond);
  EXPECT_TRUE(hammer_.IsBlockedForTesting(kClient));
  clock_.Advance(kSecond);
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
}

TEST_F(AntiHammerTest, AFloodKeepsCountingFromTheNewestAttempts) {
  Configure(3, 10, 1);
  // Ten thousand connections in one millisecond keep only the newest three stamps, the count.
  // After the 1 s block and 10 s more, all of them have left the window, so two new connections
  // stay below three.
  for (int i = 0; i < 10000; ++i) hammer_.OnConnect(kClient);
  ASSERT_TRUE(hammer_.IsBlockedForTesting(kClient));
  EXPECT_EQ(hammer_.CountKeptAttemptsForTesting(kClient), 3u);
  clock_.Advance(kSecond);
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
  clock_.Advance(10 * kSecond);  // every attempt of the flood has left the window
  hammer_.OnConnect(kClient);
  hammer_.OnConnect(kClient);
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
}

TEST_F(AntiHammerTest, AddressesThatWentQuietAreSweptAway) {
  Configure(2, 10, 30);
  // Addresses 1 to 1000 each connect once, then address 7 connects a second time and is blocked
  // for 30 s.
  for (uint32_t a = 1; a <= 1000; ++a) hammer_.OnConnect(a);
  hammer_.OnConnect(7);  // blocked for 30 seconds
  ASSERT_TRUE(hammer_.IsBlockedForTesting(7));
  EXPECT_EQ(hammer_.CountKeptAddressesForTesting(), 1000u);
  clock_.Advance(10 * kSecond);
  // After 10 s every single stamp has left the window, so this connection sweeps them, leaving
  // kClient's stamp and 7's block.
  hammer_.OnConnect(kClient);
  EXPECT_EQ(hammer_.CountKeptAddressesForTesting(), 2u);  // the new one and the block
  EXPECT_TRUE(hammer_.IsBlockedForTesting(7));
  clock_.Advance(30 * kSecond);
  hammer_.OnConnect(kClient);
  EXPECT_EQ(hammer_.CountKeptAddressesForTesting(), 2u);  // the block waits to be told
  EXPECT_EQ(hammer_.TakeEndedBlocks().size(), 1u);
  EXPECT_EQ(hammer_.CountKeptAddressesForTesting(), 1u);
}

// Stamps at 0, 2500 and 3500 ms reach the count on the third, and withinMs is the span from the
// oldest counted stamp to it.
TEST_F(AntiHammerTest, EachBlockIsToldWhenItBeginsAndOnceWhenItEndsWithItsRefusals) {
  Configure(3, 10, 60);
  hammer_.OnConnect(kClient);
  clock_.Advance(2500);
  EXPECT_FALSE(hammer_.OnConnect(kClient));
  clock_.Advance(1000);
  const auto started = hammer_.OnConnect(kClient);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->address, kClient);
  EXPECT_EQ(started->counted, 3u);
  EXPECT_EQ(started->withinMs, 3500u);
  EXPECT_EQ(started->blockSeconds, 60u);
  EXPECT_FALSE(hammer_.OnConnect(kClient));  // already blocked: no second start

  for (int i = 0; i < 5; ++i) EXPECT_TRUE(hammer_.RefuseIfBlocked(kClient));
  EXPECT_FALSE(hammer_.RefuseIfBlocked(kOther));
  EXPECT_TRUE(hammer_.IsBlockedForTesting(kClient));  // looking is no refusal
  clock_.Advance(60 * kSecond - 1);
  EXPECT_TRUE(hammer_.TakeEndedBlocks().empty());
  clock_.Advance(1);
  EXPECT_FALSE(hammer_.RefuseIfBlocked(kClient));
  // The end is told once, exactly 60 s after the start, with the five refusals RefuseIfBlocked
  // counted.
  const auto ended = hammer_.TakeEndedBlocks();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].address, kClient);
  EXPECT_EQ(ended[0].refused, 5u);
  EXPECT_EQ(ended[0].lastedMs, 60 * kSecond);
  EXPECT_TRUE(hammer_.TakeEndedBlocks().empty());
}

// The first block runs out at 5 s without being told. TakeEndedBlocks returns it with its one
// refusal, while the second block, with two, is told only after its own 5 s.
TEST_F(AntiHammerTest, ABlockThatRanOutBeforeItWasToldIsToldBeforeTheNextOne) {
  Configure(2, 10, 5);
  ASSERT_FALSE(hammer_.OnConnect(kClient));
  ASSERT_TRUE(hammer_.OnConnect(kClient));
  hammer_.RefuseIfBlocked(kClient);
  clock_.Advance(5 * kSecond);
  ASSERT_TRUE(hammer_.OnConnect(kClient));  // begins anew
  hammer_.RefuseIfBlocked(kClient);
  hammer_.RefuseIfBlocked(kClient);
  auto ended = hammer_.TakeEndedBlocks();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].refused, 1u);
  clock_.Advance(5 * kSecond);
  ended = hammer_.TakeEndedBlocks();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].refused, 2u);
}

TEST_F(AntiHammerTest, AllBlocksAreToldWhenTheItemIsLetGo) {
  Configure(2, 10, 60);
  hammer_.OnConnect(kClient);
  hammer_.OnConnect(kClient);
  hammer_.OnConnect(kOther);
  hammer_.OnConnect(kOther);
  clock_.Advance(20 * kSecond);
  // With |all|, both blocks are told 20 s into their 60 s, and lastedMs is the time they actually
  // held; neither holds afterwards.
  const auto ended = hammer_.TakeEndedBlocks(true);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0].lastedMs, 20 * kSecond);
  EXPECT_FALSE(hammer_.IsBlockedForTesting(kClient));
}

class GuesserBrakeTest : public ::testing::Test {
 protected:
  void Configure(const std::string& leaves) { LoadInto(hammer_, "<anti-hammer>" + leaves + "</anti-hammer>"); }

  ManualClock clock_{5000};
  CAntiHammer hammer_{clock_};
};

TEST_F(GuesserBrakeTest, RefusedLoginsBlockNewConnectionsAndPasswordsOfOpenOnesAndTheBlockIsToldWithItsKind) {
  // The connection brake off: the guesser brake stands on its own.
  Configure("<connections>0</connections><failedlogins>5</failedlogins><failedinseconds>3600</failedinseconds>"
            "<failedblockseconds>3600</failedblockseconds>");
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(hammer_.OnConnect(kClient));  // connections count for nothing here
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(hammer_.OnLoginRefused(kClient)) << i;
    clock_.Advance(10 * 60 * kSecond);  // one every ten minutes: all within the hour
  }
  EXPECT_FALSE(hammer_.RefuseLoginIfBlocked(kClient));
  // Four refusals ten minutes apart, then a fifth at 40 minutes: five within the hour, with
  // withinMs of 40 minutes.
  const auto started = hammer_.OnLoginRefused(kClient);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->kind, CAddressBrake::Kind::kRefusedLogins);
  EXPECT_EQ(started->counted, 5u);
  EXPECT_EQ(started->withinMs, 40 * 60 * kSecond);
  EXPECT_EQ(started->blockSeconds, 3600u);

  EXPECT_TRUE(hammer_.RefuseLoginIfBlocked(kClient));  // an open connection's next password
  EXPECT_TRUE(hammer_.RefuseIfBlocked(kClient));       // a new connection
  EXPECT_FALSE(hammer_.RefuseIfBlocked(kOther));
  EXPECT_FALSE(hammer_.RefuseLoginIfBlocked(kOther));
  clock_.Advance(3600 * kSecond);
  EXPECT_FALSE(hammer_.RefuseLoginIfBlocked(kClient));
  const auto ended = hammer_.TakeEndedBlocks();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].kind, CAddressBrake::Kind::kRefusedLogins);
  // refused counts both the open connection's password and the new connection, so it is two.
  EXPECT_EQ(ended[0].refused, 2u);

  // A flood of connections is the connection brake's alone.
  Configure("<connections>3</connections><inseconds>10</inseconds><blockseconds>60</blockseconds>"
            "<failedlogins>5</failedlogins><failedinseconds>3600</failedinseconds>"
            "<failedblockseconds>3600</failedblockseconds>");
  // Three connections block through the connection brake only, so an open connection's next
  // password still goes through.
  for (int i = 0; i < 3; ++i) hammer_.OnConnect(kClient);
  EXPECT_TRUE(hammer_.RefuseIfBlocked(kClient));
  EXPECT_FALSE(hammer_.RefuseLoginIfBlocked(kClient));
}

TEST_F(GuesserBrakeTest, AGuesserFromOneAddressGetsAtMostTheFigureInAnyHourAtAnyPace) {
  // 60 refused logins within an hour block for an hour, as the first
  // zorad.xml has it. A guesser guesses whenever it is not refused, every
  // |paceMs|, for ten hours; the guesses that fall within any one hour are
  // counted.
  const Tick paces[] = {100, kSecond, 30 * kSecond, 59 * kSecond, 61 * kSecond, 10 * 60 * kSecond};
  // Each pace reloads the item, which drops the previous pace's records and blocks. The clock
  // keeps running, so end is taken from the current time.
  for (Tick paceMs : paces) {
    Configure("<failedlogins>60</failedlogins><failedinseconds>3600</failedinseconds>"
              "<failedblockseconds>3600</failedblockseconds>");
    std::vector<Tick> guesses;
    const Tick end = clock_.Now() + 10 * 3600 * kSecond;
    for (; clock_.Now() < end; clock_.Advance(paceMs)) {
      if (hammer_.RefuseLoginIfBlocked(kClient)) continue;
      guesses.push_back(clock_.Now());
      hammer_.OnLoginRefused(kClient);
    }
    size_t most = 0;
    for (size_t first = 0, last = 0; last < guesses.size(); ++last) {
      while (guesses[last] - guesses[first] >= 3600 * kSecond) ++first;
      most = std::max(most, last - first + 1);
    }
    EXPECT_LE(most, 60u) << "one guess every " << paceMs << " ms";
  }
}

TEST(AntiHammer, LoadDefaultsAndExactText) {
  CAntiHammer hammer;
  // Leaf names match whatever their case and order: BLOCKSECONDS written first is still read, and
  // the missing inseconds reads as 0 but is written.
  LoadInto(hammer, "<anti-hammer><BLOCKSECONDS>60</BLOCKSECONDS><connections>3</connections></anti-hammer>");
  EXPECT_EQ(hammer.GetConnectionsForTesting(), 3u);
  EXPECT_EQ(hammer.GetInSecondsForTesting(), 0u);
  EXPECT_EQ(hammer.GetBlockSecondsForTesting(), 60u);
  const std::string text =
      "<anti-hammer>\r\n<connections>3</connections>\r\n<inseconds>0</inseconds>\r\n"
      "<blockseconds>60</blockseconds>\r\n</anti-hammer>\r\n";
  EXPECT_EQ(hammer.Save(), text);
  EXPECT_EQ(testing::LoadItem<CAntiHammer>(text).Save(), text);

  // An element with no children switches the connection brake off.
  LoadInto(hammer, "<anti-hammer/>");
  EXPECT_EQ(hammer.GetConnectionsForTesting(), 0u);
  LoadInto(hammer, "<anti-hammer><connections>4</connections></anti-hammer>");
  // LoadDefaults zeroes both brakes; Save writes the connection leaves as 0 and leaves out the
  // guesser leaves.
  hammer.LoadDefaults();
  EXPECT_EQ(hammer.Save(),
            "<anti-hammer>\r\n<connections>0</connections>\r\n<inseconds>0</inseconds>\r\n"
            "<blockseconds>0</blockseconds>\r\n</anti-hammer>\r\n");

  // The guesser brake's figures round-trip; a document written before it
  // existed has it off, and is written back without it.
  const std::string both =
      "<anti-hammer>\r\n<connections>6000</connections>\r\n<inseconds>60</inseconds>\r\n"
      "<blockseconds>300</blockseconds>\r\n<failedlogins>60</failedlogins>\r\n"
      "<failedinseconds>3600</failedinseconds>\r\n<failedblockseconds>3600</failedblockseconds>\r\n"
      "</anti-hammer>\r\n";
  EXPECT_EQ(testing::LoadItem<CAntiHammer>(both).Save(), both);
  // With no failed* leaves, the guesser figures read as 0.
  LoadInto(hammer, "<anti-hammer><connections>6000</connections><inseconds>60</inseconds></anti-hammer>");
  EXPECT_EQ(hammer.GetLoginFiguresForTesting().count, 0u);
}

TEST(AntiHammer, ThreadsRecordCheckClearAndReplaceAtOnce) {
  ManualClock clock;
  CAntiHammer hammer(clock);
  LoadInto(hammer, "<anti-hammer><connections>5</connections><inseconds>1</inseconds><blockseconds>1</blockseconds></anti-hammer>");
  // The copy is taken before any thread starts, so each assignment puts back a brake with no
  // records or blocks.
  const CAntiHammer fresh(hammer);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t i = 0; i < 3000; ++i) {
        // Adding t makes the addresses of the three threads overlap, so a brake sees the same
        // address from several threads.
        hammer.OnConnect(i % 64 + t);
        (void)hammer.IsBlockedForTesting(i % 64);
        clock.Advance(1);
      }
    });
  }
  threads.emplace_back([&] {
    // stop is set only after the three recording threads join, so clearing, replacing and saving
    // run the whole time they record.
    while (!stop) {
      hammer.Clear();
      hammer = fresh;
      (void)hammer.Save();
    }
  });
  for (size_t i = 0; i < 3; ++i) threads[i].join();
  stop = true;
  threads.back().join();
}

}  // namespace
}  // namespace ZORAD
