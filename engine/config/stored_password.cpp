/*
 * Tells the stored-password forms apart by exact prefixes, with case. It compares clear text in
 * constant time, passes every other form to the digest check, and hashes clear text from the
 * administrator before it is stored.
 */
#include "engine/config/stored_password.h"

#include <openssl/crypto.h>

#include "engine/config/password_digest.h"

namespace ZORAD::StoredPassword {
namespace {

// substr clamps, so a text shorter than the prefix just fails to match.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool IsNtAuth(std::string_view stored) { return StartsWith(stored, kNtAuthMarker); }

std::string NtAuthLoginName(std::string_view user, std::string_view stored) {
  const std::string_view domain = IsNtAuth(stored) ? stored.substr(kNtAuthMarker.size()) : std::string_view();
  if (domain.empty() || domain == ".") return std::string(user);
  return std::string(user) + "@" + std::string(domain);
}

bool CheckStored(std::string_view stored, std::string_view password) {
  if (stored.empty() || stored == kClearMarker) return true;
  if (StartsWith(stored, kClearMarker)) {
    const std::string_view clear = stored.substr(kClearMarker.size());
    // CRYPTO_memcmp's time does not depend on where the bytes first differ.
    return clear.size() == password.size() && CRYPTO_memcmp(clear.data(), password.data(), clear.size()) == 0;
  }
  return VerifyPasswordDigest(stored, password);
}

std::string ToStoredForm(std::string_view received) {
  // A bare "{clear}" is kept, since it accepts any password.
  if (StartsWith(received, kClearMarker) && received.size() > kClearMarker.size()) {
    return HashPassword(received.substr(kClearMarker.size()));
  }
  return std::string(received);
}

}  // namespace ZORAD::StoredPassword
