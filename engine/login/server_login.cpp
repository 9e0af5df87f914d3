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
// is enabled and fits the connection's SSL state; |refusal| (when given)
// says when it was refused for the state alone.
CUserConf* FindCandidate(const CServerConf& conf, SslState sslState, const std::string& name,
                         LoginRefusal* refusal = nullptr) {
  CUserConf* user = conf.Registry().FindUser(name);
  if (user == nullptr || !user->IsEnabled()) return nullptr;
  const LoginRefusal unfit = LoginTypeRefusal(conf.Settings()->type, user->GetLoginType(), sslState);
  if (unfit == LoginRefusal::kNone) return user;
  if (refusal != nullptr) *refusal = unfit;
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
                                  const AcceptedUser& whileHeld, LoginRefusal* refusal) const {
  std::string stored;
  bool found = false;
  try {
    {
      CReadLock hold(configuration_.Lock());
      const CUserConf* user = FindCandidate(configuration_, sslState, name, refusal);
      found = user != nullptr;
      if (found) stored = user->GetPassword();
    }
    // An unknown, disabled or unfitting account: outside the lock, like
    // every check.
    if (!found) {
      SpendAsOnAWrongPassword(password);
      return nullptr;
    }
    // No lock while the library, the program, PAM or a digest works: a
    // slow check must not hold up changes to the registry.
    if (!authenticator_->CheckCredentials(name, stored, password)) return nullptr;
  } catch (...) {
    return nullptr;
  }

  CReadLock hold(configuration_.Lock());
  CUserConf* user = nullptr;
  try {
    user = FindCandidate(configuration_, sslState, name);
    // Gone, disabled, or its password changed while it was being checked:
    // what was checked is no longer what would be checked.
    if (user == nullptr || user->GetPassword() != stored) return nullptr;
  } catch (...) {
    return nullptr;
  }
  if (whileHeld) whileHeld(*user);
  return user;
}

}  // namespace ZORAD
