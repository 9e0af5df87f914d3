/*
 * Tests CXMLFile loading, error logging and saving. SetUp opens the engine error log as a file in
 * the test's own temporary directory and TearDown deletes it, so Log() reads only what the current
 * test wrote. The tests check that a failed parse throws CException, leaves no root, and logs
 * where it failed. They also check that saving refuses text that does not parse and leaves the
 * saved file readable by its owner only.
 */
#include "engine/config/xml_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/base/log_writer.h"
#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using zora_testing::TempDir;

class XmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateErrorLog();
    // An ASSERT in SetUp aborts the test when the log cannot be opened, so later Log() reads never
    // run against a missing file.
    ASSERT_EQ(GetErrorLog()->Open(dir_.file("ftpd.log")), 0);
  }
  void TearDown() override { DeleteErrorLog(); }
  std::string Log() const { return TempDir::read(dir_.file("ftpd.log")); }
  TempDir dir_;
};

TEST_F(XmlFileTest, LoadsAFileAndHandsOutItsTopElement) {
  CXMLFile file;
  file.LoadFile(dir_.write("zorad.xml", "<?xml version=\"1.0\" ?>\r\n<server name=\"default\"/>\r\n"));
  EXPECT_TRUE(file.GetRoot().NameIs("server"));
  file.Release();
  EXPECT_FALSE(file.GetRoot());
}

TEST_F(XmlFileTest, ABrokenFileIsLoggedWithItsPathAndThrows) {
  CXMLFile file;
  std::string path = dir_.write("broken.xml", "<a>\n<b>\n</a>");
  EXPECT_THROW(file.LoadFile(path), CException);
  EXPECT_FALSE(file.GetRoot());
  EXPECT_NE(Log().find("xml file " + path + " error: line 3 char"), std::string::npos) << Log();
}

TEST_F(XmlFileTest, ABrokenTextIsLoggedWithoutItsContents) {
  CXMLFile file;
  EXPECT_THROW(file.LoadXML("<user><password>{clear}hunter2</user>"), CException);
  std::string log = Log();
  // For an in-memory string only its length is logged: "<user><password>{clear}hunter2</user>" is
  // 6+10+7+7+7 = 37 bytes. The check after it confirms the password text never reaches the log.
  EXPECT_NE(log.find("xml string <37 bytes> error: line 1 char"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

TEST_F(XmlFileTest, SaveRefusesTextThatDoesNotParse) {
  std::string path = dir_.write("zorad.xml", "<old/>");
  // "<new>" is unclosed, so the save answers -1, and the next line shows the old content stayed in
  // place.
  EXPECT_EQ(CXMLFile::SaveXMLToFile("<new>", path), -1);
  EXPECT_EQ(TempDir::read(path), "<old/>");
  EXPECT_EQ(CXMLFile::SaveXMLToFile("<new/>\r\n", path), 0);
  EXPECT_EQ(TempDir::read(path), "<new/>\r\n");
}

// Every document the engine writes takes one mode, also one an earlier
// version left readable by everyone.
TEST_F(XmlFileTest, EveryDocumentIsSavedReadableByItsOwnerOnly) {
  for (const char* name : {"zorad.xml", "zoradstat.xml", "zoradevent.xml", "zoradreply.xml"}) {
    const std::string path = dir_.write(name, "<old/>");
    // The file is set to 0644 first, so the check below proves the save changes the mode of a file
    // that already exists.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(CXMLFile::SaveXMLToFile("<new/>", path), 0);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 07777 keeps the permission bits and the setuid, setgid and sticky bits, and
    // drops the file-type bits of st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }
}

}  // namespace
}  // namespace ZORAD
