#pragma once

// A change of the configuration is drafted before it is made: what
// zorad.xml (and zoradstat.xml, when the change moves a user's statistics
// entry) would hold with it. The change is written first and made only
// once its documents are written (CServerConf::SetConfigWriter): an
// administrator told that a change failed finds the engine as it was, the
// documents never hold a change the engine does not run, and a change the
// engine runs is never lost at the next start.
//
// A draft names the one account a change touches; every other account is
// written as it stands, from the text it keeps (user_conf.h), so a change
// composes only what it changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ZORAD {

class CUserConf;
class CServerSettings;

// The one account a change touches, as zorad.xml would hold it.
struct CAccountDraft {
  enum class Kind {
    kNone,        // no account changes
    kReplaced,    // |account| becomes |element|, a member of |group|
    kAddedUser,   // a new user |element| in |group|, after every user
    kAddedGroup,  // a new group |element| named |name|, after every group
  };
  Kind kind = Kind::kNone;
  const CUserConf* account = nullptr;
  std::string name;     // the account's name as it would be
  std::string element;  // its <user> element as zorad.xml would hold it
  const CUserConf* group = nullptr;  // a user's group, or none
};

// What becomes of zoradstat.xml with a change.
enum class StatisticsDraft {
  // Untouched: not written.
  kUntouched,
  // A user comes or goes: written after zorad.xml, as the users then are.
  // An entry it lacks reads as zero statistics, which a new user has, so a
  // write that fails loses nothing and the change stands.
  kAfter,
  // A user is renamed: written first, its entry under the old name and the
  // new, so that whichever name zorad.xml holds at the next start finds
  // its statistics; the rename is refused when this cannot be written.
  kRenamed,
  // Only zoradstat.xml, with |item| of the draft's account set to |value|
  // (no account: as it stands); the change needs it written.
  kOnly,
};

struct CConfigDraft {
  std::shared_ptr<const CServerSettings> settings;  // null: the running ones
  CAccountDraft account;
  StatisticsDraft statistics = StatisticsDraft::kUntouched;
  std::string item;  // kOnly: "currentquota" or "currentcredit"
  uint64_t value = 0;
};

// Writes the documents as |draft| would make them, atomically each; true
// when every document the change needs is written. Called with no
// configuration lock held.
using ConfigWriter = std::function<bool(const CConfigDraft& draft)>;

}  // namespace ZORAD
