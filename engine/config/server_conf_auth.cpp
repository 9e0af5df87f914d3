// CServerConf: authentication (the external checks in authenticator.h).

#include "engine/config/anti_hammer.h"
#include "engine/config/authenticator.h"
#include "engine/config/password_digest.h"
#include "engine/config/server_conf.h"
#include "engine/config/user_conf.h"
#include "engine/config/user_settings.h"

namespace ZORAD {
namespace {

// The explicit-SSL login rule; other server types admit every state.
bool FitsLoginType(ServerType type, uint32_t loginType, SslState sslState) {
  if (type != ServerType::kExplicitSsl) return true;
  switch (loginType) {
    case kLoginBoth:
      return true;
    case kLoginRegular:
      return sslState == SslState::kNone;
    default:
      return sslState == SslState::kSecured;
  }
}

// The caller holds the registry lock: the user named |name| when it exists,
// is enabled and fits the connection's SSL state.
CUserConf* FindCandidate(const CServerConf& conf, SslState sslState, const std::string& name) {
  CUserConf* user = conf.FindUser(name);
  if (user == nullptr || !user->IsEnabled()) return nullptr;
  if (!FitsLoginType(conf.Settings()->type, user->GetLoginType(), sslState)) return nullptr;
  return user;
}

// Costs what a wrong password costs, and refuses.
void SpendAsOnAWrongPassword(const std::string& password) {
  try {
    (void)VerifyPasswordDigest(DummyPasswordDigest(), password);
  } catch (...) {
  }
}

}  // namespace

void CServerConf::LoadAuthLibrary() {
  Settings()->antiHammer->Clear();
  authenticator_->LoadLibrary();
}

void CServerConf::UnloadAuthLibrary() {
  Settings()->antiHammer->Clear();
  authenticator_->UnloadLibrary();
}

bool CServerConf::RunAuthProgram(const std::string& name, const std::string& password) const {
  return authenticator_->RunAuthProgram(name, password);
}

CUserConf* CServerConf::AuthUser(SslState sslState, const std::string& name, const std::string& password,
                                 const AcceptedUser& whileHeld) const {
  std::string stored;
  bool found = false;
  try {
    {
      CReadLock hold(lock_);
      const CUserConf* user = FindCandidate(*this, sslState, name);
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

  CReadLock hold(lock_);
  CUserConf* user = nullptr;
  try {
    user = FindCandidate(*this, sslState, name);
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
