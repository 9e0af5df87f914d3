#pragma once

// IZServerSource: how the administration program asks the engine. A
// request goes out and the caller goes on; what the engine answered comes
// later to the continuation the caller gave (never inside Send when the
// engine is another process; at once, inside Send, when it answers in this
// process, as the tests' fakes and the command-line tools do). Code that
// asks therefore does nothing after Send that its continuation relies on.
//
// The main window's engine client implements it over the automation
// socket: it bounds each request's wait, refuses what cannot be sent now,
// tells the user of failures and follows the link (TEngineClient).
// Continuations run as their batches end: those answered, in the order
// they were sent; a batch refused at once, or given up sooner, runs ahead
// of earlier ones still waiting (TEngineClient says when).
//
//   Ask<&IZServer::SetUserConfig>(engine, name, text, [](HResult hr, bool saved) { ... });
//
// A batch sends several requests as one operation of the user's (one
// change made of several calls): they go out together, share one bound,
// and their continuation has every answer.
//
// GUI thread only (or the one thread of a tool).

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "idl/izserver.h"
#include "platform/ipc/wire_message.h"
#include "platform/ipc/zserver_request.h"

namespace ZORASRV {

using TRequest = platform::ipc::ZServerRequest;
// The engine's answer to one request; its hr is negative when none came
// (not sent, the engine silent for the request's bound, the link ended).
using TAnswer = platform::ipc::WireIncoming;

// Whose a request is: the user's, told when it fails and given an action's
// bound; the window's own (attaching, asking what runs), given the same
// bound, its failure shown by the link's state; the window's reading of
// the whole configuration, which a site of many accounts takes the engine
// a while to compose and to send, given a longer bound and its failure
// told by the window; or a periodic refresh's, short, skipped without a
// word while the engine is silent.
enum class TAsker { kUser, kWindow, kReading, kRefresh };

class IZServerSource {
 public:
  using TAnswersDone = std::function<void(const std::vector<TAnswer>& answers)>;

  virtual ~IZServerSource() = default;
  // Sends |requests| (one operation) and runs |done| once with their
  // answers, in the same order.
  virtual void Send(std::vector<TRequest> requests, TAsker asker, TAnswersDone done) = 0;
  // The engine owes answers to requests sent or held: a periodic refresh
  // waits for them rather than piling up behind them.
  virtual bool OwesAnswers() const = 0;
};

// The request calling |Member| with the in arguments |in|.
template <auto Member, typename... In>
TRequest Request(const In&... in) {
  return platform::ipc::ComposeZServerRequest<Member>(in...);
}

// |answer| as (hr, out values...) of |Member| (ReadZServerAnswer).
template <auto Member>
auto Read(const TAnswer& answer) {
  return platform::ipc::ReadZServerAnswer<Member>(answer);
}

namespace zserver_source {

template <auto Member, typename Done, typename Ins, size_t... I>
void Ask(IZServerSource& engine, TAsker asker, Done&& done, Ins&& ins, std::index_sequence<I...>) {
  engine.Send({Request<Member>(std::get<I>(ins)...)}, asker,
              [done = std::forward<Done>(done)](const std::vector<TAnswer>& answers) {
                std::apply(done, Read<Member>(answers.at(0)));
              });
}

}  // namespace zserver_source

// Sends one request of the user's: Ask<&IZServer::M>(engine, in..., done),
// where done takes the result code and the member's out values in order,
// its result last: void(HResult, Variant stat, bool result) for
// GetServerStat.
template <auto Member, typename... Args>
void Ask(IZServerSource& engine, Args&&... args) {
  auto all = std::forward_as_tuple(std::forward<Args>(args)...);
  constexpr size_t kIns = sizeof...(Args) - 1;
  zserver_source::Ask<Member>(engine, TAsker::kUser, std::get<kIns>(std::move(all)), std::move(all),
                              std::make_index_sequence<kIns>{});
}

// The same for another asker: AskAs<&IZServer::M>(engine, TAsker::kRefresh,
// in..., done).
template <auto Member, typename... Args>
void AskAs(IZServerSource& engine, TAsker asker, Args&&... args) {
  auto all = std::forward_as_tuple(std::forward<Args>(args)...);
  constexpr size_t kIns = sizeof...(Args) - 1;
  zserver_source::Ask<Member>(engine, asker, std::get<kIns>(std::move(all)), std::move(all),
                              std::make_index_sequence<kIns>{});
}

// A periodic refresh's request.
template <auto Member, typename... Args>
void AskRefresh(IZServerSource& engine, Args&&... args) {
  AskAs<Member>(engine, TAsker::kRefresh, std::forward<Args>(args)...);
}

}  // namespace ZORASRV
