#include "platform/xml/pieced_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace platform::xml {
namespace {

using zora_testing::TempDir;

const PiecePlace kAccounts{{2}, 4};

// <site><settings/><users><group>ACCOUNT...</group></users></site>, each
// account <user n="I"> with |notes| bytes of notes.
std::string Site(size_t accounts, size_t notes) {
  std::string text = "<site>\n<settings><port>21</port></settings>\n<users>\n<group>\n";
  const std::string filler(notes, 'x');
  for (size_t i = 0; i < accounts; ++i)
    text += "<user n=\"" + std::to_string(i) + "\"><notes>" + filler + "</notes></user>\n";
  return text + "</group>\n</users>\n</site>\n";
}

// The accounts of the group, each through Element, in order.
std::vector<std::string> ReadAccounts(PiecedDocument& document) {
  std::vector<std::string> read;
  const Node group = document.Root().FirstChild().NextSibling().FirstChild();
  for (Node node = group.FirstChild(); node; node = node.NextSibling()) {
    const Node account = document.Element(node);
    read.push_back(account.Attribute("n").value_or("?") + ":" +
                   std::to_string(account.FirstChild().Text().size()));
  }
  return read;
}

// A site beyond what a Document takes whole (the engine's own zorad.xml of
// a hundred thousand accounts, once saved, is more than 64 MiB) is read an
// account at a time, every account whole.
TEST(PiecedDocument, ReadsADocumentBeyondWhatIsParsedWhole) {
  const TempDir home;
  const size_t accounts = 1100;
  const size_t notes = 64 << 10;
  const std::string path = home.write("site.xml", Site(accounts, notes));
  Document whole;
  EXPECT_FALSE(whole.LoadFile(path));

  PiecedDocument document;
  ParseError error;
  ASSERT_TRUE(document.LoadFile(path, kAccounts, kMaxPiecedDocumentBytes, &error)) << error.reason;
  EXPECT_TRUE(document.CutForTesting());
  EXPECT_TRUE(document.Root().FirstChild().FirstChild().NameIs("port"));
  const std::vector<std::string> read = ReadAccounts(document);
  ASSERT_EQ(read.size(), accounts);
  for (size_t i = 0; i < accounts; ++i) EXPECT_EQ(read[i], std::to_string(i) + ":" + std::to_string(notes));
  EXPECT_TRUE(document.TookEveryPiece());

  // Its bound holds as any other's.
  EXPECT_FALSE(document.LoadFile(path, kAccounts, size_t{64} << 20, &error));
  EXPECT_NE(error.reason.find("larger than"), std::string::npos) << error.reason;
}

// A reader that meets a piece out of its order, or leaves one, learns so
// and reads the text whole, as it was written.
TEST(PiecedDocument, AReaderThatMissesAPieceReadsTheTextWhole) {
  PiecedDocument document;
  ASSERT_TRUE(document.LoadText(Site(3, 4), kAccounts));
  const Node group = document.Root().FirstChild().NextSibling().FirstChild();
  EXPECT_THROW(document.Element(group.FirstChild().NextSibling()), PiecesOutOfPlace);
  EXPECT_FALSE(document.TookEveryPiece());
  ASSERT_TRUE(document.LoadWhole());
  EXPECT_EQ(ReadAccounts(document), (std::vector<std::string>{"0:4", "1:4", "2:4"}));
  EXPECT_TRUE(document.TookEveryPiece());

  // What no part of the text holds as a piece is taken as it stands.
  ASSERT_TRUE(document.LoadText("<site><settings/><users/></site>", kAccounts));
  EXPECT_TRUE(document.TookEveryPiece());
}

// A piece that does not parse is told where it stands in the whole text.
TEST(PiecedDocument, APieceThatDoesNotParseIsToldWhereItStands) {
  std::string text = Site(3, 4);
  text.replace(text.find("</notes></user>\n</group>"), 8, "</note>");
  PiecedDocument document;
  ASSERT_TRUE(document.LoadText(text, kAccounts));
  const Node group = document.Root().FirstChild().NextSibling().FirstChild();
  Node node = group.FirstChild();
  EXPECT_TRUE(document.Element(node));
  EXPECT_TRUE(document.Element(node = node.NextSibling()));
  ParseError error;
  EXPECT_FALSE(document.Element(node.NextSibling(), &error));
  EXPECT_EQ(error.line, 7);

  Document whole;
  ParseError wholeError;
  EXPECT_FALSE(whole.LoadText(text, &wholeError));
  EXPECT_EQ(wholeError.line, error.line);
}

}  // namespace
}  // namespace platform::xml
