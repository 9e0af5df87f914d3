#pragma once

// CAutomationEndpoint: the engine's automation socket (platform/ipc) with
// the engine's objects behind it. A connection's first message makes a
// CZServer (class "ZServer", whose events go back on the same connection)
// or a CZorad (class "Zorad"); every call runs on the engine's blocking
// pool; the socket's log lines go to the error log.
//
// Where the socket lies:
//   $ZORAD_AUTOMATION_SOCKET when set, else
//   the socket of this machine's registration when the engine runs on the
//   registration's home folder (however it was started: the administration
//   program looks there), else
//   /run/zoradsvc/zorad.sock for a service, else
//   "run/zorad.sock" in the program folder,
// as the registration records it for the administration program. Who may
// connect: platform/ipc/peer_policy.h (root, the engine's user, the
// administrators' group named by $ZORAD_ADMIN_GROUP, default "zoradadmin").
//
// Made by the engine's host after the engine's objects exist and stopped
// before they go: Stop ends every connection and releases its object (a
// listening CZServer leaves the log hub), waiting for calls still running
// on the blocking pool, which must still run then.

#include <asio.hpp>

#include <functional>
#include <memory>
#include <string>

namespace platform::ipc {
class AutomationServer;
enum class ClientEnd;
}

namespace ZORAD {

class CAutomationEndpoint {
 public:
  // The socket's path (see above).
  static std::string SocketPath(bool asService);

  // |connected| and |disconnected| (may be empty) are told of each
  // administrator's connection, |disconnected| also whether the client left
  // or was dropped for falling behind: the local server's idle count.
  CAutomationEndpoint(asio::io_context& io, std::string socketPath, std::function<void()> connected,
                      std::function<void(platform::ipc::ClientEnd)> disconnected);
  ~CAutomationEndpoint();
  CAutomationEndpoint(const CAutomationEndpoint&) = delete;
  CAutomationEndpoint& operator=(const CAutomationEndpoint&) = delete;

  // Listens; false when it cannot, with the line
  // "automation socket failed: <reason>" in the error log.
  bool Start();
  void Stop();

  const std::string& Path() const { return path_; }

 private:
  const std::string path_;
  std::unique_ptr<platform::ipc::AutomationServer> server_;
};

}  // namespace ZORAD
