#include "admin/main/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <string>

namespace ZORASRV {
namespace {

// Sends from another thread while this one runs the event loop the running
// instance answers on.
bool SendWhileServing(const QString& name, const QString& command, qint64* pid) {
  std::atomic<bool> answered{false};
  QThread* sender = QThread::create([&] { answered = TSingleInstance::Send(name, command, 5000, pid); });
  QEventLoop loop;
  QObject::connect(sender, &QThread::finished, &loop, &QEventLoop::quit);
  sender->start();
  loop.exec();
  sender->wait();
  delete sender;
  return answered;
}

TEST(SingleInstanceTest, NameIsPerUserAndPerExplicitHomeFolder) {
  EXPECT_EQ(TSingleInstance::ServerName(1000, ""), "zoraserver-1000");
  EXPECT_NE(TSingleInstance::ServerName(1000, ""), TSingleInstance::ServerName(1001, ""));
  EXPECT_NE(TSingleInstance::ServerName(1000, "/a/"), TSingleInstance::ServerName(1000, "/b/"));
  EXPECT_EQ(TSingleInstance::ServerName(1000, "/a/"), TSingleInstance::ServerName(1000, "/a/"));
}

TEST(SingleInstanceTest, SecondInstanceFindsTheFirstAndHandsItCommands) {
  // A folder of this process only: runs of the suite side by side never
  // meet on one instance name.
  const QString name = TSingleInstance::ServerName(
      4242, QDir::tempPath().toStdString() + "/single-instance-test-" + std::to_string(getpid()));
  TSingleInstance first(name);
  ASSERT_TRUE(first.Listen());
  QStringList received;
  QObject::connect(&first, &TSingleInstance::commandReceived, [&](const QString& c) { received << c; });

  // The probe is answered on the first one's event loop.
  std::atomic<bool> listened{true};
  QThread* probe = QThread::create([&] {
    TSingleInstance again(name);
    listened = again.Listen();
  });
  QEventLoop loop;
  QObject::connect(probe, &QThread::finished, &loop, &QEventLoop::quit);
  probe->start();
  loop.exec();
  probe->wait();
  delete probe;
  EXPECT_FALSE(listened);

  qint64 pid = 0;
  EXPECT_TRUE(SendWhileServing(name, "show", &pid));
  EXPECT_EQ(pid, QCoreApplication::applicationPid());
  EXPECT_TRUE(SendWhileServing(name, "quit", nullptr));
  EXPECT_FALSE(SendWhileServing(name, "format-disk", nullptr));
  EXPECT_EQ(received, (QStringList{"show", "quit"}));
}

TEST(SingleInstanceTest, SocketLeftByACrashedInstanceIsReplacedAndNobodyAnswers) {
  const QString name = TSingleInstance::ServerName(4243, QDir::tempPath().toStdString() + "/stale-test");
  {
    // A socket file nobody listens on, as a killed instance leaves it.
    QLocalServer stale;
    ASSERT_TRUE(stale.listen(name));
    const QString path = stale.fullServerName();
    stale.close();
    QFile(path).open(QIODevice::WriteOnly);
  }
  EXPECT_FALSE(TSingleInstance::Send(name, "show", 500));
  TSingleInstance instance(name);
  EXPECT_TRUE(instance.Listen());
}

}  // namespace
}  // namespace ZORASRV
