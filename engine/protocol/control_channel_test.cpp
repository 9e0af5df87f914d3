#include "engine/protocol/control_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_certificate.h"
#include "tests/support/tls_test_client.h"

namespace ZORAD {
namespace {

// The owner's side of the reply-ordering rule, as the protocol interpreter
// keeps it: a line is answered only when the reply before it is written. At
// each "written" it notes what the client already holds.
class Owner : public IControlChannelOwner {
 public:
  std::shared_ptr<void> KeepAlive() override { return nullptr; }
  void RunChannelHandler(const std::function<void()>& handler) override { handler(); }
  void OnChannelInput() override { AnswerNextLine(); }
  void OnCommandReplyWritten() override {
    heldByPeerAtWritten.push_back(peerReads ? peerReads() : std::string());
    running = false;
    AnswerNextLine();
  }
  void OnPartWritten() override { heldByPeerAtPart.push_back(peerReads ? peerReads() : std::string()); }
  void OnChannelFailed() override { ++failures; }

  void AnswerNextLine() {
    if (running || channel->IsClosed()) return;
    std::string line;
    switch (channel->TakeLine(line)) {
      case CLineAssembler::Result::kLine:
        running = true;
        if (line == "AUTH TLS" && authContext != nullptr) channel->AcceptAuth(authContext);
        channel->Send("200 " + line + "\r\n", true);
        return;
      case CLineAssembler::Result::kNeedMore: channel->Read(); return;
      case CLineAssembler::Result::kTooLong: channel->Close(); return;
    }
  }

  CControlChannel* channel = nullptr;
  SSL_CTX* authContext = nullptr;
  std::function<std::string()> peerReads;
  bool running = false;
  int failures = 0;
  std::vector<std::string> heldByPeerAtWritten;
  std::vector<std::string> heldByPeerAtPart;
};

class ControlChannelTest : public ::testing::Test {
 protected:
  ControlChannelTest() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    peer_ = fds[1];
    asio::ip::tcp::socket socket(io_);
    socket.assign(asio::ip::tcp::v4(), fds[0]);
    channel_ = std::make_unique<CControlChannel>(std::move(socket), asio::make_strand(io_), owner_, 4096);
    owner_.channel = channel_.get();
  }
  ~ControlChannelTest() override {
    channel_.reset();
    if (peer_ >= 0) close(peer_);
  }

  void PeerWrites(const std::string& bytes) {
    ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Everything the peer holds now, without waiting.
  std::string PeerReads() {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) bytes.append(buffer, size_t(n));
    return bytes;
  }
  // Runs the channel's handlers until |done|, or until none has run for a
  // second.
  template <class Done>
  void RunUntil(Done done) {
    for (int idle = 0; idle < 200 && !done();) {
      io_.restart();
      idle = io_.run_one_for(std::chrono::milliseconds(5)) == 0 ? idle + 1 : 0;
    }
  }

