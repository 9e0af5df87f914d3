#include "admin/dialogs/cert.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "admin/base/engine_place.h"
#include "admin/base/lang_table.h"
#include "platform/ipc/peer_policy.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trusted_temp_dir.h"

namespace ZORASRV {
namespace {

// The maker's failures speak the shipped language's words.
class CertTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadLanguage(std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml"); }
  void TearDown() override { ClearLanguageForTesting(); }
};

using zora_testing::TempDir;

// Output and exit status of a shell command line built by the test itself.
std::pair<int, std::string> RunCommand(const std::string& command) {
  std::string output;
  // No terminal to ask: openssl meets the encrypted key on its way to the
  // certificate and would prompt for its pass phrase.
  FILE* pipe = ::popen((command + " </dev/null 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, output};
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

X509* LoadCertificate(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return nullptr;
  X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  return cert;
}

std::string SerialOf(const std::string& path) {
  return RunCommand("openssl x509 -noout -serial -in '" + path + "'").second;
}

CertSubject Named(const std::string& commonName) {
  CertSubject subject;
  subject.commonName = commonName;
  return subject;
}

CertSubject FullSubject() {
  return CertSubject{"ftp.example.org", "admin@example.org", "Zoë & Söhne <GmbH>", "Betrieb", "Zürich",
                     "Zürich", "CH"};
}

TEST_F(CertTest, AMadeCertificateReadsBackWithItsKeyLengthAndEveryAttribute) {
  TempDir home;
  Cert maker(home.path());
  ASSERT_EQ(maker.MakeCert(FullSubject(), Cert::kDefaultBits), 0) << maker.Error();

  int bits = 0;
  CertSubject read;
  Cert reader(home.path());
  ASSERT_EQ(reader.ReadCertInfo(bits, read), 0) << reader.Error();
  EXPECT_EQ(bits, 2048);
  CertSubject want = FullSubject();
  EXPECT_EQ(read.commonName, want.commonName);
  EXPECT_EQ(read.email, want.email);
  EXPECT_EQ(read.organization, want.organization);
  EXPECT_EQ(read.unit, want.unit);
  EXPECT_EQ(read.city, want.city);
  EXPECT_EQ(read.state, want.state);
  EXPECT_EQ(read.country, want.country);

  struct stat info {};
  ASSERT_EQ(::stat(maker.CertPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(maker.TempPathForTesting()));
}

TEST_F(CertTest, TheFileIsWhatOpensslAndTheEngineExpect) {
  TempDir home;
  home.write("cert.pass", "s3cret phrase\n");
  Cert maker(home.path());
  ASSERT_EQ(maker.MakeCert(FullSubject(), Cert::kDefaultBits), 0) << maker.Error();
  std::string path = maker.CertPath();

  std::string text = TempDir::read(path);
  // The key first, in the traditional encrypted form, then the certificate;
  // lines end in a single line feed.
  size_t key = text.find("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,");
  size_t cert = text.find("-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(key, 0u);
  EXPECT_NE(cert, std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);

  auto [x509Status, x509Text] = RunCommand("openssl x509 -noout -text -in '" + path + "'");
  EXPECT_EQ(x509Status, 0) << x509Text;
  EXPECT_NE(x509Text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << x509Text;
  EXPECT_NE(x509Text.find("Version: 3"), std::string::npos) << x509Text;
  auto [rsaStatus, rsaText] = RunCommand("openssl rsa -noout -check -in '" + path + "' -passin 'pass:s3cret phrase'");
  EXPECT_EQ(rsaStatus, 0) << rsaText;
  EXPECT_NE(rsaText.find("RSA key ok"), std::string::npos) << rsaText;
  EXPECT_NE(RunCommand("openssl rsa -noout -in '" + path + "' -passin pass:quindlex").first, 0)
      << "the key must be under the configured pass phrase";

  // Self-signed, valid for 35600 days from the moment of making.
  X509* parsed = LoadCertificate(path);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(parsed), X509_get_issuer_name(parsed)), 0);
  int days = 0, seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(parsed), X509_get0_notAfter(parsed)), 1);
  EXPECT_EQ(days, Cert::kValidDays);
  EXPECT_EQ(seconds, 0);
  const ASN1_INTEGER* serial = X509_get0_serialNumber(parsed);
  EXPECT_NE(serial->type & V_ASN1_NEG, V_ASN1_NEG);
  X509_free(parsed);
}

TEST_F(CertTest, EmptyAndRefusedAttributesAreAbsentAndTheMakingStillSucceeds) {
  struct Case {
    const char* name;
    CertSubject subject;
    const char* wantSubject;  // as openssl prints it
  };
  const Case cases[] = {
      {"no unit", {"host", "", "Org", "", "", "", "DE"}, "subject=C = DE, O = Org, CN = host"},
      {"country of three letters", {"host", "", "", "", "", "", "DEU"}, "subject=CN = host"},
      {"everything empty", {"", "", "", "", "", "", ""}, "subject="},
  };
  for (const Case& c : cases) {
    TempDir home;
    Cert maker(home.path());
    ASSERT_EQ(maker.MakeCert(c.subject, Cert::kDefaultBits), 0) << c.name << ": " << maker.Error();
    auto [status, text] =
        RunCommand("openssl x509 -noout -subject -nameopt oneline,-esc_msb -in '" + maker.CertPath() + "'");
    EXPECT_EQ(status, 0) << c.name << ": " << text;
    size_t line = text.find("subject=");
    ASSERT_NE(line, std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.substr(line, text.find('\n', line) - line), c.wantSubject) << c.name;
    int bits = 0;
    CertSubject read;
    EXPECT_EQ(maker.ReadCertInfo(bits, read), 0) << c.name;
    EXPECT_TRUE(read.unit.empty()) << c.name;
  }
}

// What OpenSSL would leave out of the certificate without a word is named,
// so that the dialog refuses it before making anything.
TEST_F(CertTest, AnAttributeNoCertificateCanHoldIsNamed) {
  const CertSubject fine{std::string(64, 'h'), "admin@example.org", "Ökonomie & Co", "", std::string(128, 'c'), "",
                         "DE"};
  EXPECT_EQ(RefusedAttribute(fine), nullptr);
  CertSubject country = fine;
  country.country = "DEU";
  EXPECT_EQ(RefusedAttribute(country), &country.country);
  CertSubject email = fine;
  email.email = "bjørn@example.org";
  EXPECT_EQ(RefusedAttribute(email), &email.email);
  CertSubject name = fine;
  name.commonName += "h";
  EXPECT_EQ(RefusedAttribute(name), &name.commonName);
}

TEST_F(CertTest, KeyLengthsAreTheTwoOfferedAndEachCertificateHasItsOwnSerial) {
  TempDir home;
  Cert maker(home.path());
  ASSERT_EQ(maker.MakeCert(Named("big"), Cert::kLargeBits), 0) << maker.Error();
  int bits = 0;
  CertSubject read;
  ASSERT_EQ(maker.ReadCertInfo(bits, read), 0);
  EXPECT_EQ(bits, 4096);
  std::string first = SerialOf(maker.CertPath());

  // Anything else, the refused 1024 included, is the default length.
  ASSERT_EQ(maker.MakeCert(Named("small"), 1024), 0) << maker.Error();
  ASSERT_EQ(maker.ReadCertInfo(bits, read), 0);
  EXPECT_EQ(bits, 2048);
  EXPECT_EQ(read.commonName, "small");
  EXPECT_NE(SerialOf(maker.CertPath()), first);
}

// The engine reads the key as its own account. Made by root for an engine
// of another account, the file was root's alone (mode 0600): that engine
// could not read its own certificate. It is the engine's account's.
TEST_F(CertTest, MadeByRootTheKeyIsTheEngineAccountsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "gives a file away: needs root";
  TempDir home;
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct EngineAccount {
    explicit EngineAccount(uid_t user) { SetEngineUser(user); }
    ~EngineAccount() { SetEngineUser(::geteuid()); }
  } engine(nobody->pw_uid);
  Cert maker(home.path());
  ASSERT_EQ(maker.MakeCert(Named("owned"), Cert::kDefaultBits), 0) << maker.Error();
  struct stat info {};
  ASSERT_EQ(::stat(maker.CertPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody->pw_uid);
  EXPECT_EQ(info.st_gid, nobody->pw_gid);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // The engine's own account making it (root for root) keeps it so.
  SetEngineUser(::geteuid());
  ASSERT_EQ(maker.MakeCert(Named("root"), Cert::kDefaultBits), 0) << maker.Error();
  ASSERT_EQ(::stat(maker.CertPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
}

TEST_F(CertTest, ReadingWithoutACertificateFails) {
  TempDir home;
  Cert cert(home.path());
  int bits = 0;
  CertSubject read = Named("stale");
  EXPECT_EQ(cert.ReadCertInfo(bits, read), -1);
  EXPECT_NE(cert.Error().find(home.path()), std::string::npos) << cert.Error();
  EXPECT_EQ(read.commonName, "");
  EXPECT_EQ(bits, Cert::kDefaultBits);

  home.write("cert.pem", "not a certificate\n");
  EXPECT_EQ(cert.ReadCertInfo(bits, read), -1);
}

// The engine's home closed to the administrators, cert.pem in it a link
// into a folder of its own that they may write: the file is made and
// replaced there, the link stays, and the engine's path reads the new file.
// (A home whose way from "/" no one else may change: in /tmp the link
// would be refused.)
TEST_F(CertTest, ThroughALinkTheFileIsReplacedWhereTheLinkLeads) {
  for (bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute link" : "relative link");
    std::unique_ptr<TempDir> steady = zora_testing::MakeTrustedTempDir();
    if (!steady) GTEST_SKIP() << "the way to the working folder may be changed by others";
    const TempDir& home = *steady;
    const std::string place = home.file("certificate");
    ASSERT_TRUE(std::filesystem::create_directory(place));
    ASSERT_EQ(::chmod(place.c_str(), 0700), 0);
    const std::string target = absolute ? place + "/cert.pem" : "certificate/cert.pem";
    ASSERT_EQ(::symlink(target.c_str(), home.file("cert.pem").c_str()), 0);
    const bool closable = ::geteuid() != 0;  // root writes into any folder
    if (closable) {
      ASSERT_EQ(::chmod(home.path().c_str(), 0500), 0);
    }

    Cert maker(home.path());
    EXPECT_EQ(maker.TempPathForTesting(), place + "/cert0.pem");
    for (const char* name : {"first", "second"}) {
      ASSERT_EQ(maker.MakeCert(Named(name), Cert::kDefaultBits), 0) << maker.Error();
      ASSERT_TRUE(std::filesystem::is_symlink(maker.CertPath()));
      EXPECT_EQ(std::filesystem::read_symlink(maker.CertPath()), target);
      struct stat made {};
      ASSERT_EQ(::lstat((place + "/cert.pem").c_str(), &made), 0);
      EXPECT_TRUE(S_ISREG(made.st_mode));
      EXPECT_EQ(made.st_mode & 07777, 0600u);
      EXPECT_FALSE(std::filesystem::exists(place + "/cert0.pem"));
      EXPECT_FALSE(std::filesystem::exists(home.file("cert0.pem")));
      int bits = 0;
      CertSubject read;
      ASSERT_EQ(maker.ReadCertInfo(bits, read), 0) << maker.Error();
      EXPECT_EQ(read.commonName, name);
    }

    if (closable) {  // the box then names the folder the file lies in
      const std::string old = TempDir::read(maker.CertPath());
      ASSERT_EQ(::chmod(place.c_str(), 0500), 0);
      EXPECT_EQ(maker.MakeCert(Named("third"), Cert::kDefaultBits), -1);
      EXPECT_NE(maker.Error().find(place + "/"), std::string::npos) << maker.Error();
      EXPECT_EQ(TempDir::read(maker.CertPath()), old);
      ::chmod(place.c_str(), 0700);
    }
    ::chmod(home.path().c_str(), 0755);
  }
}

// A failure half-way: the temporary cannot be written (a folder stands in
// its place, as a full or read-only disk would refuse it), or the folder
// itself refuses writes. The old certificate stays whole and the reason
// names where it failed.
TEST_F(CertTest, AFailedMakingLeavesTheOldCertificateWholeAndSaysWhere) {
  TempDir home;
  Cert maker(home.path());
  ASSERT_EQ(maker.MakeCert(Named("old"), Cert::kDefaultBits), 0) << maker.Error();
  const std::string old = TempDir::read(maker.CertPath());

  std::filesystem::create_directory(maker.TempPathForTesting());
  EXPECT_EQ(maker.MakeCert(Named("new"), Cert::kDefaultBits), -1);
  EXPECT_NE(maker.Error().find(maker.TempPathForTesting()), std::string::npos) << maker.Error();
  EXPECT_EQ(TempDir::read(maker.CertPath()), old);
  std::filesystem::remove(maker.TempPathForTesting());

  if (::geteuid() != 0) {  // root writes into any folder
    ASSERT_EQ(::chmod(home.path().c_str(), 0500), 0);
    EXPECT_EQ(maker.MakeCert(Named("new"), Cert::kDefaultBits), -1);
    EXPECT_NE(maker.Error().find(home.path()), std::string::npos) << maker.Error();
    ::chmod(home.path().c_str(), 0700);
    EXPECT_EQ(TempDir::read(maker.CertPath()), old);
  }

  // The pass phrase setting exists but cannot be read: no key is written
  // under a guessed phrase.
  std::filesystem::create_directory(home.file("cert.pass"));
  EXPECT_EQ(maker.MakeCert(Named("new"), Cert::kDefaultBits), -1);
  EXPECT_EQ(TempDir::read(maker.CertPath()), old);
  EXPECT_FALSE(std::filesystem::exists(maker.TempPathForTesting()));
}

// The package gives the administrators' group the certificate's folder.
// A member who plants a link there must not have the program, run as root,
// write the key over the file it names, nor show that file: a link is
// followed only when nobody but this user or root could have made it or
// could change it. The refusal names the link; the file it names stays as
// it was.
TEST_F(CertTest, ALinkOthersMayHavePlantedIsNeitherReadNorWrittenThrough) {
  std::unique_ptr<TempDir> steady = zora_testing::MakeTrustedTempDir();
  if (!steady) GTEST_SKIP() << "the way to the working folder may be changed by others";
  const TempDir& home = *steady;
  const std::string place = home.file("certificate");
  ASSERT_TRUE(std::filesystem::create_directory(place));
  ASSERT_EQ(::symlink("certificate/cert.pem", home.file("cert.pem").c_str()), 0);
  const std::string victim = home.write("victim", "root's own file\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (place + "/cert.pem").c_str()), 0);
  Cert maker(home.path());
  const std::string named = "the symbolic link " + place + "/cert.pem, or a folder on the way to it";

  // The folder the group may write, or everyone.
  for (mode_t mode : {0770, 0702}) {
    ASSERT_EQ(::chmod(place.c_str(), mode), 0);
    EXPECT_EQ(maker.MakeCert(Named("attack"), Cert::kDefaultBits), -1);
    EXPECT_NE(maker.Error().find(named), std::string::npos) << maker.Error();
    int bits = 0;
    CertSubject read;
    EXPECT_EQ(maker.ReadCertInfo(bits, read), -1);
    EXPECT_NE(maker.Error().find(named), std::string::npos) << maker.Error();
    EXPECT_EQ(TempDir::read(victim), "root's own file\n");
    EXPECT_FALSE(std::filesystem::exists(place + "/cert0.pem"));
  }

  // A closed folder, but a link of another user (only root can make one).
  ASSERT_EQ(::chmod(place.c_str(), 0755), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown((place + "/cert.pem").c_str(), 65534, 65534), 0);
    EXPECT_EQ(maker.MakeCert(Named("attack"), Cert::kDefaultBits), -1);
    EXPECT_NE(maker.Error().find(named), std::string::npos) << maker.Error();
    EXPECT_EQ(TempDir::read(victim), "root's own file\n");
  }

  // The same link, made by this user in a folder only this user writes, is
  // the administrator's own choice and is followed.
  ASSERT_EQ(::unlink((place + "/cert.pem").c_str()), 0);
  const std::string own = home.file("own.pem");
  ASSERT_EQ(::symlink(own.c_str(), (place + "/cert.pem").c_str()), 0);
  ASSERT_EQ(maker.MakeCert(Named("mine"), Cert::kDefaultBits), 0) << maker.Error();
  EXPECT_TRUE(std::filesystem::is_symlink(place + "/cert.pem"));
  int bits = 0;
  CertSubject read;
  ASSERT_EQ(maker.ReadCertInfo(bits, read), 0);
  EXPECT_EQ(read.commonName, "mine");
}

// Where the links lead, the key stays: a folder others may write (or a
// folder above it) would let them swap it for their own. Such a folder is
// refused though every link on the way is root's; the administrators'
// group may write the certificate's own folder, as the package has it.
TEST_F(CertTest, TheKeyIsWrittenOnlyWhereNoOneElseCouldSwapIt) {
  std::unique_ptr<TempDir> steady = zora_testing::MakeTrustedTempDir();
  if (!steady) GTEST_SKIP() << "the way to the working folder may be changed by others";
  const TempDir& home = *steady;
  const std::string open = home.file("open");
  ASSERT_TRUE(std::filesystem::create_directories(open + "/inner"));
  ASSERT_EQ(::symlink((open + "/cert.pem").c_str(), home.file("cert.pem").c_str()), 0);
  Cert maker(home.path());
  const auto refused = [&](const std::string& folder) {
    EXPECT_EQ(maker.MakeCert(Named("swappable"), Cert::kDefaultBits), -1) << folder;
    EXPECT_NE(maker.Error().find("the key is not written in " + folder), std::string::npos) << maker.Error();
    EXPECT_FALSE(std::filesystem::exists(folder + "/cert.pem")) << folder;
  };
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  refused(open);
  ASSERT_EQ(::unlink(home.file("cert.pem").c_str()), 0);
  ASSERT_EQ(::symlink((open + "/inner/cert.pem").c_str(), home.file("cert.pem").c_str()), 0);
  refused(open + "/inner");  // a steady folder in one others may write

  // The certificate's own folder: the administrators' group may write it.
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((open + "/inner").c_str(), 0770), 0);
  const struct group* mine = ::getgrgid(::getegid());
  ASSERT_NE(mine, nullptr);
  ASSERT_EQ(::chown((open + "/inner").c_str(), ::geteuid(), ::getegid()), 0);
  ::setenv(platform::ipc::kAdminGroupVariable, "no-such-group-zora", 1);
  refused(open + "/inner");
  ::setenv(platform::ipc::kAdminGroupVariable, mine->gr_name, 1);
  EXPECT_EQ(maker.MakeCert(Named("shared"), Cert::kDefaultBits), 0) << maker.Error();
  ::unsetenv(platform::ipc::kAdminGroupVariable);
  EXPECT_TRUE(std::filesystem::is_regular_file(open + "/inner/cert.pem"));
}

// A cert0.pem left as a link (or a second name of another file) is removed,
// never written through.
TEST_F(CertTest, AnEarlierTemporaryIsNeverWrittenThrough) {
  TempDir home;
  const std::string victim = home.write("victim", "keep\n");
  ASSERT_EQ(::symlink(victim.c_str(), home.file("cert0.pem").c_str()), 0);
  Cert maker(home.path());
  ASSERT_EQ(maker.MakeCert(Named("new"), Cert::kDefaultBits), 0) << maker.Error();
  EXPECT_EQ(TempDir::read(victim), "keep\n");
  ASSERT_EQ(::link(victim.c_str(), home.file("cert0.pem").c_str()), 0);
  ASSERT_EQ(maker.MakeCert(Named("again"), Cert::kDefaultBits), 0) << maker.Error();
  EXPECT_EQ(TempDir::read(victim), "keep\n");
}

}  // namespace
}  // namespace ZORASRV
