/*
 * Connects the platform automation server to the engine. It chooses the socket path and turns each
 * connection's class name into a stub around a new CZServer or CZorad. It posts every call to the
 * admin lane of the blocking pool and sends the socket's log lines to the error log. For a
 * ZServer, the server pushes events through a writer on the connection, and its two callbacks call
 * back into that writer. Start and Stop forward to the platform server, and the destructor stops
 * it.
 */
#include "engine/automation/automation_endpoint.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "engine/automation/engine_registration.h"
#include "engine/automation/z_server.h"
#include "engine/automation/zorad.h"
#include "engine/base/blocking_pool.h"
#include "engine/base/engine_util.h"
#include "engine/base/log_writer.h"
#include "idl/type_library.h"
#include "platform/ipc/automation_server.h"
#include "platform/ipc/engine_activation.h"
#include "platform/ipc/event_writer.h"
#include "platform/ipc/zorad_stub.h"
#include "platform/ipc/zserver_stub.h"

namespace ZORAD {

namespace {

using platform::ipc::AutomationObject;
using platform::ipc::EventChannel;

// Each call makes a fresh object, so no object is shared between connections. Any other class name
// gives null.
std::shared_ptr<AutomationObject> CreateObject(std::string_view className, std::shared_ptr<EventChannel> events) {
  if (className == ZorasvcLib::kZServerClassName) {
    // The writer takes |events|, so the CZServer's events go back on the connection that made it.
    auto writer = std::make_shared<platform::ipc::ZServerEventWriter>(std::move(events));
    // A listener the log hub gave up on ends its connection as one that fell
    // behind: the window attaches again instead of going on without events.
    auto server = std::make_shared<CZServer>(
        writer, [writer] { writer->FellBehind(); }, [writer] { writer->TellSkipped(); });
    // The release callback holds |server|, keeping the CZServer alive until FinalRelease runs.
    return std::make_shared<platform::ipc::ZServerStub>(server, [server] { server->FinalRelease(); });
  }
  if (className == ZorasvcLib::kZoradClassName)
    return std::make_shared<platform::ipc::ZoradStub>(std::make_shared<CZorad>());
  return nullptr;
}

bool RunOnBlockingPool(std::function<void()> job) {
  CBlockingPool* pool = GetBlockingPool();
  // False when no pool exists or Post refuses the job; the platform server is told the call was
  // not scheduled.
  return pool != nullptr && pool->Post(BlockingLane::kAdmin, std::move(job));
}

// The socket of this machine's registration when it names the engine's home
// folder, else empty.
std::string RegisteredSocket() {
  const auto registration =
      platform::service::ReadRegistration(platform::service::RegistrationPaths::Defaults().file);
  // A missing registration, or one without a socket or home, gives an empty path, so the caller
  // falls through to the defaults.
  if (!registration || registration->socket.empty() || registration->home.empty()) return {};
  std::error_code error;
  // equivalent compares folders on disk, so a trailing slash or a '..' in the registered home
  // still matches. An error, such as a folder that does not exist, leaves |same| false.
  const bool same = std::filesystem::equivalent(registration->home, EngineUtil::GetModuleDirectory(), error);
  return same ? registration->socket : std::string();
}

}  // namespace

std::string CAutomationEndpoint::SocketPath(bool asService) {
  const char* path = std::getenv(platform::ipc::kAutomationSocketVariable);
  // A variable set to an empty string counts as unset.
  if (path != nullptr && *path != '\0') return path;
  if (auto registered = RegisteredSocket(); !registered.empty()) return registered;
  return asService ? std::string(kServiceSocket) : EngineUtil::GetModulePath(kLocalSocketName);
}

CAutomationEndpoint::CAutomationEndpoint(asio::io_context& io, std::string socketPath, std::function<void()> connected,
                                         std::function<void(platform::ipc::ClientEnd)> disconnected)
    : path_(std::move(socketPath)) {
  platform::ipc::AutomationServerOptions options;
  options.socketPath = path_;
  // Only peers allowed by this process's policy and the configured administrators' group may
  // connect.
  options.peers = platform::ipc::PeerPolicy::ForThisProcess(platform::ipc::PeerPolicy::ConfiguredGroupName());
  platform::ipc::AutomationServerHooks hooks;
  hooks.create = CreateObject;
  hooks.runBlocking = RunOnBlockingPool;
  hooks.clientConnected = std::move(connected);
  hooks.clientDisconnected = std::move(disconnected);
  hooks.log = [](const std::string& line, const platform::log::LineOrigin& origin) { ErrorLogLine(line, origin); };
  // Built here but not listening until Start.
  server_ = std::make_unique<platform::ipc::AutomationServer>(io, std::move(options), std::move(hooks));
}

// Destroying the endpoint is enough to end every connection.
CAutomationEndpoint::~CAutomationEndpoint() { Stop(); }

bool CAutomationEndpoint::Start() {
  std::string error;
  if (server_->Start(&error)) return true;
  ErrorLogLine("automation socket failed: " + error);
  return false;
}

void CAutomationEndpoint::Stop() { server_->Stop(); }

}  // namespace ZORAD
