#pragma once

// The account dialogs' pick lists of existing names: a name can be as long
// as the user made it, and a list sized to its longest entry would push the
// dialog past the screen's edge. The list keeps a sensible width, elides
// long entries in the middle and shows each whole as its tool tip. A name
// is shown as every name from the engine is (ShownQ); the name itself is
// what a choice gives.

#include <string>
#include <vector>

class QComboBox;

namespace ZORASRV {

// An editable pick list takes what was typed: Qt's completes a typed text
// that begins an entry ("127" becomes "127.0.0.1" with Enter, with no word)
// and adds a typed text to its entries. Call once |combo| is editable; a
// fixed list is left as it is.
void KeepTypedText(QComboBox* combo);

// Sets |combo| up once; call before filling it.
void KeepPickListNarrow(QComboBox* combo);
// Appends |names|, each with its whole text as its tool tip.
void AddPickNames(QComboBox* combo, const std::vector<std::string>& names);
// The name of entry |index| as AddPickNames was given it; empty for an
// entry it did not add (the "none" choice) or no entry.
std::string PickedName(const QComboBox* combo, int index);

}  // namespace ZORASRV
