/*
 * Keeps the passive-mode host name resolved on one background thread so blocking lookups stay off
 * I/O threads. Enable starts the thread once and raises starts_; ThreadMain waits under mutex_
 * until enabled, calls ResolveOnce, then waits a period or until a stop, a new start or the end.
 * ResolveOnce skips empty and dotted hosts, logs text that is no host name, and otherwise unlocks
 * for the lookup and hands the result to SetPasvAddress. The engine shares one function-local
 * static instance through EnablePasvResolver and DisablePasvResolver.
 */
#include "engine/server/pasv_resolver_thread.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

#include "engine/base/ipv4_text.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/base/pasv_resolver.h"
#include "platform/process/stop_signals.h"
#include "platform/text/host_name.h"

namespace ZORAD {

namespace {

constexpr uint32_t kNotDotted = 0xFFFFFFFF;  // what the dotted parser gives for a name

}  // namespace

uint32_t CPasvResolverThread::SystemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A failed getaddrinfo or an empty list both give 0, the Lookup value for "does not resolve";
  // only the first result is read, already in network byte order.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  const uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

CPasvResolverThread::CPasvResolverThread(Lookup lookup, std::chrono::milliseconds period)
    : lookup_(std::move(lookup)), period_(period) {}

CPasvResolverThread::~CPasvResolverThread() {
  {
    // ending_ is set under the lock so that both of the thread's wait predicates see it; the join
    // then waits for a lookup in progress.
    std::lock_guard<std::mutex> hold(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CPasvResolverThread::Enable() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    enabled_ = true;
    ++starts_;
    // Only the first Enable creates the thread; later ones raise starts_, which ends the period
    // wait so the host resolves at once.
    if (!thread_.joinable()) thread_ = std::thread([this] { ThreadMain(); });
  }
  wake_.notify_all();
}

void CPasvResolverThread::Disable() {
  std::lock_guard<std::mutex> hold(mutex_);
  enabled_ = false;
}

void CPasvResolverThread::ResolveOnce(std::unique_lock<std::mutex>& hold) {
  const std::string host = GetPasvHost();
  if (host.empty() || ParseDottedAddress(host) != kNotDotted) return;
  if (!platform::text::IsHostName(host)) {
    TellUnusable(host, "is neither an IPv4 address nor a host name");
    return;
  }
  // Unlocked across the blocking lookup so that Enable, Disable and the destructor need not wait;
  // relocked before toldHost_ is touched.
  hold.unlock();
  const uint32_t address = lookup_(host);
  SetPasvAddress(host, address);  // ignored when the host changed meanwhile
  hold.lock();
  if (address == 0) {
    TellUnusable(host, "does not resolve to an IPv4 address");
  } else {
    // After a success, a later failure of the same host is logged again.
    toldHost_.clear();
  }
}

void CPasvResolverThread::TellUnusable(const std::string& host, const char* why) {
  if (host == toldHost_) return;
  toldHost_ = host;
  ErrorLogLine("passive mode: the address to announce \"" + EscapeLogText(host) + "\" " + why +
               ": clients are told the server's own address");
}

void CPasvResolverThread::ThreadMain() {
  platform::process::BlockStopSignals();
  std::unique_lock<std::mutex> hold(mutex_);
  while (!ending_) {
    wake_.wait(hold, [this] { return ending_ || enabled_; });
    if (ending_) break;
    // If starts_ differs from this after resolving, Enable ran meanwhile and the period wait ends
    // at once.
    const uint64_t start = starts_;
    try {
      ResolveOnce(hold);
    } catch (...) {
      // Memory ran out for the lookup: the next period tries again.
      if (!hold.owns_lock()) hold.lock();
    }
    // A period, unless the server stops or starts again (a start resolves
    // at once, also within the period of the one before) or the process
    // ends first.
    wake_.wait_for(hold, period_, [this, start] { return ending_ || !enabled_ || starts_ != start; });
  }
}

namespace {

CPasvResolverThread& EngineResolver() {
  static CPasvResolverThread resolver;
  return resolver;
}

}  // namespace

void EnablePasvResolver() { EngineResolver().Enable(); }
void DisablePasvResolver() { EngineResolver().Disable(); }

}  // namespace ZORAD
