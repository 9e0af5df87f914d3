#include "engine/server/listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <chrono>
#include <new>
#include <utility>

#include "engine/admission/server_admission.h"
#include "engine/base/exception_line.h"
#include "engine/base/io_pool.h"
#include "engine/config/reply.h"
#include "engine/config/server_conf.h"
#include "engine/config/shortage.h"
#include "engine/protocol/connection_registry.h"
#include "engine/protocol/pi.h"
#include "engine/protocol/reply_lines.h"
#include "engine/server/ban_list.h"
#include "engine/server/connection_ids.h"
#include "engine/session/server_log.h"
#include "platform/process/memory_shortage.h"

namespace ZORAD {

namespace {

constexpr auto kRefusalCloseDelay = std::chrono::milliseconds(50);
// After a failed accept (out of descriptors, memory): a pause instead of a
// busy loop.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// Peers taken per accept handler. One per handler would wait a whole turn
// of a busy io_context for each peer: under load the greetings fell seconds
// behind while every other reply came at once.
constexpr int kAcceptBurst = 64;

// The error log's place for a peer whose screening threw: that of a
// connection's I/O, which the screening is the first step of.
constexpr unsigned kPlaceScreening = 101;

// The descriptor kept for answering a peer when there are no others.
platform::files::Descriptor OpenReserve() { return platform::files::Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

bool IsOutOfDescriptors(const asio::error_code& error) {
  return error.category() == asio::system_category() && (error.value() == EMFILE || error.value() == ENFILE);
}

// A peer refused by the connection limits: it gets its reply, and the
// socket is closed a moment later so the reply is not lost to a reset.
struct CRefusedPeer {
  CRefusedPeer(asio::ip::tcp::socket peer, std::string text)
      : socket(std::move(peer)), timer(socket.get_executor()), reply(std::move(text)) {}
  asio::ip::tcp::socket socket;
  asio::steady_timer timer;
  std::string reply;
};

}  // namespace

std::shared_ptr<CListener> CListener::Open(const CServerEnvironment& environment, const asio::ip::tcp::endpoint& at,
                                           asio::error_code& error) {
  asio::ip::tcp::acceptor acceptor(*environment.io);
  acceptor.open(at.protocol(), error);
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(at, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (!error) acceptor.non_blocking(true, error);  // TakeWaiting never blocks
  if (error) {
    asio::error_code ignored;
    acceptor.close(ignored);
    return nullptr;
  }
  return std::make_shared<CListener>(environment, std::move(acceptor));
}

CListener::CListener(const CServerEnvironment& environment, asio::ip::tcp::acceptor acceptor)
    : env_(environment), acceptor_(std::move(acceptor)), reserve_(OpenReserve()), retryTimer_(*environment.io) {
  asio::error_code error;
  const auto local = acceptor_.local_endpoint(error);
  if (!error) port_ = local.port();
}

CListener::~CListener() = default;

void CListener::Start() { AcceptNext(); }

// Arming the next accept (or its retry) allocates: when memory has run out
// the listener must not stop for good, as it would were the exception let
// go to the I/O thread.
void CListener::KeepAccepting(bool retryFirst) {
  const bool armed = retryFirst ? platform::process::RunDespiteMemoryShortage([this] { RetryLater(); })
                                : platform::process::RunDespiteMemoryShortage([this] { AcceptNext(); },
                                                                             [this] { RetryLater(); });
  if (!armed) LogCaughtException(ExceptionKind::kOutOfMemory, kPlaceScreening, 0);
}

void CListener::Close() {
  closed_ = true;
  {
    std::lock_guard<std::mutex> hold(acceptorMutex_);
    asio::error_code ignored;
    acceptor_.close(ignored);
    retryTimer_.cancel();
  }
  // A peer being screened right now finishes first: after Close nothing
  // here reaches the configuration or the log hub any more.
  std::lock_guard<std::mutex> wait(screenMutex_);
}

void CListener::AcceptNext() {
  std::lock_guard<std::mutex> hold(acceptorMutex_);
  if (closed_) return;
  if (!reserve_.valid()) reserve_ = OpenReserve();
  acceptor_.async_accept([self = shared_from_this()](const asio::error_code& error, asio::ip::tcp::socket socket) {
    self->OnAccepted(error, std::move(socket));
  });
}

void CListener::OnAccepted(const asio::error_code& error, asio::ip::tcp::socket socket) {
  if (closed_) return;
  if (error) {
    if (error == asio::error::operation_aborted) return;
    const bool refused = IsOutOfDescriptors(error) && RefuseForWantOfDescriptors(error.value());
    KeepAccepting(!refused);
    return;
  }
  for (int taken = 1; ScreenGuarded(std::move(socket)) && taken < kAcceptBurst; ++taken) {
    if (!TakeWaiting(socket)) break;
  }
  KeepAccepting(false);
}

bool CListener::ScreenGuarded(asio::ip::tcp::socket socket) {
  std::lock_guard<std::mutex> screening(screenMutex_);
  if (closed_) return false;
  try {
    Screen(std::move(socket));
  } catch (const std::bad_alloc&) {
    LogCaughtException(ExceptionKind::kOutOfMemory, kPlaceScreening, 0);
  } catch (...) {
    // The peer is dropped; the listener goes on with the next one.
    LogCaughtException(ExceptionKind::kLanguage, kPlaceScreening, kLanguageExceptionCode);
  }
  return true;
}

bool CListener::TakeWaiting(asio::ip::tcp::socket& socket) {
  std::lock_guard<std::mutex> hold(acceptorMutex_);
  if (closed_) return false;
  asio::error_code error;
  acceptor_.accept(socket, error);
  return !error;
}

bool CListener::RefuseForWantOfDescriptors(int error) {
  sockaddr_in peer{};
  bool refused = false;
  bool kept = false;
  {
    std::lock_guard<std::mutex> hold(acceptorMutex_);
    if (closed_ || !reserve_.valid()) return false;
    reserve_ = platform::files::Descriptor();
    socklen_t length = sizeof peer;
    platform::files::Descriptor taken(
        ::accept4(acceptor_.native_handle(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (taken.valid()) {
      // A peer just accepted has sent nothing yet: its socket takes the
      // short reply at once, and closing it at once sends no reset. The
      // reply is made on the stack: memory may be short as well.
      char reply[128];
      const int length = std::snprintf(reply, sizeof reply, "%u %s, try again later.\r\n",
                                       static_cast<unsigned>(ReplyCode::kServiceUnavailable), ::strerrordesc_np(error));
      [[maybe_unused]] const ssize_t sent =
          ::send(taken.get(), reply, std::min<size_t>(static_cast<size_t>(length), sizeof reply - 1),
                 MSG_NOSIGNAL | MSG_DONTWAIT);
      taken.Close();
      refused = true;
    }
    reserve_ = OpenReserve();
    kept = reserve_.valid();
  }
  if (!refused) return false;
  TellShortage("new connections refused", error);
  try {
    if (peer.sin_family == AF_INET) env_.logHub->OnDenyConnection(peer.sin_addr.s_addr, kDenyLimits);
  } catch (const std::bad_alloc&) {
  }
  return kept;
}

void CListener::RetryLater() {
  std::lock_guard<std::mutex> hold(acceptorMutex_);
  if (closed_) return;
  retryTimer_.expires_after(kAcceptRetryDelay);
  retryTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (!error) self->KeepAccepting(false);
  });
}

void CListener::Screen(asio::ip::tcp::socket socket) {
  asio::error_code error;
  const auto peer = socket.remote_endpoint(error);
  if (error || !peer.address().is_v4()) {
    Reset(socket);
    return;
  }
  const uint32_t address = htonl(peer.address().to_v4().to_uint());
  if (!env_.admission->IsAddressAllowed(address)) {
    Reset(socket);
    env_.logHub->OnDenyConnection(address, kDenyAddress);
    return;
  }
  if (env_.bans->IsBanned(address)) {
    Reset(socket);
    env_.logHub->OnDenyConnection(address, kDenyBanned);
    return;
  }
  std::string refusal;
  if (!env_.admission->CheckConnectLimits(address, refusal)) {
    // On an implicit-SSL port the client's first bytes are a handshake, and
    // a reply in clear would read as a broken one: such a peer is reset
    // like the others rather than given a handshake the limit is there to
    // spare.
    if (env_.serverType == ServerType::kImplicitSsl) {
      Reset(socket);
    } else {
      RefuseWithReply(std::move(socket), FormatReply(Reply(ReplyCode::kServiceUnavailable, refusal)) + "\r\n");
    }
    env_.logHub->OnDenyConnection(address, kDenyLimits);
    return;
  }
  Admit(std::move(socket));
}

void CListener::Admit(asio::ip::tcp::socket socket) {
  const uint32_t id = NextConnectionId();
  auto connection = std::make_shared<CPI>(id, env_, MoveToConnectionContext(std::move(socket)));
  env_.registry->Add(id, connection);
  try {
    connection->Start();
  } catch (...) {
    // Memory ran out before the connection could run: it ends here, and is
    // not left silent in the registry.
    try {
      connection->Disconnect();
    } catch (...) {
      env_.registry->Remove(id, connection.get());
    }
    throw;
  }
  // A stop that began meanwhile may have missed this connection when it
  // closed the registered ones.
  if (closed_) connection->Disconnect();
}

// The accepted socket moves to the context its connection will live on, so
// that one thread waits for and runs everything of that connection. Should
// the move fail, the connection stays on the listener's context.
asio::ip::tcp::socket CListener::MoveToConnectionContext(asio::ip::tcp::socket socket) {
  if (env_.ioPool == nullptr) return socket;
  asio::io_context& home = env_.ioPool->NextContext();
  if (&home == env_.io) return socket;
  asio::error_code error;
  const asio::ip::tcp protocol = socket.local_endpoint(error).protocol();
  if (error) return socket;
  const asio::ip::tcp::socket::native_handle_type handle = socket.release(error);
  if (error) return socket;
  asio::ip::tcp::socket moved(home);
  moved.assign(protocol, handle, error);
  if (error) {
    ::close(handle);
    return asio::ip::tcp::socket(*env_.io);  // closed: the connection ends at once
  }
  return moved;
}

void CListener::Reset(asio::ip::tcp::socket& socket) {
  asio::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

void CListener::RefuseWithReply(asio::ip::tcp::socket socket, std::string reply) {
  auto peer = std::make_shared<CRefusedPeer>(std::move(socket), std::move(reply));
  asio::async_write(peer->socket, asio::buffer(peer->reply), [peer](const asio::error_code&, size_t) {
    peer->timer.expires_after(kRefusalCloseDelay);
    peer->timer.async_wait([peer](const asio::error_code&) {
      asio::error_code ignored;
      peer->socket.close(ignored);
    });
  });
}

}  // namespace ZORAD
