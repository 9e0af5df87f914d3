/*
 * Runs the shared context on N threads, plus N single-threaded connection contexts with one thread
 * each; N comes from the constructor or the core count. Work guards keep every run() going while
 * idle; Stop drops them, stops the contexts and joins all threads. A process-wide pool is created
 * once through an atomic pointer.
 */
#include "engine/server/io_pool.h"

#include <algorithm>
#include <exception>

#include "engine/server/log_writer.h"

namespace ZORAD {

namespace {

thread_local const CIoPool* t_pool = nullptr;

// A handler is the last frame before the context; an exception leaving it
// would end the thread, so the loop catches, logs and goes on.
void RunContext(const CIoPool* pool, asio::io_context& io) {
  // Marks the thread as the pool's, which RunningInThisThread reads.
  t_pool = pool;
  for (;;) {
    try {
      // run() returns only after a stop, ending the thread; after an exception it is called again.
      io.run();
      return;
    } catch (const std::exception& e) {
      ErrorLogFormat("Exception: %s", e.what());
    } catch (...) {
      ErrorLogLine("Exception: unknown");
    }
  }
}

// hardware_concurrency may report 0; at least one thread is kept.
unsigned DefaultThreadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

CIoPool::CIoPool(unsigned threads) : work_(asio::make_work_guard(shared_)) {
  const unsigned count = threads == 0 ? DefaultThreadCount() : threads;
  connections_.reserve(count);
  // Every context exists before any thread starts; unique_ptr keeps each context's address fixed.
  for (unsigned i = 0; i < count; ++i) connections_.push_back(std::make_unique<Connections>());
  sharedThreads_.reserve(count);
  connectionThreads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) sharedThreads_.emplace_back([this] { RunContext(this, shared_); });
  for (auto& connections : connections_) {
    connectionThreads_.emplace_back([this, io = &connections->io] { RunContext(this, *io); });
  }
}

CIoPool::~CIoPool() { Stop(); }

asio::io_context& CIoPool::ConnectionContext() {
  // Round robin: with 4 contexts, successive calls get 0, 1, 2, 3, 0, 1.
  return connections_[nextConnections_.fetch_add(1) % connections_.size()]->io;
}

bool CIoPool::RunningInThisThread() const { return t_pool == this; }

void CIoPool::Stop() {
  work_.reset();
  for (auto& connections : connections_) connections->work.reset();
  shared_.stop();
  for (auto& connections : connections_) connections->io.stop();
  for (auto& thread : sharedThreads_)
    if (thread.joinable()) thread.join();
  for (auto& thread : connectionThreads_)
    if (thread.joinable()) thread.join();
}

namespace {
std::atomic<CIoPool*> g_ioPool{nullptr};
}  // namespace

void CreateIoPool(unsigned threads) {
  if (g_ioPool.load() != nullptr) return;
  auto* pool = new CIoPool(threads);
  CIoPool* expected = nullptr;
  if (!g_ioPool.compare_exchange_strong(expected, pool)) delete pool;
}

void DeleteIoPool() { delete g_ioPool.exchange(nullptr); }

CIoPool* GetIoPool() { return g_ioPool.load(); }

asio::io_context& ConnectionContextFor(asio::io_context& io) {
  CIoPool* pool = GetIoPool();
  // Only the pool's shared context is redirected; any other context is handed back as is.
  return pool != nullptr && &pool->Context() == &io ? pool->ConnectionContext() : io;
}

}  // namespace ZORAD
