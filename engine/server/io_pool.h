#pragma once

// The engine's io_contexts and the threads that run them. No handler ever
// blocks (blocking work goes to the blocking pool, blocking_pool.h).
//
//  - The shared context (Context): the listener, the timer queue, the
//    automation endpoint and everything else not tied to one connection;
//    run by one thread per core, so that its handlers never wait for a
//    free thread while cores idle.
//  - The connection contexts (ConnectionContext): one per core, each run
//    by a single thread of its own. A connection (its control socket, its
//    data connection, their timers and strands) lives on one of them, so
//    that the handlers of one command, which follow one another, run on
//    one thread: a handler handed from the control connection to its data
//    connection and back, or a write that completes at once, is queued on
//    that same thread instead of waking another one and moving the
//    connection's state to another core. Connections are dealt to them in
//    turn.
//
// Every context keeps running while it has no work, so that sockets and
// timers can be added at any time, until Stop.
//
// Thread-safe.

#include <asio.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/config/object.h"

namespace ZORAD {

class CIoPool : public CObject {
 public:
  // Starts |threads| threads (0: one per core, at least one) running the
  // shared context at once, and as many connection contexts with a thread
  // each.
  explicit CIoPool(unsigned threads = 0);
  // Stops (see Stop) and then destroys the contexts, which destroys without
  // running every handler still queued. Objects that such handlers keep
  // alive are destroyed here, so their destructors must not use engine
  // objects that are deleted before the pool.
  ~CIoPool() override;
  CIoPool(const CIoPool&) = delete;
  CIoPool& operator=(const CIoPool&) = delete;

  asio::io_context& Context() { return shared_; }
  // The connection context for the next connection, in turn.
  asio::io_context& ConnectionContext();
  // Threads of the shared context (as many again run the connections).
  unsigned ThreadCount() const { return static_cast<unsigned>(sharedThreads_.size()); }
  // True on any thread of the pool.
  bool RunningInThisThread() const;

  // Lets the handlers that are running return, stops every context and
  // joins every thread; queued handlers stay queued and never run.
  // Idempotent. Must not be called from one of the pool's own threads.
  void Stop();

 private:
  struct Connections {
    Connections() : io(1), work(asio::make_work_guard(io)) {}
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
  };

  // The shared context is destroyed first: handlers still queued on it may
  // own connections whose sockets live on the connection contexts.
  std::vector<std::unique_ptr<Connections>> connections_;
  asio::io_context shared_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::atomic<size_t> nextConnections_{0};
  std::vector<std::thread> sharedThreads_;
  std::vector<std::thread> connectionThreads_;
};

// The engine's one pool, made by the process host before start-up and
// deleted after shut-down. Create does nothing when it exists.
void CreateIoPool(unsigned threads = 0);
void DeleteIoPool();
// The global pool, or nullptr before Create and after Delete.
CIoPool* GetIoPool();

// Where a new connection of a server running on |io| lives: a connection
// context of the global pool when |io| is the pool's shared context, else
// |io| itself (tests and tools that run a context of their own).
asio::io_context& ConnectionContextFor(asio::io_context& io);

}  // namespace ZORAD
