/*
 * Tests CSslStream against a client, passing ciphertext between them in memory on the test's
 * thread. A recording owner captures each callback. It can take delivered text in small pieces,
 * pause delivery, or answer text from inside DeliverPlaintext. The tests cover the handshake under
 * both TLS versions and text queued before the handshake. They also cover re-entrant replies,
 * large transfers, damaged or foreign input, exceptions thrown from the error callback,
 * close-notify in both directions, Reset, stale errors on the thread's error queue, and streams of
 * one context on several threads.
 */
#include "engine/tls/ssl_stream.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_certificate.h"
#include "tests/support/tls_test_client.h"

namespace ZORAD {
namespace {

using zora_testing::TestCertificate;
using zora_testing::TlsTestClient;

// Records what the stream hands out; takes delivered text in pieces of at
// most |takeAtMost| bytes and may answer each piece through |onText|.
class RecordingOwner : public ISslStreamOwner {
 public:
  // Appends, so every hand-over of an exchange accumulates until TakeSent empties it.
  void SendCiphertext(const char* data, size_t length) override { sent.append(data, length); }
  // Counted even when paused, so a test can tell how many times the stream asked.
  void DeliverPlaintext() override {
    ++deliveries;
    if (pause) return;
    std::string piece(takeAtMost, '\0');
    // The piece is shrunk to the bytes actually copied, which may be fewer than takeAtMost.
    piece.resize(stream->ReadPlaintext(piece.data(), piece.size()));
    received += piece;
    // The reply is written into the stream from inside its own callback, which the stream must
    // queue.
    if (onText) onText(piece);
  }
  // Recorded rather than thrown, so a test can check that the error is reported exactly once.
  void OnSslError(int sslError) override { errors.push_back(sslError); }
  void OnCloseNotify() override { ++closeNotifies; }

  std::string TakeSent() { return std::exchange(sent, std::string()); }

  CSslStream* stream = nullptr;
  size_t takeAtMost = 519;
  bool pause = false;
  std::function<void(const std::string&)> onText;
  std::string sent;
  std::string received;
  std::vector<int> errors;
  int deliveries = 0;
  int closeNotifies = 0;
};

struct Context {
  TestCertificate certificate;
  // SSL_CTX_free is the deleter, so the context is released with the Context.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx{certificate.NewServerContext(), SSL_CTX_free};
};

Context& SharedContext() {
  // Built on first use and shared by every test and thread, which exercises many connections on
  // one context.
  static Context context;
  return context;
}

// A server stream with its owner, and the client talking to it.
class StreamPair {
 public:
  // Members are built in declaration order: owner, then client, then stream. The owner therefore
  // exists before the stream that keeps its pointer, and the stream is destroyed first.
  explicit StreamPair(int clientMaxVersion = 0)
      : client(0, clientMaxVersion), stream(SharedContext().ctx.get(), &owner) {
    // The owner reads delivered text back through this pointer.
    owner.stream = &stream;
    stream.SetAcceptState();
  }

  // Moves ciphertext both ways (driving the client's handshake) until
  // neither side has anything more to say.
  void Exchange() {
    // The cap turns a loop that never settles into a test failure instead of a hang.
    for (int round = 0; round < 100; ++round) {
      if (!client.HandshakeDone()) client.Handshake();
      std::string toServer = client.TakeCiphertext();
      std::string toClient = owner.TakeSent();
      // Settled once a round in which neither side produced anything.
      if (toServer.empty() && toClient.empty()) return;
      client.PutCiphertext(toClient);
      if (!toServer.empty()) stream.PutCiphertext(toServer.data(), toServer.size());
    }
    // FAIL returns from Exchange only; the calling test continues.
    FAIL() << "exchange did not settle";
  }

  void Connect() {
    Exchange();
    // An ASSERT here leaves only Connect, not the test that called it.
    ASSERT_TRUE(client.HandshakeDone());
    ASSERT_TRUE(stream.IsHandshakeComplete());
  }

  void Reply(const std::string& text) { stream.WritePlaintext(text.data(), text.size()); }

