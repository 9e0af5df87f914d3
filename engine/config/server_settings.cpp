#include "engine/config/server_settings.h"

#include <cstdio>

#include "engine/base/engine_util.h"
#include "engine/base/ipv4_text.h"
#include "engine/base/leaf_reader.h"
#include "engine/base/object.h"
#include "engine/config/configured_path.h"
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

std::string NumberElement(const char* name, uint64_t value) {
  char line[128];
  std::snprintf(line, sizeof line, "<%s>%llu</%s>\r\n", name, static_cast<unsigned long long>(value), name);
  return line;
}

std::string TextElement(const char* name, const std::string& text) {
  return std::string("<") + name + ">" + text + "</" + name + ">\r\n";
}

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

  // The documented value of every child that is missing, whatever this
  // object held before.
  autoStart = false;
  typeText = "regular";
  std::string sslText = "SSLv23";
  sslReuse = false;
  std::string ipText;
  port = 21;
  maxConnections = 0;
  maxConnsPerIp = 0;
  maxLoginFailed = 0;
  uint32_t loginTimeoutSeconds = 0;
  transferTimeoutMs = 0;
  fxpEnable = true;
  lowerCasePath = true;
  delToRecycleBin = true;
  welcomeFile = "welcome.txt";

  leaves.ReadBool("autostart", autoStart);
  leaves.ReadText("type", typeText);
  leaves.ReadText("ssl_type", sslText);
  leaves.ReadBool("ssl_reuse", sslReuse);
  leaves.ReadText("ip", ipText);
  leaves.ReadUInt("port", port);
  leaves.ReadUInt("maxconnections", maxConnections);
  leaves.ReadUInt("maxconns_perip", maxConnsPerIp);
  leaves.ReadUInt("maxloginfailed", maxLoginFailed);
  leaves.ReadUInt("logintimeout", loginTimeoutSeconds);
  leaves.ReadUInt("transfertimeout", transferTimeoutMs);
  leaves.ReadBool("FXPenable", fxpEnable);
  leaves.ReadBool("lowercasepath", lowerCasePath);
  leaves.ReadBool("deltorecylebin", delToRecycleBin);
  leaves.ReadText("welcomefile", welcomeFile);
  const XmlNode antiHammerElement = leaves.Find("anti-hammer");
  const XmlNode ipAccessElement = leaves.Find("ipaccess");
  const XmlNode freeFilesElement = leaves.Find("freefiles");
  const XmlNode dirCacheElement = leaves.Find("dircache");
  const XmlNode passiveModeElement = leaves.Find("passivemode");
  const XmlNode trafficControlElement = leaves.Find("traffic-control");
  const XmlNode logElement = leaves.Find("log");

  type = ServerTypeFromText(typeText);
  ReadSslVersion(sslText, sslVersionText, sslVersion);
  // Text that does not convert, and the broadcast address, bind to all
  // addresses.
  ip = ParseDottedAddress(ipText);
  if (ip == 0xFFFFFFFFu) ip = 0;
  loginTimeoutMs = uint64_t{loginTimeoutSeconds} * 1000;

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
  xml += TextElement("autostart", XmlUtil::BoolToText(autoStart));
  xml += TextElement("type", EngineUtil::XmlEscape(typeText));
  xml += TextElement("ssl_type", EngineUtil::XmlEscape(sslVersionText));
  // Written only when asked for, so a document without it stays as it was.
  if (sslReuse) xml += TextElement("ssl_reuse", XmlUtil::BoolToText(true));
  xml += TextElement("ip", BoundIpText());
  xml += NumberElement("port", port);
  xml += NumberElement("maxconnections", maxConnections);
  xml += NumberElement("maxconns_perip", maxConnsPerIp);
  xml += NumberElement("maxloginfailed", maxLoginFailed);
  xml += NumberElement("logintimeout", loginTimeoutMs / 1000);
  xml += NumberElement("transfertimeout", transferTimeoutMs);
  xml += TextElement("FXPenable", XmlUtil::BoolToText(fxpEnable));
  xml += TextElement("lowercasepath", XmlUtil::BoolToText(lowerCasePath));
  xml += TextElement("deltorecylebin", XmlUtil::BoolToText(delToRecycleBin));
  xml += TextElement("welcomefile", EngineUtil::XmlEscape(welcomeFile));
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
