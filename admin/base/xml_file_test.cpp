/*
 * Tests TXMLFile against text and against files in a temporary folder. It covers the root found
 * past a declaration and comments, the fixed exception messages and error line of failed loads,
 * and the limits on nesting depth, file size and characters. It also checks that saving writes
 * only well-formed text and leaves an earlier file untouched on failure.
 */
#include "admin/base/xml_file.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "admin/base/exception.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

TEST(TXMLFileTest, RootIsTheDocumentElement) {
  TXMLFile file;
  EXPECT_FALSE(file.Root());
  // Comments before and after the document element, and a CRLF after the declaration, must not
  // hide the root.
  file.LoadText("<?xml version=\"1.0\"?>\r\n<!--before--><tovakadmin><firstrun>0</firstrun></tovakadmin><!--after-->");
  ASSERT_TRUE(file.Root());
  EXPECT_EQ(file.Root().Name(), "tovakadmin");
  file.Close();
  EXPECT_FALSE(file.Root());
}

TEST(TXMLFileTest, LoadFailuresThrowTheirFixedMessages) {
  zora_testing::TempDir dir;
  TXMLFile file;
  try {
    file.LoadFile(dir.file("missing.xml"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "xml file load");
  }
  std::string broken = dir.write("broken.xml", "<a>\n<b></a>");
  try {
    file.LoadFile(broken);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "xml file load");
    // The mismatched closing tag is on the file's second line, so the reported line is 2.
    EXPECT_EQ(file.LastError().line, 2);
    EXPECT_FALSE(file.LastError().reason.empty());
  }
  try {
    file.LoadText("not xml");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "xml string load");
  }
  EXPECT_FALSE(file.Root());
  // A failed load leaves the object reusable: the next load replaces the cleared state.
  file.LoadText("<ok/>");  // usable again after a failure
  EXPECT_EQ(file.Root().Name(), "ok");
}

// The program's reader of the engine's texts and of its own files: a text
// nested 100,000 deep (or a file so nested, or 1 GiB of one) is refused as
// a broken one, with the reason, and never walked.
TEST(TXMLFileTest, RefusesWhatIsNestedDeeperOrLargerThanADocumentMayBe) {
  zora_testing::TempDir dir;
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  TXMLFile file;
  // The depth limit applies to text loads too, with the same reason string as for files.
  EXPECT_THROW(file.LoadText("<server name=\"default\"><notes>" + deep + "</notes></server>"), Exception);
  EXPECT_EQ(file.LastError().reason, "elements nested deeper than 64 levels");
  EXPECT_THROW(file.LoadFile(dir.write("tovakadmin.xml", "<?xml version=\"1.0\"?>\n" + deep)), Exception);
  EXPECT_EQ(file.LastError().reason, "elements nested deeper than 64 levels");
  const std::string big = dir.write("lang.xml", "<lang>");
  // Extends the file to 1 GiB without writing its contents, so the size limit is tested cheaply.
  ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 30), 0);
  EXPECT_THROW(file.LoadFile(big), Exception);
  EXPECT_EQ(file.LastError().reason, "file not read: larger than 64 MiB");
  EXPECT_THROW(file.LoadText("<user name=\"bob\"><homedir>/srv/a\uFFFF</homedir></user>"), Exception);
  EXPECT_EQ(file.LastError().reason, "a character XML 1.0 does not allow, or not UTF-8");
  EXPECT_FALSE(file.Root());
}

TEST(TXMLFileTest, SaveWritesOnlyWellFormedText) {
  zora_testing::TempDir dir;
  TXMLFile file;
  const std::string path = dir.file("out.xml");
  EXPECT_EQ(file.SaveText("<a><b></a>", path), -1);
  // A refused save creates no file at the path.
  EXPECT_FALSE(std::ifstream(path).good());

  const std::string text = "<?xml version=\"1.0\"?>\r\n<a>x &amp; y</a>";
  EXPECT_EQ(file.SaveText(text, path), 0);
  EXPECT_EQ(zora_testing::TempDir::read(path), text);

  EXPECT_EQ(file.SaveText("<a>", path), -1);
  EXPECT_EQ(zora_testing::TempDir::read(path), text);  // the old file is untouched

  // A missing folder is a save failure returned as -1, not an exception.
  EXPECT_EQ(file.SaveText(text, dir.file("no/such/folder/out.xml")), -1);
  EXPECT_FALSE(file.Root());
}

}  // namespace
}  // namespace ZORASRV
