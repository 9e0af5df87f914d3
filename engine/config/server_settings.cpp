#include "engine/config/server_settings.h"

#include <cstdio>

#include "engine/base/engine_util.h"
#include "engine/base/ipv4_text.h"
#include "engine/base/leaf_reader.h"
#include "engine/base/object.h"
#include "engine/config/configured_path.h"
#include "engine/config/setting_row.h"
#include "engine/config/welcome_file.h"

namespace ZORAD {

namespace {

// A fresh item read from |element|; when the configuration has no such
// element, the item's own defaults for that case.
template <typename Item>
std::shared_ptr<Item> LoadItem(const XmlNode& element) {
  auto item = std::make_shared<Item>();
  if (element) {
    item->Load(element);
  } else if constexpr (requires { item->LoadDefaults(); }) {
    item->LoadDefaults();
  }
  return item;
}

ServerType ServerTypeFromText(const std::string& text) {
  if (text == "implicit_ssl") return ServerType::kImplicitSsl;
  if (text == "explicit_ssl") return ServerType::kExplicitSsl;
  return ServerType::kRegular;
}

// Known texts map exactly (with case); anything else falls back to SSLv23.
void ReadSslVersion(const std::string& text, std::string& versionText, SslVersion& version) {
  static constexpr struct {
    const char* text;
    SslVersion version;
  } kKnown[] = {{"SSLv23", SslVersion::kSSLv23},
                {"SSLv2", SslVersion::kSSLv2},
                {"SSLv3", SslVersion::kSSLv3},
                {"TLSv1", SslVersion::kTLSv1}};
  for (const auto& known : kKnown) {
    if (text == known.text) {
      versionText = known.text;
      version = known.version;
      return;
    }
  }
  versionText = "SSLv23";
  version = SslVersion::kSSLv23;
}

// The bound address in dotted decimal; text that does not convert, and the
// broadcast address, bind to all addresses.
constexpr TSettingRow<CServerSettings> AddressRow(std::string_view element) {
  using Row = TSettingRow<CServerSettings>;
  Row row(element);
  row.read = [](const Row& self, CLeafReader& leaves, CServerSettings& settings) {
    std::string text(self.text);
    const bool found = leaves.ReadText(self.element, text);
    settings.ip = ParseDottedAddress(text);
    if (settings.ip == 0xFFFFFFFFu) settings.ip = 0;
    return found;
  };
  row.write = [](const Row& self, const CServerSettings& settings, std::string& out) {
    self.AppendLeaf(out, settings.BoundIpText());
  };
  return row;
}

// The login limit: seconds in the document, milliseconds in the settings.
constexpr TSettingRow<CServerSettings> LoginTimeoutRow(std::string_view element, uint32_t missingSeconds) {
  using Row = TSettingRow<CServerSettings>;
  Row row(element, missingSeconds);
  row.read = [](const Row& self, CLeafReader& leaves, CServerSettings& settings) {
    uint32_t seconds = static_cast<uint32_t>(self.number);
    const bool found = leaves.ReadUInt(self.element, seconds);
    settings.loginTimeoutMs = uint64_t{seconds} * 1000;
    return found;
  };
  row.write = [](const Row& self, const CServerSettings& settings, std::string& out) {
    self.AppendLeaf(out, std::to_string(settings.loginTimeoutMs / 1000));
  };
  return row;
}

// The leaves of <server_conf> in their written order, each with the value a
// missing one reads as (whatever the object held before). The items follow
// them.
constexpr TSettingRow<CServerSettings> kLeaves[] = {
    SettingRows::Flag<&CServerSettings::autoStart>("autostart", false),
    SettingRows::Text<&CServerSettings::typeText>("type", "regular"),
    // Read as any text, then kept only when known.
    SettingRows::Text<&CServerSettings::sslVersionText>("ssl_type", "SSLv23"),
    SettingRows::FlagWrittenWhenSet<&CServerSettings::sslReuse>("ssl_reuse", false),
    AddressRow("ip"),
    SettingRows::Number<&CServerSettings::port>("port", 21),
    SettingRows::Number<&CServerSettings::maxConnections>("maxconnections", 0),
    SettingRows::Number<&CServerSettings::maxConnsPerIp>("maxconns_perip", 0),
    SettingRows::Number<&CServerSettings::maxLoginFailed>("maxloginfailed", 0),
    LoginTimeoutRow("logintimeout", 0),
    SettingRows::Number<&CServerSettings::transferTimeoutMs>("transfertimeout", 0),
    SettingRows::Flag<&CServerSettings::fxpEnable>("FXPenable", true),
    SettingRows::Flag<&CServerSettings::lowerCasePath>("lowercasepath", true),
    SettingRows::Flag<&CServerSettings::delToRecycleBin>("deltorecylebin", true),
    SettingRows::Text<&CServerSettings::welcomeFile>("welcomefile", "welcome.txt"),
};

}  // namespace

CServerSettings::CServerSettings()
    : antiHammer(std::make_shared<CAntiHammer>()),
      ipAccess(std::make_shared<CIpAccess>()),
      freeFiles(std::make_shared<CFreeFiles>()),
      dirCache(std::make_shared<CDirCache>()),
      passiveMode(std::make_shared<CPassiveMode>()),
      trafficControl(std::make_shared<CTrafficControl>()),
      logConf(std::make_shared<CLogConf>()) {}

CServerSettings::~CServerSettings() = default;

void CServerSettings::Load(const XmlNode& element) {
  if (!element || !element.FirstChild()) throw CException();
  CLeafReader leaves(element);

  for (const auto& row : kLeaves) row.read(row, leaves, *this);
  const XmlNode antiHammerElement = leaves.Find("anti-hammer");
  const XmlNode ipAccessElement = leaves.Find("ipaccess");
  const XmlNode freeFilesElement = leaves.Find("freefiles");
  const XmlNode dirCacheElement = leaves.Find("dircache");
  const XmlNode passiveModeElement = leaves.Find("passivemode");
  const XmlNode trafficControlElement = leaves.Find("traffic-control");
  const XmlNode logElement = leaves.Find("log");

  type = ServerTypeFromText(typeText);
  ReadSslVersion(sslVersionText, sslVersionText, sslVersion);

  // The items that may refuse their element come before the passive mode,
  // whose reader announces the passive host to the resolver: a refused
  // document must not have announced anything.
  antiHammer = LoadItem<CAntiHammer>(antiHammerElement);
  ipAccess = LoadItem<CIpAccess>(ipAccessElement);
  freeFiles = LoadItem<CFreeFiles>(freeFilesElement);
  dirCache = LoadItem<CDirCache>(dirCacheElement);
  trafficControl = LoadItem<CTrafficControl>(trafficControlElement);
  logConf = LoadItem<CLogConf>(logElement);
  passiveMode = LoadItem<CPassiveMode>(passiveModeElement);

  ReadWelcomeText();
}

std::string CServerSettings::Save() const {
  std::string xml = "<server_conf>\r\n";
  for (const auto& row : kLeaves) row.write(row, *this, xml);
  xml += antiHammer->Save();
  xml += ipAccess->Save();
  xml += freeFiles->Save();
  xml += dirCache->Save();
  xml += passiveMode->Save();
  xml += trafficControl->Save();
  xml += logConf->Save();
  xml += "</server_conf>\r\n";
  return xml;
}

std::string CServerSettings::BoundIpText() const { return FormatDottedAddress(ip); }

// The server's own: a refused file is named with the server as its owner.
void CServerSettings::ReadWelcomeText() {
  CConfiguredPathLoad load("server");
  welcomeText = ReadWelcomeFile(welcomeFile);
}

}  // namespace ZORAD
