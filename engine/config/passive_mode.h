#pragma once

// CPassiveMode: the <passivemode> item of the server: the range of local
// ports for passive data connections (each chosen at random), the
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
// The settings sit behind the object's own leaf lock (nothing else is
// taken while it is held). Load and assignment replace everything at once.

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/base/conf_unit.h"
#include "engine/config/ip_net.h"

namespace ZORAD {

class CPassiveMode final : public CConfUnit {
 public:
  static constexpr uint32_t kDefaultPortBegin = 41000;
  static constexpr uint32_t kDefaultPortEnd = 42000;

  CPassiveMode() = default;
  // Copies take the settings and the pattern; each object keeps its own
  // lock.
  CPassiveMode(const CPassiveMode& other);
  CPassiveMode& operator=(const CPassiveMode& other);

  // Replaces the settings: the object becomes what a new one loaded from
  // |element| is, and the passive host (engine/base/pasv_resolver.h)
  // is set to <out_ip>. An element without children gives the default
  // range and no addresses, and leaves the passive host alone. A missing or
  // invalid <ignoreout_ip> gives no pattern; an <ip> that is not a dotted
  // IPv4 address gives 0.
  void Load(const XmlNode& element) override;
  // The item when the configuration has no <passivemode>: default range,
  // no addresses, no pattern; the passive host is left alone.
  void LoadDefaults();
  std::string Save() const override;

  // A port of the range chosen at random, each as likely as any other, so
  // that no client can tell which port another client's next PASV listens
  // on (and connect there first). port_begin when the range holds no other
  // port (port_end not above it); ports above 65535 are not in the range.
  // The caller binds it and draws again when it is taken.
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
  };

  State Snapshot() const;
  void Install(State state);

  mutable std::mutex mutex_;
  State state_;
};

}  // namespace ZORAD
