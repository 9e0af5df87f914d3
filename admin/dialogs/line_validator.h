#pragma once

// What a one-line field of the dialogs takes. Every text typed or pasted
// into one reaches a document the engine keeps (zorad.xml, zoradevent.xml)
// or a line it sends, where a control character has no place: XML 1.0 has
// no room for most of them, and a line break would split a reply or a
// command line. So, as the reply rows always did (SingleLine), each run of
// control characters becomes one blank as it comes in.
//
// TLineValidator does that for one QLineEdit, with a limit on what may be
// typed (0 = none) which, unlike QLineEdit's maximum length, never cuts a
// text the program puts there itself (a pick-list text or a loaded value
// longer than the limit is shown and kept whole, as the designed editors
// did). A text the program sets loses its control characters too: a line
// edit runs its validator on setText as well, and none of them could be
// written back anyway.
//
// KeepFieldsOnOneLine gives every one-line field of a dialog that has no
// validator of its own a TLineValidator without a limit; each dialog calls
// it once its fields are made. The property grid's rows have one from the
// start.

#include <QValidator>

class QWidget;

namespace ZORASRV {

class TLineValidator : public QValidator {
 public:
  TLineValidator(int maxLength, QObject* parent) : QValidator(parent), maxLength_(maxLength) {}

  int MaxLength() const { return maxLength_; }

  State validate(QString& input, int& position) const override;

 private:
  int maxLength_;
};

void KeepFieldsOnOneLine(QWidget* form);

}  // namespace ZORASRV
