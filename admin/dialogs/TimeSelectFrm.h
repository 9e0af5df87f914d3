#pragma once

// TTimeSelectForm: the date and time picker of the account-expiry row. It
// opens on the row's moment when the row holds one ("2003-01-31T18:00:00"),
// else on the present, and after OK gives the moment in the row's form.


#include <memory>
#include <string>

#include "admin/dialogs/base_dialog.h"

namespace Ui {
class TimeSelectFrm;
}

namespace ZORASRV {

// Whether |rowValue| is a moment of the row's form that the calendar has
// ("2024-02-30T25:61:00" is not: the picker could not show it, and the
// engine compares its fields as they stand).
bool IsReadableMoment(const std::string& rowValue);

class TTimeSelectForm : public TBaseDialog {
  Q_OBJECT

 public:
  explicit TTimeSelectForm(QWidget* owner);
  ~TTimeSelectForm() override;

  // Sets the pickers from |rowValue| when it is a readable moment.
  void SetMoment(const std::string& rowValue);
  // "yyyy-mm-dd" and "hh:nn:ss" (24 hours), set on OK.
  const std::string& DateText() const { return dateText_; }
  const std::string& TimeText() const { return timeText_; }

  Ui::TimeSelectFrm& Form() { return *ui_; }

 private:
  void ButtonOKClick();

  std::unique_ptr<Ui::TimeSelectFrm> ui_;
  std::string dateText_;
  std::string timeText_;
};

}  // namespace ZORASRV
