#include "admin/main/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

#include "platform/ipc/peer_policy.h"
#include "platform/ipc/socket_folder.h"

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

// Whether the process at the other end of |socket| runs as this user.
bool PeerIsThisUser(const QLocalSocket& socket) {
  platform::ipc::PeerCredentials peer;
  return platform::ipc::ReadPeerCredentials(static_cast<int>(socket.socketDescriptor()), peer) &&
         peer.uid == ::getuid();
}

}  // namespace

QString TSingleInstance::SocketPath(const std::string& runtimeDir, const std::string& homeFolder, bool homeGiven) {
  if (!runtimeDir.empty() && platform::ipc::IsPrivateFolder(runtimeDir)) {
    QString name = QStringLiteral("zoraserver");
    if (homeGiven) {
      const QByteArray digest =
          QCryptographicHash::hash(QByteArray::fromStdString(homeFolder), QCryptographicHash::Sha1).toHex();
      name += QLatin1Char('-') + QString::fromLatin1(digest.left(12));
    }
    return QString::fromStdString(runtimeDir) + QLatin1Char('/') + name;
  }
  std::string folder = homeFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += "/run";
  if (!platform::ipc::EnsurePrivateFolder(folder, nullptr)) return {};
  return QString::fromStdString(folder) + QStringLiteral("/zoraserver.sock");
}

TSingleInstance::TSingleInstance(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::Listen() {
  if (path_.isEmpty()) return true;
  // Two programs started at once must not both find nobody and then
  // replace each other's socket.
  QLockFile lock(path_ + QStringLiteral(".lock"));
  lock.tryLock(5000);
  {
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(kProbeTimeoutMs) && PeerIsThisUser(probe)) return false;
  }
  QLocalServer::removeServer(path_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnConnection);
  // Without the socket the program still runs; only a second start cannot
  // find it.
  server_->listen(path_);
  return true;
}

void TSingleInstance::OnConnection() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    if (!PeerIsThisUser(*peer)) {
      peer->abort();
      peer->deleteLater();
      continue;
    }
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

bool TSingleInstance::Send(const QString& path, const QString& command, int timeoutMs, qint64* pid) {
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs) || !PeerIsThisUser(socket)) return false;
  socket.write(command.toUtf8() + "\n");
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  const QByteArray answer = ReadLine(socket, timeoutMs);
  if (!answer.startsWith("ok")) return false;
  if (pid) *pid = answer.mid(2).trimmed().toLongLong();
  return true;
}

}  // namespace ZORASRV
