#include "platform/tls/server_context.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "tests/support/temp_dir.h"
#include "tests/support/trusted_temp_dir.h"
#include "tests/support/test_certificate.h"
#include "tests/support/tls_test_client.h"

namespace platform::tls {
namespace {

using zora_testing::TestCertificate;

// Runs a handshake between a client and a server object of |context| over
// memory BIOs; true when both ends complete it.
bool Handshakes(SSL_CTX* context) {
  zora_testing::TlsTestClient client;
  SSL* server = SSL_new(context);
  SSL_set_bio(server, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_set_accept_state(server);
  for (int round = 0; round < 10 && !client.HandshakeDone(); ++round) {
    client.Handshake();
    std::string hello = client.TakeCiphertext();
    BIO_write(SSL_get_rbio(server), hello.data(), static_cast<int>(hello.size()));
    SSL_do_handshake(server);
    char buffer[16384];
    int n;
    while ((n = BIO_read(SSL_get_wbio(server), buffer, sizeof buffer)) > 0) client.PutCiphertext({buffer, size_t(n)});
  }
  bool done = client.HandshakeDone() && SSL_is_init_finished(server);
  SSL_free(server);
  ERR_clear_error();
  return done;
}

class ServerContextTest : public ::testing::Test {
 protected:
  zora_testing::TempDir dir;
  std::string path = dir.file("cert.pem");
  TestCertificate certificate;
};

TEST_F(ServerContextTest, ReadsTheCertificateAndTheKeyOpenedWithThePassPhrase) {
  certificate.WriteCertPem(path, "quindlex");
  std::string error;
  SslContextPtr context = MakeServerContext(path, "quindlex", &error);
  ASSERT_TRUE(context) << error;
  EXPECT_EQ(X509_cmp(SSL_CTX_get0_certificate(context.get()), certificate.certificate()), 0);
  EXPECT_EQ(SSL_CTX_get_verify_mode(context.get()), SSL_VERIFY_NONE);
  EXPECT_TRUE(Handshakes(context.get()));
}

TEST_F(ServerContextTest, ReadsATraditionalTripleDesRsaKeyFollowedByItsCertificate) {
  // The form the administration program's certificate maker writes.
  EVP_PKEY* rsa = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, rsa);
  X509_sign(cert, rsa, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  char pass[] = "quindlex";
  ASSERT_EQ(PEM_write_bio_PrivateKey_traditional(bio, rsa, EVP_des_ede3_cbc(), nullptr, 0, nullptr, pass), 1);
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  const std::string text(data, static_cast<size_t>(length));
  BIO_free(bio);
  X509_free(cert);
  EVP_PKEY_free(rsa);
  ASSERT_NE(text.find("DEK-Info: DES-EDE3-CBC"), std::string::npos);
  TestCertificate::WriteFile(path, text);

  std::string error;
  SslContextPtr context = MakeServerContext(path, "quindlex", &error);
  ASSERT_TRUE(context) << error;
  EXPECT_TRUE(Handshakes(context.get()));
}

TEST_F(ServerContextTest, RefusesWhatCannotServe) {
  struct Case {
    const char* name;
    std::string contents;  // empty: no file
    const char* passPhrase;
  };
  TestCertificate other;
  const Case cases[] = {
      {"missing file", "", "quindlex"},
      {"wrong pass phrase", certificate.PrivateKeyPem("quindlex") + certificate.CertificatePem(), "quindlexx"},
      {"key of another certificate", other.PrivateKeyPem("quindlex") + certificate.CertificatePem(), "quindlex"},
      {"no key", certificate.CertificatePem(), "quindlex"},
      {"no certificate", certificate.PrivateKeyPem("quindlex"), "quindlex"},
      {"not PEM", "hello\n", "quindlex"},
  };
  for (const Case& c : cases) {
    std::remove(path.c_str());
    if (!c.contents.empty()) TestCertificate::WriteFile(path, c.contents);
    std::string error;
    EXPECT_FALSE(MakeServerContext(path, c.passPhrase, &error)) << c.name;
    EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(ERR_peek_error(), 0u) << c.name;
  }
  // Mended, the same file serves.
  certificate.WriteCertPem(path, "quindlex");
  EXPECT_TRUE(MakeServerContext(path, "quindlex"));
}

// A certificate file beyond the bound is refused unread: even one whose
// first bytes are the whole certificate and key.
TEST_F(ServerContextTest, AFileBeyondTheBoundIsRefusedUnread) {
  const std::string pem = certificate.PrivateKeyPem("quindlex") + certificate.CertificatePem();
  TestCertificate::WriteFile(path, pem);
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
  std::string error;
  EXPECT_FALSE(MakeServerContext(path, "quindlex", &error));
  EXPECT_EQ(error, "certificate not read (" + path + "): larger than 256 KiB");
  ASSERT_EQ(::truncate(path.c_str(), off_t{kMaxCertificateFileBytes}), 0);
  EXPECT_TRUE(MakeServerContext(path, "quindlex", &error)) << error;
}

// Runs |read| (which opens |path|) and answers whether it came back at once.
// When it waits in open(2) of the FIFO at |path|, writers come and go there
// until it comes back, so that the test fails instead of hanging.
template <typename Read>
bool ReturnsAtOnce(const std::string& path, Read read) {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  return false;
}

TEST_F(ServerContextTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string error;
  EXPECT_TRUE(ReturnsAtOnce(path, [&] { return MakeServerContext(path, "quindlex", &error) == nullptr; }));
  EXPECT_EQ(error, "certificate not read (" + path + "): not a regular file");
  std::remove(path.c_str());
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_FALSE(MakeServerContext(path, "quindlex", &error));
  EXPECT_EQ(error, "certificate not read (" + path + "): not a regular file");
}

// The package's cert.pem is a link root made into the certificate's own
// folder: followed on a steady way. A link in a folder others may write
// (this test's own in /tmp) is not, and the reason names it.
TEST_F(ServerContextTest, ALinkIsFollowedOnlyWhereNoOneElseCouldHaveMadeIt) {
  certificate.WriteCertPem(dir.file("certificate.pem"), "quindlex");
  ASSERT_EQ(::symlink(dir.file("certificate.pem").c_str(), path.c_str()), 0);
  std::string error;
  EXPECT_FALSE(MakeServerContext(path, "quindlex", &error));
  EXPECT_EQ(error, "certificate not read (" + path + "): the symbolic link " + path +
                       ", or a folder on the way to it, is owned or writable by a user other than root");

  std::unique_ptr<zora_testing::TempDir> steady = zora_testing::MakeTrustedTempDir();
  if (!steady) GTEST_SKIP() << "the way to the working folder may be changed by others";
  ASSERT_EQ(::mkdir(steady->file("certificate").c_str(), 0770), 0);
  certificate.WriteCertPem(steady->file("certificate/cert.pem"), "quindlex");
  ASSERT_EQ(::symlink("certificate/cert.pem", steady->file("cert.pem").c_str()), 0);
  EXPECT_TRUE(MakeServerContext(steady->file("cert.pem"), "quindlex", &error)) << error;
}

}  // namespace
}  // namespace platform::tls
