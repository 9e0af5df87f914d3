/*
 * Runs xdg-open on a page without a shell and reports a failure through a callback; the process
 * object frees itself once the outcome is known.
 */
#include "admin/main/browser_page.h"

#include <QProcess>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"

namespace ZORASRV {

void OpenPageInBrowser(const QString& url, std::function<void(const std::string& why)> failed) {
  // No parent: the window may close while the browser xdg-open started
  // still runs, and a QProcess ends what it runs when it goes.
  auto* opener = new QProcess;
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({url});
  opener->setStandardInputFile(QProcess::nullDevice());
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  // Only a start failure is reported here; a crash also ends in finished, which reports it, so it
  // is not reported twice.
  QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, failed](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    failed(LangStr[kLangXdgOpenWhichOpensWeb].text);
    opener->deleteLater();
  });
  QObject::connect(opener, &QProcess::finished, opener, [opener, failed](int status, QProcess::ExitStatus how) {
    // A crash leaves no meaningful exit code, so the status shown is a dash.
    if (how != QProcess::NormalExit || status != 0)
      failed(LangFilled(kLangXdgOpenEndedWithStatus,
                        {{"STATUS", how == QProcess::NormalExit ? std::to_string(status) : std::string("-")}}));
    // Freed whatever the outcome; FailedToStart never reaches finished, which is why that handler
    // has its own deleteLater.
    opener->deleteLater();
  });
  // Returns at once; the outcome arrives later through the two handlers.
  opener->start();
}

std::string PageNotOpenedText(const std::string& page, const std::string& why) {
  return LangFilled(kLangPageCouldNotOpenedWeb, {{"PAGE", page}, {"REASON", why}});
}

}  // namespace ZORASRV
