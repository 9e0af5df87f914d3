#pragma once

// The engine's I/O threads: one per core, each running an io_context of its
// own. Every socket, timer and strand of the engine lives on one of them;
// handlers therefore never block (blocking work goes to the blocking pool,
// blocking_pool.h).
//
// A context per thread rather than one context shared by every thread: with
// a shared one, each ready socket wakes a second thread to take over the
// wait while the first runs the handler, so every command of every session
// paid a hand-over between threads, and on a busy machine each hand-over
// waits for a processor. A connection's socket, strand and data connection
// live on one context (NextContext), so its events are waited for and run
// by the same thread; connections are spread over the threads in turn.
//
// The first context (Context) also carries the listeners, the timer queue
// and the automation endpoint.
//
// The contexts keep running while they have no work, so that sockets and
// timers can be added at any time, until Stop.
//
// Thread-safe.

#include <asio.hpp>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/base/object.h"

namespace ZORAD {

class CIoPool : public CObject {
 public:
  // Starts |threads| threads (0: one per core, at least one), each running
  // a context of its own at once.
  explicit CIoPool(unsigned threads = 0);
  // Stops (see Stop) and then destroys the contexts, which destroys without
  // running every handler still queued. Objects that such handlers keep
  // alive are destroyed here, so their destructors must not use engine
  // objects that are deleted before the pool.
  ~CIoPool() override;
  CIoPool(const CIoPool&) = delete;
  CIoPool& operator=(const CIoPool&) = delete;

  // The first context: listeners, timers, the automation endpoint.
  asio::io_context& Context() { return loops_.front()->io; }
  // The context a new connection is to live on: each in turn.
  asio::io_context& NextContext();
  // Whether the calling thread is one of the pool's.
  bool RunningInThisThread() const;
  unsigned ThreadCountForTesting() const { return static_cast<unsigned>(loops_.size()); }
  // Lets the handlers that are running return, stops every context and
  // joins every thread; queued handlers stay queued and never run.
  // Idempotent. Must not be called from one of the pool's own threads.
  void Stop();

 private:
  struct Loop {
    asio::io_context io{1};  // run by one thread
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(io)};
    std::thread thread;
  };

  std::vector<std::unique_ptr<Loop>> loops_;
  std::atomic<unsigned> next_{0};
};

// The engine's one pool, made by the process host before start-up and
// deleted after shut-down. Create does nothing when it exists.
void CreateIoPool(unsigned threads = 0);
void DeleteIoPool();
// The global pool, or nullptr before Create and after Delete.
CIoPool* GetIoPool();

}  // namespace ZORAD
