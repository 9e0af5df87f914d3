// zoradevent.xml from text: the event-action document (CEventManager with
// its command lines and rules), both as start-up reads it and as the
// automation interface replaces it. An accepted document must compose a
// text that parses and reads back to the same text; a refused one must
// leave the running configuration as it was.
//
// Input: the document text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/object.h"
#include "engine/events/event_manager.h"
#include "platform/xml/xml_document.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;

namespace {

constexpr char kRunning[] =
    "<zoradevent><general><event type=\"onuser_login\">/bin/true $(USER)</event></general>"
    "<advanced><event type=\"onfile_uploaded\"><rule name=\"r\"><enabled>1</enabled><user>a*</user>"
    "<ip>10.*</ip><time>08:00-18:00,mon</time><reserved1/><reserved2/><command>/bin/echo $(FILE)</command>"
    "<stop>0</stop></rule></event></advanced></zoradevent>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::xml::Document document;
  if (!document.LoadText(text)) return 0;

  // Start-up: the document read into a fresh manager.
  CEventManager fresh;
  bool accepted = true;
  try {
    fresh.ReadXml(document.Root());
  } catch (const CException&) {
    accepted = false;
  }

  // The automation interface: a replacement of a running configuration.
  platform::xml::Document running;
  if (!running.LoadText(kRunning)) zora_fuzz::Fail("fixture event document does not parse");
  CEventManager live;
  live.ReadXml(running.Root());
  const std::string before = live.GetXmlFileText();
  const bool reloaded = live.Reload(document.Root());
  Check(reloaded == accepted, "Reload and ReadXml judge the document differently", text);
  if (!reloaded) {
    Check(live.GetXmlFileText() == before, "a refused event document changed the configuration", text);
    return 0;
  }

  const std::string composed = fresh.GetXmlFileText();
  Check(live.GetXmlFileText() == composed, "Reload and ReadXml read the document differently", composed);
  zora_fuzz::CheckWellFormed(composed, "composed zoradevent.xml does not parse");
  zora_fuzz::CheckWellFormed(fresh.GetXmlText(), "zoradevent text for automation does not parse");
  platform::xml::Document again;
  Check(again.LoadText(composed), "composed zoradevent.xml does not parse", composed);
  CEventManager reread;
  try {
    reread.ReadXml(again.Root());
  } catch (const CException&) {
    zora_fuzz::Fail("composed zoradevent.xml is refused when read again", composed);
  }
  Check(reread.GetXmlFileText() == composed, "zoradevent.xml changes when read again", composed);
  return 0;
}
