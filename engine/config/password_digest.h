#pragma once

// Password digests kept in the configuration.
//
// New digests are crypt(3) strings made with yescrypt over the whole
// password ("$y$..."): HashPassword. Stored texts may also hold the older
// digest form, which must keep verifying exactly as it always did:
//
//   the password as UTF-16LE text of N code units; MD5 of the FIRST N BYTES
//   of that text (not 2N); the 16 bytes in base64 (RFC 4648, "=" fill):
//   24 characters, of which a check compares the first 20.
//
// That form covers only about half of the password (for ASCII text: the
// first half of the characters), which is why nothing new is stored in it.
// LegacyHashPassword computes it; VerifyPasswordDigest accepts either form.
//
// Texts are UTF-8. For the older form a byte sequence that is not valid
// UTF-8 counts as one U+FFFD per offending byte.
//
// All functions are safe to call from any thread at once. Comparisons with
// stored digests take the same time wherever the texts differ.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZORAD {

// MD5 (RFC 1321) of |count| bytes. Throws CException when the crypto
// library offers no MD5 (a FIPS-only configuration); LegacyHashPassword and
// VerifyPasswordDigest pass that on.
std::array<uint8_t, 16> Md5Digest(const void* bytes, size_t count);

// |count| as "%02d" followed by the base64 text of the bytes.
std::string EncodeDigest(const uint8_t* bytes, size_t count);

// The older 24-character digest text of |password| (see above).
std::string LegacyHashPassword(std::string_view password);

// A new digest of |password|: a yescrypt crypt(3) string with a fresh
// random salt. Throws CException when no digest can be made (the password
// holds a NUL byte, or the system has no randomness to give); it never
// returns an empty text, which would store "no password".
std::string HashPassword(std::string_view password);

// A digest of the same kind and cost as HashPassword's, made once per
// process. A login for an account that does not exist (or may not log in)
// is checked against it, so that the reply takes as long as for a wrong
// password and its timing does not tell which accounts exist.
const std::string& DummyPasswordDigest();

// True when |stored| is a crypt(3) string ("$" first), which the older form
// never is.
bool IsCryptDigest(std::string_view stored);

// Whether |password| agrees with the digest text |stored|:
//  - a crypt(3) string: crypt(3) of the password with it as setting gives
//    the same string (every method the system's libcrypt verifies);
//  - any other text: its first 20 characters equal the first 20 of
//    LegacyHashPassword(password); a text shorter than 20 never agrees.
bool VerifyPasswordDigest(std::string_view stored, std::string_view password);

}  // namespace ZORAD
