#include "engine/tls/server_ssl_context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/base/log_writer.h"
#include "engine/base/engine_util.h"
#include "engine/base/program_folder_testing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trusted_temp_dir.h"
#include "tests/support/test_certificate.h"

namespace ZORAD {
namespace {

class ServerSslContextTest : public ::testing::Test {
 protected:
  std::string ErrorLog() const { return home_.ErrorLog(); }

  testing::ProgramFolderForTest home_;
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
  // A home whose way only this user may change: a link in /tmp is refused.
  std::unique_ptr<zora_testing::TempDir> home = zora_testing::MakeTrustedTempDir();
  if (!home) GTEST_SKIP() << "the way to the working folder may be changed by others";
  EngineUtil::SetModuleDirectory(home->path());
  const std::string file = home->file("certificate/cert.pem");
  std::filesystem::create_directory(home->file("certificate"));
  certificate_.WriteCertPem(file);
  ASSERT_EQ(::symlink("certificate/cert.pem", home->file("cert.pem").c_str()), 0);
  for (mode_t mode : {0600, 0644}) {
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    std::string before = ErrorLog();
    std::string error;
    ASSERT_TRUE(BuildServerSslContext(settings_, &error)) << error;
    bool warned = ErrorLog().substr(before.size()).find("may be read by every user") != std::string::npos;
    EXPECT_EQ(warned, mode == 0644) << std::oct << mode;
  }
}

// A member of the administrators' group, who may write the certificate's
// folder, replaces the file by a link to one of root's: the server does not
// start, and the reason names the link.
TEST_F(ServerSslContextTest, ALinkPlantedWhereOthersMayWriteIsNotFollowed) {
  certificate_.WriteCertPem(home_.file("elsewhere.pem"));
  ASSERT_EQ(::symlink(home_.file("elsewhere.pem").c_str(), home_.file("cert.pem").c_str()), 0);
  std::string error;
  EXPECT_FALSE(BuildServerSslContext(settings_, &error));
  EXPECT_NE(error.find("the symbolic link " + home_.file("cert.pem") + ", or a folder on the way"), std::string::npos)
      << error;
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
