#include "engine/transfer/dtp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "engine/files/listing_stream.h"
#include "platform/files/open_file_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1
constexpr uint32_t kOtherLoopback = 0x7F000002;

// A blocking client socket of the test's own, bound to |from|.
class TestSocket {
 public:
  TestSocket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~TestSocket() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  bool Connect(uint32_t from, CDTP::Address to) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(to.ip);
    remote.sin_port = htons(to.port);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }
  // Everything until the peer closes; false on a reset or a time-out.
  bool ReadAll(std::string& out) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return true;
      if (n < 0) return false;
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  bool WriteAll(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

// A listener of the test's own, for active transfers.
class TestListener {
 public:
  TestListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(kLoopback);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::listen(fd_, 4);
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~TestListener() { ::close(fd_); }
  CDTP::Address address() const { return {kLoopback, port_}; }
  int Accept() { return ::accept(fd_, nullptr, nullptr); }

 private:
  int fd_;
  uint16_t port_ = 0;
};

std::string RandomBytes(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class DtpTest : public ::testing::Test {
 protected:
  struct Completion {
    std::optional<CDTP::Result> result;
    CDTP::Kind kind = CDTP::Kind::kIdle;
  };
  struct ErrorReport {
    CDTP::Error error;
    CDTP::Kind kind;
  };

  DtpTest() : work_(asio::make_work_guard(io_)) {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    dtp_ = std::make_shared<CDTP>(io_);
    callbacks_.complete = [this](CDTP::Result result, CDTP::Kind kind) {
      std::lock_guard<std::mutex> hold(mutex_);
      completions_.push_back({result, kind});
      changed_.notify_all();
    };
    callbacks_.error = [this](CDTP::Kind kind, CDTP::Error error, int) {
      std::lock_guard<std::mutex> hold(mutex_);
      errors_.push_back({error, kind});
    };
    callbacks_.progress = [this](CDTP::Kind, int code, uint32_t bytes) {
      std::lock_guard<std::mutex> hold(mutex_);
      if (code == 0) progressBytes_ += bytes;
      const bool stop = stopAfterBytes_ != 0 && progressBytes_ >= stopAfterBytes_;
      return stop ? CDTP::Verdict::kRefuse : CDTP::Verdict::kProceed;
    };
    dtp_->Wire(callbacks_);
  }

  // Wires the fixture's callbacks with |change| made to them.
  template <class Change>
  void Rewire(Change change) {
    CDTP::Callbacks callbacks = callbacks_;
    change(callbacks);
    dtp_->Wire(std::move(callbacks));
  }

  ~DtpTest() override {
    dtp_->Abort(CDTP::Result::kStopped);
    work_.reset();
    for (std::thread& thread : threads_) thread.join();
  }

  CDTP::Address Listen() {
    auto bound = dtp_->SetDataAddress(CDTP::Mode::kPassive, {kLoopback, 0});
    EXPECT_TRUE(bound.has_value());
    return bound.value_or(CDTP::Address{});
  }

  Completion WaitCompletion() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, 20s, [this] { return !completions_.empty(); });
    return completions_.empty() ? Completion{} : completions_.front();
  }

  // Waits a little longer so that a second completion would be seen.
  size_t CompletionCount() {
    std::this_thread::sleep_for(50ms);
    std::lock_guard<std::mutex> hold(mutex_);
    return completions_.size();
  }

  void Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    completions_.clear();
    errors_.clear();
    progressBytes_ = 0;
  }

  std::string Download(const std::string& path) {
    const CDTP::Address address = Listen();
    dtp_->SendFile(path);
    TestSocket client;
    EXPECT_TRUE(client.Connect(kLoopback, address));
    std::string received;
    EXPECT_TRUE(client.ReadAll(received));
    return received;
  }

  void Upload(const std::string& path, bool append, const std::string& data) {
    const CDTP::Address address = Listen();
    dtp_->ReceiveFile(path, append);
    TestSocket client;
    ASSERT_TRUE(client.Connect(kLoopback, address));
    ASSERT_TRUE(client.WriteAll(data));
    client.Close();
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  std::shared_ptr<CDTP> dtp_;
  zora_testing::TempDir dir_;

  std::mutex mutex_;
  std::condition_variable changed_;
  CDTP::Callbacks callbacks_;
  std::vector<Completion> completions_;
  std::vector<ErrorReport> errors_;
  uint64_t progressBytes_ = 0;
  uint64_t stopAfterBytes_ = 0;
};

TEST_F(DtpTest, PassiveListingReachesTheClientAndCompletesOnce) {
  const CDTP::Address address = Listen();
  const std::string listing = RandomBytes(600000);  // more than two chunks
  dtp_->SendList(listing);
  TestSocket client;
  ASSERT_TRUE(client.Connect(kLoopback, address));
  std::string received;
  ASSERT_TRUE(client.ReadAll(received));
  EXPECT_EQ(received, listing);
  const Completion done = WaitCompletion();
  EXPECT_EQ(done.result, CDTP::Result::kDone);
  EXPECT_EQ(done.kind, CDTP::Kind::kListing);
  EXPECT_EQ(dtp_->GetBytesTransferred(), listing.size());
  EXPECT_EQ(CompletionCount(), 1u);
  EXPECT_TRUE(dtp_->IsClosed());
}

