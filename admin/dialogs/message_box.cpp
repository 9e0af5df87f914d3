/*
 * Builds every message box the dialogs show and lets tests take the place of the user.
 * RunMessageBox makes the modal QMessageBox over BoxOwner's window. ShowMessageBox and
 * AskYesNoCancel turn the caller's icon and button choice into Qt terms and the pressed button
 * into a plain answer. While a TMessageBoxRecorder lives, its address sits in g_recorder, and
 * those two functions record the box and return the recorder's answer instead of showing anything.
 */
#include "admin/dialogs/message_box.h"

#include <QMessageBox>

#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {
namespace {

// Set and cleared only by TMessageBoxRecorder's constructor and destructor; non-null means no box
// is shown.
TMessageBoxRecorder* g_recorder = nullptr;

QMessageBox::Icon ToQt(TBoxIcon icon) {
  switch (icon) {
    case TBoxIcon::kError: return QMessageBox::Critical;
    case TBoxIcon::kWarning: return QMessageBox::Warning;
    case TBoxIcon::kInformation: return QMessageBox::Information;
    case TBoxIcon::kQuestion: return QMessageBox::Question;
  }
  // Reached only by a value outside the four enumerators, which then gets a box with no icon.
  return QMessageBox::NoIcon;
}

}  // namespace

// The walk climbs from |owner| to the first visible widget and takes its window, so a hidden
// dialog's box stands over its shown opener.
QWidget* BoxOwner(QWidget* owner) {
  for (QWidget* widget = owner; widget != nullptr; widget = widget->parentWidget())
    if (widget->isVisible()) return widget->window();
  return owner;
}

QMessageBox::StandardButton RunMessageBox(QWidget* owner, TBoxIcon icon, const std::string& caption,
                                          const std::string& text, QMessageBox::StandardButtons buttons,
                                          const std::function<void(QMessageBox& box)>& made) {
  QMessageBox box(ToQt(icon), ToQ(caption), ToQ(text), buttons, BoxOwner(owner));
  if (made) made(box);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool ShowMessageBox(QWidget* owner, const std::string& caption, const std::string& text, TBoxIcon icon,
                    TBoxButtons buttons) {
  if (g_recorder != nullptr) {
    g_recorder->boxes.push_back({caption, text, icon, buttons});
    return g_recorder->answer;
  }
  // kOkCancel and kOkCancelDefaultCancel both show OK and Cancel; they differ only in the default
  // button set below.
  QMessageBox::StandardButtons shown =
      buttons == TBoxButtons::kOk ? QMessageBox::Ok : (QMessageBox::Ok | QMessageBox::Cancel);
  std::function<void(QMessageBox&)> made;
  if (buttons == TBoxButtons::kOkCancelDefaultCancel)
    made = [](QMessageBox& box) { box.setDefaultButton(QMessageBox::Cancel); };
  // Escape, the close box and Cancel all return false here, since only OK counts.
  return RunMessageBox(owner, icon, caption, text, shown, made) == QMessageBox::Ok;
}

TBoxAnswer AskYesNoCancel(QWidget* owner, const std::string& caption, const std::string& text) {
  if (g_recorder != nullptr) {
    g_recorder->boxes.push_back({caption, text, TBoxIcon::kWarning, TBoxButtons::kYesNoCancel});
    return g_recorder->answer ? TBoxAnswer::kYes : TBoxAnswer::kNo;
  }
  switch (RunMessageBox(owner, TBoxIcon::kQuestion, caption, text,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                        [](QMessageBox& box) { box.setDefaultButton(QMessageBox::Yes); })) {
    case QMessageBox::Yes: return TBoxAnswer::kYes;
    case QMessageBox::No: return TBoxAnswer::kNo;
    // Cancel, Escape and the close box all land here.
    default: return TBoxAnswer::kCancel;
  }
}

void ShowInvalidNameError(QWidget* owner, std::string_view more) {
  ShowMessageBox(owner, LangUtf8(kLangError), InvalidNameErrorText(more), TBoxIcon::kError);
}


// A second recorder would overwrite this pointer, and the first one's destructor would then clear
// it for both.
TMessageBoxRecorder::TMessageBoxRecorder() { g_recorder = this; }
TMessageBoxRecorder::~TMessageBoxRecorder() { g_recorder = nullptr; }

}  // namespace ZORASRV
