#include "engine/login/server_login.h"

#include "engine/config/anti_hammer.h"
#include "engine/config/password_digest.h"
#include "engine/config/server_conf.h"
#include "engine/config/user_conf.h"
#include "engine/config/user_settings.h"
#include "engine/login/authenticator.h"

namespace ZORAD {
namespace {

// The explicit-SSL login rule (other server types admit every state): what
// refuses the state, or kNone.
LoginRefusal LoginTypeRefusal(ServerType type, uint32_t loginType, SslState sslState) {
  if (type != ServerType::kExplicitSsl) return LoginRefusal::kNone;
  switch (loginType) {
    case kLoginBoth:
      return LoginRefusal::kNone;
    case kLoginRegular:
      return sslState == SslState::kNone ? LoginRefusal::kNone : LoginRefusal::kTlsRefused;
    default:
      return sslState == SslState::kSecured ? LoginRefusal::kNone : LoginRefusal::kTlsRequired;
  }
}

// The caller holds the registry lock: the user named |name| when it exists,
// is enabled, fits the connection's SSL state and is not closed to the
// client; otherwise null, and |refusal| (when given) says why.
CUserConf* FindCandidate(const CServerConf& conf, SslState sslState, const std::string& name,
                         LoginRefusal* refusal = nullptr, const CServerLogin::ClientCheck& closedToClient = nullptr) {
  LoginRefusal why = LoginRefusal::kUnknownName;
  CUserConf* user = conf.Registry().FindUser(name);
  if (user != nullptr && user->IsEnabled()) {
    why = LoginTypeRefusal(conf.Settings()->type, user->GetLoginType(), sslState);
    if (why == LoginRefusal::kNone && closedToClient) why = closedToClient(*user);
    if (why == LoginRefusal::kNone) return user;
  }
  if (refusal != nullptr) *refusal = why;
  return nullptr;
}

// Costs what a wrong password costs, and refuses.
void SpendAsOnAWrongPassword(const std::string& password) {
  try {
    (void)VerifyPasswordDigest(DummyPasswordDigest(), password);
  } catch (...) {
  }
}

}  // namespace

CServerLogin::CServerLogin(const CServerConf& configuration)
    : configuration_(configuration), authenticator_(std::make_unique<CAuthenticator>()) {}

CServerLogin::~CServerLogin() = default;

void CServerLogin::LoadAuthLibrary() {
  configuration_.Settings()->antiHammer->Clear();
  authenticator_->LoadLibrary();
}

void CServerLogin::UnloadAuthLibrary() {
  configuration_.Settings()->antiHammer->Clear();
  authenticator_->UnloadLibrary();
}

bool CServerLogin::RunAuthProgram(const std::string& name, const std::string& password) const {
  return authenticator_->RunAuthProgram(name, password);
}

CUserConf* CServerLogin::AuthUser(SslState sslState, const std::string& name, const std::string& password,
                                  const AcceptedUser& whileHeld, LoginRefusal* refusal,
                                  const ClientCheck& closedToClient) const {
  LoginRefusal why = LoginRefusal::kNone;
  CUserConf* user = Decide(sslState, name, password, whileHeld, closedToClient, why);
  if (refusal != nullptr) *refusal = why;
  return user;
}

CUserConf* CServerLogin::Decide(SslState sslState, const std::string& name, const std::string& password,
                                const AcceptedUser& whileHeld, const ClientCheck& closedToClient,
                                LoginRefusal& refusal) const {
  std::string stored;
  // What refuses for want of an answer, not for a wrong one: a failure.
  refusal = LoginRefusal::kAuthenticatorFailed;
  try {
    const CUserConf* user = nullptr;
    {
      CReadLock hold(configuration_.Lock());
      user = FindCandidate(configuration_, sslState, name, &refusal, closedToClient);
      if (user != nullptr) stored = user->GetPassword();
    }
    // An account that cannot log in from here: outside the lock, like
    // every check, and at the cost of one.
    if (user == nullptr) {
      SpendAsOnAWrongPassword(password);
      return nullptr;
    }
    // No lock while the library, the program, PAM or a digest works: a
    // slow check must not hold up changes to the registry.
    switch (authenticator_->CheckCredentials(name, stored, password)) {
      case CredentialVerdict::kAccepted: break;
      case CredentialVerdict::kRefused: refusal = LoginRefusal::kWrongPassword; return nullptr;
      case CredentialVerdict::kFailed: refusal = LoginRefusal::kAuthenticatorFailed; return nullptr;
    }
  } catch (...) {
    return nullptr;
  }

  CReadLock hold(configuration_.Lock());
  CUserConf* user = nullptr;
  try {
    // Gone, disabled, or its password changed while it was being checked:
    // what was checked is no longer what would be checked.
    user = FindCandidate(configuration_, sslState, name, &refusal);
    if (user != nullptr && user->GetPassword() != stored) {
      refusal = LoginRefusal::kWrongPassword;
      user = nullptr;
    }
    if (user == nullptr) return nullptr;
  } catch (...) {
    refusal = LoginRefusal::kAuthenticatorFailed;
    return nullptr;
  }
  refusal = LoginRefusal::kNone;
  if (whileHeld) whileHeld(*user);
  return user;
}

bool CServerLogin::NeedsTlsForUser(SslState sslState, const std::string& name) const {
  CReadLock hold(configuration_.Lock());
  if (configuration_.Settings()->type != ServerType::kExplicitSsl || sslState == SslState::kSecured) return false;
  const CUserConf* user = configuration_.Registry().FindUser(name);
  if (user == nullptr || !user->IsEnabled()) return true;
  return LoginTypeRefusal(ServerType::kExplicitSsl, user->GetLoginType(), sslState) == LoginRefusal::kTlsRequired;
}

}  // namespace ZORAD
