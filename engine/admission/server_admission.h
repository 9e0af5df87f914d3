#pragma once

// CServerAdmission: whether a client may come in and stay on the server,
// the checks of admission.h applied to the server's configuration
// (CServerConf, not owned) and the anti-hammer tracker of its settings in
// force. Addresses are IPv4 in network byte order.
//
// Thread safety: every member may be called from any thread. The checks
// take the configuration's registry read hold; the tracker keeps its own
// lock, and what TakeEndedBlocks polled last sits behind a leaf lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/config/anti_hammer.h"
#include "engine/login/login_refusal.h"

namespace ZORAD {

class CServerConf;
class CUserConf;

class CServerAdmission {
 public:
  // |configuration| must outlive the object.
  explicit CServerAdmission(const CServerConf& configuration);
  CServerAdmission(const CServerAdmission&) = delete;
  CServerAdmission& operator=(const CServerAdmission&) = delete;

  // Before accepting: the server's IP rules allow |address| and the
  // anti-hammer tracker does not block it. Any failure inside refuses.
  bool IsAddressAllowed(uint32_t address) const;
  // Every new connection: counted by the anti-hammer tracker (its own lock;
  // the registry lock is not taken). The block it starts, if any.
  std::optional<CAntiHammer::BlockStarted> RecordConnectAttempt(uint32_t address) const;
  // A login of |address| refused for its password or account: counted by
  // the guesser brake. The block it starts, if any.
  std::optional<CAntiHammer::BlockStarted> RecordRefusedLogin(uint32_t address) const;
  // Before a password is checked: true (and the refusal counted in the
  // block) while the guesser brake holds |address|. Any failure inside
  // refuses.
  bool RefuseLoginIfBlocked(uint32_t address) const;
  // The anti-hammer blocks over since the last call, each once: those whose
  // end came, and every block of settings replaced since (new settings
  // start without blocks); with |all|, every block still in force too (the
  // engine ends, and its blocks with it).
  std::vector<CAntiHammer::BlockEnded> TakeEndedBlocks(bool all = false) const;
  // Right after accepting, the new connection not yet counted: false with
  // the text kTextServerFull or kTextAddressFull (reply_texts.h, its
  // placeholder filled) when the server or the address has its most
  // connections open. Any failure inside refuses, with an empty reply text.
  bool CheckConnectLimits(uint32_t address, std::string& reply) const;

  // Before any password of |user| is checked (CServerLogin::ClientCheck):
  // whether the account's own rules close it to the client at |address|
  // now, whatever the password: kExpired, else kAddressRefused when its IP
  // rules refuse the address, else kNone. Takes no lock (it runs inside
  // the registry hold in which |user| was found); exceptions pass to the
  // caller.
  LoginRefusal AccountClosedToClient(uint32_t address, const CUserConf& user) const;

  // After a successful authentication, the account's own limits at the
  // local time now (rules and reply texts kTextAccountExpired to
  // kTextAccountAddressFull in admission.h): false with the reply text when
  // the login is refused. The connection is
  // counted among its address's connections, its login not yet among the
  // account's. |user| must stay valid: call it from CServerLogin::AuthUser's
  // |whileHeld| (it takes no lock itself, so that it can run there).
  // Exceptions pass to the caller.
  bool CheckLoginLimits(uint32_t address, const CUserConf& user, std::string& reply) const;

 private:
  const CServerConf& configuration_;
  mutable std::mutex brakeMutex_;                     // leaf lock: guards polledBrake_
  mutable std::shared_ptr<CAntiHammer> polledBrake_;  // the tracker TakeEndedBlocks asked last
};

}  // namespace ZORAD
