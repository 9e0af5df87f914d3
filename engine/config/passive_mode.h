#pragma once

// CPassiveMode: the <passivemode> item of the server: the range of local
// ports for passive data connections (handed out one after the other), the
// local address passive listeners bind to, the outside address or host name
// announced in PASV replies, and the pattern of clients that are told the
// local address instead.
//
//   <passivemode>
//   <port_begin>41000</port_begin>
//   <port_end>42000</port_end>
//   <ip>0.0.0.0</ip>
//   <out_ip>ftp.example.org</out_ip>
//   <ignoreout_ip>192.168.0.0/16</ignoreout_ip>
//   </passivemode>
//
// ip 0 means the address on which the client's control connection arrived.
// Addresses are IPv4 in network byte order.
//
// Thread safety: every member may be called from any thread at any time.
// Settings and the port cursor sit behind the object's own leaf lock
// (nothing else is taken while it is held). Load and assignment replace
// everything at once; a freshly loaded item starts its port sequence anew,
// so replacing the live item with one restarts the sequence.

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/config/conf_unit.h"
#include "engine/config/ip_net.h"

namespace ZORAD {

class CPassiveMode final : public CConfUnit {
 public:
  static constexpr uint32_t kDefaultPortBegin = 41000;
  static constexpr uint32_t kDefaultPortEnd = 42000;

  CPassiveMode() = default;
  // Copies take the settings, the pattern and the port cursor; each object
  // keeps its own lock.
  CPassiveMode(const CPassiveMode& other);
  CPassiveMode& operator=(const CPassiveMode& other);

  // Replaces settings and cursor: the object becomes what a new one loaded
  // from |element| is, and the passive host (engine/base/pasv_resolver.h)
  // is set to <out_ip>. An element without children gives the default
  // range and no addresses, and leaves the passive host alone. A missing or
  // invalid <ignoreout_ip> gives no pattern; an <ip> that is not a dotted
  // IPv4 address gives 0.
  void Load(const XmlNode& element) override;
  // The item when the configuration has no <passivemode>: default range,
  // no addresses, no pattern; the passive host is left alone.
  void LoadDefaults();
  std::string Save() const override;

  // The next port of the range: one after the port handed out last (16-bit,
  // so 65535 is followed by 0), or port_begin when that leaves the range.
  // After construction the last port counts as 41000, so the default range
  // starts at 41001 and a range that does not hold 41001 starts at its
  // first port.
  uint16_t NextPort();

  uint32_t GetPortBeginForTesting() const;
  uint32_t GetPortEndForTesting() const;
  uint32_t GetIp() const;
  std::string GetOutIpForTesting() const;
  CIpNet GetIgnoreOutIpForTesting() const;
  // True when |client| matches the <ignoreout_ip> pattern.
  bool IsIgnoreOutClient(uint32_t client) const;

 private:
  struct Settings {
    uint32_t portBegin = kDefaultPortBegin;
    uint32_t portEnd = kDefaultPortEnd;
    uint32_t ip = 0;
    std::string outIp;
    CIpNet ignoreOutIp;
  };
  struct State {
    Settings settings;
    uint16_t lastPort = kDefaultPortBegin;
  };

  State Snapshot() const;
  void Install(State state);

  mutable std::mutex mutex_;
  State state_;
};

}  // namespace ZORAD
