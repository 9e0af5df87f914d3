#include "platform/process/program_launcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>

#include "platform/process/child_spawn.h"
#include "platform/process/stop_signals.h"

namespace platform::process {
namespace {

// How often children without a pidfd are looked at (old kernels only).
constexpr int kPollWithoutPidfdMs = 20;

int OpenPidfd(pid_t pid) {
  // The raw system call: the C library's wrapper is not declared for C++ on
  // every release. The descriptor is close-on-exec.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

ProgramLauncher::ProgramLauncher(Limits limits, FailureHandler on_failure)
    : limits_(limits), onFailure_(std::move(on_failure)) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  try {
    thread_ = std::thread([this] { Loop(); });
  } catch (...) {
    close(wakeFd_);
    throw;
  }
}

ProgramLauncher::~ProgramLauncher() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  const uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
  thread_.join();
  close(wakeFd_);
}

bool ProgramLauncher::Launch(ProgramRun run, std::string label) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_ || waiting_.size() >= limits_.maxWaiting) return false;
    waiting_.push_back(Pending{std::move(run), std::move(label)});
  }
  // A full counter (never in practice) still leaves the descriptor readable.
  const uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
  return true;
}

bool ProgramLauncher::WaitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> hold(mutex_);
  return idle_.wait_for(hold, timeout, [this] { return IdleLocked(); });
}

size_t ProgramLauncher::RunningForTesting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return running_;
}

size_t ProgramLauncher::WaitingForTesting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiting_.size();
}

void ProgramLauncher::Loop() {
  BlockStopSignals();
  for (;;) {
    try {
      StartWaiting();
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_ && waiting_.empty()) break;
      }
      Sleep();
      ReapEnded();
    } catch (const std::bad_alloc&) {
      // Memory ran out for a moment: the thread stays, and tries again
      // after a pause rather than end the process.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // What has ended already is reaped; the rest is left to run.
  ReapEnded();
  for (const Child& child : children_)
    if (child.pidfd >= 0) close(child.pidfd);
  children_.clear();
}

void ProgramLauncher::StartWaiting() {
  for (;;) {
    Pending next;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (waiting_.empty()) return;
      if (!stopping_ && running_ >= limits_.maxRunning) return;
      next = std::move(waiting_.front());
      waiting_.pop_front();
      ++running_;
    }
    Start(std::move(next));
  }
}

void ProgramLauncher::Start(Pending pending) {
  pid_t pid = 0;
  // Room for the child before it exists: one started is always watched.
  try {
    children_.reserve(children_.size() + 1);
  } catch (const std::bad_alloc&) {
    if (onFailure_) onFailure_(pending.run, pending.label, ENOMEM);
    ChildGone();
    return;
  }
  if (const int error = SpawnChild(pending.run, ChildGrouping::kOwnSession, pid)) {
    if (onFailure_) onFailure_(pending.run, pending.label, error);
    ChildGone();
    return;
  }
  // The child is not reaped yet, so its pid cannot have been reused.
  children_.push_back(Child{pid, OpenPidfd(pid)});
}

void ProgramLauncher::Sleep() {
  std::vector<pollfd> watched;
  watched.reserve(children_.size() + 1);
  watched.push_back(pollfd{wakeFd_, POLLIN, 0});
  bool polling = false;
  for (const Child& child : children_) {
    if (child.pidfd >= 0) {
      watched.push_back(pollfd{child.pidfd, POLLIN, 0});
    } else {
      polling = true;
    }
  }
  if (poll(watched.data(), watched.size(), polling ? kPollWithoutPidfdMs : -1) > 0 &&
      (watched[0].revents & POLLIN) != 0) {
    uint64_t count = 0;
    [[maybe_unused]] const auto read_back = read(wakeFd_, &count, sizeof count);
  }
}

void ProgramLauncher::ReapEnded() {
  for (size_t i = 0; i < children_.size();) {
    int status = 0;
    const pid_t done = waitpid(children_[i].pid, &status, WNOHANG);
    // 0: still running. -1 with EINTR: look again next time. Any other -1
    // (ECHILD: someone else reaped it) means it is gone all the same.
    if (done == 0 || (done < 0 && errno == EINTR)) {
      ++i;
      continue;
    }
    if (children_[i].pidfd >= 0) close(children_[i].pidfd);
    children_[i] = children_.back();
    children_.pop_back();
    ChildGone();
  }
}

void ProgramLauncher::ChildGone() {
  std::lock_guard<std::mutex> hold(mutex_);
  --running_;
  if (IdleLocked()) idle_.notify_all();
}

}  // namespace platform::process
