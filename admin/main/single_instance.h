#pragma once

// One administration program per home folder, whatever the environment:
// the running instance holds an exclusive lock (flock) on the file
// "zoraserver.lock" in its home folder for its whole life, and writes there
// its process id and the path of the local socket it listens on, in a
// folder of the user's own. A later start on the same home folder finds
// the lock taken, reads where the first one listens (however its
// $XDG_RUNTIME_DIR was set) and sends it a command instead of starting
// again; the kernel drops the lock however the first one ends:
//   "show"  the running instance restores its window from the tray;
//   "quit"  it ends its message loop (used by /uninstall).
// The protocol is one line each way: the command, then "ok PID" once the
// running instance handled it (PID: its process id), or "unknown".
//
// The file holds "PID\nSOCKET\n"; it is emptied when an instance takes the
// lock, and the socket line follows once it listens. Where no lock can be
// had in the home folder (a folder that cannot be written), the socket
// alone decides, as it does between instances of different home folders.
//
// The socket lies in $XDG_RUNTIME_DIR when that is a folder of the user's
// alone (mode 0700), else in the folder "run" of the program's home folder,
// made and kept mode 0700; never under a name others can guess and take
// first in a shared folder. Both ends check the other's user id with the
// kernel's credentials: a listener of another user is neither asked nor
// taken for a running instance (it cannot keep the program from starting),
// and a peer of another user is closed unheard.

#include <QObject>
#include <QString>

#include <string>

#include "platform/service/instance_lock.h"

class QLocalServer;

namespace ZORASRV {

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket's path for the home folder |homeFolder| (|homeGiven|: one
  // other than the default was named, so programs on separate settings do
  // not meet), with |runtimeDir| the value of $XDG_RUNTIME_DIR (may be
  // empty). Makes the fallback folder. Empty when no private folder can be
  // had: the program then runs without a single-instance socket.
  static QString SocketPath(const std::string& runtimeDir, const std::string& homeFolder, bool homeGiven);

  // The name of the lock file in the home folder.
  static constexpr char kLockFileName[] = "zoraserver.lock";

  // |path|: the socket to listen on; |homeFolder|: the home folder whose
  // lock file this instance takes (empty: no lock, the socket decides).
  explicit TSingleInstance(QString path, std::string homeFolder = {}, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Becomes the running instance. False when another instance holds the
  // home folder's lock, or another instance of this user answers on the
  // path (a socket left by a crashed instance, or one of another user, is
  // replaced).
  bool Listen();

  // After Listen gave false: the socket of the running instance, waiting up
  // to |timeoutMs| for it to record one when it holds the home folder's
  // lock but is still starting; the own path when the socket decided or
  // nothing was recorded. |pid| (when given) receives its process id when
  // recorded, else 0.
  QString RunningPath(int timeoutMs, qint64* pid = nullptr) const;

  // Without becoming an instance (/uninstall): the socket the running
  // instance of |homeFolder| recorded, else |ownPath|.
  static QString FindRunning(const QString& ownPath, const std::string& homeFolder);

  // Sends |command| to the running instance and waits up to |timeoutMs|
  // for its answer. True when an instance of this user answered "ok"; |pid|
  // then holds its id.
  static bool Send(const QString& path, const QString& command, int timeoutMs, qint64* pid = nullptr);

 signals:
  // A command came; the answer goes back after the connected slots ran.
  void commandReceived(const QString& command);

 private:
  void OnConnection();
  std::string LockPath() const;

  QString path_;
  std::string homeFolder_;
  platform::service::InstanceLock homeLock_;
  // Listen found the home folder's lock held by another process.
  bool lockedOut_ = false;
  QLocalServer* server_ = nullptr;
};

}  // namespace ZORASRV
