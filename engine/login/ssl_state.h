#pragma once

// The SSL state of a control connection: the connection keeps it
// (engine/protocol/control_channel.h, which moves it on) and the login rule
// reads it (CServerLogin::AuthUser).
//   kNone          plain text;
//   kAuthAccepted  AUTH accepted: its kSecurityExchangeDone reply still goes
//                  out in plain text;
//   kHandshaking   the handshake runs (an implicit-SSL connection starts
//                  here);
//   kSecured       the handshake is complete.
// From kHandshaking on, received bytes and replies go through the
// connection's SSL stream (transfer replies only once kSecured).

namespace ZORAD {

enum class SslState { kNone, kAuthAccepted, kHandshaking, kSecured };

}  // namespace ZORAD
