/*
 * Judges the engine's answers. JudgeCall and JudgePut rate a single HResult, and JudgeChange
 * chooses between them by the member's result type. SendChanges sends a batch and judges each
 * answer against the request at the same position.
 */
#include "admin/model/send_result.h"

namespace ZORASRV {

using ZorasvcLib::HResult;

TSendResult JudgeCall(std::string_view member, HResult hr, bool answer) {
  // A failure code decides the result before the answer is looked at.
  if (!ZorasvcLib::Succeeded(hr)) return TSendResult::Failed(member);
  // Only S_OK with true counts as applied; a false answer, or a success code other than S_OK such
  // as S_FALSE, is a refusal.
  if (hr == ZorasvcLib::S_OK && answer) return {};
  return {TSendStatus::kRefused, std::string(member)};
}

TSendResult JudgePut(std::string_view member, HResult hr) { return JudgeCall(member, hr, true); }

TSendResult FirstProblem(TSendResult first, TSendResult second) {
  return first.Applied() ? second : first;
}

TSendResult JudgeChange(const ZorasvcLib::WireMember* member, const TAnswer& answer) {
  // A null member yields an empty name and is judged as a put.
  const std::string_view name = member ? member->name : std::string_view();
  if (member && member->result == ZorasvcLib::WireType::kBool) {
    // Anything but S_OK with a boolean true counts as not agreed, including a result that is not
    // boolean.
    const bool agreed = answer.hr == ZorasvcLib::S_OK && answer.result.is_boolean() && answer.result.get<bool>();
    return JudgeCall(name, answer.hr, agreed);
  }
  return JudgePut(name, answer.hr);
}

void SendChanges(IZServerSource& engine, std::vector<TRequest> changes,
                 std::function<void(const std::vector<TSendResult>& results)> done) {
  // The member pointers are collected before |changes| is moved into Send.
  std::vector<const ZorasvcLib::WireMember*> members;
  for (const TRequest& change : changes) members.push_back(change.member);
  engine.Send(std::move(changes), TAsker::kUser,
              [members, done = std::move(done)](const std::vector<TAnswer>& answers) {
                std::vector<TSendResult> results;
                // at() throws std::out_of_range if fewer answers than requests arrive.
                for (size_t i = 0; i < members.size(); ++i) results.push_back(JudgeChange(members[i], answers.at(i)));
                done(results);
              });
}

void SendChange(IZServerSource& engine, TRequest change, TSendDone done) {
  SendChanges(engine, {std::move(change)},
              [done = std::move(done)](const std::vector<TSendResult>& results) { done(results.at(0)); });
}

}  // namespace ZORASRV
