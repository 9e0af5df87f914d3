#pragma once

// One administration program per user: the first instance listens on a
// local socket in a folder of the user's own; a later start finds it there
// and sends it a command instead of starting again:
//   "show"  the running instance restores its window from the tray;
//   "quit"  it ends its message loop (used by /uninstall).
// The protocol is one line each way: the command, then "ok PID" once the
// running instance handled it (PID: its process id), or "unknown".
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

  explicit TSingleInstance(QString path, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Becomes the running instance. False when another instance of this user
  // answers on the path (a socket left by a crashed instance, or one of
  // another user, is replaced).
  bool Listen();

  // Sends |command| to the running instance and waits up to |timeoutMs|
  // for its answer. True when an instance of this user answered "ok"; |pid|
  // then holds its id.
  static bool Send(const QString& path, const QString& command, int timeoutMs, qint64* pid = nullptr);

 signals:
  // A command came; the answer goes back after the connected slots ran.
  void commandReceived(const QString& command);

 private:
  void OnConnection();

  QString path_;
  QLocalServer* server_ = nullptr;
};

}  // namespace ZORASRV
