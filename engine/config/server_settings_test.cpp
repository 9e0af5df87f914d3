/*
 * Tests CServerSettings, which reads a <server_conf> element into a fresh object and writes it
 * back. Read parses the text and loads a new object. It keeps the document for the test, so nodes
 * stay valid. The tests compare both the fields and the exact text Save composes. They cover the
 * constructor values, an exact round trip, the defaults a missing child reads as, children in any
 * order and letter case, per-leaf value rules through a parameterised suite, refused elements, and
 * where the welcome file is found. The module directory points at a temporary folder so that
 * relative welcome file names resolve there.
 */
#include "engine/config/server_settings.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/base/engine_util.h"
#include "engine/base/object.h"
#include "platform/xml/xml_document.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

// A <server_conf> element as the engine composes it, every value set away
// from its default.
constexpr char kFullSettings[] =
    "<server_conf>\r\n"
    "<autostart>1</autostart>\r\n"
    "<type>explicit_ssl</type>\r\n"
    "<ssl_type>TLSv1</ssl_type>\r\n"
    "<ip>127.0.0.1</ip>\r\n"
    "<port>2121</port>\r\n"
    "<maxconnections>200</maxconnections>\r\n"
    "<maxconns_perip>5</maxconns_perip>\r\n"
    "<maxloginfailed>4</maxloginfailed>\r\n"
    "<logintimeout>30</logintimeout>\r\n"
    "<transfertimeout>120000</transfertimeout>\r\n"
    "<FXPenable>0</FXPenable>\r\n"
    "<lowercasepath>0</lowercasepath>\r\n"
    "<deltorecylebin>0</deltorecylebin>\r\n"
    "<welcomefile>hello.txt</welcomefile>\r\n"
    "<anti-hammer>\r\n<connections>5</connections>\r\n<inseconds>10</inseconds>\r\n"
    "<blockseconds>600</blockseconds>\r\n</anti-hammer>\r\n"
    "<ipaccess>\r\n<deny_nomatch>1</deny_nomatch>\r\n<ip>-10.0.0.1</ip>\r\n<ip>+10</ip>\r\n"
    "</ipaccess>\r\n"
    "<freefiles>\r\n<file>readme.txt</file>\r\n<file></file>\r\n</freefiles>\r\n"
    "<dircache>\r\n<maxcachedlisting>100</maxcachedlisting>\r\n<timeout>60</timeout>\r\n"
    "</dircache>\r\n"
    "<passivemode>\r\n<port_begin>50000</port_begin>\r\n<port_end>50100</port_end>\r\n"
    "<ip>0.0.0.0</ip>\r\n<out_ip></out_ip>\r\n<ignoreout_ip>192.168.0.0/16</ignoreout_ip>\r\n"
    "</passivemode>\r\n"
    "<traffic-control>\r\n<enable>1</enable>\r\n<outbound>\r\n"
    "<tfc_item>10,60,/srv/ftp/pub</tfc_item>\r\n</outbound>\r\n<inbound>\r\n</inbound>\r\n"
    "</traffic-control>\r\n"
    "<log>\r\n<logfile>server.log</logfile>\r\n<logfiletype>daily</logfiletype>\r\n"
    "<file_log>\r\n<enable>1</enable>\r\n"
    "<log_system>1</log_system><log_download>1</log_download>\r\n"
    "<log_upload>1</log_upload><log_createdir>1</log_createdir>\r\n"
    "<log_delete>1</log_delete><log_rename>1</log_rename>\r\n"
    "<log_command>1</log_command><log_reply>1</log_reply>\r\n"
    "<log_morecommand>0</log_morecommand><log_morereply>0</log_morereply>\r\n"
    "<logip>\r\n<log_nomatch>1</log_nomatch>\r\n</logip>\r\n</file_log>\r\n"
    "<screen_log>\r\n<enable>1</enable>\r\n"
    "<log_system>1</log_system><log_download>0</log_download>\r\n"
    "<log_upload>0</log_upload><log_createdir>1</log_createdir>\r\n"
    "<log_delete>1</log_delete><log_rename>1</log_rename>\r\n"
    "<log_command>1</log_command><log_reply>1</log_reply>\r\n"
    "<log_morecommand>1</log_morecommand><log_morereply>1</log_morereply>\r\n"
    "<logip>\r\n<log_nomatch>0</log_nomatch>\r\n<ip>+192.168.0.0/16</ip>\r\n</logip>\r\n"
    "</screen_log>\r\n</log>\r\n"
    "</server_conf>\r\n";

