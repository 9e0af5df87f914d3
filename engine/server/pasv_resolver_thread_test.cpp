#include "engine/server/pasv_resolver_thread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/base/pasv_resolver.h"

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

}  // namespace
}  // namespace ZORAD
