// zoradreply.xml from text: the administrator's reply texts (CReplyTable).
// Whatever the document holds, the composed document must parse and read
// back to the same texts (as far as a document can hold them), and only
// texts 3 to 16 may change.
//
// Input: the document text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/config/reply_table.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_escape.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;

namespace {

// The file text |table| hands its writer when it is saved as it stands.
std::string FileText(CReplyTable& table) {
  std::string text;
  table.LoadDocument(XmlNode(), [&](const std::string& written) {
    text = written;
    return true;
  });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::xml::Document document;
  if (!document.LoadText(text)) return 0;
  static const CReplyTable builtIn;
  CReplyTable table;
  Check(table.LoadDocument(document.Root()), "reply document refused");
  for (unsigned n = 0; n <= CReplyTable::kTextCount + 1; ++n) {
    if (n >= CReplyTable::kFirstEditable && n <= CReplyTable::kLastEditable) continue;
    Check(table.Text(n) == builtIn.Text(n), "a fixed reply text changed", std::to_string(n));
  }
  const std::string composed = FileText(table);
  zora_fuzz::CheckWellFormed(composed, "composed zoradreply.xml does not parse");
  zora_fuzz::CheckWellFormed(table.Save(), "reply text for automation does not parse");
  platform::xml::Document again;
  Check(again.LoadText(composed), "composed zoradreply.xml does not parse", composed);
  CReplyTable reread;
  reread.Load(again.Root());
  // Characters no document can hold are written as U+FFFD.
  for (unsigned n = CReplyTable::kFirstEditable; n <= CReplyTable::kLastEditable; ++n)
    Check(reread.Text(n) == platform::xml::ToXmlCharacters(table.Text(n)), "reply text changed by a save",
          table.Text(n));
  Check(FileText(reread) == composed, "zoradreply.xml changes when read again", composed);
  return 0;
}
