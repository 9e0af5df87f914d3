#pragma once

// Test helpers for the log hub and its callers: a server configuration the
// test sets (FakeConfig) and a listener that writes every event down as one
// text (RecordingListener).

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/conf_unit_testing.h"
#include "engine/base/wall_clock.h"
#include "engine/config/log_conf.h"
#include "engine/session/server_log_config.h"
#include "engine/session/server_log_listener.h"
#include "engine/state/server_stat.h"

namespace ZORAD::testing {

// Only ever reached when something is broken.
inline constexpr std::chrono::seconds kWaitBound{10};

class FakeConfig : public IServerLogConfig {
 public:
  // Loads the log settings at once, so LogSettings has a configuration from construction on.
  explicit FakeConfig(const std::string& logXml) { SetLog(logXml); }
  void SetLog(const std::string& logXml) {
    // The new configuration is parsed outside the lock and only the pointer swap is guarded;
    // callers still holding the previous shared_ptr keep reading that object unchanged.
    auto log = std::make_shared<CLogConf>();
    LoadInto(*log, logXml);
    std::lock_guard<std::mutex> hold(mutex_);
    log_ = std::move(log);
  }

  std::shared_ptr<const CLogConf> LogSettings() const override {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
  }
  uint32_t GetBoundIP() const override { return ::inet_addr("127.0.0.1"); }
  uint32_t GetPort() const override { return 2121; }
  std::string GetBoundIPText() const override { return "127.0.0.1"; }
  std::string GetName() const override { return "default"; }
  CServerStat& Stat() const override { return stat_; }
  std::optional<CAntiHammer::BlockStarted> RecordConnectAttempt(uint32_t address) override {
    // Record takes the same non-recursive mutex itself, so it runs before the hold here rather
    // than inside it.
    Record("attempt " + std::to_string(address));
    std::lock_guard<std::mutex> hold(mutex_);
    // std::exchange hands out the armed block once and clears it, so a second connection gets
    // nullopt unless the test arms another.
    return std::exchange(nextBlock_, std::nullopt);
  }
  std::optional<CAntiHammer::BlockStarted> RecordRefusedLogin(uint32_t address) override {
    Record("refused login " + std::to_string(address));
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(nextLoginBlock_, std::nullopt);
  }
  std::vector<CAntiHammer::BlockEnded> TakeEndedBlocks(bool all) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Ended blocks are drained on every call, and blocks in force only when |all| is set. For
    // example, after EndBlock(A) and HoldBlock(B), TakeEndedBlocks(false) gives [A] and a later
    // TakeEndedBlocks(true) gives [B]; calling with true first gives [A, B].
    std::vector<CAntiHammer::BlockEnded> ended = std::exchange(ended_, {});
    if (all) {
      for (const CAntiHammer::BlockEnded& block : std::exchange(inForce_, {})) ended.push_back(block);
    }
    return ended;
  }
  // A block still in force; only a TakeEndedBlocks of all hands it out.
  void HoldBlock(const CAntiHammer::BlockEnded& block) {
    std::lock_guard<std::mutex> hold(mutex_);
    inForce_.push_back(block);
  }
  // The next connection starts |block|; TakeEndedBlocks hands out |block|.
  void StartBlockOnNextConnection(const CAntiHammer::BlockStarted& block) {
    std::lock_guard<std::mutex> hold(mutex_);
    nextBlock_ = block;
  }
  // The next refused login starts |block|.
  void StartBlockOnNextRefusedLogin(const CAntiHammer::BlockStarted& block) {
    std::lock_guard<std::mutex> hold(mutex_);
    nextLoginBlock_ = block;
  }
  // Queues |block| for the next TakeEndedBlocks, whatever its argument.
  void EndBlock(const CAntiHammer::BlockEnded& block) {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_.push_back(block);
  }
  void AddOutboundTraffic(const std::string& path, uint64_t bytes) override {
    Record("out " + path + " " + std::to_string(bytes));
  }
  void AddInboundTraffic(const std::string& path, uint64_t bytes) override {
    Record("in " + path + " " + std::to_string(bytes));
  }
  void LoadAuthLibrary() override { Record("load auth"); }
  void UnloadAuthLibrary() override { Record("unload auth"); }

