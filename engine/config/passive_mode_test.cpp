/*
 * Tests CPassiveMode through items loaded from XML text. Port draws stay inside the clipped range
 * and look unordered, and they stay valid while another thread reassigns the object. Missing or
 * malformed values fall back to defaults, Save reproduces loaded text byte for byte, and loading
 * updates the process-wide passive host.
 */
#include "engine/config/passive_mode.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/base/conf_unit_testing.h"
#include "engine/base/pasv_resolver.h"

namespace ZORAD {
namespace {

using testing::LoadInto;
using testing::LoadItem;

// inet_addr gives network byte order, which matches how CPassiveMode keeps addresses.
uint32_t Addr(const char* dotted) { return inet_addr(dotted); }

// Loads an item with only the two port bounds, so the addresses stay at their defaults.
CPassiveMode Range(unsigned begin, unsigned end) {
  return LoadItem<CPassiveMode>("<passivemode><port_begin>" + std::to_string(begin) + "</port_begin><port_end>" +
                                std::to_string(end) + "</port_end></passivemode>");
}

std::vector<unsigned> Ports(CPassiveMode& mode, int count) {
  std::vector<unsigned> ports;
  for (int i = 0; i < count; ++i) ports.push_back(mode.NextPort());
  return ports;
}

// Every port of the range is handed out, none outside it, and a range of
// one port (or none) gives its first port.
TEST(PassiveMode, PortsStayWithinTheRange) {
  const struct {
    uint32_t begin, end;
    unsigned low, high;
  } cases[] = {{41000, 42000, 41000, 42000}, {50000, 50002, 50000, 50002}, {65534, 65535, 65534, 65535},
               {65530, 70000, 65530, 65535}, {2121, 2121, 2121, 2121},        {3000, 2000, 3000, 3000}};
  for (const auto& c : cases) {
    CPassiveMode mode = Range(c.begin, c.end);
    std::set<unsigned> seen;
    for (unsigned port : Ports(mode, 3000)) {
      EXPECT_GE(port, c.low) << c.begin;
      EXPECT_LE(port, c.high) << c.begin;
      seen.insert(port);
    }
    // Only small ranges are checked for full coverage: 3000 draws over at most 10 ports almost
    // surely hit every port, which a range of 1001 would not.
    if (c.high - c.low < 10) {
      EXPECT_EQ(seen.size(), c.high - c.low + 1) << c.begin;
    }
  }
}

// The reported attack: ports handed out in order let a second client on
// the victim's address connect to the victim's next passive port first.
// Now the next port cannot be told from the ones before: in a range of
// 1,001 ports, a run of 200 has hardly any port one above the last, and two
// objects loaded alike give different runs.
TEST(PassiveMode, TheNextPortCannotBeToldFromTheOnesBefore) {
  CPassiveMode mode;
  CPassiveMode twin;
  const std::vector<unsigned> run = Ports(mode, 200);
  int successors = 0;
  // Counts draws that are exactly one above the one before. Uniform draws over 1001 ports should
  // give about 199/1001, near 0.2, against 199 for ports handed out in order.
  for (size_t i = 1; i < run.size(); ++i) successors += run[i] == run[i - 1] + 1;
  EXPECT_LT(successors, 10);
  // The twin's 200 draws follow the first run's in the same per-thread random stream, so equal
  // runs are not expected.
  EXPECT_NE(run, Ports(twin, 200));
  // Drawing 200 times from 1001 ports should give about 181 distinct ports.
  EXPECT_GT(std::set<unsigned>(run.begin(), run.end()).size(), 150u);
}

TEST(PassiveMode, ThreadsDrawPortsWhileTheItemIsReplaced) {
  CPassiveMode mode = Range(40000, 40009);
  std::vector<std::thread> threads;
  std::atomic<int> outside{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        const unsigned port = mode.NextPort();
        if (port < 40000 || port > 40009) ++outside;
      }
    });
  }
  // Each assignment installs a whole new State under the lock while four threads keep calling
  // NextPort, which only ever sees complete snapshots.
  for (int i = 0; i < 100; ++i) mode = Range(40000, 40009);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(outside.load(), 0);
}

TEST(PassiveMode, MissingAndEmptyElementsGiveTheDefaults) {
  // An element with no children and one with only an unknown child both yield the defaults.
  for (const char* xml : {"<passivemode/>", "<passivemode><other/></passivemode>"}) {
    const CPassiveMode mode = LoadItem<CPassiveMode>(xml);
    EXPECT_EQ(mode.GetPortBeginForTesting(), 41000u) << xml;
    EXPECT_EQ(mode.GetPortEndForTesting(), 42000u) << xml;
    EXPECT_EQ(mode.GetIp(), 0u) << xml;
    EXPECT_EQ(mode.GetOutIpForTesting(), "") << xml;
    EXPECT_FALSE(mode.GetIgnoreOutIpForTesting().IsSetForTesting()) << xml;
  }
  CPassiveMode mode = Range(1, 2);
  // LoadDefaults drops the earlier range of 1 to 2 entirely.
  mode.LoadDefaults();
  EXPECT_EQ(mode.Save(),
            "<passivemode>\r\n<port_begin>41000</port_begin>\r\n<port_end>42000</port_end>\r\n<ip>0.0.0.0</ip>\r\n"
            "<out_ip></out_ip>\r\n<ignoreout_ip></ignoreout_ip>\r\n</passivemode>\r\n");
}

