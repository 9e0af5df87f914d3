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

// The cells are checked as the dialogs check the same settings
// (admin/base/field_checks.h): the server's IP is "all addresses" or an
// address "a.b.c.d", Port a port from 1 to 65535, the limits whole
// numbers; the user's speeds at most 4194303 KB/s, the time-out at most
// 71582788 minutes (what the engine stores stays within 32 bits), the other
// numbers whole numbers.
//
// The tidied value of a cell the user left (surrounding blanks removed, a
// number written plainly); a refused value and the other rows are left as
// they are.
std::string ValidateServerQuickCell(size_t row, const std::string& value);
std::string ValidateUserQuickCell(size_t row, const std::string& value);

// The word refusing a value left in a cell (letters in a number, a number
// above its largest, a port of 0, an address that is none); nullopt for
// every value the cell holds and for the other rows.
std::optional<std::string> ServerQuickCellRefusal(size_t row, const std::string& value);
std::optional<std::string> UserQuickCellRefusal(size_t row, const std::string& value);

}  // namespace ZORASRV
