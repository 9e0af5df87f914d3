#pragma once

// The server side of TLS: an OpenSSL context holding the server's
// certificate and private key, shared by every connection of one server.
//
// The context is reference-counted by OpenSSL: every connection object made
// from it keeps it alive, so the holder may drop its reference (a server
// stopping) while connections still run.

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/files/regular_file.h"

namespace platform::tls {

using SslContextPtr = std::shared_ptr<SSL_CTX>;

// The most either program reads of cert.pem.
inline constexpr size_t kMaxCertificateFileBytes = size_t{256} << 10;

// A server context over the library's TLS versions (TLS_server_method) with
// the certificate and the private key read from the PEM file |pemPath|: the
// first certificate of the file, and its private key, decrypted with
// |passPhrase| when encrypted. Clients are not asked for certificates, all
// of OpenSSL's interoperability workarounds are on, and connection buffers
// are released while idle.
//
// Cipher policy: TLS 1.2 or later. In TLS 1.2 only forward-secret AEAD
// suites (ECDHE with AES-GCM or ChaCha20-Poly1305); TLS 1.3 with the
// library's own suites. The server's order of preference decides.
//
// The file is reached by |walk| (regular_file.h), by default under the
// rule of guarded_path.h: the package's cert.pem is a link root made into
// the folder the administrators may write, and no link they plant there
// is followed. The engine reads it as a file of its home
// (PathWalk::kLinkedHomeFile).
//
// The file is read up to kMaxCertificateFileBytes (a key and a chain of a
// few certificates take a few KiB); a larger one is refused unread.
//
// Returns null, with |error| (when given) saying why, when the file is
// missing, unreadable, refused or larger than the bound, holds no
// certificate or no key, the pass phrase does not open the key, or the key
// does not belong to the certificate.
SslContextPtr MakeServerContext(const std::string& pemPath, const std::string& passPhrase,
                                std::string* error = nullptr,
                                files::PathWalk walk = files::PathWalk::kTrustRule);

// The reason of the oldest error in this thread's OpenSSL error queue (or
// |fallback| when it is empty); the queue is emptied.
std::string TakeOpenSslError(const std::string& fallback);

}  // namespace platform::tls
