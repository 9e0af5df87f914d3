#include "admin/model/send_result.h"

namespace ZORASRV {

using ZorasvcLib::HResult;

TSendResult JudgeCall(std::string_view member, HResult hr, bool answer) {
  if (!ZorasvcLib::Succeeded(hr)) return TSendResult::Failed(member);
  if (hr == ZorasvcLib::S_OK && answer) return {};
  return {TSendStatus::kRefused, std::string(member)};
}

TSendResult JudgePut(std::string_view member, HResult hr) { return JudgeCall(member, hr, true); }

TSendResult FirstProblem(TSendResult first, TSendResult second) {
  return first.Applied() ? second : first;
}

}  // namespace ZORASRV
