#pragma once

// What a one-line field of the dialogs takes. Every text typed or pasted
// into one reaches a document the engine keeps (zorad.xml, zoradevent.xml)
// or a line it sends, where a control character has no place: XML 1.0 has
// no room for most of them, and a line break would split a reply or a
// command line. So, as the reply rows always did (SingleLine), each run of
// control characters in a free text becomes one blank as it comes in.
// What no document can hold at all (U+FFFE, U+FFFF, half a surrogate pair)
// is refused instead, with a word at the field: the next save would have
// changed it into U+FFFD without one.
//
// A field that holds a name or a path takes a text only as the engine
// does (platform::text::IsNameOrPathText): a control or invisible
// character there is refused with a word too, never changed, so that the
// name saved is the one typed.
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
// start. KeepNamesAsTyped gives the name and path fields theirs.

#include <QString>
#include <QValidator>

#include <initializer_list>

class QLineEdit;
class QWidget;

namespace ZORASRV {

class TLineValidator : public QValidator {
 public:
  enum class TKind { kFreeText, kNameOrPath };

  TLineValidator(int maxLength, QObject* parent, TKind kind = TKind::kFreeText)
      : QValidator(parent), maxLength_(maxLength), kind_(kind) {}

  int MaxLength() const { return maxLength_; }

  State validate(QString& input, int& position) const override;

 private:
  // Says at the field why |input| was not taken.
  void TellRefusal(const QString& input) const;

  int maxLength_;
  TKind kind_;
};

void KeepFieldsOnOneLine(QWidget* form);

// Each of |edits| (null ones skipped) takes names and paths, keeping the
// limit of the validator it had.
void KeepNamesAsTyped(std::initializer_list<QLineEdit*> edits);

// Whether |text| holds what no document can: U+FFFE, U+FFFF, or half a
// surrogate pair. The fields of several lines ask it before they are
// saved.
bool HoldsWhatNoDocumentCan(const QString& text);

}  // namespace ZORASRV
