/*
 * Makes the engine's systemd unit start at boot in two steps. "systemctl is-enabled" asks first,
 * and "systemctl enable" runs only when the answer is not "enabled". Each step runs as a QProcess
 * in a session of its own under a single-shot time limit. A step ends when it finishes, fails to
 * start or reaches the limit; each of these clears process_ and reports through finished with
 * success and a text. A non-null process_ marks a step in flight, which Start, the destructor and
 * the time limit check.
 */
#include "admin/main/service_auto_start.h"

#include <QProcess>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/main/service_control.h"

namespace ZORASRV {

namespace {

QString LangQ(size_t index) { return QString::fromStdString(LangStr[index].text); }

}  // namespace

TServiceAutoStart::TServiceAutoStart(QObject* parent)
    : QObject(parent), limitTimer_(new QTimer(this)), limit_(kCommandTimeLimit) {
  limitTimer_->setSingleShot(true);
  connect(limitTimer_, &QTimer::timeout, this, [this] { OnTimeLimit(); });
}

TServiceAutoStart::~TServiceAutoStart() {
  // No step is running, so there is nothing to kill.
  if (!process_) return;
  // On the way out the step is not waited for: its group is killed, and
  // only the killed process is reaped (a moment, at most a second), so that
  // QProcess is not destroyed with its process still running.
  process_->disconnect(this);
  ::kill(-static_cast<pid_t>(process_->processId()), SIGKILL);
  process_->waitForFinished(1000);
}

void TServiceAutoStart::Start() {
  // A second Start while a step runs is ignored; once finished has been emitted, Start asks again.
  if (process_) return;
  Run(TStep::kAsk);
}

void TServiceAutoStart::Run(TStep step) {
  step_ = step;
  // Parented to this object, so it is deleted with it at the latest; the step's end deletes it
  // sooner with deleteLater.
  process_ = new QProcess(this);
  // A group of its own, so that what it starts goes with it at the limit.
  process_->setChildProcessModifier([] { ::setsid(); });
  // Empty input, so systemctl cannot read from the program's own input.
  process_->setStandardInputFile(QProcess::nullDevice());
  connect(process_, &QProcess::finished, this, [this] { OnEnded(); });
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) OnFailedToStart();
  });
  const QString unit = QString::fromLatin1(kEngineServiceUnit);
  process_->start(QStringLiteral("systemctl"),
                  {step == TStep::kAsk ? QStringLiteral("is-enabled") : QStringLiteral("enable"), unit});
  // Restarted for each step, so asking and enabling each get the whole limit.
  limitTimer_->start(limit_);
}

void TServiceAutoStart::OnEnded() {
  limitTimer_->stop();
  // process_ is cleared first, so a later timeout finds nothing running; deleteLater leaves the
  // output below still readable.
  QProcess* process = process_;
  process_ = nullptr;
  process->deleteLater();
  const QString out = QString::fromLocal8Bit(process->readAllStandardOutput()).trimmed();
  const QString err = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
  const bool exited = process->exitStatus() == QProcess::NormalExit;
  if (step_ == TStep::kAsk) {
    // Any other answer, or an abnormal exit of the ask step, moves on to enabling.
    if (exited && out == QLatin1String("enabled")) return Finish(true, QStringLiteral("already enabled"));
    return Run(TStep::kEnable);
  }
  // Success needs both a normal exit and exit code 0.
  if (exited && process->exitCode() == 0) return Finish(true, QStringLiteral("enabled"));
  // The reason shown prefers standard error, then standard output, then a fixed language text.
  const QString words = !err.isEmpty() ? err : !out.isEmpty() ? out : LangQ(kLangSystemctlEnableFailedWithoutWord);
  Finish(false, words);
}

void TServiceAutoStart::OnFailedToStart() {
  limitTimer_->stop();
  QProcess* process = process_;
  process_ = nullptr;
  // The reason is read from the QProcess before it is let go.
  const QString why = process ? process->errorString() : QString();
  if (process) {
    // Disconnected so that nothing more from this process reaches these handlers.
    process->disconnect(this);
    process->deleteLater();
  }
  Finish(false, QString::fromStdString(LangFilled(kLangSystemctlCouldNotRunReason, {{"REASON", why.toStdString()}})));
}

void TServiceAutoStart::OnTimeLimit() {
  if (!process_) return;
  QProcess* process = process_;
  process_ = nullptr;
  // Disconnected before the kill so that the resulting finished does not run OnEnded and report a
  // second time.
  process->disconnect(this);
  ::kill(-static_cast<pid_t>(process->processId()), SIGKILL);
  // Reaped once it has gone, never waited for here.
  connect(process, &QProcess::finished, process, &QObject::deleteLater);
  // Milliseconds become seconds: a limit of 2500 ms reads as "2.5", and 5000 ms as "5".
  Finish(false, QString::fromStdString(LangFilled(kLangSystemctlGaveNoAnswerWithin,
                                                 {{"SECONDS", QString::number(limit_.count() / 1000.0).toStdString()}})));
}

void TServiceAutoStart::Finish(bool ok, const QString& text) { emit finished(ok, text); }

QString ServiceAutoStartText(bool ok, const QString& text) {
  // A failure takes the could-not text; on success, "already enabled" (the text the ask step
  // passes to Finish) picks the already text, and anything else picks the newly enabled text.
  const size_t index = !ok ? kLangEngineSServiceUnitCould
                           : text == QLatin1String("already enabled") ? kLangEngineSServiceUnitAlready
                                                                      : kLangEngineSServiceUnitNow;
  // Both UNIT and REASON are supplied, so each language text may use either one.
  return QString::fromStdString(LangFilled(index, {{"UNIT", kEngineServiceUnit}, {"REASON", text.toStdString()}}));
}

}  // namespace ZORASRV
