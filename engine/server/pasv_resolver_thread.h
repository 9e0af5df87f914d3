#pragma once

// The thread that keeps the passive-mode host name resolved
// (pasv_resolver.h holds the host and its address). Name resolution blocks,
// so it runs here and never on an I/O thread. While the FTP server runs,
// the thread resolves a host name at once and then every 30 s, so that a
// dynamic address is followed; while the server is stopped it resolves
// nothing. A dotted address needs no resolving. A text that is no host
// name is not looked up; that, and a name that does not resolve, is said
// once in ftpd.log (clients are then told the server's own address), and
// said again only after the text changed or resolved meanwhile.
//
// The engine has one such thread, started at the first server start and
// ended with the process (the functions at the end). CPasvResolverThread is
// the object behind them, usable alone in tests with its own lookup and
// period.
//
// Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ZORAD {

class CPasvResolverThread {
 public:
  // Resolves a host name to an IPv4 address in network byte order, 0 when
  // it does not resolve. May block.
  using Lookup = std::function<uint32_t(const std::string& host)>;

  static constexpr std::chrono::milliseconds kPeriod{30000};

  explicit CPasvResolverThread(Lookup lookup = SystemLookup, std::chrono::milliseconds period = kPeriod);
  // Ends the thread, waiting for a lookup in progress.
  ~CPasvResolverThread();
  CPasvResolverThread(const CPasvResolverThread&) = delete;
  CPasvResolverThread& operator=(const CPasvResolverThread&) = delete;

  // Server start: resolve now and every period. Starts the thread the first
  // time.
  void Enable();
  // Server stop: no more lookups (one in progress still completes).
  void Disable();

  // getaddrinfo, IPv4 only, the first address.
  static uint32_t SystemLookup(const std::string& host);

 private:
  void ThreadMain();
  void ResolveOnce(std::unique_lock<std::mutex>& hold);
  // Holding the lock: ftpd.log's line that |host| cannot be announced,
  // |why|; once for the same host.
  void TellUnusable(const std::string& host, const char* why);

  const Lookup lookup_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool enabled_ = false;
  bool ending_ = false;
  uint64_t starts_ = 0;  // the server starts so far: each resolves at once
  std::string toldHost_;  // the host whose failure ftpd.log holds
  std::thread thread_;
};

void EnablePasvResolver();
void DisablePasvResolver();

}  // namespace ZORAD
