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
  void OnAccepted(const asio::error_code& error, asio::ip::tcp::socket socket);
  // Screens one peer unless the listener has closed; false once it has.
  bool ScreenGuarded(asio::ip::tcp::socket socket);
  // Accepts into |socket| a peer that is already waiting; false when none
  // waits (or the listener has closed).
  bool TakeWaiting(asio::ip::tcp::socket& socket);
  void RetryLater();
  void Screen(asio::ip::tcp::socket socket);
  void Admit(asio::ip::tcp::socket socket);
  asio::ip::tcp::socket MoveToConnectionContext(asio::ip::tcp::socket socket);
  static void Reset(asio::ip::tcp::socket& socket);
  void RefuseWithReply(asio::ip::tcp::socket socket, std::string reply);

  const CServerEnvironment env_;
  std::mutex acceptorMutex_;  // leaf lock: guards calls on acceptor_
  std::mutex screenMutex_;    // held while a peer is screened
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retryTimer_;
  std::atomic<bool> closed_{false};
  uint16_t port_ = 0;
};

}  // namespace ZORAD
