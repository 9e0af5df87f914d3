#include "engine/config/passive_mode.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/pasv_resolver.h"
#include "engine/config/conf_unit_testing.h"

namespace ZORAD {
namespace {

using testing::LoadInto;
using testing::LoadItem;

uint32_t Addr(const char* dotted) { return inet_addr(dotted); }

CPassiveMode Range(unsigned begin, unsigned end) {
  return LoadItem<CPassiveMode>("<passivemode><port_begin>" + std::to_string(begin) + "</port_begin><port_end>" +
                                std::to_string(end) + "</port_end></passivemode>");
}

std::vector<unsigned> Ports(CPassiveMode& mode, int count) {
  std::vector<unsigned> ports;
  for (int i = 0; i < count; ++i) ports.push_back(mode.NextPort());
  return ports;
}

TEST(PassiveMode, PortSequences) {
  CPassiveMode defaults;
  EXPECT_EQ(Ports(defaults, 3), (std::vector<unsigned>{41001, 41002, 41003}));
  for (int i = 0; i < 996; ++i) defaults.NextPort();
  EXPECT_EQ(Ports(defaults, 3), (std::vector<unsigned>{42000, 41000, 41001}));

  CPassiveMode three = Range(50000, 50002);
  EXPECT_EQ(Ports(three, 4), (std::vector<unsigned>{50000, 50001, 50002, 50000}));

  CPassiveMode below = Range(30000, 30100);
  EXPECT_EQ(below.NextPort(), 30000);

  CPassiveMode single = Range(2121, 2121);
  EXPECT_EQ(Ports(single, 3), (std::vector<unsigned>{2121, 2121, 2121}));

  CPassiveMode top = Range(65534, 65535);
  EXPECT_EQ(Ports(top, 4), (std::vector<unsigned>{65534, 65535, 65534, 65535}));
}

TEST(PassiveMode, ReplacingTheItemRestartsTheSequence) {
  CPassiveMode live = Range(50000, 50009);
  Ports(live, 5);
  CPassiveMode copy(live);
  EXPECT_EQ(copy.NextPort(), 50005);  // a copy carries the cursor
  live = Range(50000, 50009);
  EXPECT_EQ(live.NextPort(), 50000);
  LoadInto(live, "<passivemode><port_begin>41000</port_begin></passivemode>");
  EXPECT_EQ(live.NextPort(), 41001);
}

TEST(PassiveMode, ThreadsShareTheSequenceWithoutLosingAPort) {
  CPassiveMode mode = Range(40000, 40009);
  std::mutex mutex;
  std::map<unsigned, int> counts;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::map<unsigned, int> mine;
      for (int i = 0; i < 1000; ++i) ++mine[mode.NextPort()];
      std::lock_guard lock(mutex);
      for (auto [port, n] : mine) counts[port] += n;
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(counts.size(), 10u);
  for (auto [port, n] : counts) EXPECT_EQ(n, 400) << port;
}

TEST(PassiveMode, MissingAndEmptyElementsGiveTheDefaults) {
  for (const char* xml : {"<passivemode/>", "<passivemode><other/></passivemode>"}) {
    const CPassiveMode mode = LoadItem<CPassiveMode>(xml);
    EXPECT_EQ(mode.GetPortBeginForTesting(), 41000u) << xml;
    EXPECT_EQ(mode.GetPortEndForTesting(), 42000u) << xml;
    EXPECT_EQ(mode.GetIp(), 0u) << xml;
    EXPECT_EQ(mode.GetOutIpForTesting(), "") << xml;
    EXPECT_FALSE(mode.GetIgnoreOutIpForTesting().IsSetForTesting()) << xml;
  }
  CPassiveMode mode = Range(1, 2);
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
    EXPECT_EQ(mode.GetPortBeginForTesting(), 41000u);
  }
}

TEST(PassiveMode, IgnoreOutPattern) {
  const CPassiveMode lan =
      LoadItem<CPassiveMode>("<passivemode><ignoreout_ip>\r\n192.168.0.0/16</ignoreout_ip></passivemode>");
  EXPECT_TRUE(lan.IsIgnoreOutClient(Addr("192.168.4.2")));
  EXPECT_FALSE(lan.IsIgnoreOutClient(Addr("8.8.8.8")));

  for (const char* xml : {"<passivemode><ignoreout_ip>300.1.1.1</ignoreout_ip></passivemode>",
                          "<passivemode><ignoreout_ip></ignoreout_ip></passivemode>",
                          "<passivemode><ip>1.2.3.4</ip></passivemode>"}) {
    const CPassiveMode mode = LoadItem<CPassiveMode>(xml);
    EXPECT_FALSE(mode.GetIgnoreOutIpForTesting().IsSetForTesting()) << xml;
    EXPECT_EQ(mode.GetIgnoreOutIpForTesting().GetText(), "") << xml;
    EXPECT_FALSE(mode.IsIgnoreOutClient(0)) << xml;
  }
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

  LoadItem<CPassiveMode>("<passivemode/>");  // no children: the host stays
  CPassiveMode().LoadDefaults();
  EXPECT_EQ(GetPasvHost(), "198.51.100.9");

  LoadItem<CPassiveMode>("<passivemode><out_ip>ftp.example.org</out_ip></passivemode>");
  EXPECT_EQ(GetPasvHost(), "ftp.example.org");
  EXPECT_EQ(GetPasvAddress(), 0u);  // until resolved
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