// A listing still being built: the client gets the first piece before the
// rest exists, the wait for the builder is not inactivity, and the end of
// the stream ends the transfer; a failed build ends it as an I/O failure.
TEST_F(DtpTest, StreamedListingGoesOutAsItIsBuiltAndEndsWithTheStream) {
  dtp_->Configure({.socketTimeoutMs = 300});
  auto stream = std::make_shared<CListingStream>();
  const std::string first = RandomBytes(100000);
  stream->Append(first);
  const CDTP::Address address = Listen();
  dtp_->SendList(stream);
  TestSocket client;
  ASSERT_TRUE(client.Connect(kLoopback, address));
  std::string received;
  while (received.size() < first.size()) {
    char buffer[65536];
    const ssize_t n = ::recv(client.fd(), buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<size_t>(n));
  }
  std::this_thread::sleep_for(600ms);  // longer than the socket time-out
  const std::string rest = RandomBytes(300000);
  ASSERT_TRUE(stream->Append(rest));
  stream->Finish();
  ASSERT_TRUE(client.ReadAll(received));
  EXPECT_EQ(received, first + rest);
  const Completion done = WaitCompletion();
  EXPECT_EQ(done.result, CDTP::Result::kDone);
  EXPECT_EQ(dtp_->GetBytesTransferred(), received.size());

  Reset();
  auto failing = std::make_shared<CListingStream>();
  const CDTP::Address again = Listen();
  dtp_->SendList(failing);
  TestSocket second;
  ASSERT_TRUE(second.Connect(kLoopback, again));
  failing->Append("half a listing\r\n");
  failing->Fail();
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kIoError);
}

// The builder learns that nobody will read the rest.
TEST_F(DtpTest, AbortedStreamedListingCancelsItsBuilder) {
  auto stream = std::make_shared<CListingStream>();
  Listen();
  dtp_->SendList(stream);
  dtp_->Abort(CDTP::Result::kStopped);
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kStopped);
  EXPECT_FALSE(stream->Append("more"));
}

TEST_F(DtpTest, RefusedPassivePeerIsDroppedAndTheClientStillGetsItsData) {
  Rewire([&](CDTP::Callbacks& c) {
    c.accepted = [](const CDTP::Address& peer, const CDTP::Address&) {
      return peer.ip == kLoopback ? CDTP::Verdict::kProceed : CDTP::Verdict::kRefuse;
    };
  });
  const CDTP::Address address = Listen();
  TestSocket intruder;
  ASSERT_TRUE(intruder.Connect(kOtherLoopback, address));
  dtp_->SendList("hello\r\n");
  std::string stolen;
  EXPECT_FALSE(intruder.ReadAll(stolen));  // reset
  EXPECT_EQ(stolen, "");
  TestSocket client;
  ASSERT_TRUE(client.Connect(kLoopback, address));
  std::string received;
  ASSERT_TRUE(client.ReadAll(received));
  EXPECT_EQ(received, "hello\r\n");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
}

TEST_F(DtpTest, DownloadUsesTheRestartOffsetOnceAndAsksCreditPerChunk) {
  const std::string content = RandomBytes(1 << 20);
  const std::string path = dir_.write("file.bin", content);
  std::vector<uint32_t> credits;
  Rewire([&](CDTP::Callbacks& c) {
    c.checkCredit = [&](CDTP::Kind kind, uint32_t size) {
      EXPECT_EQ(kind, CDTP::Kind::kDownload);
      credits.push_back(size);
      return CDTP::Verdict::kProceed;
    };
  });
  dtp_->SetRestartOffset(1000);
  EXPECT_EQ(Download(path), content.substr(1000));
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
  EXPECT_EQ(progressBytes_, content.size() - 1000);
  EXPECT_EQ(credits.size(), 4u);
  EXPECT_EQ(credits.front(), 262144u);

  Reset();
  EXPECT_EQ(dtp_->GetRestartOffset(), 0u);
  EXPECT_EQ(Download(path), content);  // the next download starts at 0
  const Completion done = WaitCompletion();
  EXPECT_EQ(done.result, CDTP::Result::kDone);
  EXPECT_EQ(done.kind, CDTP::Kind::kDownload);
}

