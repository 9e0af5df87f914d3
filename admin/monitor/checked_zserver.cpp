/*
 * Implements each IZServer member by forwarding it to the inner object, handing a failed result to
 * the handler, and running the change members inside the change scope.
 */
#include "admin/monitor/checked_zserver.h"

namespace ZORASRV {

using ZorasvcLib::HResult;

HResult TCheckedZServer::Check(std::string_view member, HResult hr) const {
  if (!ZorasvcLib::Succeeded(hr) && onFailure_) onFailure_(member, hr, false);
  return hr;
}

template <typename Call>
HResult TCheckedZServer::Change(std::string_view member, Call&& call) {
  // Its destructor leaves the scope even when the call throws, so an entered scope is always left.
  struct Scope {
    const ChangeScope& scope;
    explicit Scope(const ChangeScope& s) : scope(s) {
      if (scope) scope(true);
    }
    ~Scope() {
      if (scope) scope(false);
    }
  };
  HResult hr;
  {
    Scope inside(changeScope_);
    hr = call();
  }
  // Handled after the scope is left, so a handler that throws never leaves the scope open.
  if (!ZorasvcLib::Succeeded(hr) && onFailure_) onFailure_(member, hr, true);
  return hr;
}

template <typename... P>
HResult TCheckedZServer::Forward(HResult (ZorasvcLib::IZServer::*member)(P...), std::string_view name,
                                 ZorasvcLib::MemberUse use, std::type_identity_t<P>... values) {
  const std::string_view wireName = ZorasvcLib::WireNameOf(name);
  if (use == ZorasvcLib::MemberUse::kChange) return Change(wireName, [&] { return (inner_.*member)(values...); });
  return Check(wireName, (inner_.*member)(values...));
}

// Expands once per member listed in zserver_members.def; the member's name becomes the string that
// WireNameOf maps.
#define ZSERVER_MEMBER(NAME, DISPID, USE, PARAMS, ...)                                      \
  HResult TCheckedZServer::NAME PARAMS {                                                    \
    return Forward(&ZorasvcLib::IZServer::NAME, #NAME, ZorasvcLib::MemberUse::USE __VA_OPT__(, ) __VA_ARGS__); \
  }
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER

}  // namespace ZORASRV