  asio::io_context io_;
  int peer_ = -1;
  Owner owner_;
  std::unique_ptr<CControlChannel> channel_;
};

TEST_F(ControlChannelTest, PipelinedLinesAreAnsweredOneAfterAnotherEachOnlyOnceTheOneBeforeIsWritten) {
  std::string held;
  owner_.peerReads = [&] { return held += PeerReads(); };
  // A reply that is no command's (a transfer's end) goes out in its place
  // and lets nothing run.
  channel_->Send("226 Transfer complete.\r\n", false);
  PeerWrites("NOOP\r\nPWD\r\nSYST\r\n");
  channel_->Read();
  RunUntil([&] { return owner_.heldByPeerAtWritten.size() == 3; });

  ASSERT_EQ(owner_.heldByPeerAtWritten.size(), 3u);
  EXPECT_EQ(owner_.heldByPeerAtWritten[0], "226 Transfer complete.\r\n200 NOOP\r\n");
  EXPECT_EQ(owner_.heldByPeerAtWritten[1], "226 Transfer complete.\r\n200 NOOP\r\n200 PWD\r\n");
  EXPECT_EQ(owner_.heldByPeerAtWritten[2], "226 Transfer complete.\r\n200 NOOP\r\n200 PWD\r\n200 SYST\r\n");
  EXPECT_EQ(owner_.failures, 0);
}

TEST_F(ControlChannelTest, APeerThatLeavesClosesTheChannelOnceAndLaterRepliesAreDropped) {
  channel_->Read();
  close(peer_);
  peer_ = -1;
  RunUntil([&] { return owner_.failures != 0; });
  EXPECT_EQ(owner_.failures, 1);
  EXPECT_TRUE(channel_->IsClosed());
  channel_->Send("200 late\r\n", true);
  channel_->Read();
  io_.restart();
  io_.poll();
  EXPECT_EQ(owner_.failures, 1);
  EXPECT_TRUE(owner_.heldByPeerAtWritten.empty());
}

TEST_F(ControlChannelTest, AuthIsAnsweredInPlainTextAndAReplyThroughTlsIsWrittenOnlyWithItsRecords) {
  zora_testing::TestCertificate certificate;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(certificate.NewServerContext(), SSL_CTX_free);
  zora_testing::TlsTestClient client;
  std::string plain;
  owner_.peerReads = [&] {
    // What the client can decrypt from the bytes it holds at this moment.
    const std::string bytes = PeerReads();
    if (!client.HandshakeDone()) return plain += bytes;
    client.PutCiphertext(bytes);
    return plain += client.Read();
  };

  owner_.authContext = context.get();
  // A line sent behind AUTH, before the handshake, is never run.
  PeerWrites("AUTH TLS\r\nNOOP\r\n");
  channel_->Read();
  RunUntil([&] { return owner_.heldByPeerAtWritten.size() == 1; });
  ASSERT_EQ(owner_.heldByPeerAtWritten, std::vector<std::string>{"200 AUTH TLS\r\n"});
  EXPECT_EQ(channel_->TlsState(), SslState::kHandshaking);

  // The handshake, pumped by hand between the client and the socket pair.
  RunUntil([&] {
    if (!client.HandshakeDone()) {
      client.PutCiphertext(PeerReads());
      client.Handshake();
      const std::string out = client.TakeCiphertext();
      if (!out.empty()) PeerWrites(out);
    }
    return client.HandshakeDone() && channel_->TlsState() == SslState::kSecured;
  });
  ASSERT_EQ(channel_->TlsState(), SslState::kSecured);

  client.Write("PBSZ 0\r\n");
  PeerWrites(client.TakeCiphertext());
  RunUntil([&] { return owner_.heldByPeerAtWritten.size() == 2; });
  ASSERT_EQ(owner_.heldByPeerAtWritten.size(), 2u);
  EXPECT_EQ(owner_.heldByPeerAtWritten[1], "200 AUTH TLS\r\n200 PBSZ 0\r\n");

  // A part of a long reply is reported once its records are written.
  channel_->SendPart("212-part one\r\n");
  RunUntil([&] { return owner_.heldByPeerAtPart.size() == 1; });
  ASSERT_EQ(owner_.heldByPeerAtPart.size(), 1u);
  EXPECT_EQ(owner_.heldByPeerAtPart[0], "200 AUTH TLS\r\n200 PBSZ 0\r\n212-part one\r\n");
  EXPECT_EQ(owner_.failures, 0);
}

// Parts of a long reply are reported written one by one, after what came
// before them.
TEST_F(ControlChannelTest, PartsOfALongReplyAreReportedWrittenInTurn) {
  std::string held;
  owner_.peerReads = [&] { return held += PeerReads(); };
  channel_->Send("212-opening\r\n", false);
  channel_->SendPart("line 1\r\n");
  RunUntil([&] { return owner_.heldByPeerAtPart.size() == 1; });
  channel_->SendPart("line 2\r\n");
  RunUntil([&] { return owner_.heldByPeerAtPart.size() == 2; });
  EXPECT_EQ(owner_.heldByPeerAtPart,
            (std::vector<std::string>{"212-opening\r\nline 1\r\n", "212-opening\r\nline 1\r\nline 2\r\n"}));
  EXPECT_TRUE(owner_.heldByPeerAtWritten.empty());
}

// While a command's answer is awaited nothing is read; a client that sends
// more is left alone, one that hangs up fails the channel at once, whatever
// it sent before (even before the watch began).
TEST_F(ControlChannelTest, AWatchedChannelFailsWhenThePeerHangsUpBehindUnreadLines) {
  channel_->WatchHangUp();
  PeerWrites("NOOP\r\n");
  for (int turn = 0; turn < 20; ++turn) {
    io_.restart();
    io_.run_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(owner_.failures, 0);
  ASSERT_EQ(shutdown(peer_, SHUT_WR), 0);
  RunUntil([&] { return owner_.failures != 0; });
  EXPECT_EQ(owner_.failures, 1);
  EXPECT_TRUE(channel_->IsClosed());
}

TEST_F(ControlChannelTest, AHangUpBeforeTheWatchFailsTheChannelWhenItBegins) {
  PeerWrites("STAT big\r\n");
  close(peer_);
  peer_ = -1;
  channel_->WatchHangUp();
  EXPECT_EQ(owner_.failures, 1);
}

}  // namespace
}  // namespace ZORAD