// A download counts its bytes as they leave, not as the socket takes them:
// the kernel takes a slow client's bytes in bursts of a large part of its
// buffer, seconds apart. Never more is counted than the client has
// received; a client that stops reading finds the count at what it has
// received within a moment; the whole file counts once it is out.
TEST_F(DtpTest, ADownloadCountsWhatTheClientHasReceivedAsItGoes) {
  const std::string content = RandomBytes(24 << 20);
  const std::string path = dir_.write("big.bin", content);
  const CDTP::Address address = Listen();
  dtp_->SendFile(path);
  TestSocket client;
  const int small = 65536;
  ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(client.Connect(kLoopback, address));
  auto received = [&](uint64_t read) {
    int waiting = 0;
    ::ioctl(client.fd(), FIONREAD, &waiting);
    return read + static_cast<uint64_t>(waiting);
  };
  auto counted = [&] {
    std::lock_guard<std::mutex> hold(mutex_);
    return progressBytes_;
  };
  std::string data;
  char buffer[16384];
  for (int pause = 0; pause < 3; ++pause) {
    for (const size_t until = data.size() + (1 << 20); data.size() < until;) {
      const ssize_t n = ::recv(client.fd(), buffer, sizeof buffer, 0);
      ASSERT_GT(n, 0);
      data.append(buffer, static_cast<size_t>(n));
      ASSERT_LE(counted(), received(data.size())) << "counted before the client had it";
    }
    // Not reading: nothing more arrives, and the count comes to it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (counted() != received(data.size()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(counted(), received(data.size()));
  }
  ASSERT_TRUE(client.ReadAll(data));
  EXPECT_EQ(data.size(), content.size());
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
  EXPECT_EQ(counted(), content.size());
  EXPECT_EQ(dtp_->GetBytesTransferred(), content.size());
}

TEST_F(DtpTest, DownloadsOfEmptyFilesAndPastTheEndSendNothing) {
  const std::string empty = dir_.write("empty", "");
  EXPECT_EQ(Download(empty), "");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
  Reset();
  dtp_->SetRestartOffset(100);
  EXPECT_EQ(Download(dir_.write("sixty", std::string(60, 'x'))), "");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
}

TEST_F(DtpTest, RefusedCreditAndMissingFilesEndAsNotStarted) {
  Rewire([&](CDTP::Callbacks& c) { c.checkCredit = [](CDTP::Kind, uint32_t) { return CDTP::Verdict::kRefuse; }; });
  EXPECT_EQ(Download(dir_.write("a", "abc")), "");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kNotStarted);
  Reset();
  Listen();
  dtp_->SendFile(dir_.file("missing"));
  const Completion done = WaitCompletion();
  EXPECT_EQ(done.result, CDTP::Result::kNotStarted);
  EXPECT_EQ(done.kind, CDTP::Kind::kDownload);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].error, CDTP::Error::kOpenRead);
}

// Opening a named pipe waits for its other end; a transfer must neither
// hold its thread there nor move a byte through it.
TEST_F(DtpTest, NamedPipesAreRefusedWithoutWaitingForAnotherProcess) {
  const std::string pipe = dir_.file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    CDTP::Kind kind;
    CDTP::Error error;
  } cases[] = {{CDTP::Kind::kDownload, CDTP::Error::kOpenRead}, {CDTP::Kind::kUpload, CDTP::Error::kOpenWrite}};
  for (const auto& c : cases) {
    Reset();
    Listen();
    if (c.kind == CDTP::Kind::kDownload) {
      dtp_->SendFile(pipe);
    } else {
      dtp_->ReceiveFile(pipe, false);
    }
    const Completion done = WaitCompletion();
    // Before the fix a thread sat in open(2): give it its other end so the
    // test can end.
    const int other = ::open(pipe.c_str(), (c.kind == CDTP::Kind::kDownload ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
    if (other >= 0) ::close(other);
    EXPECT_EQ(done.result, CDTP::Result::kNotStarted) << static_cast<int>(c.kind);
    EXPECT_EQ(done.kind, c.kind);
    std::lock_guard<std::mutex> hold(mutex_);
    ASSERT_EQ(errors_.size(), 1u) << static_cast<int>(c.kind);
    EXPECT_EQ(errors_[0].error, c.error);
  }
}

// The path a transfer gets is the resolved one its rights were judged on:
// when a folder on it has since been swapped for a link, the file fails to
// open instead of being read or written where the link leads.
TEST_F(DtpTest, AFolderSwappedForALinkAfterTheJudgementIsNotFollowed) {
  dir_.write("judged/f.txt", "inside");
  const std::string outside = dir_.write("outside/f.txt", "secret");
  ASSERT_EQ(::rename(dir_.file("judged").c_str(), dir_.file("away").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.file("outside").c_str(), dir_.file("judged").c_str()), 0);
  const struct {
    CDTP::Kind kind;
    const char* name;
    bool append;
    CDTP::Error error;
  } cases[] = {{CDTP::Kind::kDownload, "f.txt", false, CDTP::Error::kOpenRead},
               {CDTP::Kind::kUpload, "f.txt", false, CDTP::Error::kOpenWrite},
               {CDTP::Kind::kUpload, "f.txt", true, CDTP::Error::kOpenWrite},
               {CDTP::Kind::kUpload, "new.txt", false, CDTP::Error::kOpenWrite}};
  for (const auto& c : cases) {
    Reset();
    Listen();
    const std::string path = dir_.file(std::string("judged/") + c.name);
    if (c.kind == CDTP::Kind::kDownload) {
      dtp_->SendFile(path);
    } else {
      dtp_->ReceiveFile(path, c.append);
    }
    const Completion done = WaitCompletion();
    EXPECT_EQ(done.result, CDTP::Result::kNotStarted) << c.name;
    std::lock_guard<std::mutex> hold(mutex_);
    ASSERT_EQ(errors_.size(), 1u) << c.name;
    EXPECT_EQ(errors_[0].error, c.error) << c.name;
  }
  EXPECT_EQ(zora_testing::TempDir::read(outside), "secret");
  EXPECT_NE(::access(dir_.file("outside/new.txt").c_str(), F_OK), 0);
}

TEST_F(DtpTest, StorTruncatesRestWritesInPlaceAppeAppends) {
  const std::string path = dir_.write("up.bin", "0123456789");
  Upload(path, false, "abc");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
  EXPECT_EQ(zora_testing::TempDir::read(path), "abc");

  Reset();
  dir_.write("up.bin", "0123456789");
  dtp_->SetRestartOffset(4);
  Upload(path, false, "XY");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
  EXPECT_EQ(zora_testing::TempDir::read(path), "0123XY6789");

  Reset();
  Upload(path, true, "++");
  const Completion done = WaitCompletion();
  EXPECT_EQ(done.result, CDTP::Result::kDone);
  EXPECT_EQ(done.kind, CDTP::Kind::kUpload);
  EXPECT_EQ(zora_testing::TempDir::read(path), "0123XY6789++");
}

TEST_F(DtpTest, LargeUploadArrivesWholeAndAStoppedOneKeepsNoJudgedBlock) {
  const std::string content = RandomBytes(3 << 20);
  const std::string path = dir_.file("big.bin");
  Upload(path, false, content);
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
  EXPECT_EQ(zora_testing::TempDir::read(path), content);
  EXPECT_EQ(dtp_->GetBytesTransferred(), content.size());

  Reset();
  // The first block is judged before it is written (quota, size) and
  // refused: nothing of it is written, nothing counted.
  std::vector<uint32_t> judged;
  Rewire([&](CDTP::Callbacks& callbacks) {
    callbacks.checkCredit = [&](CDTP::Kind kind, uint32_t size) {
      std::lock_guard<std::mutex> hold(mutex_);
      if (kind == CDTP::Kind::kUpload) judged.push_back(size);
      return CDTP::Verdict::kRefuse;
    };
  });
  const CDTP::Address address = Listen();
  dtp_->ReceiveFile(dir_.file("stopped.bin"), false);
  TestSocket client;
  ASSERT_TRUE(client.Connect(kLoopback, address));
  client.WriteAll("refused block");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kStopped);
  EXPECT_EQ(zora_testing::TempDir::read(dir_.file("stopped.bin")), "");
  std::lock_guard<std::mutex> hold(mutex_);
  EXPECT_EQ(progressBytes_, 0u);
  ASSERT_FALSE(judged.empty());
  EXPECT_LE(judged[0], 13u);
}

