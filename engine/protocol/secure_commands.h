#pragma once

// The control connection's SSL states and the secure commands AUTH, ADAT,
// PBSZ, PROT and CCC: what each answers, by server type and SSL state, and
// what it changes. The control connection runs these decisions and carries
// out their effects; nothing here touches a socket or a stream.
//
// The SSL states of a control connection are SslState's
// (engine/config/ssl_state.h).
//
// Data protection is private from the start: a secured control connection
// protects its data connections even without PROT P; PROT C switches that
// off.
//
// Thread safety: pure functions; the reply table is read through its own
// snapshot.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/config/reply_table.h"
#include "engine/config/server_settings.h"
#include "engine/config/ssl_state.h"

namespace ZORAD {

enum class DataProtection : uint32_t { kClear = 0, kPrivate = 1 };

struct SecureCommandOutcome {
  enum class Effect {
    kNone,
    kStartSsl,        // SslState::kAuthAccepted; the handshake starts after the reply
    kProtectPrivate,  // data protection private
    kProtectClear,    // data protection clear
  };
  std::string reply;  // code, blank and text, without the line end
  Effect effect = Effect::kNone;
};

// Whether |command| (upper-cased) is AUTH, ADAT, PBSZ, PROT or CCC.
bool IsSecureCommand(std::string_view command);

// The reply and effect of the secure command |command| (upper-cased) with
// |argument| (the rest of the line as received), on a server of |type| whose
// connection is in |sslState|, with the texts of |replies|:
//
//   AUTH  not explicit-SSL: "500 "+1. Secured: "534 "+36. Argument "ssl" in
//         any letter case: "234 "+52 and SSL state 1; another: "504 "+35.
//   ADAT  not explicit-SSL: "500 "+1. Not secured: "535 "+37; secured:
//         "503 "+36.
//   PBSZ  regular: "500 "+1. Not secured: "503 "+38. Secured: "200 "+53
//         with $(PBSZ) = the argument (any size is accepted, nothing changes).
//   PROT  regular: "500 "+1. Not secured: "503 "+38. Secured: P or C in any
//         letter case: "200 "+54 with $(PROT) = "private" or "clear" and that
//         protection; another level: "534 This protection level is not
//         accepted." and nothing changes.
//   CCC   not explicit-SSL: "500 "+1. Secured: "534 "+39 (the connection
//         stays protected). Not secured: "200 "+55, nothing changes.
// "Secured" is SslState::kSecured. Any other command: "500 "+1.
SecureCommandOutcome DecideSecureCommand(std::string_view command, std::string_view argument, ServerType type,
                                         SslState sslState, const CReplyTable& replies);

// Whether received bytes and replies of a connection in |sslState| go
// through its SSL stream.
inline bool IsSslActive(SslState sslState) {
  return sslState == SslState::kHandshaking || sslState == SslState::kSecured;
}

// Whether a data connection opened now is protected.
inline bool ProtectsDataConnection(SslState sslState, DataProtection protection) {
  return sslState == SslState::kSecured && protection == DataProtection::kPrivate;
}

}  // namespace ZORAD
