#include "admin/dialogs/cert.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "admin/base/engine_place.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "platform/files/atomic_replace.h"
#include "platform/files/bounded_read.h"
#include "platform/files/guarded_path.h"
#include "platform/files/trust_rule.h"
#include "platform/ipc/peer_policy.h"
#include "platform/tls/cert_pass_phrase.h"
#include "platform/tls/server_context.h"

namespace ZORASRV {
namespace {

constexpr char kCertFile[] = "cert.pem";
constexpr char kTempFile[] = "cert0.pem";
// Serials are positive and at most 20 octets (RFC 5280).
constexpr int kSerialBits = 159;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct ReqFree {
  void operator()(X509_REQ* req) const { X509_REQ_free(req); }
};
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using Req = std::unique_ptr<X509_REQ, ReqFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

std::string Joined(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The last error OpenSSL queued, or |fallback|; the queue is left empty so
// the next call starts clean.
std::string OpensslError(const std::string& fallback) {
  unsigned long code = ERR_peek_last_error();
  std::string text = fallback;
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  ERR_clear_error();
  return text;
}

std::string SystemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The text of the first |nid| entry of |name| as UTF-8; empty when absent.
std::string EntryText(X509_NAME* name, int nid) {
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) return {};
  std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

// The subject's attributes in the order C, ST, L, O, OU, CN, emailAddress.
std::array<std::pair<int, const std::string*>, 7> SubjectEntries(const CertSubject& subject) {
  return {{
      {NID_countryName, &subject.country},
      {NID_stateOrProvinceName, &subject.state},
      {NID_localityName, &subject.city},
      {NID_organizationName, &subject.organization},
      {NID_organizationalUnitName, &subject.unit},
      {NID_commonName, &subject.commonName},
      {NID_pkcs9_emailAddress, &subject.email},
  }};
}

bool AddEntry(X509_NAME* name, int nid, const std::string& text) {
  return X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<int>(text.size()), -1, 0) == 1;
}

// Puts the typed attributes on the request's subject and the key on the
// request. An empty attribute is left out; one OpenSSL refuses (the dialog
// refuses it first: RefusedAttribute) is absent. 0 or -1.
int SetRequestSubject(X509_REQ* request, EVP_PKEY* key, const CertSubject& subject) {
  if (X509_REQ_set_version(request, 0) != 1) return -1;
  X509_NAME* name = X509_REQ_get_subject_name(request);
  for (const auto& [nid, text] : SubjectEntries(subject))
    if (!text->empty()) AddEntry(name, nid, *text);
  ERR_clear_error();  // refusals above are expected and not failures
  return X509_REQ_set_pubkey(request, key) == 1 ? 0 : -1;
}

// Who owns the key file: the engine reads it as its own account, which
// owns it as a certificate made by hand is kept. Only a program running as
// root can give a file away; an administrator of the group keeps it as its
// maker, which an engine running as root reads.
std::optional<platform::files::FileOwner> KeyOwner() {
  const uid_t engine = EngineUser();
  if (::geteuid() != 0 || engine == ::geteuid()) return std::nullopt;
  const passwd* account = ::getpwuid(engine);
  return platform::files::FileOwner{engine, account != nullptr ? account->pw_gid : ::getegid()};
}

}  // namespace

const std::string* RefusedAttribute(const CertSubject& subject) {
  std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> scratch(X509_NAME_new(), X509_NAME_free);
  const std::string* refused = nullptr;
  for (const auto& [nid, text] : SubjectEntries(subject)) {
    if (!text->empty() && scratch && !AddEntry(scratch.get(), nid, *text)) {
      refused = text;
      break;
    }
  }
  ERR_clear_error();
  return refused;
}

namespace {

bool SetRandomSerial(X509* cert) {
  Bn serial(BN_new());
  if (!serial) return false;
  do {
    if (BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) return false;
  } while (BN_is_zero(serial.get()));
  return BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

// The self-signed certificate for |request|'s subject and key, signed with |key|.
X509Ptr SelfSigned(X509_REQ* request, EVP_PKEY* key) {
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !SetRandomSerial(cert.get())) return nullptr;
  X509_NAME* name = X509_REQ_get_subject_name(request);
  if (X509_set_issuer_name(cert.get(), name) != 1 || X509_set_subject_name(cert.get(), name) != 1) return nullptr;
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0)) return nullptr;
  // Days and seconds apart: 35600 days does not fit a 32-bit count of seconds.
  if (!X509_time_adj_ex(X509_getm_notAfter(cert.get()), Cert::kValidDays, 0, nullptr)) return nullptr;
  EVP_PKEY* requestKey = X509_REQ_get0_pubkey(request);
  if (requestKey == nullptr || X509_set_pubkey(cert.get(), requestKey) != 1) return nullptr;
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

std::string MemoryText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// The whole file: the encrypted key, then the certificate. Empty with
// |error| set on failure.
std::string ComposeCertFile(const CertSubject& subject, int bits, const std::string& passPhrase, std::string& error) {
  auto fail = [&error](size_t what) {
    error = OpensslError(LangStr[what].text);
    return std::string();
  };
  Pkey key(EVP_RSA_gen(static_cast<unsigned>(bits)));
  if (!key) return fail(kLangRsaKeyCouldNotMade);
  Req request(X509_REQ_new());
  if (!request || SetRequestSubject(request.get(), key.get(), subject) != 0)
    return fail(kLangCertificateRequestCouldNotMade);
  X509Ptr cert = SelfSigned(request.get(), key.get());
  if (!cert) return fail(kLangCertificateCouldNotSigned);

  Bio out(BIO_new(BIO_s_mem()));
  if (!out) return fail(kLangOutMemory);
  // The pass phrase goes as the callback's data: OpenSSL uses it as the
  // phrase when no callback is given.
  void* phrase = const_cast<char*>(passPhrase.c_str());
  if (PEM_write_bio_PrivateKey_traditional(out.get(), key.get(), EVP_des_ede3_cbc(), nullptr, 0, nullptr, phrase) != 1)
    return fail(kLangPrivateKeyCouldNotWritten);
  if (PEM_write_bio_X509(out.get(), cert.get()) != 1) return fail(kLangCertificateCouldNotWritten);
  return MemoryText(out.get());
}

// The administrators' group, whose members the package gives the
// certificate's own folder; nullopt when it does not exist here.
std::optional<gid_t> AdministratorsGroup() {
  const std::string name = platform::ipc::PeerPolicy::ConfiguredGroupName();
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  return found->gr_gid;
}

// Whether the key may be written in |place|'s folder. Where cert.pem is a
// link (the package's layout), the file it leads to is replaced, and that
// folder is where the key will stay: whoever may write it, or any folder
// above it, could swap the key for his own and have clients trust him. So
// that folder must pass the rule, but for the administrators' group, which
// the package gives the certificate's own folder. Without a link the file
// lies in the engine's home itself, which is the administrator's to choose.
bool MayWriteKeyIn(const platform::files::GuardedPlace& place, std::string& error) {
  if (!place.linksFollowed) return true;
  struct stat folder {};
  if (::fstat(place.folder.get(), &folder) != 0) {
    error = SystemError(LangFilled(kLangCannotExamineFolder, {{"FOLDER", place.folderPath}}), errno);
    return false;
  }
  const std::optional<gid_t> administrators = AdministratorsGroup();
  const bool steady = platform::files::IsTrustedFolder(folder) ||
                      (administrators && platform::files::IsTrustedFolderSharedWith(folder, *administrators));
  if (place.wayTrusted && steady) return true;
  error = LangFilled(kLangKeyNotWrittenFolderThat, {{"FOLDER", place.folderPath}});
  return false;
}

// The folder |place| names, opened for writing the file and flushing the
// folder (a folder this user may write but not read is flushed no better
// than through its path descriptor).
platform::files::Descriptor WritableFolder(const platform::files::GuardedPlace& place) {
  platform::files::Descriptor folder(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() && errno == EACCES)
    folder = platform::files::Descriptor(::openat(place.folder.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return folder;
}

}  // namespace

Cert::Cert(std::string folder) : folder_(std::move(folder)) {}

std::string Cert::CertPath() const { return Joined(folder_, kCertFile); }

std::string Cert::TempPathForTesting() const {
  const platform::files::GuardedPlace place = platform::files::ResolveGuardedPlace(CertPath());
  return Joined(place ? place.folderPath : folder_, kTempFile);
}

int Cert::ReadCertInfo(int& bits, CertSubject& subject) {
  error_.clear();
  bits = kDefaultBits;
  subject = CertSubject{};
  // Read under the rule as the engine reads it: the program may run as
  // root, and a member of the administrators' group may write the folder
  // cert.pem leads into.
  const platform::files::BoundedFile file =
      platform::files::ReadBoundedFile(CertPath(), platform::tls::kMaxCertificateFileBytes);
  // No certificate yet is the normal state of a new installation.
  missing_ = file.error == ENOENT;
  if (!file.valid()) {
    error_ = LangFilled(kLangCannotReadFileReason, {{"FILE", CertPath()}, {"REASON", file.FailureText()}});
    return -1;
  }
  const std::string& text = file.text;
  Bio in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!in) {
    error_ = OpensslError(LangStr[kLangOutMemory].text);
    return -1;
  }
  X509Ptr cert(PEM_read_bio_X509_AUX(in.get(), nullptr, nullptr, nullptr));
  if (!cert) {
    error_ = OpensslError(LangFilled(kLangNoCertificateFile, {{"FILE", CertPath()}}));
    return -1;
  }
  if (EVP_PKEY* key = X509_get0_pubkey(cert.get())) bits = EVP_PKEY_get_bits(key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  subject.commonName = EntryText(name, NID_commonName);
  subject.email = EntryText(name, NID_pkcs9_emailAddress);
  subject.organization = EntryText(name, NID_organizationName);
  subject.unit = EntryText(name, NID_organizationalUnitName);
  subject.city = EntryText(name, NID_localityName);
  subject.state = EntryText(name, NID_stateOrProvinceName);
  subject.country = EntryText(name, NID_countryName);
  ERR_clear_error();
  return 0;
}

int Cert::MakeCert(const CertSubject& subject, int bits) {
  error_.clear();
  if (bits != kLargeBits) bits = kDefaultBits;
  std::string passError;
  std::optional<std::string> passPhrase = platform::tls::ReadCertPassPhrase(folder_, &passError);
  if (!passPhrase) {
    error_ = passError;
    return -1;
  }

  std::string text = ComposeCertFile(subject, bits, *passPhrase, error_);
  if (text.empty()) return -1;
  // Where cert.pem is a link (the package's layout), the file is replaced
  // where the link leads, so the link stays and the engine, which reads
  // through it, finds the new certificate. A link is followed only under
  // the rule, and the folder it leads to must be a steady place.
  const platform::files::GuardedPlace place = platform::files::ResolveGuardedPlace(CertPath());
  if (!place) {
    error_ = place.refusedLink.empty()
                 ? SystemError(LangFilled(kLangCannotFollowFile, {{"FILE", CertPath()}}), place.error)
                 : LangFilled(kLangCannotWriteFile, {{"FILE", CertPath()}}) + ": " +
                       platform::files::RefusedLinkReason(place.refusedLink);
    return -1;
  }
  if (!MayWriteKeyIn(place, error_)) return -1;
  const platform::files::Descriptor folder = WritableFolder(place);
  if (!folder.valid()) {
    error_ = SystemError(LangFilled(kLangCannotOpenFolder, {{"FOLDER", place.folderPath}}), errno);
    return -1;
  }
  // cert0.pem is made anew in the folder checked (an earlier one, or a link
  // planted there, is removed first, never written through), with the
  // key's mode 0600 from the start.
  const std::optional<platform::files::FileOwner> owner = KeyOwner();
  const platform::files::ReplaceOutcome written = platform::files::ReplaceFileAtomicallyAt(
      folder.get(), place.name, text, 0600, kTempFile, owner ? &*owner : nullptr);
  if (written) return 0;
  error_ = written.failed == platform::files::ReplaceOutcome::Step::kRename
               ? SystemError(LangFilled(kLangCannotReplaceFile, {{"FILE", place.Path()}}), written.error)
               : SystemError(LangFilled(kLangCannotWriteFile, {{"FILE", Joined(place.folderPath, kTempFile)}}),
                             written.error);
  return -1;
}

}  // namespace ZORASRV
