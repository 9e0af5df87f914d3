// zorad.xml from text: the configuration document as start-up and the
// automation interface read it (CConfManager, CServerConf, CServerSettings
// and the user registry). A document that is accepted must compose a text
// that parses, and reading that text again must give the same text: nothing
// the engine writes may be lost or changed by its own next start.
//
// Input: the document text. The engine's folder is a scratch folder, so the
// welcome file, auth.so and the user folders named by the document are
// looked up there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/engine_util.h"
#include "engine/base/object.h"
#include "engine/config/conf_manager.h"
#include "platform/xml/xml_document.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;

namespace {

// Loads |text| into a fresh manager; the composed document, or nothing when
// the text is refused.
std::optional<std::string> LoadAndCompose(std::string_view text) {
  platform::xml::Document document;
  if (!document.LoadText(text)) return std::nullopt;
  CConfManager manager;
  try {
    manager.LoadConfig(document.Root());
  } catch (const CException&) {
    return std::nullopt;
  }
  std::string composed = manager.ConfigXMLForTesting();
  (void)manager.StatXMLForTesting();
  return composed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EngineUtil::SetModuleDirectory(zora_fuzz::ScratchHome());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> first = LoadAndCompose(text);
  if (!first) return 0;
  zora_fuzz::CheckWellFormed(*first, "composed zorad.xml does not parse");
  const std::optional<std::string> second = LoadAndCompose(*first);
  Check(second.has_value(), "composed zorad.xml is refused when read again", *first);
  Check(*second == *first, "zorad.xml changes when read again", *first + "\n----\n" + *second);
  return 0;
}
