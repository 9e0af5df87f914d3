#include "engine/config/user_settings.h"

#include <atomic>

#include "engine/base/engine_util.h"
#include "engine/base/leaf_reader.h"
#include "engine/config/configured_path.h"
#include "engine/config/setting_row.h"
#include "engine/config/welcome_file.h"
#include "engine/state/counter_pair.h"

namespace ZORAD {
namespace {

using Row = TSettingRow<CUserSettings>;

// A size leaf: a number with an optional k, m or g.
bool ReadSize(CLeafReader& leaves, std::string_view name, uint32_t& out) {
  std::string text;
  if (!leaves.ReadText(name, text)) return false;
  out = EngineUtil::ParseSizeText(text);
  return true;
}

// A size written as its number.
template <uint32_t CUserSettings::*Member>
constexpr Row SizeRow(std::string_view element) {
  Row row(element);
  row.read = [](const Row& self, CLeafReader& leaves, CUserSettings& settings) {
    settings.*Member = static_cast<uint32_t>(self.number);
    return ReadSize(leaves, self.element, settings.*Member);
  };
  row.write = [](const Row& self, const CUserSettings& settings, std::string& out) {
    self.AppendLeaf(out, std::to_string(settings.*Member));
  };
  return row;
}

// A 64-bit size as two size leaves on one line, "<elementH>" holding the high
// word: there when either leaf is.
template <uint64_t CUserSettings::*Member>
constexpr Row SizePairRow(std::string_view element) {
  Row row(element);
  row.read = [](const Row& self, CLeafReader& leaves, CUserSettings& settings) {
    uint32_t high = HighWord(self.number);
    uint32_t low = LowWord(self.number);
    const bool highFound = ReadSize(leaves, std::string(self.element) + "H", high);
    const bool lowFound = ReadSize(leaves, self.element, low);
    settings.*Member = JoinWords(high, low);
    return highFound || lowFound;
  };
  row.write = [](const Row& self, const CUserSettings& settings, std::string& out) {
    out += FormatCounterPair(self.element, settings.*Member);
  };
  return row;
}

// An item with a reader and a writer of its own; a missing one keeps the
// item's fresh values.
template <auto Member>
constexpr Row ItemRow(std::string_view element) {
  Row row(element);
  row.read = [](const Row& self, CLeafReader& leaves, CUserSettings& settings) {
    const XmlNode found = leaves.Find(self.element);
    if (found) (settings.*Member).Load(found);
    return static_cast<bool>(found);
  };
  row.write = [](const Row&, const CUserSettings& settings, std::string& out) { out += (settings.*Member).Save(); };
  return row;
}

// The home directory as configured, and where it lies as real paths are
// compared.
constexpr Row HomeRow(std::string_view element) {
  Row row(element);
  row.read = [](const Row& self, CLeafReader& leaves, CUserSettings& settings) {
    std::string home(self.text);
    const bool found = leaves.ReadText(self.element, home);
    settings.homeDir = EngineUtil::AddLongPathPrefix(home);
    settings.homePath = ResolveHomeDirectory(settings.homeDir);
    return found;
  };
  row.write = [](const Row& self, const CUserSettings& settings, std::string& out) {
    self.AppendLeaf(out, EngineUtil::XmlEscape(EngineUtil::StripLongPathPrefix(settings.homeDir)));
  };
  return row;
}

// The children of <diskquota>; an element without children reads as these
// missing.
constexpr Row kQuotaLeaves[] = {
    SettingRows::Flag<&CUserSettings::quotaEnabled>("enable", false),
    SizePairRow<&CUserSettings::maxQuota>("maxquota"),
};

constexpr Row QuotaRow(std::string_view element) {
  Row row(element);
  row.read = [](const Row& self, CLeafReader& leaves, CUserSettings& settings) {
    const XmlNode quota = leaves.Find(self.element);
    if (quota && quota.FirstChild()) {
      CLeafReader quotaLeaves(quota);
      for (const Row& leaf : kQuotaLeaves) leaf.read(leaf, quotaLeaves, settings);
    }
    return static_cast<bool>(quota);
  };
  row.write = [](const Row& self, const CUserSettings& settings, std::string& out) {
    out.append("<").append(self.element).append(">\r\n");
    for (const Row& leaf : kQuotaLeaves) leaf.write(leaf, settings, out);
    out.append("</").append(self.element).append(">\r\n");
  };
  return row;
}

// The children of <user> in their written order, each with the bit that
// marks it written and the value a missing one reads as.
struct CChildRow {
  CUserSettings::Child child;
  Row row;
};

constexpr CChildRow kChildren[] = {
    {CUserSettings::kEnable, SettingRows::Flag<&CUserSettings::enable>("enable", false)},
    {CUserSettings::kLoginType,
     SettingRows::Text<&CUserSettings::explicitSslLoginType>("explicit_ssl_logintype", "ssl")},
    {CUserSettings::kPassword, SettingRows::Text<&CUserSettings::password>("password", "")},
    {CUserSettings::kChangePassword, SettingRows::Flag<&CUserSettings::changePassword>("changepassword", true)},
    {CUserSettings::kHomeDir, HomeRow("homedir")},
    {CUserSettings::kMaxDownloadSpeed, SizeRow<&CUserSettings::maxDownloadSpeed>("maxdownloadspeed")},
    {CUserSettings::kMaxUploadSpeed, SizeRow<&CUserSettings::maxUploadSpeed>("maxuploadspeed")},
    {CUserSettings::kMaxFtpCmdLength, SettingRows::Number<&CUserSettings::maxFtpCmdLength>("maxftpcmdlength", 0)},
    {CUserSettings::kMaxConnections, SettingRows::Number<&CUserSettings::maxConnections>("maxconnections", 0)},
    {CUserSettings::kMaxConnsPerIp, SettingRows::Number<&CUserSettings::maxConnsPerIp>("maxconns_perip", 0)},
    {CUserSettings::kMaxUploadFileSize, SizePairRow<&CUserSettings::maxUploadFileSize>("maxuploadfilesize")},
    {CUserSettings::kSessionTimeout, SettingRows::Number<&CUserSettings::sessionTimeout>("sessiontimeout", 0)},
    {CUserSettings::kHideHiddenFile, SettingRows::Flag<&CUserSettings::hideHiddenFile>("hidehiddenfile", true)},
    {CUserSettings::kDelPartialFile, SettingRows::Flag<&CUserSettings::delPartialFile>("delpartialfile", false)},
    {CUserSettings::kWelcomeFile, SettingRows::Text<&CUserSettings::welcomeFile>("welcomefile", "")},
    {CUserSettings::kAutoDelete, ItemRow<&CUserSettings::autoDelete>("autodelete")},
    {CUserSettings::kDirAccess, ItemRow<&CUserSettings::dirAccess>("diraccess")},
    {CUserSettings::kIpAccess, ItemRow<&CUserSettings::ipAccess>("ipaccess")},
    {CUserSettings::kIdle, ItemRow<&CUserSettings::idle>("idle")},
    {CUserSettings::kVirtualDir, ItemRow<&CUserSettings::virtualDir>("virtualdir")},
    {CUserSettings::kVirtualLink, ItemRow<&CUserSettings::virtualLink>("virtuallink")},
    {CUserSettings::kUploadAccess, ItemRow<&CUserSettings::uploadAccess>("uploadaccess")},
    {CUserSettings::kRatio, ItemRow<&CUserSettings::ratio>("ratio")},
    {CUserSettings::kDiskQuota, QuotaRow("diskquota")},
    {CUserSettings::kNotes, SettingRows::Text<&CUserSettings::notes>("notes", "")},
};

// Every child has a row and a bit of its own, in the written order.
constexpr bool EveryChildHasItsRow() {
  uint32_t bits = 0;
  for (const CChildRow& child : kChildren) {
    if (child.child <= bits) return false;
    bits |= child.child;
  }
  return bits == CUserSettings::kEveryChild;
}
static_assert(EveryChildHasItsRow());

std::atomic<uint64_t> g_compositions{0};

}  // namespace

uint32_t LoginTypeFromText(const std::string& text) {
  if (text == "both") return kLoginBoth;
  if (text == "regular") return kLoginRegular;
  return kLoginSslOnly;
}

void CUserSettings::ReadChildren(const XmlNode& user) {
  CLeafReader leaves(user);
  written = 0;
  for (const CChildRow& child : kChildren) {
    if (child.row.read(child.row, leaves, *this)) written |= child.child;
  }
  loginType = LoginTypeFromText(explicitSslLoginType);

  // "$(HOME)" is this account's own home; without one, entries using it
  // name nothing (the items never take a missing home as the root).
  dirAccess.ExpandHome(homeDir);
  virtualDir.AddAccessDirs(dirAccess, homeDir);
  virtualDir.ExpandHome(homeDir);
  ReadWelcomeText();
}

uint64_t CUserSettings::CompositionsForTesting() { return g_compositions.load(); }

void CUserSettings::AppendChildren(std::string& out, uint32_t children) const {
  g_compositions.fetch_add(1, std::memory_order_relaxed);
  out.reserve(out.size() + 2048);
  for (const CChildRow& child : kChildren) {
    if (children & child.child) child.row.write(child.row, *this, out);
  }
}

void CUserSettings::ReadWelcomeText() { welcomeText = ReadWelcomeFile(welcomeFile); }

}  // namespace ZORAD