// What a <server_conf> that holds nothing but an unknown child reads as:
// every missing element takes its documented value.
constexpr char kAllDefaults[] =
    "<server_conf>\r\n"
    "<autostart>0</autostart>\r\n"
    "<type>regular</type>\r\n"
    "<ssl_type>SSLv23</ssl_type>\r\n"
    "<ip>0.0.0.0</ip>\r\n"
    "<port>21</port>\r\n"
    "<maxconnections>0</maxconnections>\r\n"
    "<maxconns_perip>0</maxconns_perip>\r\n"
    "<maxloginfailed>0</maxloginfailed>\r\n"
    "<logintimeout>0</logintimeout>\r\n"
    "<transfertimeout>0</transfertimeout>\r\n"
    "<FXPenable>1</FXPenable>\r\n"
    "<lowercasepath>1</lowercasepath>\r\n"
    "<deltorecylebin>1</deltorecylebin>\r\n"
    "<welcomefile>welcome.txt</welcomefile>\r\n"
    "<anti-hammer>\r\n<connections>0</connections>\r\n<inseconds>0</inseconds>\r\n"
    "<blockseconds>0</blockseconds>\r\n</anti-hammer>\r\n"
    "<ipaccess>\r\n<deny_nomatch>0</deny_nomatch>\r\n</ipaccess>\r\n"
    "<freefiles>\r\n</freefiles>\r\n"
    "<dircache>\r\n<maxcachedlisting>0</maxcachedlisting>\r\n<timeout>0</timeout>\r\n"
    "</dircache>\r\n"
    "<passivemode>\r\n<port_begin>41000</port_begin>\r\n<port_end>42000</port_end>\r\n"
    "<ip>0.0.0.0</ip>\r\n<out_ip></out_ip>\r\n<ignoreout_ip></ignoreout_ip>\r\n"
    "</passivemode>\r\n"
    "<traffic-control>\r\n<enable>0</enable>\r\n<outbound>\r\n</outbound>\r\n<inbound>\r\n"
    "</inbound>\r\n</traffic-control>\r\n"
    "<log>\r\n<logfile>server.log</logfile>\r\n<logfiletype>nochange</logfiletype>\r\n"
    "<file_log>\r\n<enable>0</enable>\r\n"
    "<log_system>1</log_system><log_download>1</log_download>\r\n"
    "<log_upload>1</log_upload><log_createdir>1</log_createdir>\r\n"
    "<log_delete>1</log_delete><log_rename>1</log_rename>\r\n"
    "<log_command>1</log_command><log_reply>1</log_reply>\r\n"
    "<log_morecommand>1</log_morecommand><log_morereply>1</log_morereply>\r\n"
    "<logip>\r\n<log_nomatch>1</log_nomatch>\r\n</logip>\r\n</file_log>\r\n"
    "<screen_log>\r\n<enable>1</enable>\r\n"
    "<log_system>1</log_system><log_download>1</log_download>\r\n"
    "<log_upload>1</log_upload><log_createdir>1</log_createdir>\r\n"
    "<log_delete>1</log_delete><log_rename>1</log_rename>\r\n"
    "<log_command>1</log_command><log_reply>1</log_reply>\r\n"
    "<log_morecommand>1</log_morecommand><log_morereply>1</log_morereply>\r\n"
    "<logip>\r\n<log_nomatch>1</log_nomatch>\r\n</logip>\r\n</screen_log>\r\n</log>\r\n"
    "</server_conf>\r\n";

class ServerSettingsTest : public ::testing::Test {
 protected:
  // Relative welcome file names, including the default welcome.txt, resolve against this folder
  // during Load.
  void SetUp() override { EngineUtil::SetModuleDirectory(home_.path()); }
  void TearDown() override { EngineUtil::SetModuleDirectory(""); }

  // A fresh object read from |xml|; the document is kept for the test.
  std::unique_ptr<CServerSettings> Read(const std::string& xml) {
    // If Load throws, the exception leaves Read before the push, and the document is destroyed
    // with it.
    auto document = std::make_unique<platform::xml::Document>();
    EXPECT_TRUE(document->LoadText(xml)) << xml;
    auto settings = std::make_unique<CServerSettings>();
    // Load reads the welcome text last, so the welcome file must be in place before Read is
    // called.
    settings->Load(document->Root());
    documents_.push_back(std::move(document));
    return settings;
  }

  zora_testing::TempDir home_;
  std::vector<std::unique_ptr<platform::xml::Document>> documents_;
};

