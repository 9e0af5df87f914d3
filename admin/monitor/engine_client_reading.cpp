// TEngineClient: what arrives from the engine, read (bounded ahead of its
// delivery) and delivered from the event loop in the order it came.

#include "admin/monitor/engine_client.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/ipc/automation_client.h"
#include "platform/ipc/event_reader.h"

namespace ZORASRV {

namespace {

using platform::ipc::WireIncoming;

// Delivering events and answers takes at most about this long at a time.
constexpr int kDeliverySliceMs = 30;

// Lines read ahead of their delivery at most; beyond it the engine keeps
// them (and gives way with its log lines first).
constexpr size_t kMaxReadAhead = 4096;

// A late answer to a change: whether the engine carried it out.
bool Applied(const WireIncoming& answer) {
  return answer.hr == ZorasvcLib::S_OK &&
         (!answer.hasResult || (answer.result.is_boolean() && answer.result.get<bool>()));
}

}  // namespace

void TEngineClient::ReadArrived(bool all) {
  if (!client_->IsConnected()) return;
  const size_t waiting = deliveries_.size();
  const size_t room =
      all ? std::numeric_limits<size_t>::max() : (waiting < kMaxReadAhead ? kMaxReadAhead - waiting : 0);
  if (room == 0) {
    // The deliveries take up reading again once they have caught up.
    if (notifier_) notifier_->setEnabled(false);
    readPaused_ = true;
    return;
  }
  const bool open = client_->Read([this](WireIncoming incoming) { Take(std::move(incoming)); }, room);
  if (!open) {
    LoseLink();
    return;
  }
  // Lines left in the buffer are no news to the notifier.
  if (client_->LinesLeft()) QTimer::singleShot(0, this, [this] { ReadArrived(false); });
  SendHeld();
  Decide();
  ScheduleDeadline();
}

void TEngineClient::Take(WireIncoming incoming) {
  if (incoming.kind == WireIncoming::Kind::kEvent) {
    Post(
        TDelivery{true, [this, event = std::move(incoming)] { platform::ipc::DeliverZServerEvent(event, Events()); }});
    return;
  }
  TakeAnswer(std::move(incoming));
}

void TEngineClient::TakeAnswer(WireIncoming answer) {
  if (createId_ && answer.id == createId_) {
    createId_.reset();
    if (answer.hr == ZorasvcLib::S_OK) {
      created_ = true;
    } else {
      // Refused: the connection is no link, and the attempts go on.
      client_->Close();
    }
    return;
  }
  // The engine answers in order: the answer is the oldest request's.
  auto request = std::find_if(pending_.begin(), pending_.end(),
                              [&](const TPending& waiting) { return waiting.id && waiting.id == answer.id; });
  if (request == pending_.end()) {
    // The stream is out of step: nothing it says can be matched any more.
    client_->Close();
    return;
  }
  const TPending taken = std::move(*request);
  pending_.erase(request);
  if (!taken.givenUp) {
    Answer(taken.batch, taken.index, taken.member, std::move(answer));
    FinishIfDone(taken.batch);
    return;
  }
  if (taken.request.change) {
    const bool applied = Applied(answer);
    Post(TDelivery{false, [this, member = taken.member, applied] { emit changeSettled(member, true, applied); }});
  }
}

void TEngineClient::Post(TDelivery delivery) {
  deliveries_.push_back(std::move(delivery));
  ScheduleDelivery();
}

void TEngineClient::ScheduleDelivery() {
  if (deliveryScheduled_) return;
  deliveryScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    deliveryScheduled_ = false;
    DeliverSlice();
  });
}

void TEngineClient::DeliverSlice() {
  QElapsedTimer spent;
  spent.start();
  while (!deliveries_.empty()) {
    if (spent.elapsed() >= kDeliverySliceMs) {
      ScheduleDelivery();
      break;
    }
    const TDelivery delivery = std::move(deliveries_.front());
    deliveries_.pop_front();
    // What a delivery opens (a sheet, a box) runs the loop: the rest is
    // delivered meanwhile, in order.
    if (!deliveries_.empty()) ScheduleDelivery();
    Run(delivery);
  }
  if (readPaused_ && deliveries_.size() < kMaxReadAhead / 2) {
    readPaused_ = false;
    if (notifier_) notifier_->setEnabled(true);
    ReadArrived(false);
  }
}

void TEngineClient::Run(const TDelivery& delivery) {
  try {
    delivery.run();
  } catch (const std::exception& error) {
    ReportEventFailure(error.what());
  } catch (...) {
    ReportEventFailure("E_ANSWER");
  }
}

void TEngineClient::DeliverArrived(int limitMs) {
  QElapsedTimer spent;
  spent.start();
  ReadArrived(true);
  // Only the events: what answers wait for is the loop's, which has ended
  // or goes on after this.
  for (auto it = deliveries_.begin(); it != deliveries_.end() && spent.elapsed() < limitMs;) {
    if (!it->event) {
      ++it;
      continue;
    }
    const TDelivery delivery = std::move(*it);
    it = deliveries_.erase(it);
    Run(delivery);
  }
}

}  // namespace ZORASRV
