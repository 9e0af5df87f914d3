/*
 * Computes and checks password digests. New ones go through libcrypt's crypt_rn with a yescrypt
 * setting from crypt_gensalt_rn. Older ones convert the UTF-8 password to UTF-16LE, MD5-hash half
 * of those bytes and base64-encode the result. VerifyPasswordDigest picks the form by a leading
 * "$" and compares in constant time.
 */
#include "engine/config/password_digest.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/base/object.h"

namespace ZORAD {
namespace {

constexpr size_t kLegacyComparedChars = 20;
constexpr char kNewDigestPrefix[] = "$y$";

// Decodes one UTF-8 sequence at |text[i]|, advancing |i|; U+FFFD (one byte
// consumed) for anything that is not a well-formed, shortest-form scalar.
char32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // For example, "é" is C3 A9: value 0x03, then (0x03 << 6) | 0x29 gives 0xE9, which is at least
    // the 0x80 minimum.
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut short by the end of the text yields U+FFFD for its lead byte alone; the bytes
  // after it are then decoded one at a time.
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF, and surrogate
  // values.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return value;
}

void AppendUnit(std::string& out, char16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

// |text| as UTF-16LE bytes.
std::string ToUtf16Le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size();) {
    const char32_t c = NextCodePoint(text, i);
    if (c < 0x10000) {
      AppendUnit(out, static_cast<char16_t>(c));
    } else {
      // Splits the code point into a surrogate pair: U+1F600 gives v 0xF600, then units 0xD83D and
      // 0xDE00.
      const char32_t v = c - 0x10000;
      AppendUnit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
      AppendUnit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

// crypt_data is large (tens of KiB): kept off the stack and wiped after use.
struct CryptScratch {
  CryptScratch() : data(std::make_unique<crypt_data>()) {}
  ~CryptScratch() { OPENSSL_cleanse(data.get(), sizeof(crypt_data)); }
  CryptScratch(const CryptScratch&) = delete;
  CryptScratch& operator=(const CryptScratch&) = delete;
  std::unique_ptr<crypt_data> data;
};

// crypt(3) of |password| under |setting|; empty when libcrypt refuses.
std::string Crypt(std::string_view password, const std::string& setting) {
  // c_str() would cut the password at an embedded NUL, so such a password gets no digest rather
  // than a digest of its prefix.
  if (password.find('\0') != std::string_view::npos) return {};
  const std::string phrase(password);
  CryptScratch scratch;
  const char* out = crypt_rn(phrase.c_str(), setting.c_str(), scratch.data.get(), sizeof(crypt_data));
  // A leading '*' is libcrypt's failure marker and never a digest, so it is reported as empty.
  if (out == nullptr || out[0] == '*') return {};
  return out;
}

bool EqualInConstantTime(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::array<uint8_t, 16> Md5Digest(const void* bytes, size_t count) {
  std::array<uint8_t, 16> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes, count, digest.data(), &length, EVP_md5(), nullptr) != 1 || length != digest.size()) {
    throw CException();
  }
  return digest;
}

std::string EncodeDigest(const uint8_t* bytes, size_t count) {
  char prefix[16];
  std::snprintf(prefix, sizeof(prefix), "%02d", static_cast<int>(count));
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes, plus a closing NUL (for 16
  // bytes, 24 + 1); the resize keeps only the 24.
  std::string encoded(4 * ((count + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes, static_cast<int>(count));
  encoded.resize(static_cast<size_t>(written));
  return prefix + encoded;
}

std::string LegacyHashPassword(std::string_view password) {
  const std::string utf16 = ToUtf16Le(password);
  // The digest covers as many BYTES as the text has UTF-16 code units.
  const auto digest = Md5Digest(utf16.data(), utf16.size() / 2);
  // substr(2) removes the "16" count prefix, which leaves the 24 base64 characters.
  return EncodeDigest(digest.data(), digest.size()).substr(2);
}

std::string HashPassword(std::string_view password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A count of 0 asks for the method's default cost; no random bytes are passed, so libcrypt
  // gathers the salt itself.
  if (crypt_gensalt_rn(kNewDigestPrefix, 0, nullptr, 0, setting, sizeof(setting)) == nullptr) {
    throw CException();
  }
  std::string digest = Crypt(password, setting);
  if (digest.empty()) throw CException();
  return digest;
}

const std::string& DummyPasswordDigest() {
  // The digest is built once, on first use; a function-local static makes that construction
  // thread-safe.
  static const std::string digest = HashPassword("no account has this password");
  return digest;
}

bool IsCryptDigest(std::string_view stored) { return !stored.empty() && stored.front() == '$'; }

bool VerifyPasswordDigest(std::string_view stored, std::string_view password) {
  if (IsCryptDigest(stored)) {
    const std::string computed = Crypt(password, std::string(stored));
    return !computed.empty() && EqualInConstantTime(computed, stored);
  }
  // Base64 text never holds '$', so any other stored text is taken as the older form.
  if (stored.size() < kLegacyComparedChars) return false;
  const std::string computed = LegacyHashPassword(password);
  return CRYPTO_memcmp(computed.data(), stored.data(), kLegacyComparedChars) == 0;
}

}  // namespace ZORAD
