#pragma once

// The keys of the dialogs that edit many values at once: the server
// dialog, the user and group sheets, the options, the item and event
// editors and the certificate maker. There Enter in a field would press
// the default button, OK, and take every other field of every page as it
// stands, half-made edits included (and make a new certificate from a
// half-filled subject). In these dialogs Enter ends the edit of its field
// (a property grid checks the row, as leaving it does) and the dialog stays
// open; OK saves, and so does Ctrl+Enter, once the field being edited is
// finished as leaving it finishes it (a refused value keeps the dialog
// open). A focused button still takes Enter as its own click.

class QDialog;
class QPushButton;

namespace ZORASRV {

void KeepEnterInDialog(QDialog* dialog, QPushButton* ok);

}  // namespace ZORASRV
