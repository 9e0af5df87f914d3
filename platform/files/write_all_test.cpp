#include "platform/files/write_all.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <limits.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform::files {
namespace {

void Interrupted(int) {}

// A pipe takes a little at a time while signals without SA_RESTART keep
// cutting the writer's calls short: every byte still arrives, in order,
// whether written as one buffer or as thousands of parts (more than one
// writev takes, of every size, empty ones among them).
TEST(WriteAll, GoesOnAfterPartialWritesAndSignals) {
  std::string bytes(4 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
  std::vector<std::string_view> parts;
  for (size_t at = 0, size = 0; at < bytes.size(); at += size, size = (size * 31 + 7) % 3001)
    parts.push_back(std::string_view(bytes).substr(at, size));
  ASSERT_GT(parts.size(), size_t{IOV_MAX} * 2);

  const std::function<bool(int)> writers[] = {
      [&](int fd) { return WriteAll(fd, bytes); },
      [&](int fd) { return WriteAllParts(fd, parts); },
  };
  for (const auto& write : writers) {
    struct sigaction action {};
    action.sa_handler = Interrupted;  // no SA_RESTART: write returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string received;
    std::thread reader([&] {
      char chunk[1000];
      for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) != 0;) {
        if (got > 0) received.append(chunk, static_cast<size_t>(got));
      }
    });
    std::atomic<bool> done{false};
    const pthread_t writer = ::pthread_self();
    std::thread interrupter([&] {
      while (!done) {
        ::pthread_kill(writer, SIGUSR1);
        std::this_thread::yield();
      }
    });
    const bool written = write(ends[1]);
    done = true;
    interrupter.join();
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
  }
}

TEST(WriteAll, ReportsTheWritesOwnError) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  errno = 0;
  EXPECT_FALSE(WriteAll(full, "lost"));
  EXPECT_EQ(errno, ENOSPC);
  ::close(full);

  EXPECT_FALSE(WriteAll(-1, "x"));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(WriteAll(-1, ""));  // nothing to write is no failure
  const std::string_view parts[] = {"", "lost", ""};
  EXPECT_FALSE(WriteAllParts(-1, parts));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(WriteAllParts(-1, std::span(parts).first(1)));
}

}  // namespace
}  // namespace platform::files
