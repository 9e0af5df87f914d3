#pragma once

// The engine's one io_context and the threads that run it: every socket,
// timer and strand of the engine lives on it. One thread per core, so that
// handlers never wait for a free thread while cores idle; handlers therefore
// never block (blocking work goes to the blocking pool, blocking_pool.h).
//
// The context keeps running while it has no work, so that sockets and timers
// can be added at any time, until Stop.
//
// Thread-safe.

#include <asio.hpp>

#include <thread>
#include <vector>

#include "engine/base/object.h"

namespace ZORAD {

class CIoPool : public CObject {
 public:
  // Starts |threads| threads (0: one per core, at least one) running the
  // context at once.
  explicit CIoPool(unsigned threads = 0);
  // Stops (see Stop) and then destroys the context, which destroys without
  // running every handler still queued. Objects that such handlers keep
  // alive are destroyed here, so their destructors must not use engine
  // objects that are deleted before the pool.
  ~CIoPool() override;
  CIoPool(const CIoPool&) = delete;
  CIoPool& operator=(const CIoPool&) = delete;

  asio::io_context& Context() { return io_; }
  unsigned ThreadCount() const { return static_cast<unsigned>(threads_.size()); }

  // Lets the handlers that are running return, stops the context and joins
  // every thread; queued handlers stay queued and never run. Idempotent.
  // Must not be called from one of the pool's own threads.
  void Stop();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// The engine's one pool, made by the process host before start-up and
// deleted after shut-down. Create does nothing when it exists.
void CreateIoPool(unsigned threads = 0);
void DeleteIoPool();
// The global pool, or nullptr before Create and after Delete.
CIoPool* GetIoPool();

}  // namespace ZORAD
