#include "admin/base/xml_file.h"

#include <fstream>

#include <gtest/gtest.h>

#include "admin/base/exception.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

TEST(TXMLFileTest, RootIsTheDocumentElement) {
  TXMLFile file;
  EXPECT_FALSE(file.Root());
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
  file.LoadText("<ok/>");  // usable again after a failure
  EXPECT_EQ(file.Root().Name(), "ok");
}

TEST(TXMLFileTest, SaveWritesOnlyWellFormedText) {
  zora_testing::TempDir dir;
  TXMLFile file;
  const std::string path = dir.file("out.xml");
  EXPECT_EQ(file.SaveText("<a><b></a>", path), -1);
  EXPECT_FALSE(std::ifstream(path).good());

  const std::string text = "<?xml version=\"1.0\"?>\r\n<a>x &amp; y</a>";
  EXPECT_EQ(file.SaveText(text, path), 0);
  EXPECT_EQ(zora_testing::TempDir::read(path), text);

  EXPECT_EQ(file.SaveText("<a>", path), -1);
  EXPECT_EQ(zora_testing::TempDir::read(path), text);  // the old file is untouched

  EXPECT_EQ(file.SaveText(text, dir.file("no/such/folder/out.xml")), -1);
  EXPECT_FALSE(file.Root());
}

}  // namespace
}  // namespace ZORASRV