// An upload that does not end cleanly, asked to take back what it wrote:
// the file it made, or emptied, goes; a file it wrote on is cut back to
// its size; nothing that was in it before is lost. The opened callback
// told, before a byte moved, what the upload found.
TEST_F(DtpTest, AFailedUploadTakesBackOnlyWhatItWrote) {
  using Partial = CDTP::PartialUpload;
  const struct {
    const char* name;
    std::optional<std::string> before;  // none: no file
    bool append;
    uint64_t restart;
    Partial partial;
    std::optional<std::string> after;  // none: removed
    uint64_t takenBack;
    CDTP::OpenedFile opened;
  } cases[] = {
      {"new STOR", std::nullopt, false, 0, Partial::kTakeBack, std::nullopt, 14, {0, true, false}},
      {"APPE", "0123456789", true, 0, Partial::kTakeBack, "0123456789", 14, {10, false, false}},
      {"REST STOR", "0123456789", false, 4, Partial::kTakeBack, "0123XYabcd", 8, {10, false, false}},
      {"replacing STOR", "0123456789", false, 0, Partial::kTakeBack, std::nullopt, 14, {10, false, true}},
      {"APPE kept", "0123456789", true, 0, Partial::kKeep, "0123456789XYabcdefghijkl", 0, {10, false, false}},
  };
  std::vector<CDTP::OpenedFile> opened;
  Rewire([&](CDTP::Callbacks& callbacks) {
    callbacks.opened = [&](CDTP::Kind kind, const CDTP::OpenedFile& file) {
      std::lock_guard<std::mutex> hold(mutex_);
      if (kind == CDTP::Kind::kUpload) opened.push_back(file);
    };
  });
  const std::string data = "XYabcdefghijkl";
  for (const auto& c : cases) {
    Reset();
    opened.clear();
    const std::string path = dir_.file("taken.bin");
    ::unlink(path.c_str());
    if (c.before) dir_.write("taken.bin", *c.before);
    dtp_->SetRestartOffset(c.restart);
    const CDTP::Address address = Listen();
    dtp_->ReceiveFile(path, c.append, c.partial);
    TestSocket client;
    ASSERT_TRUE(client.Connect(kLoopback, address));
    ASSERT_TRUE(client.WriteAll(data));
    for (int i = 0; i < 2000; ++i) {  // until the block is in the file
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (progressBytes_ >= data.size()) break;
      }
      std::this_thread::sleep_for(5ms);
    }
    linger reset{1, 0};
    ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    client.Close();
    EXPECT_EQ(WaitCompletion().result, CDTP::Result::kIoError) << c.name;
    struct stat info {};
    if (c.after) {
      EXPECT_EQ(zora_testing::TempDir::read(path), *c.after) << c.name;
    } else {
      EXPECT_NE(::stat(path.c_str(), &info), 0) << c.name;
    }
    EXPECT_EQ(dtp_->GetBytesTakenBack(), c.takenBack) << c.name;
    std::lock_guard<std::mutex> hold(mutex_);
    ASSERT_EQ(opened.size(), 1u) << c.name;
    EXPECT_EQ(opened[0].size, c.opened.size) << c.name;
    EXPECT_EQ(opened[0].created, c.opened.created) << c.name;
    EXPECT_EQ(opened[0].emptied, c.opened.emptied) << c.name;
  }
}

