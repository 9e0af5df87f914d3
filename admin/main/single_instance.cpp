#include "admin/main/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace ZORASRV {

namespace {

constexpr int kProbeTimeoutMs = 1000;
// A command line is short; a peer sending more is not one of ours.
constexpr qint64 kMaxLine = 64;

// Reads one line from |socket| within |timeoutMs|; empty when none came.
QByteArray ReadLine(QLocalSocket& socket, int timeoutMs) {
  while (!socket.canReadLine() && socket.bytesAvailable() < kMaxLine) {
    if (!socket.waitForReadyRead(timeoutMs)) break;
  }
  return socket.readLine(kMaxLine).trimmed();
}

}  // namespace

QString TSingleInstance::ServerName(unsigned uid, const std::string& homeFolder) {
  QString name = QStringLiteral("zoraserver-%1").arg(uid);
  if (!homeFolder.empty()) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(homeFolder), QCryptographicHash::Sha1).toHex();
    name += QLatin1Char('-') + QString::fromLatin1(digest.left(12));
  }
  return name;
}

TSingleInstance::TSingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::Listen() {
  // Two programs started at once must not both find nobody and then
  // replace each other's socket.
  QLockFile lock(QDir::temp().filePath(name_ + QStringLiteral(".lock")));
  lock.tryLock(5000);
  {
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(kProbeTimeoutMs)) return false;
  }
  QLocalServer::removeServer(name_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnConnection);
  // Without the socket the program still runs; only a second start cannot
  // find it.
  server_->listen(name_);
  return true;
}

void TSingleInstance::OnConnection() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
      if (!peer->canReadLine() && peer->bytesAvailable() < kMaxLine) return;
      const QString command = QString::fromUtf8(peer->readLine(kMaxLine).trimmed());
      const bool known = command == QLatin1String("show") || command == QLatin1String("quit");
      if (known) emit commandReceived(command);
      const QByteArray answer =
          known ? "ok " + QByteArray::number(QCoreApplication::applicationPid()) + "\n" : QByteArray("unknown\n");
      peer->write(answer);
      peer->flush();
      peer->disconnectFromServer();
    });
  }
}

bool TSingleInstance::Send(const QString& name, const QString& command, int timeoutMs, qint64* pid) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(command.toUtf8() + "\n");
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  const QByteArray answer = ReadLine(socket, timeoutMs);
  if (!answer.startsWith("ok")) return false;
  if (pid) *pid = answer.mid(2).trimmed().toLongLong();
  return true;
}

}  // namespace ZORASRV
