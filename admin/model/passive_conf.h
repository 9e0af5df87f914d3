#pragma once

// PassiveConf: the <passivemode> item of the server: the data ports of
// passive mode, the passive-mode address, the outside address or host name
// announced in passive replies, and the local network (address "/" prefix
// length) whose clients are told the passive-mode address instead.

#include <string>
#include <string_view>

#include "admin/model/conf_unit.h"

namespace ZORASRV {

class PassiveConf : public ConfUnit {
 public:
  // The element the item is read from and written as.
  static constexpr std::string_view kElement = "passivemode";

  // Missing children: ports "15000" and "15300", ip "127.0.0.1", the two
  // other texts empty. Line breaks in front of |ignoreout_ip| are dropped:
  // texts written by older versions of this program carry one.
  void Load(const XmlNode& element) override;
  // Every value on one line with its tags.
  std::string Save() const override;
  // An element without children, or an absent one: ports "41000" to
  // "42000" on "0.0.0.0", |out_ip| and |ignoreout_ip| empty.
  void LoadEmpty();

  std::string port_begin;
  std::string port_end;
  std::string ip;
  std::string out_ip;
  std::string ignoreout_ip;
};

}  // namespace ZORASRV
