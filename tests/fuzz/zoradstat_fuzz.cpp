// zoradstat.xml from text: the statistics document read at start-up on top
// of a fixed configuration with an ungrouped user, a group and a grouped
// user (CConfManager::LoadStat, CServerStat, CUserStat). An accepted
// document must compose a text that parses, and reading that text again
// must give the same text.
//
// Input: the statistics document text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/engine_util.h"
#include "engine/base/object.h"
#include "engine/config/conf_manager.h"
#include "engine/state/server_stat.h"
#include "engine/state/user_stat.h"
#include "platform/xml/xml_document.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;

namespace {

constexpr char kConfig[] =
    "<zorad><ftpd/><server name=\"default\"><server_conf><port>21</port></server_conf>"
    "<users><nogroup><user name=\"alice\"/></nogroup>"
    "<group name=\"staff\"><user name=\"staff\"/><user name=\"bob\"/></group></users></server></zorad>";

std::optional<std::string> LoadAndCompose(std::string_view text) {
  platform::xml::Document config;
  if (!config.LoadText(kConfig)) zora_fuzz::Fail("fixture configuration does not parse");
  platform::xml::Document stat;
  if (!stat.LoadText(text)) return std::nullopt;
  CConfManager manager;
  manager.LoadConfig(config.Root());
  try {
    manager.LoadStat(stat.Root());
  } catch (const CException&) {
    return std::nullopt;
  }
  return manager.StatXMLForTesting();
}

// The two statistics items alone, on the document's first elements.
void LoadItems(std::string_view text) {
  platform::xml::Document document;
  if (!document.LoadText(text)) return;
  for (XmlNode node = document.Root(); node; node = node.FirstChild()) {
    CServerStat server;
    CUserStat user;
    try {
      server.Load(node);
      zora_fuzz::CheckWellFormed(server.Save(), "server statistics written do not parse");
    } catch (const CException&) {
    }
    try {
      user.Load(node);
      zora_fuzz::CheckWellFormed(user.Save(), "user statistics written do not parse");
    } catch (const CException&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EngineUtil::SetModuleDirectory(zora_fuzz::ScratchHome());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LoadItems(text);
  const std::optional<std::string> first = LoadAndCompose(text);
  if (!first) return 0;
  zora_fuzz::CheckWellFormed(*first, "composed zoradstat.xml does not parse");
  const std::optional<std::string> second = LoadAndCompose(*first);
  Check(second.has_value(), "composed zoradstat.xml is refused when read again", *first);
  Check(*second == *first, "zoradstat.xml changes when read again", *first + "\n----\n" + *second);
  return 0;
}
