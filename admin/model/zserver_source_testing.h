#pragma once

// An engine for the tests of the administration program: it answers every
// request at once, inside Send, by running it on an IZServer in this
// process (a recording fake) through the engine's own stub, so that the
// arguments and answers take the wire's form on the way. Without a server
// (Server() null) every request gets no answer. And the configuration
// objects' operations as such an engine answers them: at once.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/model/conf_data.h"
#include "admin/model/send_result.h"
#include "admin/model/zserver_source.h"
#include "platform/ipc/zserver_stub.h"

namespace ZORASRV::testing {

class TAnsweringSource : public IZServerSource {
 public:
  // The interface that answers; null when there is none.
  virtual ZorasvcLib::IZServer* Server() = 0;

  void Send(std::vector<TRequest> requests, TAsker, TAnswersDone done) override {
    std::vector<TAnswer> answers;
    for (const TRequest& request : requests) answers.push_back(Answer(request));
    if (done) done(answers);
  }
  bool OwesAnswers() const override { return false; }

 private:
  TAnswer Answer(const TRequest& request) {
    TAnswer answer;
    answer.hr = ZorasvcLib::E_FAIL;
    ZorasvcLib::IZServer* server = Server();
    if (!server || !request.member) return answer;
    // Not owned: the stub only passes the calls on.
    platform::ipc::ZServerStub stub(std::shared_ptr<ZorasvcLib::IZServer>(server, [](ZorasvcLib::IZServer*) {}));
    const platform::ipc::AutomationObject::Answer made = stub.Invoke(*request.member, request.args);
    answer.hr = made.hr;
    answer.hasResult = request.member->result != ZorasvcLib::WireType::kNone;
    answer.result = made.result;
    answer.outs = made.outs;
    return answer;
  }
};

// What |operation| (which hands its outcome to the continuation it is
// given) gave: the fake engine answers at once, so it has given it when
// the operation returns.
template <typename Operation>
TSendResult Now(Operation&& operation) {
  std::optional<TSendResult> result;
  operation([&](const TSendResult& given) { result = given; });
  return result.value_or(TSendResult::Failed("none"));
}
template <typename Object>
TSendResult EditNow(Object& object) {
  return Now([&](TSendDone done) { object.Edit(std::move(done)); });
}
inline TSendResult CommitNow(TConfData& object) {
  return Now([&](TSendDone done) { object.Commit(std::move(done)); });
}
inline bool RenameNow(TConfData& object, const std::string& name) {
  return Now([&](TSendDone done) { object.Rename(name, std::move(done)); }).Applied();
}
inline bool DeleteNow(TConfData& object) {
  return Now([&](TSendDone done) { object.Delete(std::move(done)); }).Applied();
}

}  // namespace ZORASRV::testing
