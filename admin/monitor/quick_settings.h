#pragma once

// The quick settings below the configuration tree: the most used settings
// of the server or of a user as rows of a key/value editor, filled from the
// configuration object, checked when the user leaves a cell, and written
// back into the object before it is sent to the engine. Groups have none.
//
// Keys are fixed texts (not translated); yes/no rows show the language
// strings kLangYes and kLangNo. Values move as texts, one per row in the order of the tables.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZORASRV {

class TServerConf;
class TUserConf;

struct TQuickRow {
  enum class Kind { kText, kFlag, kPick, kEditablePick };
  std::string key;
  Kind kind = Kind::kText;
  std::vector<std::string> picks;  // kPick and kEditablePick rows
  int maxLength = 0;               // 0: none
};

// ServerType, IP, Port, MaxConnections, MaxConnsPerIP, Anti-FXP,
// LowerCasePath, DelToRecyleBin. |addresses|: the machine's IPv4 addresses
// offered for IP after "all addresses".
std::vector<TQuickRow> ServerQuickRows(const std::vector<std::string>& addresses);
// Enable, ExplicitSSLLoginType, ChangePassword, MaxDLSpeed(KB/s),
// MaxULSpeed(KB/s), MaxFtpCmdSize, MaxConnections, MaxConnsPerIP,
// MaxULFileSize(MB), SessionTimeout(Mins), HideHiddenFile, DelPartialFile.
std::vector<TQuickRow> UserQuickRows();

std::vector<std::string> ShowServerQuickSettings(const TServerConf& server);
std::vector<std::string> ShowUserQuickSettings(const TUserConf& user);
// Writes |values| (one per row) into the object.
void ApplyServerQuickSettings(const std::vector<std::string>& values, TServerConf& server);
void ApplyUserQuickSettings(const std::vector<std::string>& values, TUserConf& user);

// The tidied value of a cell the user left (surrounding blanks removed):
// the server's IP becomes "all addresses" unless it reads as a dotted
// address, which is written canonically; Port is capped at 65535 and 0
// becomes 21; the connection limits become plain decimal. The user's speeds
// are capped at 4194303 KB/s, the time-out at 71582788 minutes, the other
// numbers become plain decimal. Other rows are left as they are.
std::string ValidateServerQuickCell(size_t row, const std::string& value);
std::string ValidateUserQuickCell(size_t row, const std::string& value);

// The word for a value left in a number row (Port, the limits, the sizes
// and the time-out) that is no whole number of at least 0: a negative
// number or a fraction, refused as the dialogs refuse them
// (WholeNumberRefusal); nullopt for every other value and row.
std::optional<std::string> ServerQuickCellRefusal(size_t row, const std::string& value);
std::optional<std::string> UserQuickCellRefusal(size_t row, const std::string& value);

}  // namespace ZORASRV
