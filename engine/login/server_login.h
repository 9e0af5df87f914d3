#pragma once

// CServerLogin: where a login to the server is decided. It reads the
// accounts of the server's configuration (CServerConf, not owned) and holds
// the operator's library and program and the PAM service of "{NTAuth}"
// accounts (authenticator.h), whose options are set at start-up.
//
// Thread safety: every member may be called from any thread; AuthUser takes
// the configuration's registry lock itself (see there), the authenticator
// keeps its own state behind its own lock.

#include <functional>
#include <memory>
#include <string>

#include "engine/login/login_refusal.h"
#include "engine/login/ssl_state.h"

namespace ZORAD {

class CAuthenticator;
class CServerConf;
class CUserConf;

class CServerLogin {
 public:
  // |configuration| must outlive the object.
  explicit CServerLogin(const CServerConf& configuration);
  ~CServerLogin();
  CServerLogin(const CServerLogin&) = delete;
  CServerLogin& operator=(const CServerLogin&) = delete;

  CAuthenticator& AuthenticatorForTesting() const { return *authenticator_; }
  // Server start: the anti-hammer's attempt records are forgotten, then
  // "auth.so" is loaded afresh when present.
  void LoadAuthLibrary();
  // Server stop: the anti-hammer's attempt records are forgotten and the
  // library is freed.
  void UnloadAuthLibrary();
  // Runs the program "auth" for |name| and |password|; true when it exits
  // with 0 within its time limit. Blocks: not on an I/O thread.
  bool RunAuthProgram(const std::string& name, const std::string& password) const;

  // Runs with an accepted user while the registry read hold in which the
  // user was found is still held: the place to check the account's limits
  // (CServerAdmission::CheckLoginLimits) and count the login, so that the
  // user cannot be deleted in between. It must not take the registry lock
  // again.
  using AcceptedUser = std::function<void(CUserConf& user)>;
  // Runs with the account found, before any password is checked, inside
  // the registry read hold: whether the account's own rules close it to
  // this client whatever the password (kAddressRefused, kExpired), else
  // kNone. It must not take the registry lock again.
  using ClientCheck = std::function<LoginRefusal(const CUserConf& user)>;

  // The login decision for |name| and |password| on a connection in SSL
  // state |sslState|; the user, or null when refused:
  //  1. the user exists (exact name) and is enabled;
  //  2. on an explicit-SSL server, the user's login type fits the state:
  //     "regular" needs SslState::kNone, SSL only needs SslState::kSecured, "both"
  //     takes either (other server types skip this);
  //  3. |closedToClient| (when given) does not close the account;
  //  4. the operator's library, else the operator's program, else the stored
  //     password decides (authenticator.h).
  // A refusal in steps 1 to 3 checks no password (it costs what a wrong
  // one costs). Step 4 may block (library, program, PAM, digest): call
  // this on the blocking pool. It runs with no lock held; then the user is
  // looked up again under the registry read hold and must still pass steps
  // 1 and 2 and still have the stored password that was checked (a change
  // in between refuses). |whileHeld| (when given) then runs inside that
  // hold. Any failure in steps 1 to 4 refuses; an exception from
  // |whileHeld| passes to the caller. |refusal| (when given) says why a
  // login was refused (login_refusal.h), kNone when it was not.
  CUserConf* AuthUser(SslState sslState, const std::string& name, const std::string& password,
                      const AcceptedUser& whileHeld = nullptr, LoginRefusal* refusal = nullptr,
                      const ClientCheck& closedToClient = nullptr) const;

  // USER on a plain connection of an explicit-SSL server: true when the
  // client must not be asked for the password of |name| in clear, because
  // the account logs in only after AUTH SSL, or there is no enabled
  // account of that name (answered alike, so that the answer tells no
  // name that exists). False on a secured connection and on other server
  // types. Takes the registry read hold; cheap (a look-up).
  bool NeedsTlsForUser(SslState sslState, const std::string& name) const;

 private:
  CUserConf* Decide(SslState sslState, const std::string& name, const std::string& password,
                    const AcceptedUser& whileHeld, const ClientCheck& closedToClient, LoginRefusal& refusal) const;

  const CServerConf& configuration_;
  const std::unique_ptr<CAuthenticator> authenticator_;
};

}  // namespace ZORAD
