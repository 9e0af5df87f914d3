/*
 * Implements the listening side of the automation socket and the server object that owns it. An
 * Acceptor on a strand of its own opens the socket and accepts peers one after another. It screens
 * each peer by its kernel credentials and by the connection cap, then enters the admitted ones
 * into the live set of the shared ConnectionContext. Start opens and arms the acceptor once. Stop
 * marks the context stopped under its mutex before closing the acceptor, asks every live
 * connection to finish, aborts those still open after the grace period, and waits on the context's
 * condition variable for the set to empty.
 */
#include "platform/ipc/automation_server.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <vector>

#include "platform/ipc/automation_connection.h"
#include "platform/ipc/socket_folder.h"
#include "platform/process/memory_shortage.h"

namespace platform::ipc {

namespace {

using Protocol = asio::local::stream_protocol;

// A pause before accepting again after a failure (descriptors exhausted),
// so that a persistent failure does not spin.
constexpr auto kAcceptRetry = std::chrono::milliseconds(200);
// Refusals of peers are what an administrator needs to see an intrusion.
constexpr auto kKept = platform::log::LineKind::kKept;

}  // namespace

// Accepts and screens peers on its own strand.
class AutomationServer::Acceptor : public std::enable_shared_from_this<Acceptor> {
 public:
  Acceptor(asio::io_context& io, std::shared_ptr<ConnectionContext> context)
      : io_(io), strand_(asio::make_strand(io)), acceptor_(strand_), retry_(strand_), context_(std::move(context)) {}

