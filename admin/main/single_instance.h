#pragma once

// One administration program per user: the first instance listens on a
// local socket named after the program and the user id (and the home
// folder, when one other than the default was given, so that programs on
// separate settings do not meet); a later start finds it there and sends it
// a command instead of starting again:
//   "show"  the running instance restores its window from the tray;
//   "quit"  it ends its message loop (used by /uninstall).
// The protocol is one line each way: the command, then "ok PID" once the
// running instance handled it (PID: its process id), or "unknown".
// The socket is open to its own user only.

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;

namespace ZORASRV {

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket name for user |uid| with the home folder |homeFolder|
  // (empty: the default one).
  static QString ServerName(unsigned uid, const std::string& homeFolder);

  explicit TSingleInstance(QString name, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Becomes the running instance. False when another instance answers on
  // the name (a socket left by a crashed instance is replaced).
  bool Listen();

  // Sends |command| to the running instance and waits up to |timeoutMs|
  // for its answer. True when it answered "ok"; |pid| then holds its id.
  static bool Send(const QString& name, const QString& command, int timeoutMs, qint64* pid = nullptr);

 signals:
  // A command came; the answer goes back after the connected slots ran.
  void commandReceived(const QString& command);

 private:
  void OnConnection();

  QString name_;
  QLocalServer* server_ = nullptr;
};

}  // namespace ZORASRV
