#include "admin/main/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QThread>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

// Sends from another thread while this one runs the event loop the running
// instance answers on.
bool SendWhileServing(const QString& path, const QString& command, qint64* pid) {
  std::atomic<bool> answered{false};
  QThread* sender = QThread::create([&] { answered = TSingleInstance::Send(path, command, 5000, pid); });
  QEventLoop loop;
  QObject::connect(sender, &QThread::finished, &loop, &QEventLoop::quit);
  sender->start();
  loop.exec();
  sender->wait();
  delete sender;
  return answered;
}

// |instance|.Listen() on another thread while this one runs the event loop
// a running instance answers its probe on.
bool ListenFromAnotherThread(TSingleInstance& instance) {
  std::atomic<bool> listened{true};
  QThread* probe = QThread::create([&] { listened = instance.Listen(); });
  QEventLoop loop;
  QObject::connect(probe, &QThread::finished, &loop, &QEventLoop::quit);
  probe->start();
  loop.exec();
  probe->wait();
  delete probe;
  return listened;
}

TEST(SingleInstanceTest, TheSocketLiesInAFolderOfTheUsersOwnNeverInASharedOne) {
  zora_testing::TempDir dir;
  const std::string runtime = dir.file("runtime");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  const std::string home = dir.file("home/");
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);

  // The runtime folder, one name per explicit home folder.
  EXPECT_EQ(TSingleInstance::SocketPath(runtime, home, false).toStdString(), runtime + "/zoraserver");
  const QString named = TSingleInstance::SocketPath(runtime, home, true);
  EXPECT_TRUE(named.startsWith(QString::fromStdString(runtime + "/zoraserver-")));
  EXPECT_NE(named, TSingleInstance::SocketPath(runtime, dir.file("other/"), true));

  // No runtime folder, or one others may enter: a 0700 folder in the home
  // folder, made so, or set so when an earlier run left it open.
  const std::string fallback = dir.file("home/run/zoraserver.sock");
  EXPECT_EQ(TSingleInstance::SocketPath("", home, true).toStdString(), fallback);
  EXPECT_EQ(zora_testing::TempDir::mode(dir.file("home/run")), 0700u);
  ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.file("home/run").c_str(), 0777), 0);
  EXPECT_EQ(TSingleInstance::SocketPath(runtime, home, true).toStdString(), fallback);
  EXPECT_EQ(zora_testing::TempDir::mode(dir.file("home/run")), 0700u);
  EXPECT_EQ(TSingleInstance::SocketPath(dir.file("missing"), home, false).toStdString(), fallback);
}

TEST(SingleInstanceTest, SecondInstanceFindsTheFirstAndHandsItCommands) {
  zora_testing::TempDir dir;
  const QString path = TSingleInstance::SocketPath("", dir.path(), true);
  TSingleInstance first(path);
  ASSERT_TRUE(first.Listen());
  QStringList received;
  QObject::connect(&first, &TSingleInstance::commandReceived, [&](const QString& c) { received << c; });

  // The probe is answered on the first one's event loop.
  TSingleInstance again(path);
  EXPECT_FALSE(ListenFromAnotherThread(again));

  qint64 pid = 0;
  EXPECT_TRUE(SendWhileServing(path, "show", &pid));
  EXPECT_EQ(pid, QCoreApplication::applicationPid());
  EXPECT_TRUE(SendWhileServing(path, "quit", nullptr));
  EXPECT_FALSE(SendWhileServing(path, "format-disk", nullptr));
  EXPECT_EQ(received, (QStringList{"show", "quit"}));
}

// One started with a private runtime folder and one started without meet
// all the same: the home folder's lock says where the running one listens.
TEST(SingleInstanceTest, OneHomeFolderHasOneInstanceWhateverTheRuntimeFolder) {
  zora_testing::TempDir dir;
  const std::string runtime = dir.file("runtime");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  const std::string home = dir.file("home/");
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  const QString private_ = TSingleInstance::SocketPath(runtime, home, true);
  const QString fallback = TSingleInstance::SocketPath("", home, true);
  ASSERT_NE(private_, fallback);
  {
    TSingleInstance first(private_, home);
    ASSERT_TRUE(first.Listen());
    EXPECT_EQ(zora_testing::TempDir::read(home + "zoraserver.lock"),
              std::to_string(::getpid()) + "\n" + private_.toStdString() + "\n");

    TSingleInstance second(fallback, home);
    EXPECT_FALSE(second.Listen());
    qint64 pid = 0;
    EXPECT_EQ(second.RunningPath(1000, &pid), private_);
    EXPECT_EQ(pid, QCoreApplication::applicationPid());
    EXPECT_EQ(TSingleInstance::FindRunning(fallback, home), private_);
    EXPECT_TRUE(SendWhileServing(second.RunningPath(1000), "show", nullptr));
    EXPECT_FALSE(QFile::exists(fallback)) << "the second one never listened";

    // Another home folder is another instance.
    const std::string other = dir.file("other/");
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    TSingleInstance beside(TSingleInstance::SocketPath("", other, true), other);
    EXPECT_TRUE(beside.Listen());
  }
  // Gone: its lock with it, and it names no socket any more.
  EXPECT_EQ(TSingleInstance::FindRunning(fallback, home), fallback);
  TSingleInstance next(fallback, home);
  EXPECT_TRUE(next.Listen());

  // A home folder where no lock can be had: the socket alone decides.
  TSingleInstance unlocked(private_, dir.file("missing/"));
  EXPECT_TRUE(unlocked.Listen());
  TSingleInstance again(private_, dir.file("missing/"));
  EXPECT_FALSE(ListenFromAnotherThread(again));
  EXPECT_EQ(again.RunningPath(1000), private_);
}

TEST(SingleInstanceTest, SocketLeftByACrashedInstanceIsReplacedAndNobodyAnswers) {
  zora_testing::TempDir dir;
  const QString path = TSingleInstance::SocketPath("", dir.path(), true);
  {
    // A socket file nobody listens on, as a killed instance leaves it.
    QLocalServer stale;
    ASSERT_TRUE(stale.listen(path));
    stale.close();
    QFile(path).open(QIODevice::WriteOnly);
  }
  EXPECT_FALSE(TSingleInstance::Send(path, "show", 500));
  TSingleInstance instance(path);
  EXPECT_TRUE(instance.Listen());
}

// A listener of another user on the path (root can put one there) answers
// everything with "ok": it is neither asked nor taken for a running
// instance, and the program starts.
TEST(SingleInstanceTest, AListenerOfAnotherUserCannotKeepTheProgramFromStarting) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  zora_testing::TempDir dir;
  const QString path = TSingleInstance::SocketPath("", dir.path(), true);
  const std::string file = path.toStdString();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
    // Bound as root in the private folder, listening as nobody: the kernel
    // records the listener's credentials at listen().
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::setgid(65534) != 0 ||
        ::setuid(65534) != 0 || ::listen(fd, 8) != 0)
      ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) {
      const int peer = ::accept(fd, nullptr, nullptr);
      if (peer >= 0) {
        (void)!::write(peer, "ok 1\n", 5);
        ::close(peer);
      }
    }
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  qint64 pid = 0;
  EXPECT_FALSE(TSingleInstance::Send(path, "quit", 2000, &pid));
  TSingleInstance instance(path);
  EXPECT_TRUE(instance.Listen());
  qint64 ours = 0;
  EXPECT_TRUE(SendWhileServing(path, "show", &ours));
  EXPECT_EQ(ours, QCoreApplication::applicationPid());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace ZORASRV
