#pragma once

// TSendResult: what became of a change sent to the engine. Every answer of
// the engine is judged: a change counts as applied only when the engine
// said so, and the caller is told which call refused or failed, so a
// refused change is never shown as applied.

#include <string>
#include <string_view>

#include "idl/hresult.h"

namespace ZORASRV {

enum class TSendStatus {
  kApplied,    // every call was answered S_OK and, where there is one, true
  kCancelled,  // the user cancelled; nothing was sent
  kRefused,    // the engine answered false or S_FALSE: it did not take it
  kFailed,     // no answer: no engine interface, or the call itself failed
};

struct TSendResult {
  TSendStatus status = TSendStatus::kApplied;
  // The wire name of the call that refused or failed ("SetUserConfig",
  // "serverConfig"); empty when applied or cancelled.
  std::string member;

  bool Applied() const { return status == TSendStatus::kApplied; }

  static TSendResult Cancelled() { return {TSendStatus::kCancelled, {}}; }
  static TSendResult Failed(std::string_view member) {
    return {TSendStatus::kFailed, std::string(member)};
  }
};

// A method answering a VARIANT_BOOL: applied for S_OK with true, refused
// for S_OK with false and for S_FALSE, failed for a failure code.
TSendResult JudgeCall(std::string_view member, ZorasvcLib::HResult hr, bool answer);
// A property put: applied for S_OK, refused for S_FALSE, failed otherwise.
TSendResult JudgePut(std::string_view member, ZorasvcLib::HResult hr);
// |first| unless it was applied, then |second|: the first problem of a
// sequence of calls.
TSendResult FirstProblem(TSendResult first, TSendResult second);

// Runs |send| and, unless the engine applied it, puts |object| back as it
// was (|before|), also when |send| throws: a configuration object never
// holds a change the engine does not.
template <typename Object, typename Send>
TSendResult SendOrRestore(Object& object, const Object& before, Send&& send) {
  TSendResult result;
  try {
    result = send();
  } catch (...) {
    object = before;
    throw;
  }
  if (!result.Applied()) object = before;
  return result;
}

}  // namespace ZORASRV
