#include "engine/config/reply.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/config/reply_table.h"
#include "engine/config/reply_texts.h"
#include "platform/xml/xml_document.h"

namespace ZORAD {
namespace {

TEST(Reply, FillsMacrosInOnePass) {
  EXPECT_EQ(FillMacros("\"$(FILE)\": No such file", {{"$(FILE)", "/a b"}}), "\"/a b\": No such file");
  // A value holding a macro's name stays as it is, whichever macro comes
  // first in the list.
  EXPECT_EQ(FillMacros("$(FILEFROM) --> $(FILETO)", {{"$(FILEFROM)", "$(FILETO)"}, {"$(FILETO)", "x"}}),
            "$(FILETO) --> x");
  EXPECT_EQ(FillMacros("$(FILEFROM) --> $(FILETO)", {{"$(FILETO)", "$(FILEFROM)"}, {"$(FILEFROM)", "y"}}),
            "y --> $(FILEFROM)");
  EXPECT_EQ(FillMacros("$(A)$(A)$(B)", {{"$(A)", "1"}}), "11$(B)");
  EXPECT_EQ(FillMacros("$(A", {{"$(A)", "1"}}), "$(A");
  EXPECT_EQ(FillMacros("$(A)", {{"", "never"}, {"$(A)", "1"}}), "1");  // an empty name is no macro

  std::string text = "$(USER) and $(USER)";
  ReplaceMacro(text, "$(USER)", "$(USER)s");
  EXPECT_EQ(text, "$(USER)s and $(USER)s");
}

TEST(Reply, IsTheCodeABlankAndTheTableText) {
  EXPECT_EQ(Reply(ReplyCode::kServiceUnavailable, "Too many commands without login."),
            "421 Too many commands without login.");
  EXPECT_EQ(ReplyOpening(ReplyCode::kHelp, " line\r\n") + Reply(ReplyCode::kHelp, "END"), "214- line\r\n214 END");

  // Without the engine's table, the built-in texts.
  ASSERT_EQ(g_pReplyTable, nullptr);
  EXPECT_EQ(Reply(ReplyCode::kFileUnavailable, kTextNoFile, {{"$(FILE)", "/x"}}), "550 \"/x\": No such file");
  EXPECT_EQ(&ReplyTexts(), &ReplyTexts());

  // With it, its texts, as the administrator edited them.
  CReplyTable::Create();
  platform::xml::Document document;
  ASSERT_TRUE(document.LoadText("<zoradreply><i>Hello $(USER)</i></zoradreply>"));
  g_pReplyTable->Load(XmlNode(document.Root()));
  EXPECT_EQ(Reply(ReplyCode::kServiceReady, kTextReady, {{"$(USER)", "bob"}}), "220 Hello bob");
  CReplyTable::Destroy();
  EXPECT_EQ(Reply(ReplyCode::kServiceReady, kTextReady), "220 Server Ready.");
}

}  // namespace
}  // namespace ZORAD
