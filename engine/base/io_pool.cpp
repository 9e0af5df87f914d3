#include "engine/base/io_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "engine/base/log_writer.h"

namespace ZORAD {
namespace {

// A handler is the last frame before the context; an exception leaving it
// would end the thread, so the loop catches, logs and goes on.
void RunContext(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      ErrorLogFormat("Exception: %s", e.what());
    } catch (...) {
      ErrorLogLine("Exception: unknown");
    }
  }
}

unsigned DefaultThreadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

CIoPool::CIoPool(unsigned threads) {
  const unsigned count = threads == 0 ? DefaultThreadCount() : threads;
  loops_.reserve(count);
  for (unsigned i = 0; i < count; ++i) loops_.push_back(std::make_unique<Loop>());
  try {
    for (auto& loop : loops_) loop->thread = std::thread([&io = loop->io] { RunContext(io); });
  } catch (...) {
    // A thread the system would not start (no memory for its stack): the
    // threads started end again, and the caller hears why.
    Stop();
    throw;
  }
}

CIoPool::~CIoPool() { Stop(); }

asio::io_context& CIoPool::NextContext() {
  return loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()]->io;
}

bool CIoPool::RunningInThisThread() const {
  for (const auto& loop : loops_) {
    if (loop->io.get_executor().running_in_this_thread()) return true;
  }
  return false;
}

void CIoPool::Stop() {
  for (auto& loop : loops_) {
    loop->work.reset();
    loop->io.stop();
  }
  for (auto& loop : loops_)
    if (loop->thread.joinable()) loop->thread.join();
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

}  // namespace ZORAD
