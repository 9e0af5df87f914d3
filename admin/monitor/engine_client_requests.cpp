// TEngineClient: the requests: sent or held, bounded, answered or failed,
// a batch's continuation once all are in, and the engine's silence.

#include "admin/monitor/engine_client.h"

#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/ipc/automation_client.h"

namespace ZORASRV {

namespace {

using platform::ipc::WireIncoming;

// How long a request line may take to be written: the engine reads its
// requests as they come, so only a stopped engine with a full socket
// makes a write wait.
constexpr int kWriteLimitMs = 1000;

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

WireIncoming NoAnswer() {
  WireIncoming none;
  none.hr = ZorasvcLib::E_FAIL;
  return none;
}

}  // namespace

void TEngineClient::SetFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

size_t TEngineClient::UnsettledChangesForTesting() const {
  return static_cast<size_t>(std::count_if(pending_.begin(), pending_.end(), [](const TPending& request) {
    return request.givenUp && request.request.change;
  }));
}

int TEngineClient::SilentForMs() const {
  // The engine answers in order: the oldest request sent is owed longest.
  for (const TPending& request : pending_) {
    if (!request.id) continue;
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - request.asked).count());
  }
  return 0;
}

void TEngineClient::FollowQuiet() {
  const int owed = client_->IsConnected() && created_ ? SilentForMs() : 0;
  const bool quiet = owed >= kQuietMs;
  if (quiet != quiet_) {
    quiet_ = quiet;
    Post(TDelivery{false, [this] { emit quietChanged(); }});
  }
  const bool owing = std::any_of(pending_.begin(), pending_.end(), [](const TPending& r) { return r.id.has_value(); });
  if (quiet || !owing || !client_->IsConnected()) {
    quietTimer_->stop();
    return;
  }
  // A moment past the second: an answer that came by then ends nothing.
  quietTimer_->start(kQuietMs - owed + 1);
}

void TEngineClient::Send(std::vector<TRequest> requests, TAsker asker, TAnswersDone done) {
  const bool change = std::any_of(requests.begin(), requests.end(), [](const TRequest& r) { return r.change; });
  int boundMs = userCallMs_;
  if (!change && asker == TAsker::kRefresh) boundMs = kPollCallMs;
  if (!change && asker == TAsker::kReading) boundMs = readingCallMs_;
  SendWithin(std::move(requests), change ? TAsker::kUser : asker, boundMs, std::move(done));
}

int64_t TEngineClient::SendWithin(std::vector<TRequest> requests, TAsker asker, int boundMs, TAnswersDone done) {
  const int64_t number = nextBatch_++;
  TBatch& batch = batches_[number];
  batch.asker = asker;
  batch.done = std::move(done);
  batch.answers.assign(requests.size(), NoAnswer());
  batch.open = requests.size();
  for (const TRequest& request : requests) batch.change = batch.change || request.change;

  std::optional<TEnd> refused;
  if (link_ == TLink::kGone || left_) {
    // Nothing goes to an engine the program has left: its answer would
    // meet a closed socket.
    refused = TEnd::kNotSent;
  } else if (asker == TAsker::kRefresh && link_ == TLink::kNotAnswering) {
    // A refresh is skipped; the user's and the window's requests are held.
    refused = TEnd::kNotSent;
  } else if (batch.change) {
    // One change waits for its word at a time.
    for (const TPending& waiting : pending_) {
      if (waiting.givenUp || !batches_.at(waiting.batch).change) continue;
      refused = TEnd::kBusy;
      break;
    }
  }
  const Clock::time_point now = Clock::now();
  const auto bound = std::chrono::milliseconds(boundMs);
  for (size_t i = 0; i < requests.size(); ++i) {
    const std::string member(requests[i].member ? requests[i].member->name : std::string_view("?"));
    if (refused || !requests[i].member) {
      Fail(number, i, member, refused.value_or(TEnd::kNotSent));
      continue;
    }
    pending_.push_back(TPending{number, i, std::nullopt, std::move(requests[i]), member, now, now + bound});
  }
  FinishIfDone(number);
  SendHeld();
  ScheduleDeadline();
  return number;
}

void TEngineClient::SendHeld() {
  // Nothing is sent to an engine that owes an answer it did not give in
  // time: the user's requests wait for it, within their own bound.
  if (!client_->IsConnected() || !created_) return;
  if (std::any_of(pending_.begin(), pending_.end(), [](const TPending& request) { return request.givenUp; })) return;
  for (TPending& request : pending_) {
    if (request.id) continue;
    request.id = client_->Send(*request.request.member, request.request.args, kWriteLimitMs);
    if (!request.id) {
      LoseLink();
      return;
    }
    request.request.args = nlohmann::json();
  }
}

