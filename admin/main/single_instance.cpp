#include "admin/main/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "admin/base/own_file.h"
#include "platform/files/bounded_read.h"
#include "platform/files/write_all.h"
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

struct TRecord {
  qint64 pid = 0;
  QString socket;
};

std::string LockPathIn(std::string folder) {
  if (folder.empty()) return {};
  if (folder.back() != '/') folder += '/';
  return folder + TSingleInstance::kLockFileName;
}

// What the lock file at |path| holds now: its process id once the holder
// took the lock, its socket once it listens.
TRecord ReadRecord(const std::string& path) {
  // Two short lines; a file of more is no record of ours.
  constexpr size_t kMaxRecordBytes = 4096;
  const std::string content =
      platform::files::ReadBoundedFile(path, kMaxRecordBytes, platform::files::PathWalk::kOwnFile).text;
  TRecord record;
  const size_t firstEnd = content.find('\n');
  if (firstEnd == std::string::npos) return record;
  record.pid = QByteArray::fromStdString(content.substr(0, firstEnd)).toLongLong();
  const size_t secondEnd = content.find('\n', firstEnd + 1);
  if (secondEnd != std::string::npos && secondEnd > firstEnd + 1)
    record.socket = QString::fromStdString(content.substr(firstEnd + 1, secondEnd - firstEnd - 1));
  return record;
}

// Replaces what the lock file at |path| holds, in place: the lock is on the
// file itself, so it is never replaced by another.
void WriteRecord(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  if (::ftruncate(fd, 0) == 0) platform::files::WriteAll(fd, text);
  ::close(fd);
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

TSingleInstance::TSingleInstance(QString path, std::string homeFolder, QObject* parent)
    : QObject(parent), path_(std::move(path)), homeFolder_(std::move(homeFolder)) {}

TSingleInstance::~TSingleInstance() {
  // A later start then finds no socket named that has gone.
  if (homeLock_.Held()) WriteRecord(LockPath(), {});
}

std::string TSingleInstance::LockPath() const { return LockPathIn(homeFolder_); }

bool TSingleInstance::Listen() {
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (!homeFolder_.empty()) {
    int error = 0;
    if (homeLock_.Acquire(LockPath(), &error, kOwnFileMode)) {
      WriteRecord(LockPath(), pid);
    } else if (error == 0) {
      lockedOut_ = true;
      return false;
    }
  }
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
  if (server_->listen(path_) && homeLock_.Held()) WriteRecord(LockPath(), pid + path_.toStdString() + "\n");
  return true;
}

QString TSingleInstance::RunningPath(int timeoutMs, qint64* pid) const {
  if (pid) *pid = 0;
  if (!lockedOut_) return path_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  TRecord record = ReadRecord(LockPath());
  while (record.socket.isEmpty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    record = ReadRecord(LockPath());
  }
  if (pid) *pid = record.pid;
  return record.socket.isEmpty() ? path_ : record.socket;
}

QString TSingleInstance::FindRunning(const QString& ownPath, const std::string& homeFolder) {
  const TRecord record = ReadRecord(LockPathIn(homeFolder));
  return record.socket.isEmpty() ? ownPath : record.socket;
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