TEST(PassiveMode, BindAddressTexts) {
  const struct {
    const char* text;
    uint32_t address;
  } cases[] = {{"10.0.0.5", Addr("10.0.0.5")}, {"0.0.0.0", 0}, {"", 0}, {"ftp.example.org", 0},
               {"255.255.255.255", 0}, {"300.1.1.1", 0}};
  for (const auto& c : cases) {
    const CPassiveMode mode = LoadItem<CPassiveMode>(std::string("<passivemode><ip>") + c.text + "</ip></passivemode>");
    EXPECT_EQ(mode.GetIp(), c.address) << c.text;
    // A bad <ip> leaves the rest of the item at its defaults.
    EXPECT_EQ(mode.GetPortBeginForTesting(), 41000u);
  }
}

TEST(PassiveMode, IgnoreOutPattern) {
  const CPassiveMode lan =
      LoadItem<CPassiveMode>("<passivemode><ignoreout_ip>\r\n192.168.0.0/16</ignoreout_ip></passivemode>");
  EXPECT_TRUE(lan.IsIgnoreOutClient(Addr("192.168.4.2")));
  EXPECT_FALSE(lan.IsIgnoreOutClient(Addr("8.8.8.8")));

  // An invalid pattern, an empty one and a missing one all leave no pattern set, and no client
  // matches.
  for (const char* xml : {"<passivemode><ignoreout_ip>300.1.1.1</ignoreout_ip></passivemode>",
                          "<passivemode><ignoreout_ip></ignoreout_ip></passivemode>",
                          "<passivemode><ip>1.2.3.4</ip></passivemode>"}) {
    const CPassiveMode mode = LoadItem<CPassiveMode>(xml);
    EXPECT_FALSE(mode.GetIgnoreOutIpForTesting().IsSetForTesting()) << xml;
    EXPECT_EQ(mode.GetIgnoreOutIpForTesting().GetText(), "") << xml;
    EXPECT_FALSE(mode.IsIgnoreOutClient(0)) << xml;
  }
  // The wildcard pattern matches any client.
  EXPECT_TRUE(LoadItem<CPassiveMode>("<passivemode><ignoreout_ip>*</ignoreout_ip></passivemode>")
                  .IsIgnoreOutClient(Addr("8.8.8.8")));
}

TEST(PassiveMode, ExactTextAndRoundTrip) {
  const std::string text =
      "<passivemode>\r\n<port_begin>50000</port_begin>\r\n<port_end>50100</port_end>\r\n<ip>10.0.0.5</ip>\r\n"
      "<out_ip>a&amp;b.example</out_ip>\r\n<ignoreout_ip>10.&lt;0</ignoreout_ip>\r\n</passivemode>\r\n";
  const CPassiveMode mode = LoadItem<CPassiveMode>(text);
  EXPECT_EQ(mode.GetOutIpForTesting(), "a&b.example");
  EXPECT_EQ(mode.GetIgnoreOutIpForTesting().GetText(), "10.<0");
  EXPECT_EQ(mode.Save(), text);
}

TEST(PassiveMode, LoadingSetsThePassiveHost) {
  LoadItem<CPassiveMode>("<passivemode><out_ip>198.51.100.9</out_ip></passivemode>");
  EXPECT_EQ(GetPasvHost(), "198.51.100.9");
  EXPECT_EQ(GetPasvAddress(), Addr("198.51.100.9"));

  // The passive host is process-wide; an empty element and LoadDefaults both leave it as it was.
  LoadItem<CPassiveMode>("<passivemode/>");  // no children: the host stays
  CPassiveMode().LoadDefaults();
  EXPECT_EQ(GetPasvHost(), "198.51.100.9");

  LoadItem<CPassiveMode>("<passivemode><out_ip>ftp.example.org</out_ip></passivemode>");
  EXPECT_EQ(GetPasvHost(), "ftp.example.org");
  EXPECT_EQ(GetPasvAddress(), 0u);  // until resolved
  // SetPasvAddress takes effect only for the host currently set; the address given for a stale
  // host name is ignored.
  SetPasvAddress("ftp.example.org", Addr("203.0.113.1"));
  EXPECT_EQ(GetPasvAddress(), Addr("203.0.113.1"));
  SetPasvAddress("stale.example.org", Addr("203.0.113.2"));
  EXPECT_EQ(GetPasvAddress(), Addr("203.0.113.1"));

  LoadItem<CPassiveMode>("<passivemode><port_end>1</port_end></passivemode>");  // out_ip missing: empty
  EXPECT_EQ(GetPasvHost(), "");
  EXPECT_EQ(GetPasvAddress(), 0u);
}

}  // namespace
}  // namespace ZORAD