void TEngineClient::ScheduleDeadline() {
  FollowQuiet();
  std::optional<Clock::time_point> next;
  if (createId_) next = createDeadline_;
  for (const TPending& request : pending_)
    if (!request.givenUp && (!next || request.deadline < *next)) next = request.deadline;
  if (!next) {
    deadlineTimer_->stop();
    return;
  }
  // A moment past the bound: what arrived by then counts as in time.
  deadlineTimer_->start(MillisecondsLeft(*next) + 1);
}

void TEngineClient::OnDeadline() {
  // An answer that has arrived is no silence, however much came before it.
  ReadArrived(true);
  const Clock::time_point now = Clock::now();
  if (createId_ && now >= createDeadline_) {
    // The engine did not answer the new connection: the next attempt comes
    // with the timer.
    LoseLink();
    return;
  }
  std::vector<std::pair<int64_t, size_t>> late;
  std::vector<std::string> lateMembers;
  std::vector<TEnd> ends;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->givenUp || now < it->deadline) {
      ++it;
      continue;
    }
    late.emplace_back(it->batch, it->index);
    lateMembers.push_back(it->member);
    if (it->id) {
      // Its answer may still come: it is kept to be matched.
      it->givenUp = true;
      ends.push_back(TEnd::kGivenUp);
      ++it;
    } else {
      ends.push_back(TEnd::kNotSent);
      it = pending_.erase(it);
    }
  }
  Decide();
  for (size_t i = 0; i < late.size(); ++i) Fail(late[i].first, late[i].second, lateMembers[i], ends[i]);
  for (const auto& [batch, index] : late) FinishIfDone(batch);
  ScheduleDeadline();
}

void TEngineClient::Answer(int64_t batch, size_t index, const std::string& member, WireIncoming answer) {
  auto found = batches_.find(batch);
  if (found == batches_.end()) return;
  TBatch& b = found->second;
  // A failure code in the engine's own answer is told as a failed call.
  if (answer.hr < 0 && !b.failure) {
    b.failure = TCallFailure{{}, answer.hr, b.change, false, false, true};
    b.failedMember = member;
  }
  b.answers[index] = std::move(answer);
  --b.open;
}

void TEngineClient::Fail(int64_t batch, size_t index, const std::string& member, TEnd end) {
  auto found = batches_.find(batch);
  if (found == batches_.end()) return;
  TBatch& b = found->second;
  b.answers[index] = NoAnswer();
  --b.open;
  if (b.failure) return;
  TCallFailure failure{};
  failure.hr = ZorasvcLib::E_FAIL;
  failure.change = b.change;
  failure.unsettled = b.change && (end == TEnd::kGivenUp || end == TEnd::kLost);
  failure.busy = end == TEnd::kBusy;
  b.failure = failure;
  b.failedMember = member;
}

void TEngineClient::FinishIfDone(int64_t number) {
  auto found = batches_.find(number);
  if (found == batches_.end() || found->second.open > 0) return;
  auto batch = std::make_shared<TBatch>(std::move(found->second));
  batches_.erase(found);
  Post(TDelivery{false, [this, batch] {
                   // Once the program has left, the user is not told: he is leaving.
                   if (batch->failure && batch->asker == TAsker::kUser && failureHandler_ && !left_) {
                     TCallFailure failure = *batch->failure;
                     failure.member = batch->failedMember;
                     failureHandler_(failure);
                   }
                   if (batch->done) batch->done(batch->answers);
                 }});
}

void TEngineClient::WaitReading(const std::function<bool()>& done, int limitMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  while (!done() && client_->IsConnected()) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    pollfd entry{client_->Handle(), POLLIN, 0};
    if (::poll(&entry, 1, left) <= 0) break;
    ReadArrived(true);
  }
}

void TEngineClient::DeliverToldAndStop(int limitMs) {
  if (link_ == TLink::kAttached) {
    // Unanswered, it still tells what has arrived.
    const int64_t batch = SendWithin(
        {Request<&ZorasvcLib::IZServer::StopEvent>(), Request<&ZorasvcLib::IZServer::DetachServer>()},
        TAsker::kRefresh, limitMs, nullptr);
    WaitReading([&] { return !batches_.count(batch); }, limitMs);
    left_ = true;
  }
  DeliverArrived(limitMs);
}

}  // namespace ZORASRV
