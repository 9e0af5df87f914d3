#include "platform/xml/xml_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::xml {
namespace {

std::string Placeholder(int n) { return "<zora-piece n=\"" + std::to_string(n) + "\"/>"; }

// Only the elements below the element the path names are cut: in
// zorad.xml the accounts below <server>'s second child, never the leaves of
// <server_conf> that lie as deep, nor the accounts of a server after the
// first; in zoradstat.xml the entries below <server>'s second child.
TEST(CutPieces, CutsOnlyBelowTheElementThePathNames) {
  const std::string alice = "<user name=\"alice\"><enable>1</enable></user>";
  const std::string staff = "<user name=\"staff\"/>";
  const std::string settings = "<server_conf><log><file_log><enable>1</enable></file_log></log></server_conf>";
  const std::string other = "<server name=\"b\"><server_conf/><users><nogroup><user name=\"x\"/></nogroup></users></server>";
  const std::string config = "<zorad><ftpd></ftpd><!-- c --><server name=\"a\">" + settings + "<users><nogroup>" + alice +
                             "</nogroup><group name=\"staff\">" + staff + "</group></users></server>" + other + "</zorad>";
  const std::optional<Pieces> cut = CutPieces(config, PiecePlace{{2, 2}, 5});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->pieces, (std::vector<std::string_view>{alice, staff}));
  EXPECT_EQ(cut->rest, "<zorad><ftpd></ftpd><!-- c --><server name=\"a\">" + settings + "<users><nogroup>" +
                           Placeholder(0) + "</nogroup><group name=\"staff\">" + Placeholder(1) +
                           "</group></users></server>" + other + "</zorad>");

  const std::string entry = "<user name=\"alice\"><currentquotaH>0</currentquotaH></user>";
  const std::string stats = "<zoradstat><server><server_stat><totalstat><a/></totalstat></server_stat><users>" + entry +
                            "<!-- x -->" + entry + "</users></server></zoradstat>";
  const std::optional<Pieces> entries = CutPieces(stats, PiecePlace{{1, 2}, 4});
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->pieces, (std::vector<std::string_view>{entry, entry}));
  EXPECT_EQ(entries->rest, "<zoradstat><server><server_stat><totalstat><a/></totalstat></server_stat><users>" +
                               Placeholder(0) + "<!-- x -->" + Placeholder(1) + "</users></server></zoradstat>");
  // A depth no deeper than the path names nothing to cut.
  EXPECT_FALSE(CutPieces(stats, PiecePlace{{1, 2}, 3}));
}

}  // namespace
}  // namespace platform::xml