// An upload aborted from the control connection takes back what it wrote
// too, and its completion comes once that is done and the file is closed.
TEST_F(DtpTest, AnAbortedUploadIsTakenBackBeforeItsCompletion) {
  const std::string path = dir_.write("aborted.bin", "0123456789");
  std::string seen;
  uint64_t takenBack = 0;
  Rewire([&](CDTP::Callbacks& callbacks) {
    callbacks.complete = [&](CDTP::Result result, CDTP::Kind kind) {
      std::lock_guard<std::mutex> hold(mutex_);
      seen = zora_testing::TempDir::read(path);
      takenBack = dtp_->GetBytesTakenBack();
      completions_.push_back({result, kind});
      changed_.notify_all();
    };
  });
  const CDTP::Address address = Listen();
  dtp_->ReceiveFile(path, true, CDTP::PartialUpload::kTakeBack);
  TestSocket client;
  ASSERT_TRUE(client.Connect(kLoopback, address));
  ASSERT_TRUE(client.WriteAll("more"));
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (progressBytes_ >= 4) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  dtp_->Abort(CDTP::Result::kStopped);
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kStopped);
  std::lock_guard<std::mutex> hold(mutex_);
  EXPECT_EQ(seen, "0123456789");
  EXPECT_EQ(takenBack, 4u);
}

TEST_F(DtpTest, ActiveTransfersConnectUnlessTheOwnerRefuses) {
  TestListener listener;
  dtp_->SetDataAddress(CDTP::Mode::kActive, listener.address());
  dtp_->SendList("listing\r\n");
  TestSocket accepted;
  const int fd = listener.Accept();
  ASSERT_GE(fd, 0);
  std::string received;
  char buffer[64];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, n);
  ::close(fd);
  EXPECT_EQ(received, "listing\r\n");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);

  Reset();
  CDTP::Address asked;
  Rewire([&](CDTP::Callbacks& c) {
    c.connect = [&](const CDTP::Address& target) {
      asked = target;
      return CDTP::Verdict::kRefuse;
    };
  });
  dtp_->SendList("x");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kNotStarted);
  EXPECT_EQ(asked.port, listener.address().port);
}

TEST_F(DtpTest, AbortDuringTheAcceptWaitReportsOnlyTheAbort) {
  Listen();
  dtp_->SendList("never");
  dtp_->Abort(CDTP::Result::kStopped);
  const Completion done = WaitCompletion();
  EXPECT_EQ(done.result, CDTP::Result::kStopped);
  EXPECT_EQ(done.kind, CDTP::Kind::kIdle);
  EXPECT_EQ(CompletionCount(), 1u);
  EXPECT_TRUE(errors_.empty());
  dtp_->Abort(CDTP::Result::kStopped);  // nothing runs: nothing more
  EXPECT_EQ(CompletionCount(), 1u);
}

// An owner that answers ABOR from the closed callback lets the client's
// next command (DELE, a resuming STOR) find the file free.
TEST_F(DtpTest, AbortsClosedCallbackComesOnceTheFileIsFree) {
  using platform::files::OpenFileTable;
  using platform::files::ShareMode;
  const std::string path = dir_.file("aborted.bin");
  const CDTP::Address address = Listen();
  dtp_->ReceiveFile(path, false);
  TestSocket client;
  ASSERT_TRUE(client.Connect(kLoopback, address));
  ASSERT_TRUE(client.WriteAll("first block"));
  for (int i = 0; i < 2000; ++i) {  // until the block is in the open file
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (progressBytes_ > 0) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(OpenFileTable::Global().Acquire(path, ShareMode::kExclusive));

  std::promise<bool> freed;
  dtp_->Abort(CDTP::Result::kStopped, [&] {
    freed.set_value(static_cast<bool>(OpenFileTable::Global().Acquire(path, ShareMode::kExclusive)));
  });
  std::future<bool> answer = freed.get_future();
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(answer.get());
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kStopped);

  std::promise<void> idle;  // nothing runs: the callback still comes
  dtp_->Abort(CDTP::Result::kStopped, [&] { idle.set_value(); });
  EXPECT_EQ(idle.get_future().wait_for(20s), std::future_status::ready);
}

