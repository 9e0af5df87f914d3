#include "engine/tls/server_ssl_context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/base/log_writer.h"
#include "engine/config/engine_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace ZORAD {
namespace {

class ServerSslContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineUtil::SetModuleDirectory(home_.path());
    CreateErrorLog();
    ASSERT_EQ(GetErrorLog()->Open(home_.file("ftpd.log")), 0);
  }
  void TearDown() override {
    DeleteErrorLog();
    EngineUtil::SetModuleDirectory("");
  }
  std::string ErrorLog() const { return zora_testing::TempDir::read(home_.file("ftpd.log")); }

  zora_testing::TempDir home_;
  zora_testing::TestCertificate certificate_;
  CServerSettings settings_;
};

TEST_F(ServerSslContextTest, BuiltFromCertPemInTheProgramFolderWithTheDefaultPassPhrase) {
  certificate_.WriteCertPem(home_.file("cert.pem"), "quindlex");
  std::string error;
  auto context = BuildServerSslContext(settings_, &error);
  ASSERT_TRUE(context) << error;
  EXPECT_EQ(X509_cmp(SSL_CTX_get0_certificate(context.get()), certificate_.certificate()), 0);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(ServerSslContextTest, ThePassPhraseComesFromCertPass) {
  certificate_.WriteCertPem(home_.file("cert.pem"), "another secret");
  EXPECT_FALSE(BuildServerSslContext(settings_));
  home_.write("cert.pass", "another secret\n");
  EXPECT_TRUE(BuildServerSslContext(settings_));
  // Nothing about a failed build goes to the error log.
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(ServerSslContextTest, FailsWithoutCertPemAndSucceedsOnceItIsThere) {
  std::string error;
  EXPECT_FALSE(BuildServerSslContext(settings_, &error));
  EXPECT_NE(error.find("cert.pem"), std::string::npos);
  certificate_.WriteCertPem(home_.file("cert.pem"));
  EXPECT_TRUE(BuildServerSslContext(settings_));
}

// The package's layout: cert.pem a link into the folder the administrators
// may write. The file is read through the link, and the warning judges the
// file's own mode, not the link's (always 0777).
TEST_F(ServerSslContextTest, ReadThroughALinkWhoseFileAloneDecidesTheWarning) {
  const std::string file = home_.file("certificate/cert.pem");
  std::filesystem::create_directory(home_.file("certificate"));
  certificate_.WriteCertPem(file);
  ASSERT_EQ(::symlink("certificate/cert.pem", home_.file("cert.pem").c_str()), 0);
  for (mode_t mode : {0600, 0644}) {
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    std::string before = ErrorLog();
    std::string error;
    ASSERT_TRUE(BuildServerSslContext(settings_, &error)) << error;
    bool warned = ErrorLog().substr(before.size()).find("may be read by every user") != std::string::npos;
    EXPECT_EQ(warned, mode == 0644) << std::oct << mode;
  }
}

TEST_F(ServerSslContextTest, VersionsNoLongerOfferedServeTheLibraryRangeWithOneLogLine) {
  certificate_.WriteCertPem(home_.file("cert.pem"));
  struct Case {
    SslVersion version;
    const char* text;
  };
  for (const Case& c : {Case{SslVersion::kSSLv2, "SSLv2"}, Case{SslVersion::kSSLv3, "SSLv3"},
                        Case{SslVersion::kTLSv1, "TLSv1"}}) {
    EXPECT_FALSE(IsSslVersionOffered(c.version));
    settings_.sslVersion = c.version;
    settings_.sslVersionText = c.text;
    std::string before = ErrorLog();
    auto context = BuildServerSslContext(settings_);
    ASSERT_TRUE(context) << c.text;
    // The server's own floor, whatever the text asked.
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context.get()), TLS1_2_VERSION) << c.text;
    std::string added = ErrorLog().substr(before.size());
    EXPECT_NE(added.find(std::string("ssl_type ") + c.text + " is no longer offered"), std::string::npos) << added;
    EXPECT_EQ(added.find("\r\n"), added.size() - 2) << added;
  }
  EXPECT_TRUE(IsSslVersionOffered(SslVersion::kSSLv23));
}

}  // namespace
}  // namespace ZORAD
