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

CIoPool::CIoPool(unsigned threads) : work_(asio::make_work_guard(io_)) {
  const unsigned count = threads == 0 ? DefaultThreadCount() : threads;
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { RunContext(io_); });
}

CIoPool::~CIoPool() { Stop(); }

void CIoPool::Stop() {
  work_.reset();
  io_.stop();
  for (auto& thread : threads_)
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

}  // namespace ZORAD