  // The path must fit sun_path together with its terminating NUL: with a 108-byte sun_path, a path
  // of 107 characters passes and one of 108 is refused. Any failure after the acceptor opened
  // closes it again.
  bool Open(std::string* error) {
    const std::string& path = context_->options.socketPath;
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) {
      if (error) *error = "the automation socket path is empty or too long: " + path;
      return false;
    }
    const std::optional<gid_t> group = context_->options.peers.adminGroup;
    if (!PrepareSocketFolder(path, group, error) || !ClearStaleSocket(path, error)) return false;
    asio::error_code code;
    acceptor_.open(Protocol(), code);
    if (!code) acceptor_.bind(Protocol::endpoint(path), code);
    if (!code) acceptor_.listen(asio::socket_base::max_listen_connections, code);
    if (code) {
      if (error) *error = "cannot listen on " + path + ": " + code.message();
      asio::error_code ignored;
      acceptor_.close(ignored);
      return false;
    }
    // The bound file's identity is taken right after bind, before its access is set, so that
    // RemoveOwnSocketFile later unlinks only the file this acceptor made.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      boundDevice_ = info.st_dev;
      boundInode_ = info.st_ino;
    }
    if (!SetSocketAccess(path, group, error)) {
      // Close uses shared_from_this, which holds because Start makes the Acceptor with make_shared
      // before calling Open; it removes the file just bound and closes the acceptor on the strand.
      Close();
      return false;
    }
    return true;
  }

  void Accept() {
    asio::post(strand_, [self = shared_from_this()] { self->AcceptNext(); });
  }

  // Thread-safe; the file goes at once, the acceptor on its strand.
  void Close() {
    RemoveOwnSocketFile();
    // closed_ is set before the close, so an OnAccept or retry handler already queued returns
    // instead of arming another accept; closing the acceptor ends a pending accept with
    // operation_aborted.
    asio::post(strand_, [self = shared_from_this()] {
      asio::error_code ignored;
      self->closed_ = true;
      self->retry_.cancel();
      self->acceptor_.close(ignored);
    });
  }

 private:
  void AcceptNext() {
    if (closed_) return;
    // The peer's socket is made on io_, not on this strand, while the completion is bound to the
    // strand; the captured pointer keeps the Acceptor alive while an accept is pending.
    acceptor_.async_accept(io_, asio::bind_executor(strand_, [self = shared_from_this()](
                                                                  const asio::error_code& error, Protocol::socket peer) {
                                      self->OnAccept(error, std::move(peer));
                                    }));
  }

  void OnAccept(const asio::error_code& error, Protocol::socket peer) {
    // operation_aborted comes from Close; any other error is logged, and the next accept waits
    // kAcceptRetry, 200 ms.
    if (closed_ || error == asio::error::operation_aborted) return;
    if (error) {
      context_->Log("automation socket cannot accept: " + error.message());
      KeepAccepting(true);
      return;
    }
    try {
      // If Admit runs out of memory, the peer owned by its parameter is destroyed and so closed;
      // accepting goes on below either way.
      Admit(std::move(peer));
    } catch (const std::bad_alloc&) {
      // That peer is let go; the socket goes on accepting.
    }
    KeepAccepting(false);
  }

  void RetryLater() {
    retry_.expires_after(kAcceptRetry);
    retry_.async_wait([self = shared_from_this()](const asio::error_code& waited) {
      if (!waited) self->KeepAccepting(false);
    });
  }

  // Arming the next accept (or its retry) allocates: when memory has run
  // out the socket must not stop accepting for good, as it would were the
  // exception let go to the I/O thread.
  void KeepAccepting(bool retryFirst) {
    // After an accept error the pause comes first; after an accepted peer the next accept is armed
    // straight away.
    if (retryFirst) {
      platform::process::RunDespiteMemoryShortage([this] { RetryLater(); });
    } else {
      platform::process::RunDespiteMemoryShortage([this] { AcceptNext(); }, [this] { RetryLater(); });
    }
  }

  void Admit(Protocol::socket peer) {
    PeerCredentials credentials;
    if (!ReadPeerCredentials(peer.native_handle(), credentials) || !context_->options.peers.Admits(credentials)) {
      // Each local user's refusals are told apart, so that one user's
      // flood of them hides no other's.
      const std::string user = "automation client refused: uid " + std::to_string(credentials.uid);
      // The origin's source is the text that names the uid, so each uid's refusals are kept apart
      // from another's.
      context_->Log(user + ", pid " + std::to_string(credentials.pid) + " is no administrator", {user, kKept});
      asio::error_code ignored;
      peer.close(ignored);
      return;
    }
    std::shared_ptr<AutomationConnection> connection;
    {
      // The stopped check and the insertion share the mutex with Stop's setting of stopped. So
      // either Stop's snapshot of live includes this connection, or this peer sees stopped and is
      // dropped. With maxConnections 2 and two live connections, a third is not made.
      std::lock_guard<std::mutex> lock(context_->mutex);
      if (context_->stopped) return;  // never started: dropping it closes the peer
      if (context_->live.size() < context_->options.maxConnections) {
        connection = std::make_shared<AutomationConnection>(std::move(peer), credentials, context_);
        context_->live.insert(connection);
      }
    }
    if (!connection) {
      RefuseOverLimit(std::move(peer));
      return;
    }
    EndRefusalBurst();
    if (context_->hooks.clientConnected) context_->hooks.clientConnected();
    connection->Start();
  }

  // On the strand.
  void RefuseOverLimit(Protocol::socket peer) {
    asio::error_code ignored;
    peer.close(ignored);
    // The post-increment reads 0 only for the first refusal of a burst, so five refusals in a row
    // leave one line and a count of 5.
    if (refusedInBurst_++ == 0) {
      context_->Log("automation client refused: " + std::to_string(context_->options.maxConnections) +
                        " automation connections are open, the most there may be",
                    {{}, kKept});
    }
  }

  // On the strand: a connection was admitted, so a burst of refusals ended.
  void EndRefusalBurst() {
    // The count includes the first refusal, which was already logged, so a burst of one is not
    // told twice; after five refusals the line ends with 5.
    if (refusedInBurst_ > 1) {
      context_->Log("automation clients refused while " + std::to_string(context_->options.maxConnections) +
                        " connections were open: " + std::to_string(refusedInBurst_),
                    {{}, kKept});
    }
    refusedInBurst_ = 0;
  }

  void RemoveOwnSocketFile() {
    // The flag under fileMutex_ keeps a second Close from unlinking again.
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (fileRemoved_) return;
    fileRemoved_ = true;
    // Only our own socket: another engine may have taken the path since.
    const std::string& path = context_->options.socketPath;
    struct stat info {};
    // lstat, not stat, so a symbolic link left at the path is compared by its own identity and not
    // followed.
    if (::lstat(path.c_str(), &info) == 0 && info.st_dev == boundDevice_ && info.st_ino == boundInode_)
      ::unlink(path.c_str());
  }

  asio::io_context& io_;
  asio::strand<asio::io_context::executor_type> strand_;
  Protocol::acceptor acceptor_;
  asio::steady_timer retry_;
  const std::shared_ptr<ConnectionContext> context_;
  bool closed_ = false;  // on the strand
  size_t refusedInBurst_ = 0;  // on the strand

  std::mutex fileMutex_;
  bool fileRemoved_ = false;
  dev_t boundDevice_ = 0;
  ino_t boundInode_ = 0;
};

