#pragma once

// Cert: the engine's certificate file, read and made anew. It holds no state
// between calls beyond the folder it works in and the reason for its last
// failure; the certificate dialog makes one per operation.
//
// "cert.pem" in the engine's home folder is PEM text (LF line ends) with two
// blocks in this order: the RSA private key in OpenSSL's traditional
// encrypted form (PKCS #1, DES-EDE3-CBC) under the certificate pass phrase
// (platform/tls/cert_pass_phrase.h, the setting the engine opens it with),
// then the self-signed X.509 certificate. Readers take the first certificate
// block and skip the key.
//
// A new file is composed whole in memory, written to "cert0.pem" (mode 0600,
// flushed to disk) and renamed over "cert.pem", so the engine, which reads
// the file at server start, finds either the old file or the complete new
// one. Any failure leaves "cert.pem" as it was and removes "cert0.pem".
// When "cert.pem" is a symbolic link, both happen beside the file it leads
// to (which need not exist yet): the link stays, the engine reads the new
// file through it, and only that file's folder needs to be writable by the
// administrators (the engine's home may then be closed to them, as the
// authentication code in it requires). The way there is walked under the
// rule of platform/files/guarded_path.h: a link is followed only when
// nobody but root or this program's user could have made it or could
// change it, else the making is refused, naming the link; a member of the
// administrators' group could otherwise plant a link in the certificate's
// folder and have the program, run as root, write the key over any file.
// The folder a link leads to, where the key will stay, must pass the rule
// too (its way from "/" included), but for the write of the
// administrators' group, whose own folder it is in the package: a folder
// others may write would let them swap the key for their own. Every step
// after the walk is made through the descriptor of the folder it reached
// (a new cert0.pem created there, never through a link, then renamed over
// the file), so the object checked is the one written. Reading cert.pem
// walks the same way and reads only a regular file.
//
// The platform's OpenSSL refuses 1024-bit keys and MD5 signatures, so keys
// are 2048 or 4096 bits and signatures SHA-256; each certificate gets a
// random positive serial so clients that cached an earlier one tell them
// apart.

#include <string>

namespace ZORASRV {

// The seven subject attributes the dialog shows, as UTF-8 texts.
struct CertSubject {
  std::string commonName;
  std::string email;
  std::string organization;
  std::string unit;
  std::string city;
  std::string state;
  std::string country;
};

// The first attribute of |subject| (a pointer to its member) that no
// certificate can hold as typed, which OpenSSL would leave out of it: a
// country that is not two letters, an e-mail address that is not ASCII, a
// text past its field's length (64 characters; 128 for place, state and
// e-mail); null when each can stand.
const std::string* RefusedAttribute(const CertSubject& subject);

class Cert {
 public:
  static constexpr int kDefaultBits = 2048;
  static constexpr int kLargeBits = 4096;
  static constexpr int kValidDays = 35600;

  // Works on cert.pem and cert0.pem in |folder| (the engine's home).
  explicit Cert(std::string folder);

  // Reads the first certificate of cert.pem: its key length in bits
  // (kDefaultBits when it has no readable public key) and its subject; an
  // attribute the subject lacks is an empty text. 0 when read, -1 otherwise
  // (Error() says why).
  int ReadCertInfo(int& bits, CertSubject& subject);

  // Makes a new RSA key of |bits| (kLargeBits, else kDefaultBits) and a
  // self-signed certificate for |subject| (texts as typed; empty ones, and
  // ones RefusedAttribute names, are left out of the subject), valid from
  // now for kValidDays, and replaces
  // cert.pem with them. 0 when cert.pem was replaced, -1 otherwise (Error()
  // says why, naming the folder when it could not be written: the one the
  // file really lies in).
  int MakeCert(const CertSubject& subject, int bits);

  const std::string& Error() const { return error_; }
  // After a failed ReadCertInfo: there is no cert.pem yet (or the link
  // cert.pem leads nowhere yet), the state of every new installation.
  bool Missing() const { return missing_; }
  // cert.pem in the folder: the path the engine reads.
  std::string CertPath() const;
  // cert0.pem beside the file CertPath() really names.
  std::string TempPathForTesting() const;

 private:
  std::string folder_;
  std::string error_;
  bool missing_ = false;
};

}  // namespace ZORASRV