// The owner sends a transfer's "150" once SendFile or ReceiveFile has
// returned: by then the file is held, even while no I/O thread has run the
// transfer yet, so that a second client's STOR cannot empty a file whose
// download was announced (nor a RETR read one an upload was told to write).
TEST_F(DtpTest, AFileIsHeldOnceItsTransferHasBegun) {
  using platform::files::OpenFileTable;
  using platform::files::ShareMode;
  const std::string path = dir_.write("held.bin", "held");
  struct Case {
    bool download;
    ShareMode refused;  // what another client asks for meanwhile
  };
  for (const Case& c : {Case{true, ShareMode::kWrite}, Case{false, ShareMode::kRead}}) {
    SCOPED_TRACE(c.download ? "download" : "upload");
    Reset();
    // Both I/O threads are kept busy: the transfer cannot have run.
    std::promise<void> go;
    std::shared_future<void> going = go.get_future().share();
    std::atomic<int> busy{0};
    for (int i = 0; i < 2; ++i)
      asio::post(io_, [&busy, going] {
        ++busy;
        going.wait();
      });
    while (busy.load() < 2) std::this_thread::sleep_for(1ms);
    Listen();
    if (c.download)
      dtp_->SendFile(path);
    else
      dtp_->ReceiveFile(path, false);
    EXPECT_FALSE(OpenFileTable::Global().Acquire(path, c.refused));
    go.set_value();
    dtp_->Abort(CDTP::Result::kStopped);
    WaitCompletion();
    EXPECT_TRUE(OpenFileTable::Global().Acquire(path, ShareMode::kExclusive));
  }
}

TEST_F(DtpTest, TimersEndTransfersWithoutAConnectionOrWithoutProgress) {
  dtp_->Configure({.connectTimeoutMs = 100});
  Listen();
  dtp_->SendList("late");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kNotStarted);

  Reset();
  dtp_->Configure({.socketTimeoutMs = 100});
  const CDTP::Address address = Listen();
  dtp_->ReceiveFile(dir_.file("idle.bin"), false);
  TestSocket silent;
  ASSERT_TRUE(silent.Connect(kLoopback, address));
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kIoError);
}

// The inactivity timer is started once and runs to a deadline each step
// moves on: a download that made progress and then stalls behind a client
// that stopped reading still ends, and a pause for the speed limit longer
// than the time-out is not inactivity.
TEST_F(DtpTest, InactivityIsJudgedFromTheLastProgressAndNotDuringPauses) {
  dtp_->Configure({.socketTimeoutMs = 300});
  const std::string big = dir_.write("stall.bin", RandomBytes(64 << 20));
  const CDTP::Address address = Listen();
  dtp_->SendFile(big);
  TestSocket stalled;
  ASSERT_TRUE(stalled.Connect(kLoopback, address));
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kIoError);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    EXPECT_GT(progressBytes_, 0u);
    EXPECT_LT(progressBytes_, uint64_t{64} << 20);
  }

  Reset();
  const std::string content = RandomBytes(100000);
  const std::string paced = dir_.file("paused.bin");
  dtp_->Configure({.socketTimeoutMs = 300, .uploadLimit = 50000});
  Upload(paced, false, content);
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
  EXPECT_EQ(zora_testing::TempDir::read(paced), content);
}

// A data connection is taken at once when the client made it before the
// transfer began, and waited for through the reactor when it comes later;
// either way the socket must not block, or a client that stops reading
// would hold the thread in sendfile beyond every time-out.
TEST_F(DtpTest, AStalledDownloadEndsWhetherItsClientConnectedEarlyOrLate) {
  const std::string big = dir_.write("stall.bin", RandomBytes(64 << 20));
  bool opened = false;
  for (const bool late : {false, true}) {
    Reset();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      opened = false;
    }
    Rewire([&](CDTP::Callbacks& callbacks) {
      callbacks.opened = [&](CDTP::Kind, const CDTP::OpenedFile&) {
        std::lock_guard<std::mutex> hold(mutex_);
        opened = true;
        changed_.notify_all();
      };
    });
    dtp_->Configure({.socketTimeoutMs = 300});
    const CDTP::Address address = Listen();
    TestSocket stalled;
    if (!late) {
      ASSERT_TRUE(stalled.Connect(kLoopback, address));
    }
    dtp_->SendFile(big);
    if (late) {
      // The transfer has opened its file and goes on to look for the
      // connection, which is not there yet.
      {
        std::unique_lock<std::mutex> hold(mutex_);
        ASSERT_TRUE(changed_.wait_for(hold, 20s, [&] { return opened; }));
      }
      ASSERT_TRUE(stalled.Connect(kLoopback, address));
    }
    EXPECT_EQ(WaitCompletion().result, CDTP::Result::kIoError) << (late ? "late" : "early");
  }
}

TEST_F(DtpTest, DownloadLimitPacesTheTransferInWindows) {
  const std::string content = RandomBytes(100000);
  const std::string path = dir_.write("paced.bin", content);
  dtp_->Configure({.downloadLimit = 50000});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Download(path), content);
  // Two windows of 50000 bytes: the first must last a second; the last
  // one ends the transfer without a pause.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 1900ms);
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
}

