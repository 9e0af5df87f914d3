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
// name saved is the one typed. A password field refuses a control
// character with a word as well: its characters are masked, so a blank
// put in silently would lock the account out unseen.
//
// TLineValidator does that for one QLineEdit, with a limit on what may be
// typed (0 = none). What is typed or pasted is held whole or refused
// whole, with a word at the field when it has the focus: the line edit's
// own maximum length (which would cut a paste at the limit, and every
// field at 32767 characters, without a word) is lifted for the field the
// validator is made for. The limit never cuts a text the program puts
// there itself (a pick-list text or a loaded value longer than the limit
// is shown and kept whole, as the designed editors did). A text the
// program sets loses its control characters too: a line edit runs its
// validator on setText as well, and none of them could be written back
// anyway.
//
// KeepFieldsOnOneLine gives every one-line field of a dialog that has no
// validator of its own a TLineValidator, its limit the maximum length the
// form gave the field (none for Qt's default); each dialog calls it once
// its fields are made. The property grid's rows have one from the start.
// KeepNamesAsTyped gives the name and path fields theirs, KeepPasswordsAsTyped
// the password fields.

#include <QString>
#include <QValidator>

#include <initializer_list>

class QLineEdit;
class QWidget;

namespace ZORASRV {

class TLineValidator : public QValidator {
 public:
  enum class TKind { kFreeText, kNameOrPath, kPassword };

  // |parent| is the field (a QLineEdit, or the pick list whose line edit
  // it serves), whose own maximum length is lifted.
  TLineValidator(int maxLength, QObject* parent, TKind kind = TKind::kFreeText);

  int MaxLength() const { return maxLength_; }

  State validate(QString& input, int& position) const override;

 private:
  // Says at the field why |input| was not taken: |word|, then the refused
  // text as the logs show it (never for a password).
  void TellRefusal(const std::string& word, const QString& input) const;

  int maxLength_;
  TKind kind_;
};

void KeepFieldsOnOneLine(QWidget* form);

// Each of |edits| (null ones skipped) takes names and paths, keeping the
// limit of the validator it had.
void KeepNamesAsTyped(std::initializer_list<QLineEdit*> edits);
// Each of |edits| takes a password of at most kMaxPasswordChars.
void KeepPasswordsAsTyped(std::initializer_list<QLineEdit*> edits);

// The longest password the fields take. Before login the engine reads a
// command line of at most 4096 bytes, "PASS " and CR LF included; 1024
// characters take at most 3072 bytes in UTF-8, whatever their script, so
// a password the fields took can always be sent whole.
inline constexpr int kMaxPasswordChars = 1024;

// Whether |text| holds what no document can: U+FFFE, U+FFFF, or half a
// surrogate pair. The fields of several lines ask it before they are
// saved.
bool HoldsWhatNoDocumentCan(const QString& text);

}  // namespace ZORASRV
