#pragma once

// The SSL context of an implicit- or explicit-SSL server, built when the
// server starts and shared by all its connections (control and data).
//
// It is made from "cert.pem" in the program folder: the server's
// certificate and its private key, which is opened with the certificate
// pass phrase kept beside it ("cert.pass", default "quindlex"; see
// platform/tls/cert_pass_phrase.h).
//
// <ssl_type> chooses the protocol the server speaks. "SSLv23" means every
// version both ends support, which is the TLS library's own range. SSLv2,
// SSLv3 and TLS 1.0 alone are no longer offered by the library at its
// security level, so those texts also give its TLS range; the text stays in
// the configuration as it is, and each start with such a text writes one
// line to the error log saying so.

#include <string>

#include "engine/config/server_settings.h"
#include "platform/tls/server_context.h"

namespace ZORAD {

// Whether the protocol |version| names is still served as it says.
bool IsSslVersionOffered(SslVersion version);

// The context for a server with |settings|. Null when "cert.pem" is
// missing or unreadable, the pass phrase cannot be read or does not open the
// key, or the key does not belong to the certificate; |error| (when given)
// then says why, naming the file; the caller reports it and fails the
// start. A cert.pem that every user may read is used, with a warning line in
// the error log.
platform::tls::SslContextPtr BuildServerSslContext(const CServerSettings& settings, std::string* error = nullptr);

}  // namespace ZORAD
