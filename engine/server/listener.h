#pragma once

// CListener: the listening socket of a started FTP server. It accepts one
// connection at a time (each accept handler also takes, one after another,
// the peers already waiting behind the first, up to a bound) and screens
// each peer before a byte is sent:
//  - the server's IP rules and the anti-hammer tracker (deny type 0), then
//    the ban list (type 1): a refused peer is closed at once with a reset
//    (SO_LINGER 0) and receives nothing;
//  - the connection limits (type 2): the peer gets the limit's text as a
//    kServiceUnavailable reply (reply_codes.h), and the socket is closed about 50 ms later; on an implicit-SSL
//    server, where the client expects a handshake, it is reset instead.
// Each refusal is told to the log hub. An admitted peer becomes a control
// connection (CPI) with the next connection identifier, is registered and
// started.
//
// When the process is out of descriptors (EMFILE, ENFILE), the peer
// waiting is still answered: one descriptor is kept in reserve, let go to
// take the peer, which gets a kServiceUnavailable reply with the system's
// reason ("421 Too many open files, try again later.") and is closed at
// once, and taken again. ftpd.log names the shortage and the limit once a
// minute at most (engine/config/shortage.h). A peer that cannot be taken
// even so waits in the backlog until descriptors are free again.
//
// Handlers keep the listener alive (shared ownership), so it may outlive
// the server object that opened it; once closed it accepts nothing more.
//
// Thread-safe.

#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/protocol/server_environment.h"
#include "platform/files/resolved_access.h"

namespace ZORAD {

class CListener : public std::enable_shared_from_this<CListener> {
 public:
  static constexpr int kDenyAddress = 0;  // IP rules or anti-hammer
  static constexpr int kDenyBanned = 1;
  static constexpr int kDenyLimits = 2;

  // Binds |at| with SO_REUSEADDR and listens with the largest backlog.
  // Null, with |error| set, when that fails.
  static std::shared_ptr<CListener> Open(const CServerEnvironment& environment, const asio::ip::tcp::endpoint& at,
                                         asio::error_code& error);

  CListener(const CServerEnvironment& environment, asio::ip::tcp::acceptor acceptor);
  ~CListener();
  CListener(const CListener&) = delete;
  CListener& operator=(const CListener&) = delete;

  // Begins accepting.
  void Start();
  // Closes the listening socket; an accept in progress ends, and a peer
  // being screened is finished first (a short wait). The port is free again
  // when Close returns.
  void Close();
  // The port listened on (useful when 0 was asked for).
  uint16_t Port() const { return port_; }

 private:
  void AcceptNext();
  // AcceptNext (or, |retryFirst|, RetryLater) even when memory has run
  // out for a moment.
  void KeepAccepting(bool retryFirst);
  void OnAccepted(const asio::error_code& error, asio::ip::tcp::socket socket);
  // Screens one peer unless the listener has closed; false once it has.
  bool ScreenGuarded(asio::ip::tcp::socket socket);
  // Accepts into |socket| a peer that is already waiting; false when none
  // waits (or the listener has closed).
  bool TakeWaiting(asio::ip::tcp::socket& socket);
  void RetryLater();
  // Out of descriptors (|error|): the waiting peer answered with the
  // reserve's descriptor. True when one was, and the reserve is kept again.
  bool RefuseForWantOfDescriptors(int error);
  void Screen(asio::ip::tcp::socket socket);
  void Admit(asio::ip::tcp::socket socket);
  asio::ip::tcp::socket MoveToConnectionContext(asio::ip::tcp::socket socket);
  static void Reset(asio::ip::tcp::socket& socket);
  void RefuseWithReply(asio::ip::tcp::socket socket, std::string reply);

  const CServerEnvironment env_;
  std::mutex acceptorMutex_;  // leaf lock: guards calls on acceptor_
  std::mutex screenMutex_;    // held while a peer is screened
  asio::ip::tcp::acceptor acceptor_;
  platform::files::Descriptor reserve_;  // under acceptorMutex_: see above
  asio::steady_timer retryTimer_;
  std::atomic<bool> closed_{false};
  uint16_t port_ = 0;
};

}  // namespace ZORAD
