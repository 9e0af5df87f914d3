// CServerConf: authentication (the external checks in authenticator.h).

#include "engine/config/anti_hammer.h"
#include "engine/config/authenticator.h"
#include "engine/config/server_conf.h"

namespace ZORAD {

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

}  // namespace ZORAD
