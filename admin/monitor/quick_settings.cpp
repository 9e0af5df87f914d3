/*
 * Maps the server and user configuration objects to and from the text rows of the quick settings
 * grid, and checks single cells. The QuickRows functions describe the rows. The Show functions
 * turn object fields into one display text per row, and the Apply functions read the texts back by
 * the same row positions. So the row tables, the ServerRow and UserRow enums and the vectors must
 * keep one order. Each side has one cell check: Tidied keeps its in-place tidying and Refusal
 * keeps its refusal word.
 */
#include "admin/monitor/quick_settings.h"

#include <cstdint>

#include "admin/base/field_checks.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/number_text.h"
#include "admin/model/server_conf.h"
#include "admin/model/user_conf.h"

namespace ZORASRV {
namespace {

using Kind = TQuickRow::Kind;

const std::string& Lang(size_t index) { return LangStr[index].text; }
std::string YesNo(bool on) { return Lang(on ? kLangYes : kLangNo); }
// Only the exact language text for yes counts; an empty or any other value reads as no.
bool IsYes(const std::string& value) { return value == Lang(kLangYes); }

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // A text of blanks only, or an empty one, trims to empty; only spaces and tabs are removed.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Row positions.
enum ServerRow { kType, kIp, kPort, kServerMaxConns, kServerMaxPerIp, kAntiFxp, kLowerCase, kRecycle };
// Each enumerator is the index of its row in UserQuickRows and ShowUserQuickSettings, as ServerRow
// is for the server tables.
enum UserRow {
  kEnable, kSslLogin, kChangePassword, kDownSpeed, kUpSpeed, kCmdSize, kUserMaxConns, kUserMaxPerIp,
  kUpFileSize, kSessionTimeout, kHideHidden, kDelPartial
};

// Gives an empty text for a row past the end of a short vector, so Apply takes its last branch or
// false for that field (type "regular", login "ssl", each boolean field false) instead of reading
// out of range.
const std::string& Value(const std::vector<std::string>& values, size_t row) {
  static const std::string empty;
  return row < values.size() ? values[row] : empty;
}

}  // namespace

std::vector<TQuickRow> ServerQuickRows(const std::vector<std::string>& addresses) {
  // The all-addresses text always comes first, ahead of the machine's addresses, so the IP pick
  // list is never empty.
  std::vector<std::string> ips{Lang(kLangAllAddresses)};
  ips.insert(ips.end(), addresses.begin(), addresses.end());
  return {
      {"ServerType", Kind::kPick, {Lang(kLangPlainFtp), Lang(kLangExplicitSslAuth), Lang(kLangImplicitSsl)}, 15},
      {"IP", Kind::kEditablePick, ips, 15},
      {"Port", Kind::kText, {}, 5},
      {"MaxConnections", Kind::kText, {}, 10},
      {"MaxConnsPerIP", Kind::kText, {}, 10},
      {"Anti-FXP", Kind::kFlag, {}, 0},
      {"LowerCasePath", Kind::kFlag, {}, 0},
      {"DelToRecyleBin", Kind::kFlag, {}, 0},
  };
}

std::vector<TQuickRow> UserQuickRows() {
  return {
      {"Enable", Kind::kFlag, {}, 0},
      {"ExplicitSSLLoginType",
       Kind::kPick,
       {Lang(kLangSecuredOnly), Lang(kLangPlainOnly), Lang(kLangPlainSecured)},
       15},
      {"ChangePassword", Kind::kFlag, {}, 0},
      {"MaxDLSpeed(KB/s)", Kind::kText, {}, 10},
      {"MaxULSpeed(KB/s)", Kind::kText, {}, 10},
      {"MaxFtpCmdSize", Kind::kText, {}, 8},
      {"MaxConnections", Kind::kText, {}, 10},
      {"MaxConnsPerIP", Kind::kText, {}, 10},
      {"MaxULFileSize(MB)", Kind::kText, {}, 10},
      {"SessionTimeout(Mins)", Kind::kText, {}, 10},
      {"HideHiddenFile", Kind::kFlag, {}, 0},
      {"DelPartialFile", Kind::kFlag, {}, 0},
  };
}

std::vector<std::string> ShowServerQuickSettings(const TServerConf& s) {
  // Any type other than the two SSL ones, such as "normal", shows as plain FTP, and Apply then
  // writes it back as "regular".
  const std::string type = s.type == "implicit_ssl"
                               ? Lang(kLangImplicitSsl)
                               : (s.type == "explicit_ssl" ? Lang(kLangExplicitSslAuth) : Lang(kLangPlainFtp));
  return {type,
          s.ip == "0.0.0.0" ? Lang(kLangAllAddresses) : s.ip,
          s.port,
          s.maxconnections,
          s.maxconns_perip,
          YesNo(!s.FXPenable),
          YesNo(s.lowercasepath),
          YesNo(s.deltorecylebin)};
}

std::vector<std::string> ShowUserQuickSettings(const TUserConf& u) {
  // Only "both" and "regular" are named; any other login type, "ssl" included, shows as secured
  // only. Units change for display: 10240 bytes per second shows as 10, 5 << 20 bytes as 5 and 600
  // seconds as 10.
  const std::string& login = u.explicit_ssl_logintype;
  return {
      YesNo(u.enable),
      login == "both" ? Lang(kLangPlainSecured) : (login == "regular" ? Lang(kLangPlainOnly) : Lang(kLangSecuredOnly)),
      YesNo(u.changepassword),
      BytesToKBText(u.maxdownloadspeed),
      BytesToKBText(u.maxuploadspeed),
      u.maxftpcmdlength,
      u.maxconnections,
      u.maxconns_perip,
      BytesToMBText(u.maxuploadfilesize),
      SecondsToMinutesText(u.sessiontimeout),
      YesNo(u.hidehiddenfile),
      YesNo(u.delpartialfile)};
}

void ApplyServerQuickSettings(const std::vector<std::string>& v, TServerConf& s) {
  const std::string& type = Value(v, kType);
  // The inverse of the type mapping in ShowServerQuickSettings; a text naming neither SSL type
  // becomes "regular".
  s.type = type == Lang(kLangImplicitSsl) ? "implicit_ssl"
                                          : (type == Lang(kLangExplicitSslAuth) ? "explicit_ssl" : "regular");
  s.ip = Value(v, kIp) == Lang(kLangAllAddresses) ? "0.0.0.0" : Value(v, kIp);
  s.port = Value(v, kPort);
  s.maxconnections = Value(v, kServerMaxConns);
  s.maxconns_perip = Value(v, kServerMaxPerIp);
  // Anti-FXP no means FXP allowed; any other text, yes or empty, leaves FXP disabled.
  s.FXPenable = Value(v, kAntiFxp) == Lang(kLangNo);
  s.lowercasepath = IsYes(Value(v, kLowerCase));
  s.deltorecylebin = IsYes(Value(v, kRecycle));
}

void ApplyUserQuickSettings(const std::vector<std::string>& v, TUserConf& u) {
  u.enable = IsYes(Value(v, kEnable));
  const std::string& login = Value(v, kSslLogin);
  // An unknown login text falls to "ssl", the secured-only type.
  u.explicit_ssl_logintype =
      login == Lang(kLangPlainSecured) ? "both" : (login == Lang(kLangPlainOnly) ? "regular" : "ssl");
  u.changepassword = IsYes(Value(v, kChangePassword));
  // Speeds go back from KB/s to bytes: 2 becomes "2048".
  u.maxdownloadspeed = KBToBytesText(Value(v, kDownSpeed));
  u.maxuploadspeed = KBToBytesText(Value(v, kUpSpeed));
  u.maxftpcmdlength = Value(v, kCmdSize);
  u.maxconnections = Value(v, kUserMaxConns);
  u.maxconns_perip = Value(v, kUserMaxPerIp);
  u.maxuploadfilesize = MBTextToBytes(Value(v, kUpFileSize));
  // Minutes become seconds: 71582788 becomes "4294967280", just under 2^32.
  u.sessiontimeout = MinutesToSecondsText(Value(v, kSessionTimeout));
  u.hidehiddenfile = IsYes(Value(v, kHideHidden));
  u.delpartialfile = IsYes(Value(v, kDelPartial));
}

namespace {

// The check of a server cell: refuses it, or tidies |value| in place.
std::optional<std::string> CheckServerCell(size_t row, std::string& value) {
  switch (row) {
    case kIp:
      // Blanks around the all-addresses text are accepted and dropped, so " All addresses "
      // becomes the exact pick text that Apply maps to 0.0.0.0.
      if (Trim(value) == Lang(kLangAllAddresses)) {
        value = Lang(kLangAllAddresses);
        return std::nullopt;
      }
      return CheckIpv4Address(value);
    case kPort: return CheckPort(value);
    case kServerMaxConns:
    case kServerMaxPerIp: return CheckWholeNumber(value, UINT32_MAX);
    // Type and flag rows are picked from fixed lists, so they are never refused or changed.
    default: return std::nullopt;
  }
}

// The largest values keep what is stored within 32 bits: a speed times
// 1024, a time-out times 60.
std::optional<std::string> CheckUserCell(size_t row, std::string& value) {
  switch (row) {
    case kDownSpeed:
    // 4194303 times 1024 is 4294966272, within 4294967295; 4194304 would give exactly 2^32.
    case kUpSpeed: return CheckWholeNumber(value, 4194303);
    case kCmdSize:
    case kUserMaxConns:
    case kUserMaxPerIp:
    case kUpFileSize: return CheckWholeNumber(value, UINT32_MAX);
    // 71582788 times 60 is 4294967280; one more minute would pass 2^32 - 1.
    case kSessionTimeout: return CheckWholeNumber(value, 71582788);
    // The enable, login and flag rows have no check.
    default: return std::nullopt;
  }
}

// Runs the check on a copy. On a refusal the untouched input comes back, so a refused cell keeps
// what was typed; otherwise the tidied copy is returned.
template <typename Check>
std::string Tidied(size_t row, const std::string& value, Check check) {
  std::string tidied = value;
  return check(row, tidied) ? value : tidied;
}

template <typename Check>
std::optional<std::string> Refusal(size_t row, const std::string& value, Check check) {
  // The tidied copy is thrown away; only the refusal word, or nullopt, matters.
  std::string tidied = value;
  return check(row, tidied);
}

}  // namespace

std::string ValidateServerQuickCell(size_t row, const std::string& value) {
  return Tidied(row, value, CheckServerCell);
}

std::optional<std::string> ServerQuickCellRefusal(size_t row, const std::string& value) {
  return Refusal(row, value, CheckServerCell);
}

std::optional<std::string> UserQuickCellRefusal(size_t row, const std::string& value) {
  return Refusal(row, value, CheckUserCell);
}

std::string ValidateUserQuickCell(size_t row, const std::string& value) { return Tidied(row, value, CheckUserCell); }

}  // namespace ZORASRV
