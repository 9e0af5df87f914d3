#pragma once

// The right letters of a directory-rights entry ("RLI,$(HOME)"): R W D A
// L M V I (read, write, delete, append, list, make directory, remove
// directory, inherit to subdirectories), always written in that order, in
// front of one comma and the directory. Only capitals count when an entry
// is read back.

#include <array>
#include <string>
#include <string_view>

class QCheckBox;

namespace ZORASRV {

inline constexpr std::string_view kPermLetters = "RWDALMVI";
using TPermSet = std::array<bool, 8>;  // in kPermLetters order

// The letters of |perms|, in kPermLetters order; empty when none is set.
std::string PermsText(const TPermSet& perms);
// Each letter set when it occurs anywhere in |letters|.
TPermSet PermsOf(std::string_view letters);

// One entry split at its first comma: the letters and the directory (which
// may hold further commas). Without a comma: the whole text is the letters.
struct TDirAccessEntry {
  std::string letters;
  std::string directory;
};
TDirAccessEntry SplitDirAccessEntry(std::string_view entry);

// The eight check boxes of a dialog, in kPermLetters order.
struct TPermBoxes {
  std::array<QCheckBox*, 8> boxes{};
  TPermSet Get() const;
  void Set(const TPermSet& perms) const;
  void SetEnabled(bool enabled) const;
  // Each box's caption: its right's text of the language table.
  void SetCaptions() const;
};

}  // namespace ZORASRV
