/*
 * Converts between right letters, sets of eight flags in kPermLetters order, and the eight check
 * boxes that show them, and splits a directory-rights entry at its first comma. Every loop goes by
 * index, so letter i, flag i, box i and caption i stand for the same right.
 */
#include "admin/dialogs/permission_letters.h"

#include <QCheckBox>

#include "admin/base/lang_names.h"
#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {

std::string PermsText(const TPermSet& perms) {
  std::string text;
  for (size_t i = 0; i < perms.size(); ++i)
    if (perms[i]) text += kPermLetters[i];
  return text;
}

TPermSet PermsOf(std::string_view letters) {
  TPermSet perms{};
  // find is case-sensitive, so small letters set nothing. Order and repeats do not matter: "IR"
  // and "RRI" both set R and I.
  for (size_t i = 0; i < perms.size(); ++i) perms[i] = letters.find(kPermLetters[i]) != std::string_view::npos;
  return perms;
}

TDirAccessEntry SplitDirAccessEntry(std::string_view entry) {
  const size_t comma = entry.find(',');
  // For example, "RLI" gives the letters "RLI" and an empty directory.
  if (comma == std::string_view::npos) return {std::string(entry), {}};
  return {std::string(entry.substr(0, comma)), std::string(entry.substr(comma + 1))};
}

TPermSet TPermBoxes::Get() const {
  TPermSet perms{};
  // Box i fills flag i; every one of the eight pointers is dereferenced here and in Set and
  // SetEnabled.
  for (size_t i = 0; i < boxes.size(); ++i) perms[i] = boxes[i]->isChecked();
  return perms;
}

void TPermBoxes::Set(const TPermSet& perms) const {
  for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->setChecked(perms[i]);
}

void TPermBoxes::SetEnabled(bool enabled) const {
  for (QCheckBox* box : boxes) box->setEnabled(enabled);
}

void TPermBoxes::SetCaptions() const {
  // This table must stay in kPermLetters order, or box i gets another right's caption.
  constexpr std::array<size_t, 8> kCaptions = {kLangRead, kLangWrite,  kLangDelete_185, kLangAppend,
                                              kLangList, kLangCreate, kLangRemove,     kLangInheritSubdirectories};
  for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->setText(Lang(kCaptions[i]));
}

}  // namespace ZORASRV
