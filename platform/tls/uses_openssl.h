#pragma once

// Start-up of the OpenSSL library, shared by the engine and the
// administration program. Each program makes one instance before its first
// TLS or crypto call and keeps it for its whole run.
//
// OpenSSL 3 is thread-safe by itself, so the locking table of older releases
// is gone; the flag that asked for it stays so that both programs construct
// the object as they always have. Initialisation failures are not reported
// here: the first SSL_CTX or digest that cannot be made reports them.

namespace platform::tls {

class CUsesOpenSSL {
 public:
  // Loads libssl with its error strings. |install_locks| is what the engine
  // passes (true) and has no effect any more. |add_all_digests| is set by the
  // administration program, which also looks digests up by name.
  explicit CUsesOpenSSL(bool install_locks, bool add_all_digests = false);
  // OpenSSL frees its own state when the process exits; releasing it earlier
  // would leave the library unusable for the rest of the process, so there is
  // nothing left to undo here.
  ~CUsesOpenSSL();
  CUsesOpenSSL(const CUsesOpenSSL&) = delete;
  CUsesOpenSSL& operator=(const CUsesOpenSSL&) = delete;
};

}  // namespace platform::tls
