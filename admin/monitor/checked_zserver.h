#pragma once

// TCheckedZServer: IZServer with every call checked, as the main window
// and the configuration objects call the engine. A call that got no answer
// (a negative result: the engine went away or the message broke) is handed
// to the failure handler with the call's wire name before the result is
// returned; the handler may throw to abort the operation. Answers of the
// engine itself (S_OK, S_FALSE and false out-values) pass unchanged: the
// callers judge them.
//
// The members that carry a change of the engine's configuration (those of
// the use kChange in idl/zserver_members.def: a set, a put, an add, a
// rename, a move, a delete, a statistics correction, a password) are a
// user's change whatever path of the window made them: the
// change scope is entered around each of them (the owner makes them wait
// as a user's action waits), and their failures say that they carried a
// change.

#include <functional>
#include <string_view>
#include <type_traits>

#include "idl/izserver.h"
#include "idl/member_signature.h"

namespace ZORASRV {

class TCheckedZServer : public ZorasvcLib::IZServer {
 public:
  using FailureHandler = std::function<void(std::string_view member, ZorasvcLib::HResult hr, bool change)>;
  // Called with true before a call that carries a change, with false after
  // it (before its failure, if any, is handled).
  using ChangeScope = std::function<void(bool entering)>;

  // |inner| must outlive this object.
  TCheckedZServer(ZorasvcLib::IZServer& inner, FailureHandler onFailure, ChangeScope changeScope = {})
      : inner_(inner), onFailure_(std::move(onFailure)), changeScope_(std::move(changeScope)) {}

#define ZSERVER_MEMBER(NAME, DISPID, USE, PARAMS, ...) ZorasvcLib::HResult NAME PARAMS override;
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER

 private:
  // Calls |member| of the inner object with |values|, checked as its use
  // asks; failures name it by its wire name.
  template <typename... P>
  ZorasvcLib::HResult Forward(ZorasvcLib::HResult (ZorasvcLib::IZServer::*member)(P...), std::string_view name,
                              ZorasvcLib::MemberUse use, std::type_identity_t<P>... values);
  ZorasvcLib::HResult Check(std::string_view member, ZorasvcLib::HResult hr) const;
  // Runs |call| of a member that carries a change inside the change scope.
  template <typename Call>
  ZorasvcLib::HResult Change(std::string_view member, Call&& call);

  ZorasvcLib::IZServer& inner_;
  FailureHandler onFailure_;
  ChangeScope changeScope_;
};

}  // namespace ZORASRV