// These are the values of an object that has read nothing. They differ from a missing child's row
// default: for example, 65535 connections here against 0 after a read.
TEST_F(ServerSettingsTest, ConstructorValues) {
  CServerSettings settings;
  EXPECT_EQ(settings.port, 21u);
  EXPECT_EQ(settings.maxConnections, 65535u);
  EXPECT_EQ(settings.maxConnsPerIp, 65535u);
  EXPECT_EQ(settings.maxLoginFailed, 3u);
  EXPECT_EQ(settings.loginTimeoutMs, 30000u);
  EXPECT_EQ(settings.typeText, "regular");
  EXPECT_EQ(settings.type, ServerType::kRegular);
  EXPECT_EQ(settings.welcomeFile, "");
  EXPECT_EQ(settings.welcomeText, "");
}

TEST_F(ServerSettingsTest, FullElementReadsAndWritesBackExactly) {
  // Every value in kFullSettings is set away from its default. Because the line layout matches
  // Save's, the text must come back byte for byte. <ssl_reuse> is absent, because a 0 is never
  // written.
  auto settings = Read(kFullSettings);
  EXPECT_TRUE(settings->autoStart);
  EXPECT_EQ(settings->type, ServerType::kExplicitSsl);
  EXPECT_EQ(settings->sslVersion, SslVersion::kTLSv1);
  EXPECT_EQ(settings->BoundIpText(), "127.0.0.1");
  EXPECT_EQ(settings->port, 2121u);
  EXPECT_EQ(settings->maxConnections, 200u);
  EXPECT_EQ(settings->maxConnsPerIp, 5u);
  EXPECT_EQ(settings->maxLoginFailed, 4u);
  EXPECT_EQ(settings->loginTimeoutMs, 30000u);
  EXPECT_EQ(settings->transferTimeoutMs, 120000u);
  EXPECT_FALSE(settings->fxpEnable);
  EXPECT_FALSE(settings->lowerCasePath);
  EXPECT_FALSE(settings->delToRecycleBin);
  EXPECT_EQ(settings->welcomeFile, "hello.txt");
  EXPECT_EQ(settings->Save(), kFullSettings);
}

TEST_F(ServerSettingsTest, MissingChildrenTakeTheirDocumentedValues) {
  // The unknown child keeps the element from being refused for having no children. It is otherwise
  // ignored, so every row and item falls back to its default.
  auto settings = Read("<server_conf><unknown/></server_conf>");
  EXPECT_EQ(settings->Save(), kAllDefaults);
  EXPECT_EQ(settings->maxConnections, 0u) << "no limit, unlike a fresh object";
  EXPECT_EQ(settings->loginTimeoutMs, 0u);
}

TEST_F(ServerSettingsTest, ChildrenInAnotherOrderReadTheSame) {
  // <PORT> and <AutoStart> are still read, so the lookup by name ignores case. The <log> element
  // sits between leaves without disturbing them.
  auto settings = Read(
      "<server_conf><PORT>2121</PORT><log><logfile>server.log</logfile></log>"
      "<welcomefile>w.txt</welcomefile><AutoStart>1</AutoStart><maxconnections>7</maxconnections>"
      "<type>implicit_ssl</type></server_conf>");
  EXPECT_EQ(settings->port, 2121u);
  EXPECT_TRUE(settings->autoStart);
  EXPECT_EQ(settings->maxConnections, 7u);
  EXPECT_EQ(settings->type, ServerType::kImplicitSsl);
  EXPECT_EQ(settings->welcomeFile, "w.txt");
}

// One leaf to read, and the line Save must then contain.
struct ValueCase {
  const char* child;
  const char* written;  // the line Save writes for it
};

class ServerSettingsValueTest : public ServerSettingsTest,
                                public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ServerSettingsValueTest, ReadsAndWritesBack) {
  // Only a match somewhere in the saved text is checked. The <ssl_reuse> cases include their
  // neighbours to pin down its position.
  auto settings = Read(std::string("<server_conf>") + GetParam().child + "</server_conf>");
  EXPECT_NE(settings->Save().find(GetParam().written), std::string::npos) << settings->Save();
}

