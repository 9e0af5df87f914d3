#include "engine/server/pasv_resolver_thread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/base/log_writer.h"
#include "engine/base/pasv_resolver.h"
#include "engine/server/engine_home_testing.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;

uint32_t Dotted(const char* text) { return inet_addr(text); }

// Polls |condition| for up to two seconds.
template <class Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(PasvResolverThreadTest, NameResolvesOnlyWhileEnabled) {
  std::atomic<int> lookups{0};
  CPasvResolverThread resolver(
      [&](const std::string& host) {
        ++lookups;
        return host == "ftp.example" ? Dotted("198.51.100.1") : 0u;
      },
      50ms);
  SetPasvHost("ftp.example");
  EXPECT_EQ(GetPasvAddress(), 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(lookups.load(), 0);  // a stopped server looks nothing up

  resolver.Enable();
  EXPECT_TRUE(Eventually([&] { return GetPasvAddress() == Dotted("198.51.100.1"); }));
  EXPECT_TRUE(Eventually([&] { return lookups.load() >= 3; }));  // again every period

  resolver.Disable();
  std::this_thread::sleep_for(100ms);  // a lookup in flight may still finish
  const int stoppedAt = lookups.load();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(lookups.load(), stoppedAt);
  SetPasvHost("");
}

TEST(PasvResolverThreadTest, DottedAddressesAndEmptyHostsAreNotLookedUp) {
  std::atomic<int> lookups{0};
  CPasvResolverThread resolver([&](const std::string&) { return ++lookups, 0u; }, 20ms);
  SetPasvHost("203.0.113.7");
  resolver.Enable();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(GetPasvAddress(), Dotted("203.0.113.7"));
  SetPasvHost("");
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(lookups.load(), 0);
}

// A server stopped and started again within a period resolved the name
// only when that period ended, up to 30 s later.
TEST(PasvResolverThreadTest, AStartResolvesAtOnceAlsoWithinThePeriod) {
  std::atomic<int> lookups{0};
  CPasvResolverThread resolver([&](const std::string&) { return ++lookups, Dotted("198.51.100.9"); }, 1h);
  SetPasvHost("first.example");
  resolver.Enable();
  ASSERT_TRUE(Eventually([&] { return lookups.load() == 1; }));
  resolver.Disable();
  SetPasvHost("second.example");
  resolver.Enable();
  EXPECT_TRUE(Eventually([&] { return lookups.load() == 2; }));
  SetPasvHost("");
}

// An address to announce that cannot be used was taken without a word: the
// engine announced its own address and ftpd.log said nothing. It is said
// once, not every period, and again once the text changed.
TEST(PasvResolverThreadTest, AHostThatCannotBeAnnouncedIsSaidOnceInTheErrorLog) {
  testing::EngineHomeForTest home;
  CreateErrorLog();
  ASSERT_EQ(GetErrorLog()->Open(home.file("ftpd.log")), 0);
  std::atomic<int> lookups{0};
  CPasvResolverThread resolver(
      [&](const std::string& host) {
        ++lookups;
        return host == "ftp.example" ? Dotted("198.51.100.1") : 0u;
      },
      20ms);
  const std::string told = ": clients are told the server's own address";
  SetPasvHost("a&b<c>\"'e");
  resolver.Enable();
  ASSERT_TRUE(Eventually([&] { return home.ErrorLogLines().size() == 1; }));
  SetPasvHost("nowhere.example");
  ASSERT_TRUE(Eventually([&] { return lookups.load() >= 3; }));
  SetPasvHost("ftp.example");
  ASSERT_TRUE(Eventually([&] { return GetPasvAddress() == Dotted("198.51.100.1"); }));
  SetPasvHost("host name.example");
  ASSERT_TRUE(Eventually([&] { return home.ErrorLogLines().size() == 3; }));
  std::this_thread::sleep_for(100ms);
  resolver.Disable();
  EXPECT_EQ(home.ErrorLogLines(),
            (std::vector<std::string>{
                "passive mode: the address to announce \"a&b<c>\"'e\" is neither an IPv4 address nor a host name" + told,
                "passive mode: the address to announce \"nowhere.example\" does not resolve to an IPv4 address" + told,
                "passive mode: the address to announce \"host name.example\" is neither an IPv4 address nor a host name" +
                    told}));
  EXPECT_EQ(GetPasvAddress(), 0u);
  DeleteErrorLog();
  SetPasvHost("");
}

}  // namespace
}  // namespace ZORAD
