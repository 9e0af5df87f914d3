/*
 * Keeps the passive-mode host text behind one mutex and its address in an atomic, so
 * GetPasvAddress reads without locking. SetPasvAddress compares against the text under that same
 * mutex, so a resolver's answer for a host that has since been replaced is dropped.
 */
#include "engine/base/pasv_resolver.h"

#include <atomic>
#include <mutex>

#include "engine/base/ipv4_text.h"

namespace ZORAD {
namespace {

std::mutex& HostMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& HostText() {
  static std::string host;
  return host;
}

std::atomic<uint32_t> g_address{0};

}  // namespace

void SetPasvHost(const std::string& host) {
  std::lock_guard lock(HostMutex());
  // Setting the same name again keeps an address already resolved for it instead of zeroing it.
  if (host == HostText()) return;
  HostText() = host;
  // A name (or any text that is not an address) waits for the resolver.
  const uint32_t address = ParseDottedAddress(host);
  g_address.store(address == 0xFFFFFFFFu ? 0 : address, std::memory_order_relaxed);
}

std::string GetPasvHost() {
  std::lock_guard lock(HostMutex());
  return HostText();
}

uint32_t GetPasvAddress() { return g_address.load(std::memory_order_relaxed); }

void SetPasvAddress(const std::string& host, uint32_t address) {
  std::lock_guard lock(HostMutex());
  if (host == HostText()) g_address.store(address, std::memory_order_relaxed);
}

}  // namespace ZORAD