INSTANTIATE_TEST_SUITE_P(
    ValueRules, ServerSettingsValueTest,
    ::testing::Values(
        ValueCase{"<type>normal</type>", "<type>normal</type>\r\n"},
        ValueCase{"<type>a&amp;b&lt;c</type>", "<type>a&amp;b&lt;c</type>\r\n"},
        ValueCase{"<ssl_type>TLS1</ssl_type>", "<ssl_type>SSLv23</ssl_type>\r\n"},
        ValueCase{"<ssl_type>sslv3</ssl_type>", "<ssl_type>SSLv23</ssl_type>\r\n"},
        ValueCase{"<ssl_type>SSLv3</ssl_type>", "<ssl_type>SSLv3</ssl_type>\r\n"},
        ValueCase{"<ssl_reuse>1</ssl_reuse>", "<ssl_type>SSLv23</ssl_type>\r\n<ssl_reuse>1</ssl_reuse>\r\n<ip>"},
        ValueCase{"<ssl_reuse>0</ssl_reuse>", "<ssl_type>SSLv23</ssl_type>\r\n<ip>"},
        ValueCase{"<ip>255.255.255.255</ip>", "<ip>0.0.0.0</ip>\r\n"},
        ValueCase{"<ip>ftp.example.org</ip>", "<ip>0.0.0.0</ip>\r\n"},
        ValueCase{"<ip>10.1.2.3</ip>", "<ip>10.1.2.3</ip>\r\n"},
        ValueCase{"<logintimeout>30</logintimeout>", "<logintimeout>30</logintimeout>\r\n"},
        ValueCase{"<logintimeout>4294967295</logintimeout>",
                  "<logintimeout>4294967295</logintimeout>\r\n"},
        ValueCase{"<port> 2121x</port>", "<port>2121</port>\r\n"},
        ValueCase{"<FXPenable></FXPenable>", "<FXPenable>1</FXPenable>\r\n"},
        ValueCase{"<welcomefile>Tom &amp; Jerry's &lt;w&gt;.txt</welcomefile>",
                  "<welcomefile>Tom &amp; Jerry&apos;s &lt;w&gt;.txt</welcomefile>\r\n"}));

TEST_F(ServerSettingsTest, TypeAndSslTextsMapExactly) {
  // Only the exact lower-case texts select a type. "Explicit_SSL" falls back to kRegular.
  EXPECT_EQ(Read("<server_conf><type>implicit_ssl</type></server_conf>")->type, ServerType::kImplicitSsl);
  EXPECT_EQ(Read("<server_conf><type>explicit_ssl</type></server_conf>")->type, ServerType::kExplicitSsl);
  EXPECT_EQ(Read("<server_conf><type>Explicit_SSL</type></server_conf>")->type, ServerType::kRegular);
  EXPECT_EQ(Read("<server_conf><ssl_type>SSLv2</ssl_type></server_conf>")->sslVersion, SslVersion::kSSLv2);
  EXPECT_EQ(Read("<server_conf><ssl_type>TLS1</ssl_type></server_conf>")->sslVersion, SslVersion::kSSLv23);
}

TEST_F(ServerSettingsTest, LoginTimeoutIsHeldInMillisecondsWithoutOverflow) {
  // The seconds are widened before multiplying: 4294967295 × 1000 = 4294967295000, which needs the
  // 64-bit field.
  EXPECT_EQ(Read("<server_conf><logintimeout>30</logintimeout></server_conf>")->loginTimeoutMs, 30000u);
  EXPECT_EQ(Read("<server_conf><logintimeout>4294967295</logintimeout></server_conf>")->loginTimeoutMs,
            4294967295000ull);
}

TEST_F(ServerSettingsTest, RefusesAnElementWithoutChildren) {
  platform::xml::Document document;
  ASSERT_TRUE(document.LoadText("<server_conf></server_conf>"));
  CServerSettings settings;
  // An element with no child and a null node are both refused before any field is read.
  EXPECT_THROW(settings.Load(document.Root()), CException);
  EXPECT_THROW(settings.Load(XmlNode()), CException);
}

TEST_F(ServerSettingsTest, RefusesALogElementWithoutChildren) {
  platform::xml::Document document;
  ASSERT_TRUE(document.LoadText("<server_conf><port>2121</port><log/></server_conf>"));
  CServerSettings settings;
  // The leaves are fine, but the log item refuses its childless element, so the whole Load throws.
  EXPECT_THROW(settings.Load(document.Root()), CException);
}

TEST_F(ServerSettingsTest, WelcomeTextComesFromTheProgramFolderOrAPath) {
  home_.write("welcome.txt", "Hello from home");
  zora_testing::TempDir elsewhere;
  // write returns the full path of the new file, which is used as an absolute <welcomefile>.
  std::string path = elsewhere.write("w.txt", "Hello from a path");

  // A missing <welcomefile> reads as welcome.txt in the module folder.
  EXPECT_EQ(Read("<server_conf><port>21</port></server_conf>")->welcomeText, "Hello from home")
      << "a missing <welcomefile> means welcome.txt in the program folder";
  EXPECT_EQ(Read("<server_conf><welcomefile>" + path + "</welcomefile></server_conf>")->welcomeText,
            "Hello from a path");
  // An empty file name and a file that does not exist both leave the welcome text empty rather
  // than failing the Load.
  EXPECT_EQ(Read("<server_conf><welcomefile></welcomefile></server_conf>")->welcomeText, "");
  EXPECT_EQ(Read("<server_conf><welcomefile>absent.txt</welcomefile></server_conf>")->welcomeText, "");
}

}  // namespace
}  // namespace ZORAD
