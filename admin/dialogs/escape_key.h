#pragma once

// Escape in every dialog, sheet and wizard of the program:
//  - with a one-line field being edited (the focused field holds another
//    text than when it got the focus), it takes that field back and the
//    dialog stays;
//  - otherwise (a text area's lines are never taken back without the
//    question, and Ctrl+Z still has them) it closes the dialog (as Cancel)
//    when nothing in it was changed since it was shown, and otherwise
//    first asks whether to close it and lose the changes
//    (kLangCloseThisWindowLoseChanges; OK closes, Cancel stays).
// QDialog closes at the first Escape, whatever was edited: a command line
// being typed, a list's new entries, a sheet's new password.
//
// What changed is judged on what the dialog shows (DialogState): every
// field, check box, pick list and list or table below it, taken when the
// dialog is shown and again at Escape, whatever page is in front; a dialog whose state is held beside
// its widgets (a password never shown) adds it with |heldState|. Fields
// the dialog fills itself from a choice (a list editor's entry fields, the
// event editor's line) are left out with LeaveOutOfDialogState; a list
// editor's entry typed but not added counts as a change
// (TOrderedListEditor::HasPendingEntry).

#include <functional>
#include <string>

class QDialog;
class QWidget;

namespace ZORASRV {

void GuardEscape(QDialog* dialog, std::function<std::string()> heldState = {});

// |field| is not part of its dialog's state.
void LeaveOutOfDialogState(QWidget* field);

// What |root| shows, as one text: equal texts, nothing changed.
std::string DialogState(const QWidget& root);

}  // namespace ZORASRV