AutomationServer::AutomationServer(asio::io_context& io, AutomationServerOptions options, AutomationServerHooks hooks)
    : io_(io), context_(std::make_shared<ConnectionContext>()) {
  context_->options = std::move(options);
  context_->hooks = std::move(hooks);
}

// With the default grace of 2000 ms, destruction may wait about 4 seconds: 2000 for the graceful
// end and 2000 more after the aborts.
AutomationServer::~AutomationServer() { Stop(); }

bool AutomationServer::Start(std::string* error) {
  // Refused after a successful Start or after Stop; a failed Open leaves acceptor_ empty and
  // stopped_ false, so Start may be tried again.
  if (acceptor_ || stopped_) {
    if (error) *error = "the automation socket was started already";
    return false;
  }
  auto acceptor = std::make_shared<Acceptor>(io_, context_);
  if (!acceptor->Open(error)) return false;
  acceptor_ = std::move(acceptor);
  acceptor_->Accept();
  return true;
}

void AutomationServer::Stop(unsigned graceMs) {
  if (stopped_) return;
  // The context is marked stopped before the acceptor closes, so a peer whose accept completes
  // meanwhile is dropped in Admit rather than joining live after the snapshot below.
  stopped_ = true;
  {
    std::lock_guard<std::mutex> lock(context_->mutex);
    context_->stopped = true;
  }
  if (acceptor_) acceptor_->Close();
  EndConnections(graceMs);
}

void AutomationServer::EndConnections(unsigned graceMs) {
  auto endAll = [this](bool graceful, unsigned waitMs) {
    std::vector<std::shared_ptr<AutomationConnection>> live;
    {
      std::lock_guard<std::mutex> lock(context_->mutex);
      // The connections are copied out so that Finish and Abort run without the mutex held.
      live.assign(context_->live.begin(), context_->live.end());
    }
    for (const auto& connection : live) graceful ? connection->Finish() : connection->Abort();
    std::unique_lock<std::mutex> lock(context_->mutex);
    // With its predicate, wait_for returns true as soon as live is empty (at once if it already
    // is) and false once waitMs passed with connections left.
    return context_->ended.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return context_->live.empty(); });
  };
  // With graceMs 0 both waits return at once: every connection is asked to finish, then aborted,
  // and Stop may return while they are still ending.
  if (!endAll(true, graceMs)) endAll(false, graceMs);
}

size_t AutomationServer::ConnectionCountForTesting() const {
  std::lock_guard<std::mutex> lock(context_->mutex);
  return context_->live.size();
}

const std::string& AutomationServer::SocketPath() const { return context_->options.socketPath; }

}  // namespace platform::ipc
