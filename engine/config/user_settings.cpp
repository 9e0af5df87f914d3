#include "engine/config/user_settings.h"

#include <atomic>

#include "engine/base/engine_util.h"
#include "engine/base/leaf_reader.h"
#include "engine/config/configured_path.h"
#include "engine/config/welcome_file.h"
#include "engine/state/counter_pair.h"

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

// True when either leaf is there.
bool ReadSizePair(CLeafReader& leaves, std::string_view highName, std::string_view lowName, uint64_t& out) {
  uint32_t high = 0;
  uint32_t low = 0;
  const bool highFound = ReadSize(leaves, highName, high);
  const bool lowFound = ReadSize(leaves, lowName, low);
  out = JoinWords(high, low);
  return highFound || lowFound;
}

template <typename Item>
bool LoadItem(CLeafReader& leaves, std::string_view name, Item& item) {
  const XmlNode element = leaves.Find(name);
  if (element) item.Load(element);
  return static_cast<bool>(element);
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
  written = 0;
  auto found = [this](bool there, Child child) {
    if (there) written |= child;
  };

  found(leaves.ReadBool("enable", enable), kEnable);
  found(leaves.ReadText("explicit_ssl_logintype", explicitSslLoginType), kLoginType);
  loginType = LoginTypeFromText(explicitSslLoginType);
  found(leaves.ReadText("password", password), kPassword);
  found(leaves.ReadBool("changepassword", changePassword), kChangePassword);
  std::string home;
  found(leaves.ReadText("homedir", home), kHomeDir);
  homeDir = EngineUtil::AddLongPathPrefix(home);
  homePath = ResolveHomeDirectory(homeDir);
  found(ReadSize(leaves, "maxdownloadspeed", maxDownloadSpeed), kMaxDownloadSpeed);
  found(ReadSize(leaves, "maxuploadspeed", maxUploadSpeed), kMaxUploadSpeed);
  found(leaves.ReadUInt("maxftpcmdlength", maxFtpCmdLength), kMaxFtpCmdLength);
  found(leaves.ReadUInt("maxconnections", maxConnections), kMaxConnections);
  found(leaves.ReadUInt("maxconns_perip", maxConnsPerIp), kMaxConnsPerIp);
  found(ReadSizePair(leaves, "maxuploadfilesizeH", "maxuploadfilesize", maxUploadFileSize), kMaxUploadFileSize);
  found(leaves.ReadUInt("sessiontimeout", sessionTimeout), kSessionTimeout);
  found(leaves.ReadBool("hidehiddenfile", hideHiddenFile), kHideHiddenFile);
  found(leaves.ReadBool("delpartialfile", delPartialFile), kDelPartialFile);
  found(leaves.ReadText("welcomefile", welcomeFile), kWelcomeFile);
  found(LoadItem(leaves, "autodelete", autoDelete), kAutoDelete);
  found(LoadItem(leaves, "diraccess", dirAccess), kDirAccess);
  found(LoadItem(leaves, "ipaccess", ipAccess), kIpAccess);
  found(LoadItem(leaves, "idle", idle), kIdle);
  found(LoadItem(leaves, "virtualdir", virtualDir), kVirtualDir);
  found(LoadItem(leaves, "virtuallink", virtualLink), kVirtualLink);
  found(LoadItem(leaves, "uploadaccess", uploadAccess), kUploadAccess);
  found(LoadItem(leaves, "ratio", ratio), kRatio);
  if (const XmlNode quota = leaves.Find("diskquota")) {
    written |= kDiskQuota;
    if (quota.FirstChild()) {
      CLeafReader quotaLeaves(quota);
      quotaLeaves.ReadBool("enable", quotaEnabled);
      ReadSizePair(quotaLeaves, "maxquotaH", "maxquota", maxQuota);
    }
  }
  found(leaves.ReadText("notes", notes), kNotes);

  // "$(HOME)" is this account's own home; without one, entries using it
  // name nothing (the items never take a missing home as the root).
  dirAccess.ExpandHome(homeDir);
  virtualDir.AddAccessDirs(dirAccess, homeDir);
  virtualDir.ExpandHome(homeDir);
  ReadWelcomeText();
}

uint64_t CUserSettings::CompositionsForTesting() { return g_compositions.load(); }

std::string CUserSettings::SaveChildren(uint32_t children) const {
  g_compositions.fetch_add(1, std::memory_order_relaxed);
  std::string out;
  out.reserve(2048);
  auto put = [&](Child child, auto&& text) {
    if (children & child) out += text();
  };
  put(kEnable, [&] { return BoolLeaf("enable", enable); });
  put(kLoginType, [&] { return TextLeaf("explicit_ssl_logintype", explicitSslLoginType); });
  put(kPassword, [&] { return TextLeaf("password", password); });
  put(kChangePassword, [&] { return BoolLeaf("changepassword", changePassword); });
  put(kHomeDir, [&] { return TextLeaf("homedir", EngineUtil::StripLongPathPrefix(homeDir)); });
  put(kMaxDownloadSpeed, [&] { return NumberLeaf("maxdownloadspeed", maxDownloadSpeed); });
  put(kMaxUploadSpeed, [&] { return NumberLeaf("maxuploadspeed", maxUploadSpeed); });
  put(kMaxFtpCmdLength, [&] { return NumberLeaf("maxftpcmdlength", maxFtpCmdLength); });
  put(kMaxConnections, [&] { return NumberLeaf("maxconnections", maxConnections); });
  put(kMaxConnsPerIp, [&] { return NumberLeaf("maxconns_perip", maxConnsPerIp); });
  put(kMaxUploadFileSize, [&] { return FormatCounterPair("maxuploadfilesize", maxUploadFileSize); });
  put(kSessionTimeout, [&] { return NumberLeaf("sessiontimeout", sessionTimeout); });
  put(kHideHiddenFile, [&] { return BoolLeaf("hidehiddenfile", hideHiddenFile); });
  put(kDelPartialFile, [&] { return BoolLeaf("delpartialfile", delPartialFile); });
  put(kWelcomeFile, [&] { return TextLeaf("welcomefile", welcomeFile); });
  put(kAutoDelete, [&] { return autoDelete.Save(); });
  put(kDirAccess, [&] { return dirAccess.Save(); });
  put(kIpAccess, [&] { return ipAccess.Save(); });
  put(kIdle, [&] { return idle.Save(); });
  put(kVirtualDir, [&] { return virtualDir.Save(); });
  put(kVirtualLink, [&] { return virtualLink.Save(); });
  put(kUploadAccess, [&] { return uploadAccess.Save(); });
  put(kRatio, [&] { return ratio.Save(); });
  put(kDiskQuota, [&] {
    return "<diskquota>\r\n" + BoolLeaf("enable", quotaEnabled) + FormatCounterPair("maxquota", maxQuota) +
           "</diskquota>\r\n";
  });
  put(kNotes, [&] { return TextLeaf("notes", notes); });
  return out;
}

void CUserSettings::ReadWelcomeText() { welcomeText = ReadWelcomeFile(welcomeFile); }

}  // namespace ZORAD
