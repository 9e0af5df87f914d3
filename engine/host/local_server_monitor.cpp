#include "engine/host/local_server_monitor.h"

namespace ZORAD {

CLocalServerMonitor::CLocalServerMonitor(const Clock& clock, Tick idleDelay)
    : clock_(clock), idleDelay_(idleDelay) {}

void CLocalServerMonitor::ClientConnected() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++clients_;
}

void CLocalServerMonitor::ClientLeft() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (clients_ == 0) return;
  // Every departure restarts the wait, as new activity does.
  if (--clients_ == 0) lastLeft_ = clock_.Now();
}

void CLocalServerMonitor::ClientDropped() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (clients_ == 0) return;
  // An earlier departure no longer counts: the last client is one that
  // will come back.
  if (--clients_ == 0) lastLeft_.reset();
}

void CLocalServerMonitor::Postpone() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lastLeft_) lastLeft_ = clock_.Now();
}

unsigned CLocalServerMonitor::ClientsForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clients_;
}

std::optional<Tick> CLocalServerMonitor::ShutdownDue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (clients_ > 0 || !lastLeft_) return std::nullopt;
  return *lastLeft_ + idleDelay_;
}

bool CLocalServerMonitor::ShouldShutDown() const {
  const auto due = ShutdownDue();
  return due && clock_.Now() >= *due;
}

}  // namespace ZORAD
