#pragma once

// The control connection's SSL states and the secure commands AUTH, ADAT,
// PBSZ, PROT and CCC: what each answers, by server type and SSL state, and
// what it changes. The control connection runs these decisions and carries
// out their effects; nothing here touches a socket or a stream.
//
// The SSL states of a control connection are SslState's
// (engine/login/ssl_state.h).
//
// Data protection is private from the start: a secured control connection
// protects its data connections even without PROT P; PROT C switches that
// off.
//
// Thread safety: pure functions; the reply texts are read as reply.h
// reads them.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/config/server_settings.h"
#include "engine/login/ssl_state.h"

namespace ZORAD {

enum class DataProtection : uint32_t { kClear = 0, kPrivate = 1 };

struct SecureCommandOutcome {
  enum class Effect {
    kNone,
    kStartSsl,        // SslState::kAuthAccepted; the handshake starts after the reply
    kProtectPrivate,  // data protection private
    kProtectClear,    // data protection clear
  };
  std::string reply;  // as reply.h builds it, without the line end
  Effect effect = Effect::kNone;
};

// Whether |command| (upper-cased) is AUTH, ADAT, PBSZ, PROT or CCC.
bool IsSecureCommandForTesting(std::string_view command);

// The reply and effect of the secure command |command| (upper-cased) with
// |argument| (the rest of the line as received), on a server of |type| whose
// connection is in |sslState| (codes: reply_codes.h; texts: reply_texts.h):
//
//   AUTH  not explicit-SSL: kUnknownCommand, kTextUnknown. Secured:
//         kRequestDenied, kTextAlreadySecured. Argument "ssl" in any letter
//         case: kSecurityExchangeDone, kTextAuthDone and SslState::
//         kAuthAccepted; another: kParameterNotImplemented,
//         kTextSecurityUnknown.
//   ADAT  not explicit-SSL: kUnknownCommand, kTextUnknown. Not secured:
//         kSecurityDataNotNeeded, kTextSecurityDataUnneeded; secured:
//         kBadSequence, kTextAlreadySecured.
//   PBSZ  regular: kUnknownCommand, kTextUnknown. Not secured: kBadSequence,
//         kTextSecureFirst. Secured: kOkay, kTextPbszDone with $(PBSZ) = the
//         argument (any size is accepted, nothing changes).
//   PROT  regular: kUnknownCommand, kTextUnknown. Not secured: kBadSequence,
//         kTextSecureFirst. Secured: P or C in any letter case: kOkay,
//         kTextProtDone with $(PROT) = "private" or "clear" and that
//         protection; another level: kRequestDenied, "This protection level
//         is not accepted." and nothing changes.
//   CCC   not explicit-SSL: kUnknownCommand, kTextUnknown. Secured:
//         kRequestDenied, kTextStaysSecured (the connection stays
//         protected). Not secured: kOkay, kTextCccDone, nothing changes.
// "Secured" is SslState::kSecured. Any other command: kUnknownCommand,
// kTextUnknown.
SecureCommandOutcome DecideSecureCommand(std::string_view command, std::string_view argument, ServerType type,
                                         SslState sslState);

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
