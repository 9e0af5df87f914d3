/*
 * Sets up the About dialog from its designed form. It applies the language font, the localized
 * texts, the program icon and the filled-in version line. It adds a homepage link that opens in
 * the browser and reports a failure in an error box. It loads the acknowledgements from a bounded
 * file read. The size is fixed last, once every text is in place.
 */
#include "admin/main/AboutDlg.h"

#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include "admin/base/app_folders.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/escape_key.h"
#include "admin/main/MainForm.h"
#include "admin/main/app_icons.h"
#include "admin/main/browser_page.h"
#include "platform/files/bounded_read.h"
#include "ui_AboutDlg.h"

namespace ZORASRV {

TAboutDialog::TAboutDialog(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TAboutDialog>()) {
  ui_->setupUi(this);
  GuardEscape(this);
  QFont font(QString::fromStdString(LangFontName));
  // A size of zero or less keeps the font's default size.
  if (LangFontSize > 0) font.setPointSize(static_cast<int>(LangFontSize));
  setFont(font);
  setWindowTitle(Lang(kLangAbout_388));
  ui_->ButtonOK->setText(Lang(kLangOk));
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  ui_->Image1->setPixmap(ProgramIcon().pixmap(48, 48));
  ui_->VersionLabel->setText(
      ToQ(LangFilled(kLangProductVersionVersion, {{"PRODUCT", kProgramTitle}, {"VERSION", ZORA_VERSION}})));
  ui_->CopyrightLabel->setText(Lang(kLangCopyrightC2026OstrelFtp));
  ui_->VisitWebLabel->setText(Lang(kLangHomePage_401));
  const QString url = QString::fromStdString(HomepageUrl);
  // The link shows the hand cursor and opens in the desktop's browser.
  ui_->URLLabel->setText(QStringLiteral("<a href=\"%1\" style=\"color:blue\">%1</a>").arg(url.toHtmlEscaped()));
  ui_->URLLabel->setTextFormat(Qt::RichText);
  ui_->URLLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  ui_->URLLabel->setCursor(Qt::PointingHandCursor);
  connect(ui_->URLLabel, &QLabel::linkActivated, this, [this](const QString& link) {
    // QPointer becomes null if the dialog is destroyed before the failure callback runs, and then
    // no box is shown.
    QPointer<TAboutDialog> dialog(this);
    OpenPageInBrowser(link, [dialog, link](const std::string& why) {
      if (dialog)
        QMessageBox::critical(dialog, Lang(kLangError), QString::fromStdString(PageNotOpenedText(link.toStdString(), why)));
    });
  });
  // Without a homepage, both the caption and the link are hidden.
  ui_->VisitWebLabel->setVisible(!url.isEmpty());
  ui_->URLLabel->setVisible(!url.isEmpty());

  QPalette palette = ui_->ThanksMemo->palette();
  palette.setColor(QPalette::Text, QColor(0x80, 0x00, 0x00));
  ui_->ThanksMemo->setPalette(palette);
  // The shipped text is a few KiB; one of more than 1 MiB is not shown.
  constexpr size_t kMaxThanksBytes = size_t{1} << 20;
  // A missing file or one over the limit is not valid, and the memo then keeps its designed
  // contents.
  const platform::files::BoundedFile thanks = platform::files::ReadBoundedFile(
      DataPath("acknowledgement.txt"), kMaxThanksBytes, platform::files::PathWalk::kOwnFile);
  if (thanks.valid()) ui_->ThanksMemo->setPlainText(QString::fromStdString(thanks.text));
  // Fixed at the laid-out size, but never smaller than 460×380.
  setFixedSize(sizeHint().expandedTo(QSize(460, 380)));
}

TAboutDialog::~TAboutDialog() = default;

}  // namespace ZORASRV
