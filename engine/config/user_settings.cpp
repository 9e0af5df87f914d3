#include "engine/config/user_settings.h"

#include <atomic>

#include "engine/config/configured_path.h"
#include "engine/config/counter_pair.h"
#include "engine/config/engine_util.h"
#include "engine/config/leaf_reader.h"
#include "engine/config/welcome_file.h"

namespace ZORAD {
namespace {

std::string Leaf(std::string_view name, std::string_view value) {
  std::string out;
  out.reserve(2 * name.size() + value.size() + 7);
  out.append("<").append(name).append(">").append(value);
  out.append("</").append(name).append(">\r\n");
  return out;
}

std::string BoolLeaf(std::string_view name, bool value) {
  return Leaf(name, XmlUtil::BoolToText(value));
}

std::string NumberLeaf(std::string_view name, uint32_t value) {
  return Leaf(name, std::to_string(value));
}

std::string TextLeaf(std::string_view name, std::string_view value) {
  return Leaf(name, EngineUtil::XmlEscape(value));
}

// A size leaf: a number with an optional k, m or g.
bool ReadSize(CLeafReader& leaves, std::string_view name, uint32_t& out) {
  std::string text;
  if (!leaves.ReadText(name, text)) return false;
  out = EngineUtil::ParseSizeText(text);
  return true;
}

uint64_t ReadSizePair(CLeafReader& leaves, std::string_view highName, std::string_view lowName) {
  uint32_t high = 0;
  uint32_t low = 0;
  ReadSize(leaves, highName, high);
  ReadSize(leaves, lowName, low);
  return JoinWords(high, low);
}

template <typename Item>
void LoadItem(CLeafReader& leaves, std::string_view name, Item& item) {
  const XmlNode element = leaves.Find(name);
  if (element) item.Load(element);
}

std::atomic<uint64_t> g_compositions{0};

}  // namespace

uint32_t LoginTypeFromText(const std::string& text) {
  if (text == "both") return kLoginBoth;
  if (text == "regular") return kLoginRegular;
  return kLoginSslOnly;
}

void CUserSettings::ReadChildren(const XmlNode& user) {
  CLeafReader leaves(user);
  changePassword = true;
  hideHiddenFile = true;
  explicitSslLoginType = "ssl";

  leaves.ReadBool("enable", enable);
  leaves.ReadText("explicit_ssl_logintype", explicitSslLoginType);
  loginType = LoginTypeFromText(explicitSslLoginType);
  leaves.ReadText("password", password);
  leaves.ReadBool("changepassword", changePassword);
  std::string home;
  leaves.ReadText("homedir", home);
  homeDir = EngineUtil::AddLongPathPrefix(home);
  homePath = ResolveHomeDirectory(homeDir);
  ReadSize(leaves, "maxdownloadspeed", maxDownloadSpeed);
  ReadSize(leaves, "maxuploadspeed", maxUploadSpeed);
  leaves.ReadUInt("maxftpcmdlength", maxFtpCmdLength);
  leaves.ReadUInt("maxconnections", maxConnections);
  leaves.ReadUInt("maxconns_perip", maxConnsPerIp);
  maxUploadFileSize = ReadSizePair(leaves, "maxuploadfilesizeH", "maxuploadfilesize");
  leaves.ReadUInt("sessiontimeout", sessionTimeout);
  leaves.ReadBool("hidehiddenfile", hideHiddenFile);
  leaves.ReadBool("delpartialfile", delPartialFile);
  leaves.ReadText("welcomefile", welcomeFile);
  LoadItem(leaves, "autodelete", autoDelete);
  LoadItem(leaves, "diraccess", dirAccess);
  LoadItem(leaves, "ipaccess", ipAccess);
  LoadItem(leaves, "idle", idle);
  LoadItem(leaves, "virtualdir", virtualDir);
  LoadItem(leaves, "virtuallink", virtualLink);
  LoadItem(leaves, "uploadaccess", uploadAccess);
  LoadItem(leaves, "ratio", ratio);
  if (const XmlNode quota = leaves.Find("diskquota"); quota && quota.FirstChild()) {
    CLeafReader quotaLeaves(quota);
    quotaLeaves.ReadBool("enable", quotaEnabled);
    maxQuota = ReadSizePair(quotaLeaves, "maxquotaH", "maxquota");
  }
  leaves.ReadText("notes", notes);

  // "$(HOME)" is this account's own home; without one, entries using it
  // name nothing (the items never take a missing home as the root).
  dirAccess.ExpandHome(homeDir);
  virtualDir.AddAccessDirs(dirAccess, homeDir);
  virtualDir.ExpandHome(homeDir);
  ReadWelcomeText();
}

uint64_t CUserSettings::CompositionsForTesting() { return g_compositions.load(); }

std::string CUserSettings::SaveChildren() const {
  g_compositions.fetch_add(1, std::memory_order_relaxed);
  std::string out;
  out.reserve(2048);
  out += BoolLeaf("enable", enable);
  out += TextLeaf("explicit_ssl_logintype", explicitSslLoginType);
  out += TextLeaf("password", password);
  out += BoolLeaf("changepassword", changePassword);
  out += TextLeaf("homedir", EngineUtil::StripLongPathPrefix(homeDir));
  out += NumberLeaf("maxdownloadspeed", maxDownloadSpeed);
  out += NumberLeaf("maxuploadspeed", maxUploadSpeed);
  out += NumberLeaf("maxftpcmdlength", maxFtpCmdLength);
  out += NumberLeaf("maxconnections", maxConnections);
  out += NumberLeaf("maxconns_perip", maxConnsPerIp);
  out += FormatCounterPair("maxuploadfilesize", maxUploadFileSize);
  out += NumberLeaf("sessiontimeout", sessionTimeout);
  out += BoolLeaf("hidehiddenfile", hideHiddenFile);
  out += BoolLeaf("delpartialfile", delPartialFile);
  out += TextLeaf("welcomefile", welcomeFile);
  out += autoDelete.Save();
  out += dirAccess.Save();
  out += ipAccess.Save();
  out += idle.Save();
  out += virtualDir.Save();
  out += virtualLink.Save();
  out += uploadAccess.Save();
  out += ratio.Save();
  out += "<diskquota>\r\n";
  out += BoolLeaf("enable", quotaEnabled);
  out += FormatCounterPair("maxquota", maxQuota);
  out += "</diskquota>\r\n";
  out += TextLeaf("notes", notes);
  return out;
}

void CUserSettings::ReadWelcomeText() { welcomeText = ReadWelcomeFile(welcomeFile); }

}  // namespace ZORAD