  RecordingOwner owner;
  TlsTestClient client;
  CSslStream stream;
};

class SslStreamVersions : public ::testing::TestWithParam<int> {};

TEST_P(SslStreamVersions, HandshakeThenTextBothWays) {
  StreamPair pair(GetParam());
  // No client bytes have arrived yet, so the server's first step can only wait for the peer.
  EXPECT_LE(pair.stream.Handshake(), 0);
  EXPECT_EQ(pair.stream.GetErrorForTesting(0), SSL_ERROR_WANT_READ);
  pair.Connect();
  // A completed handshake keeps returning 1 when stepped again.
  EXPECT_EQ(pair.stream.Handshake(), 1);
  EXPECT_EQ(SSL_version(pair.client.ssl()), GetParam());

  pair.client.Write("USER bob\r\n");
  pair.Exchange();
  EXPECT_EQ(pair.owner.received, "USER bob\r\n");

  pair.Reply("331 Password required for bob.\r\n");
  pair.Exchange();
  EXPECT_EQ(pair.client.Read(), "331 Password required for bob.\r\n");
  EXPECT_TRUE(pair.owner.errors.empty());
}

// Each test of the suite runs once under TLS 1.2 and once under TLS 1.3.
INSTANTIATE_TEST_SUITE_P(Tls, SslStreamVersions, ::testing::Values(TLS1_2_VERSION, TLS1_3_VERSION));

TEST(SslStream, TextWrittenBeforeTheHandshakeLeavesOnceItCompletes) {
  StreamPair pair;
  // An implicit-SSL greeting is written before the client has said a word.
  pair.Reply("220 Welcome\r\n");
  // The write is held back because the handshake still needs the peer, so nothing is encrypted
  // yet.
  EXPECT_TRUE(pair.owner.sent.empty());
  // Both flags start opposite to the expected results, so the check proves HasQueuedData set them.
  bool ciphertextQueued = true;
  bool plaintextQueued = false;
  pair.stream.HasQueuedData(&ciphertextQueued, &plaintextQueued);
  EXPECT_FALSE(ciphertextQueued);
  EXPECT_TRUE(plaintextQueued);

  // Completing the handshake releases the held greeting without a further write.
  pair.Connect();
  EXPECT_EQ(pair.client.Read(), "220 Welcome\r\n");
  pair.stream.HasQueuedData(&ciphertextQueued, &plaintextQueued);
  EXPECT_FALSE(ciphertextQueued);
  EXPECT_FALSE(plaintextQueued);
}

TEST(SslStream, RepliesWrittenDuringDeliveryNeverOverwriteWaitingText) {
  StreamPair pair;
  pair.Connect();
  // The owner takes three bytes at a time and answers every piece at once,
  // while the rest of the decrypted text still waits in the stream.
  pair.owner.takeAtMost = 3;
  // With pieces of 3, the 17 bytes arrive as NOO, P\r\n, SYS, T\r\n, PWD and \r\n, giving six
  // replies in the order the pieces were delivered.
  pair.owner.onText = [&](const std::string& piece) { pair.Reply("<" + piece + ">"); };
  pair.client.Write("NOOP\r\nSYST\r\nPWD\r\n");
  pair.Exchange();

  EXPECT_EQ(pair.owner.received, "NOOP\r\nSYST\r\nPWD\r\n");
  EXPECT_EQ(pair.client.Read(), "<NOO><P\r\n><SYS><T\r\n><PWD><\r\n>");
}

TEST(SslStream, LargeTransfersArriveWholeAndInOrder) {
  StreamPair pair;
  pair.Connect();
  std::string upload(1 << 20, '\0');
  // The bytes vary along the buffer, so any loss or reordering changes the content compared.
  for (size_t i = 0; i < upload.size(); ++i) upload[i] = static_cast<char>(i * 7 + i / 251);
  pair.owner.takeAtMost = 65536;
  pair.client.Write(upload);
  pair.Exchange();
  EXPECT_TRUE(pair.owner.received == upload);

  // A large chunk of download text leaves in one hand-over.
  pair.stream.EnsureBuffer(upload.size());
  pair.Reply(upload);
  // The reply pumps before it returns, so one TakeSent holds all its ciphertext; record overhead
  // makes it longer than the text.
  std::string ciphertext = pair.owner.TakeSent();
  EXPECT_GT(ciphertext.size(), upload.size());
  pair.client.PutCiphertext(ciphertext);
  EXPECT_TRUE(pair.client.Read() == upload);
}

TEST(SslStream, DeliveryPausesWhenTheOwnerTakesNothing) {
  StreamPair pair;
  pair.Connect();
  pair.owner.pause = true;
  pair.client.Write("first ");
  pair.Exchange();
  pair.client.Write("second");
  pair.Exchange();
  // Paused delivery is asked once per received block: it stops as soon as the owner takes nothing.
  EXPECT_EQ(pair.owner.deliveries, 2);
  // "first " and "second" are 6 bytes each, both still waiting.
  EXPECT_EQ(pair.stream.PlaintextWaiting(), 12u);
  char text[32];
  size_t n = pair.stream.ReadPlaintext(text, sizeof text);
  EXPECT_EQ(std::string(text, n), "first second");
  EXPECT_EQ(pair.stream.PlaintextWaiting(), 0u);
}

TEST(SslStream, DamagedRecordAfterGoodOnesDeliversTheGoodTextThenFailsOnce) {
  StreamPair pair;
  pair.Connect();
  pair.client.Write("NOOP\r\n");
  std::string good = pair.client.TakeCiphertext();
  pair.client.Write("SYST\r\n");
  std::string damaged = pair.client.TakeCiphertext();
  // Changing a byte near the end makes only the second record fail to decrypt.
  damaged[damaged.size() - 3] ^= 0x55;
  std::string both = good + damaged;
  // Both records come in one block, so the good text must be delivered before the block's error.
  pair.stream.PutCiphertext(both.data(), both.size());

  EXPECT_EQ(pair.owner.received, "NOOP\r\n");
  ASSERT_EQ(pair.owner.errors.size(), 1u);
  EXPECT_EQ(pair.owner.errors[0], SSL_ERROR_SSL);
  EXPECT_TRUE(pair.stream.Failed());

  // A dead stream drops what it is given and reports nothing more.
  pair.owner.TakeSent();
  pair.Reply("200 ignored\r\n");
  pair.stream.PutCiphertext(good.data(), good.size());
  // Neither the reply nor the repeated record produces output once the stream has failed.
  EXPECT_TRUE(pair.owner.sent.empty());
  EXPECT_EQ(pair.owner.errors.size(), 1u);
}

TEST(SslStream, GarbageInsteadOfAHandshakeFails) {
  StreamPair pair;
  const std::string plain = "USER anonymous\r\n";
  // Plain command text arrives where a ClientHello is expected.
  pair.stream.PutCiphertext(plain.data(), plain.size());
  ASSERT_EQ(pair.owner.errors.size(), 1u);
  EXPECT_EQ(pair.owner.errors[0], SSL_ERROR_SSL);
  EXPECT_TRUE(pair.owner.received.empty());
}

TEST(SslStream, OwnerMayThrowFromTheErrorCallback) {
  struct Thrown {};
  struct ThrowingOwner : RecordingOwner {
    // Throws instead of recording, so the exception passes out through the running stream call.
    void OnSslError(int) override { throw Thrown{}; }
  } owner;
  CSslStream stream(SharedContext().ctx.get(), &owner);
  owner.stream = &stream;
  stream.SetAcceptState();
  // Queued, since no handshake has happened yet.
  stream.WritePlaintext("220 x\r\n", 7);
  const std::string plain = "GET / HTTP/1.0\r\n\r\n";
  // The pump's flag is reset as the exception unwinds, so the stream stays usable for the checks
  // below.
  EXPECT_THROW(stream.PutCiphertext(plain.data(), plain.size()), Thrown);
  EXPECT_TRUE(stream.Failed());
  // Dropped because the stream has already failed, so OnSslError is not called again.
  stream.WritePlaintext("more", 4);  // dropped, no second throw
}

TEST(SslStream, CloseNotifyBothWays) {
  StreamPair pair;
  pair.Connect();
  pair.client.Write("last words");
  // The client's close-notify follows its text, so the text must be delivered first.
  pair.client.Shutdown();
  pair.Exchange();
  EXPECT_EQ(pair.owner.received, "last words");
  // Announced once, even though reads after close-notify keep returning zero-return.
  EXPECT_EQ(pair.owner.closeNotifies, 1);
  EXPECT_TRUE(pair.stream.PeerClosed());
  EXPECT_TRUE(pair.owner.errors.empty());

  // Our answer goes after the text still queued.
  pair.Reply("226 Transfer complete.\r\n");
  // Shutdown comes after the reply, so the close-notify leaves behind the text.
  pair.stream.Shutdown();
  pair.client.PutCiphertext(pair.owner.TakeSent());
  EXPECT_EQ(pair.client.Read(), "226 Transfer complete.\r\n");
  EXPECT_TRUE(pair.client.PeerClosed());
  EXPECT_EQ(pair.client.lastReadError(), SSL_ERROR_ZERO_RETURN);
}

TEST(SslStream, ShutdownWaitsForTextHeldBackByTheHandshake) {
  StreamPair pair;
  pair.Reply("data sent before the handshake");
  // Shutdown waits because text is still queued behind the handshake; nothing leaves before the
  // client speaks.
  pair.stream.Shutdown();
  EXPECT_TRUE(pair.owner.sent.empty());
  pair.Connect();
  EXPECT_EQ(pair.client.Read(), "data sent before the handshake");
  EXPECT_TRUE(pair.client.PeerClosed());
}

TEST(SslStream, ResetAllowsANewHandshakeOnTheSameObject) {
  StreamPair pair;
  pair.Connect();
  pair.stream.Shutdown();
  pair.client.PutCiphertext(pair.owner.TakeSent());
  // Reset requires SetAcceptState again before the next handshake.
  pair.stream.Reset();
  pair.stream.SetAcceptState();
  EXPECT_FALSE(pair.stream.IsHandshakeComplete());

  TlsTestClient second;
  // The handshake is driven by hand for this client, at most 20 rounds.
  for (int round = 0; round < 20 && !second.HandshakeDone(); ++round) {
    second.Handshake();
    std::string toServer = second.TakeCiphertext();
    pair.stream.PutCiphertext(toServer.data(), toServer.size());
    second.PutCiphertext(pair.owner.TakeSent());
  }
  ASSERT_TRUE(second.HandshakeDone());
  second.Write("again");
  std::string bytes = second.TakeCiphertext();
  // Cleared so only text of the new connection is compared.
  pair.owner.received.clear();
  pair.stream.PutCiphertext(bytes.data(), bytes.size());
  EXPECT_EQ(pair.owner.received, "again");
}

TEST(SslStream, StaleErrorsOfAnotherConnectionOnThisThreadDoNotFailIt) {
  StreamPair pair;
  pair.Connect();
  // Another connection served by this thread left an error behind.
  ERR_raise(ERR_LIB_SSL, SSL_R_BAD_PACKET);
  pair.client.Write("NOOP\r\n");
  std::string bytes = pair.client.TakeCiphertext();
  // Raised just before PutCiphertext, which must clear the queue before its own calls.
  ERR_raise(ERR_LIB_SSL, SSL_R_BAD_PACKET);
  pair.stream.PutCiphertext(bytes.data(), bytes.size());
  // Raised again before the reply's write, which must also ignore it.
  ERR_raise(ERR_LIB_SSL, SSL_R_BAD_PACKET);
  pair.Reply("200 NOOP\r\n");
  EXPECT_TRUE(pair.owner.errors.empty());
  EXPECT_EQ(pair.owner.received, "NOOP\r\n");
  pair.client.PutCiphertext(pair.owner.TakeSent());
  EXPECT_EQ(pair.client.Read(), "200 NOOP\r\n");
}

// Eight threads each build five fresh stream pairs on the shared context; each stream is used by
// one thread only.
TEST(SslStream, StreamsOfOneContextRunOnManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> echoed(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &echoed] {
      for (int round = 0; round < 5; ++round) {
        StreamPair pair;
        // Echoes each delivered piece from inside the callback.
        pair.owner.onText = [&](const std::string& text) { pair.Reply(text); };
        pair.Exchange();
        // An early return leaves the count short, so the expectation below names the failing
        // thread.
        if (!pair.client.HandshakeDone()) return;
        pair.client.Write("ping " + std::to_string(t));
        pair.Exchange();
        // Each thread writes only its own element, so the counts need no lock.
        if (pair.client.Read() == "ping " + std::to_string(t)) ++echoed[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(echoed[t], 5) << "thread " << t;
}

// The null context is rejected before the owner is touched, so a null owner is acceptable here.
TEST(SslEngine, RefusesToBeMadeWithoutAContext) { EXPECT_THROW(CSslStream(nullptr, nullptr), CSslSetupError); }

}  // namespace
}  // namespace ZORAD
