#include "engine/tls/server_ssl_context.h"

#include <sys/stat.h>

#include "engine/base/engine_util.h"
#include "engine/base/log_writer.h"
#include "engine/tls/ssl_engine.h"
#include "platform/tls/cert_pass_phrase.h"

namespace ZORAD {

bool IsSslVersionOffered(SslVersion version) { return version == SslVersion::kSSLv23; }

namespace {

// The certificate and its pass phrase are files of the home that the
// package places elsewhere through a link of its own.
constexpr platform::files::PathWalk kHomeFileWalk = platform::files::PathWalk::kLinkedHomeFile;

// The private key in cert.pem is the server's identity: every user of the
// machine who can read it can pose as the server.
void WarnWhenOthersMayRead(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IROTH | S_IWOTH)) == 0) return;
  ErrorLogFormat("warning: %s may be read by every user (mode %04o): it holds the private key; make it 0600",
                 path.c_str(), static_cast<unsigned>(info.st_mode & 07777));
}

}  // namespace

platform::tls::SslContextPtr BuildServerSslContext(const CServerSettings& settings, std::string* error) {
  std::optional<std::string> passPhrase =
      platform::tls::ReadCertPassPhrase(EngineUtil::GetModuleDirectory(), error, kHomeFileWalk);
  if (!passPhrase) return nullptr;
  const std::string pemPath = EngineUtil::GetModulePath("cert.pem");
  platform::tls::SslContextPtr context = platform::tls::MakeServerContext(pemPath, *passPhrase, error, kHomeFileWalk);
  if (context) CSslEngine::BindSessionsInContext(context.get());
  if (context) WarnWhenOthersMayRead(pemPath);
  if (context && !IsSslVersionOffered(settings.sslVersion)) {
    ErrorLogFormat("ssl_type %s is no longer offered by the TLS library, serving its TLS versions instead",
                   settings.sslVersionText.c_str());
  }
  return context;
}

}  // namespace ZORAD