// A limit above the largest chunk fills each window with several chunks;
// each of them keeps the window's pace, so the unpaused last chunk costs
// the transfer little. 1200000 bytes at 600000 bytes per second take two
// seconds; pausing only when a window is full would end at about 1.3 s.
TEST_F(DtpTest, ChunksSmallerThanTheLimitArePacedOneByOne) {
  const std::string content = RandomBytes(1200000);
  const std::string path = dir_.write("spread.bin", content);
  dtp_->Configure({.downloadLimit = 600000});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Download(path), content);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1600ms);
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
}

// --- Protected transfers --------------------------------------------------------------

// A blocking TLS client on a connected test socket, as FTP clients are.
class TlsClient {
 public:
  TlsClient(int fd, int maxVersion = 0) : context_(SSL_CTX_new(TLS_client_method())) {
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    if (maxVersion != 0) SSL_CTX_set_max_proto_version(context_, maxVersion);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd);
  }
  ~TlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ERR_clear_error();
  }
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  bool Handshake() { return SSL_connect(ssl_) == 1; }
  // Text until the server's close-notify (true) or anything else (false).
  bool ReadToCloseNotify(std::string& out) {
    char buffer[65536];
    for (;;) {
      const int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<size_t>(n));
        continue;
      }
      return SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN;
    }
  }
  bool Write(const std::string& data) {
    return data.empty() || SSL_write(ssl_, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
  }
  // Sends our close-notify and waits for the server's answer.
  bool CloseAndAwaitAnswer() {
    if (SSL_shutdown(ssl_) < 0) return false;
    return SSL_shutdown(ssl_) == 1;
  }

 private:
  SSL_CTX* context_;
  SSL* ssl_ = nullptr;
};

class DtpTlsTest : public DtpTest, public ::testing::WithParamInterface<int> {
 protected:
  DtpTlsTest() { dtp_->AttachSsl(context_.get()); }

  zora_testing::TestCertificate certificate_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{certificate_.NewServerContext(), SSL_CTX_free};
};

TEST_P(DtpTlsTest, ListingsAndDownloadsEndWithCloseNotifyAndCountTheirOwnBytes) {
  const std::string listing = RandomBytes(200000);
  const CDTP::Address address = Listen();
  dtp_->SendList(listing);
  {
    TestSocket socket;
    ASSERT_TRUE(socket.Connect(kLoopback, address));
    TlsClient client(socket.fd(), GetParam());
    ASSERT_TRUE(client.Handshake());
    std::string received;
    EXPECT_TRUE(client.ReadToCloseNotify(received));
    EXPECT_EQ(received, listing);
    // Reported without waiting for our answer to the close-notify.
    const Completion done = WaitCompletion();
    EXPECT_EQ(done.result, CDTP::Result::kDone);
    EXPECT_EQ(done.kind, CDTP::Kind::kListing);
    EXPECT_EQ(dtp_->GetBytesTransferred(), listing.size());
    EXPECT_EQ(progressBytes_, listing.size());
  }

  Reset();
  const std::string content = RandomBytes(300000);
  const std::string path = dir_.write("file.bin", content);
  // Each chunk's credit covers the chunk and what was sent before it but is
  // not counted yet: the chunk is what is asked less that.
  std::vector<uint32_t> credits;
  uint64_t sentBefore = 0;
  Rewire([&](CDTP::Callbacks& c) {
    c.checkCredit = [&](CDTP::Kind, uint32_t size) {
      std::lock_guard<std::mutex> hold(mutex_);
      const uint64_t chunk = size - (sentBefore - progressBytes_);
      credits.push_back(static_cast<uint32_t>(chunk));
      sentBefore += chunk;
      return CDTP::Verdict::kProceed;
    };
  });
  dtp_->SetRestartOffset(1000);
  const CDTP::Address again = Listen();
  dtp_->SendFile(path);
  TestSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, again));
  TlsClient client(socket.fd(), GetParam());
  ASSERT_TRUE(client.Handshake());
  std::string received;
  EXPECT_TRUE(client.ReadToCloseNotify(received));
  EXPECT_EQ(received, content.substr(1000));
  client.CloseAndAwaitAnswer();  // answered or not: the server may have closed already
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
  EXPECT_EQ(dtp_->GetBytesTransferred(), content.size() - 1000);
  // Chunks of at most 64 KiB under TLS, each asked for.
  EXPECT_EQ(credits, (std::vector<uint32_t>{65536, 65536, 65536, 65536, 36856}));
}

