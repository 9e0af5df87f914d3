#pragma once

// TLengthValidator: a limit on what the user may type into a line edit,
// which, unlike QLineEdit's maximum length, never cuts a text the program
// puts there itself (a pick-list text or a loaded value longer than the
// limit is shown and kept whole, as the designed editors did).

#include <QValidator>

namespace ZORASRV {

class TLengthValidator : public QValidator {
 public:
  TLengthValidator(int maxLength, QObject* parent) : QValidator(parent), maxLength_(maxLength) {}

  int MaxLength() const { return maxLength_; }

  State validate(QString& input, int&) const override {
    return input.size() <= maxLength_ ? Acceptable : Invalid;
  }

 private:
  int maxLength_;
};

}  // namespace ZORASRV