  // Returns a copy, so a test can inspect it while other threads keep recording.
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

 private:
  void Record(std::string call) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(std::move(call));
  }

  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::shared_ptr<const CLogConf> log_;
  std::vector<std::string> calls_;
  std::optional<CAntiHammer::BlockStarted> nextBlock_;
  std::optional<CAntiHammer::BlockStarted> nextLoginBlock_;
  std::vector<CAntiHammer::BlockEnded> ended_;
  std::vector<CAntiHammer::BlockEnded> inForce_;
  // Declared before stat_, which is built from it; swapping the two would hand stat_ a clock not
  // yet constructed.
  ManualWallClock clock_{kStatisticsEpoch};
  // Mutable so that the const Stat() can return a non-const reference.
  mutable CServerStat stat_{clock_};
};

// Writes down every event as one text.
class RecordingListener : public IServerLogListener {
 public:
  void NotifyServerStart(bool ok, uint32_t, uint32_t port) override {
    // The bool prints as 1 or 0 and the bound address is ignored, e.g. "ServerStart 1 2121".
    Add("ServerStart " + std::to_string(ok) + " " + std::to_string(port));
  }
  void NotifyServerStop() override { Add("ServerStop"); }
  void NotifyNewConnection(uint32_t id, uint32_t) override { Add("NewConnection " + std::to_string(id)); }
  void NotifyDisConnect(uint32_t id, const CSessionCounters& counters, uint32_t) override {
    // Of all the counters, only bytesDown goes into the text.
    Add("DisConnect " + std::to_string(id) + " " + std::to_string(counters.bytesDown));
  }
  void NotifyLogin(uint32_t id, const std::string& user) override { Add("Login " + std::to_string(id) + " " + user); }
  void NotifyClientCmd(uint32_t id, const std::string& command) override {
    Add("ClientCmd " + std::to_string(id) + " " + command);
  }
  void NotifyServerReply(uint32_t id, const std::string& reply) override {
    Add("ServerReply " + std::to_string(id) + " " + reply);
  }
  void NotifyChangeDir(uint32_t id, const std::string& dir) override {
    Add("ChangeDir " + std::to_string(id) + " " + dir);
  }
  void NotifyBeginSendFile(uint32_t id, const std::string& path) override {
    Add("BeginSendFile " + std::to_string(id) + " " + path);
  }
  void NotifyBeginRecvFile(uint32_t id, const std::string& path) override {
    Add("BeginRecvFile " + std::to_string(id) + " " + path);
  }
  void NotifySendFileOver(uint32_t id, const std::string& path, uint64_t bytes, uint32_t ms) override {
    Add("SendFileOver " + std::to_string(id) + " " + path + " " + std::to_string(bytes) + " " + std::to_string(ms));
  }
  void NotifyRecvFileOver(uint32_t id, const std::string& path, uint64_t bytes, uint32_t ms) override {
    Add("RecvFileOver " + std::to_string(id) + " " + path + " " + std::to_string(bytes) + " " + std::to_string(ms));
  }
  // Only the deny type is kept; the address is dropped.
  void NotifyDenyConnection(uint32_t, int32_t type) override { Add("DenyConnection " + std::to_string(type)); }
  void NotifySysMessage(uint32_t level, const std::string& message) override {
    Add("SysMessage " + std::to_string(level) + " " + message);
  }

  // Waits until an event equal to |text| has come; false after the bound.
  bool WaitFor(const std::string& text) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate is checked under the lock before any wait, so an event that has already
    // arrived returns true at once; spurious wakeups re-check it.
    return arrived_.wait_for(hold, kWaitBound,
                             [&] { return std::find(events_.begin(), events_.end(), text) != events_.end(); });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  // Atomic, so drops are counted without taking mutex_.
  void Dropped() override { ++dropped_; }
  int TimesDropped() const { return dropped_.load(); }

 protected:
  // Virtual so that a derived test listener can intercept each text.
  virtual void Add(std::string text) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(std::move(text));
    }
    // Notified after the lock is released, so a woken waiter does not block at once on the mutex.
    arrived_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> events_;
  std::atomic<int> dropped_{0};
};

}  // namespace ZORAD::testing
