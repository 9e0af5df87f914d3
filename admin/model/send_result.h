#pragma once

// TSendResult: what became of a change sent to the engine. Every answer of
// the engine is judged: a change counts as applied only when the engine
// said so, and the caller is told which call refused or failed, so a
// refused change is never shown as applied.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admin/model/zserver_source.h"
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

// Hears what became of a change.
using TSendDone = std::function<void(const TSendResult& result)>;

// A method answering a VARIANT_BOOL: applied for S_OK with true, refused
// for S_OK with false and for S_FALSE, failed for a failure code.
TSendResult JudgeCall(std::string_view member, ZorasvcLib::HResult hr, bool answer);
// A property put: applied for S_OK, refused for S_FALSE, failed otherwise.
TSendResult JudgePut(std::string_view member, ZorasvcLib::HResult hr);
// |first| unless it was applied, then |second|: the first problem of a
// sequence of calls.
TSendResult FirstProblem(TSendResult first, TSendResult second);
// The engine's |answer| to a change made by |member| judged: a member with
// a bool result as JudgeCall judges it, a property put as JudgePut.
TSendResult JudgeChange(const ZorasvcLib::WireMember* member, const TAnswer& answer);

// Sends |changes| as one operation of the user's and hands |done| what
// became of each, in their order.
void SendChanges(IZServerSource& engine, std::vector<TRequest> changes,
                 std::function<void(const std::vector<TSendResult>& results)> done);
// The same for one change.
void SendChange(IZServerSource& engine, TRequest change, TSendDone done);

// Sends through |send|, which hands what became of it to the continuation
// it is given, and, unless the engine applied it, puts |object| back as it
// was (|before|) before |done| hears of it: a configuration object never
// holds a change the engine does not. |object| must outlive the send.
template <typename Object, typename Send>
void SendOrRestore(Object& object, Object before, Send&& send, TSendDone done) {
  send([&object, before = std::move(before), done = std::move(done)](const TSendResult& result) {
    if (!result.Applied()) object = before;
    done(result);
  });
}

}  // namespace ZORASRV
