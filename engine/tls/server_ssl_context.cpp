#include "engine/tls/server_ssl_context.h"

#include "engine/base/log_writer.h"
#include "engine/config/engine_util.h"
#include "platform/tls/cert_pass_phrase.h"

namespace ZORAD {

bool IsSslVersionOffered(SslVersion version) { return version == SslVersion::SSLv23; }

platform::tls::SslContextPtr BuildServerSslContext(const CServerSettings& settings, std::string* error) {
  std::optional<std::string> passPhrase =
      platform::tls::ReadCertPassPhrase(EngineUtil::GetModuleDirectory(), error);
  if (!passPhrase) return nullptr;
  platform::tls::SslContextPtr context =
      platform::tls::MakeServerContext(EngineUtil::GetModulePath("cert.pem"), *passPhrase, error);
  if (context && !IsSslVersionOffered(settings.sslVersion)) {
    ErrorLogFormat("ssl_type %s is no longer offered by the TLS library, serving its TLS versions instead",
                   settings.sslVersionText.c_str());
  }
  return context;
}

}  // namespace ZORAD
