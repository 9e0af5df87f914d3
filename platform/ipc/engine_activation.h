#pragma once

// Finding and starting the engine for the administration program. The
// registration file (platform/service/registration.h) names the engine
// program, its home folder and its automation socket; $ZORAD_AUTOMATION_SOCKET
// overrides the socket, for tests.
//
// ConnectToEngine connects a client to the engine's socket and creates the
// object asked for. When nobody listens there and the engine is not
// registered as a service (systemd starts a service, not its clients), it
// starts the engine program as a local server,
//   PROGRAM --home HOME --local-server
// detached from the caller (its own session, input and output on
// /dev/null, no other descriptor, reaped at once), and waits for its
// socket. While it waits, the engine's standard error comes to the caller
// through a pipe, so that an engine that ends at once is heard in its own
// words even where it could not write its log; once the engine listens the
// pipe is closed (the engine ignores SIGPIPE, so its later words are
// dropped). A local server ends on its own once its last client has closed
// its link (not while FTP sessions are open, and not for a client it
// dropped for falling behind).

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/ipc/automation_client.h"
#include "platform/service/registration.h"

namespace platform::ipc {

inline constexpr char kAutomationSocketVariable[] = "ZORAD_AUTOMATION_SOCKET";

// $ZORAD_AUTOMATION_SOCKET when set, else |registration|'s socket.
std::string AutomationSocketPath(const platform::service::Registration& registration);

// Whether a connect that failed with errno |code| found nobody listening
// (no socket, or nobody behind it).
bool NobodyListens(int code);

// Starts the engine as a local server. False with |error| when it could not
// be started (the program's own failures show later, as an engine that
// ends); |enginePid| (when given) receives the engine's process id. With
// |errorOutput| the engine's standard error is a pipe whose read end
// (non-blocking, close-on-exec) |errorOutput| receives, for the caller to
// read and close; without it, /dev/null.
bool StartLocalServer(const platform::service::Registration& registration, std::string* error,
                      pid_t* enginePid = nullptr, int* errorOutput = nullptr);

// An engine started as a local server, watched until it listens or ends,
// without waiting: for a caller with a loop of its own, which asks Runs
// from time to time and connects meanwhile. The pipe of the engine's
// standard error is closed when the object goes (the engine's later words
// go nowhere).
class StartingEngine {
 public:
  StartingEngine() = default;
  ~StartingEngine();
  StartingEngine(const StartingEngine&) = delete;
  StartingEngine& operator=(const StartingEngine&) = delete;

  // Starts |registration|'s engine program (StartLocalServer). False with
  // |error| when it cannot be run or started; nothing runs then.
  bool Start(const platform::service::Registration& registration, std::string* error);
  // Keeps what the engine wrote on its standard error since; false once
  // its process has ended.
  bool Runs();
  // Once Runs answered false: why the engine ended, in its own words: what
  // it wrote on its standard error and the lines it wrote to its ftpd.log
  // meanwhile, after "The engine PROGRAM ended at its start."
  std::string EndedText() const;

 private:
  std::string program_;
  std::string log_;
  uint64_t logSize_ = 0;
  pid_t pid_ = 0;
  int errorFd_ = -1;
  std::string said_;
};

// See above. |startTimeoutMs| bounds the wait for a started engine. An
// engine that ends before its socket appears is not waited for: |error|
// then holds what it wrote to its standard error and the lines it wrote to
// its ftpd.log meanwhile (the reason in its own words) and |engineEnded|
// (when given) is set.
bool ConnectToEngine(AutomationClient& client, std::string_view className,
                     const platform::service::Registration& registration, std::string* error,
                     int startTimeoutMs = 20000, bool* engineEnded = nullptr);
// The same with the registration file of this machine
// (RegistrationPaths::Defaults); false with |error| when there is none.
bool ConnectToEngine(AutomationClient& client, std::string_view className, std::string* error);

// Whether a process of |registration|'s engine runs, whoever started it,
// as the process table |procRoot| shows it to any user: a program of the
// same name whose command line names no home, or the registration's. For
// a user the engine's socket is closed to, who cannot ask it.
bool EngineProcessRuns(const platform::service::Registration& registration, const std::string& procRoot = "/proc");

}  // namespace platform::ipc