TEST_P(DtpTlsTest, EmptyDownloadIsAHandshakeAndACloseNotify) {
  dtp_->Configure({.closeNotifyWaitMs = 200});
  const CDTP::Address address = Listen();
  const auto start = std::chrono::steady_clock::now();
  dtp_->SendFile(dir_.write("empty", ""));
  TestSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, address));
  TlsClient client(socket.fd(), GetParam());
  ASSERT_TRUE(client.Handshake());
  std::string received;
  EXPECT_TRUE(client.ReadToCloseNotify(received));
  EXPECT_EQ(received, "");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
  // A client that never answers: the socket is closed a moment later.
  std::string rest;
  EXPECT_TRUE(socket.ReadAll(rest));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST_P(DtpTlsTest, UploadsEndCleanlyAtCloseNotifyOrEndOfStream) {
  const std::string content = RandomBytes(1 << 20);
  const std::string path = dir_.file("up.bin");
  {
    const CDTP::Address address = Listen();
    dtp_->ReceiveFile(path, false);
    TestSocket socket;
    ASSERT_TRUE(socket.Connect(kLoopback, address));
    TlsClient client(socket.fd(), GetParam());
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(client.Write(content));
    EXPECT_TRUE(client.CloseAndAwaitAnswer());  // answered before the end
    const Completion done = WaitCompletion();
    EXPECT_EQ(done.result, CDTP::Result::kDone);
    EXPECT_EQ(done.kind, CDTP::Kind::kUpload);
    EXPECT_EQ(zora_testing::TempDir::read(path), content);
    EXPECT_EQ(dtp_->GetBytesTransferred(), content.size());
    EXPECT_EQ(progressBytes_, content.size());
  }

  Reset();
  const CDTP::Address address = Listen();
  dtp_->ReceiveFile(path, true);
  TestSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, address));
  TlsClient client(socket.fd(), GetParam());
  ASSERT_TRUE(client.Handshake());
  ASSERT_TRUE(client.Write("tail"));
  ::shutdown(socket.fd(), SHUT_WR);  // no close-notify
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
  EXPECT_EQ(zora_testing::TempDir::read(path), content + "tail");
}

TEST_P(DtpTlsTest, UploadStoppedByTheOwnerKeepsNoJudgedBlock) {
  Rewire([](CDTP::Callbacks& callbacks) {
    callbacks.checkCredit = [](CDTP::Kind, uint32_t) { return CDTP::Verdict::kRefuse; };
  });
  const CDTP::Address address = Listen();
  dtp_->ReceiveFile(dir_.file("stopped.bin"), false);
  TestSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, address));
  TlsClient client(socket.fd(), GetParam());
  ASSERT_TRUE(client.Handshake());
  client.Write("refused block");
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kStopped);
  EXPECT_EQ(zora_testing::TempDir::read(dir_.file("stopped.bin")), "");
}

INSTANTIATE_TEST_SUITE_P(Versions, DtpTlsTest, ::testing::Values(TLS1_2_VERSION, TLS1_3_VERSION),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == TLS1_2_VERSION ? std::string("Tls12") : std::string("Tls13");
                         });

TEST_F(DtpTest, ProtectedTransfersFailOnResetsAndOnPeersWithoutTls) {
  zora_testing::TestCertificate certificate;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(certificate.NewServerContext(), SSL_CTX_free);
  dtp_->AttachSsl(context.get());
  context.reset();  // the data connection holds the context it was given

  // A reset in the middle of an upload.
  CDTP::Address address = Listen();
  dtp_->ReceiveFile(dir_.file("cut.bin"), false);
  {
    TestSocket socket;
    ASSERT_TRUE(socket.Connect(kLoopback, address));
    TlsClient client(socket.fd());
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(client.Write(RandomBytes(100000)));
    linger reset{1, 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kIoError);

  // A peer that speaks plain text: nothing of the file goes out.
  Reset();
  address = Listen();
  dtp_->SendFile(dir_.write("secret", "TOPSECRET"));
  {
    TestSocket socket;
    ASSERT_TRUE(socket.Connect(kLoopback, address));
    ASSERT_TRUE(socket.WriteAll("GET / HTTP/1.0\r\n\r\n"));
    std::string received;
    socket.ReadAll(received);
    EXPECT_EQ(received.find("TOPSECRET"), std::string::npos);
  }
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kSslFailure);

  // A peer that goes before the handshake is over.
  Reset();
  address = Listen();
  dtp_->SendList("listing");
  {
    TestSocket socket;
    ASSERT_TRUE(socket.Connect(kLoopback, address));
  }
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kIoError);

  // One that says nothing meets the inactivity time-out.
  Reset();
  dtp_->Configure({.socketTimeoutMs = 100});
  address = Listen();
  dtp_->SendList("listing");
  TestSocket silent;
  ASSERT_TRUE(silent.Connect(kLoopback, address));
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kIoError);
}

TEST_F(DtpTest, ProtectedDownloadLimitPacesLikeAPlainOne) {
  zora_testing::TestCertificate certificate;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(certificate.NewServerContext(), SSL_CTX_free);
  dtp_->AttachSsl(context.get());
  const std::string content = RandomBytes(100000);
  const std::string path = dir_.write("paced.bin", content);
  dtp_->Configure({.downloadLimit = 50000});
  const CDTP::Address address = Listen();
  const auto start = std::chrono::steady_clock::now();
  dtp_->SendFile(path);
  TestSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, address));
  TlsClient client(socket.fd());
  ASSERT_TRUE(client.Handshake());
  std::string received;
  EXPECT_TRUE(client.ReadToCloseNotify(received));
  EXPECT_EQ(received, content);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 1900ms);
  EXPECT_EQ(WaitCompletion().result, CDTP::Result::kDone);
}

}  // namespace
}  // namespace ZORAD
