#pragma once

// TServiceAutoStart: makes the engine's systemd service start with the
// system, as the options dialog's start mode "with the system" asks, without
// holding the window: "systemctl is-enabled" and, unless the unit is enabled
// already, "systemctl enable" run as child processes whose ends come back as
// signals. Each step is bounded (kCommandTimeLimit): at the limit the step's
// process group is killed and the failure told. What became of the request
// comes with finished().
//
// One request at a time: a request made while one runs is answered by the
// one running. GUI thread only.

#include <QObject>
#include <QString>

#include <chrono>

class QProcess;
class QTimer;

namespace ZORASRV {

class TServiceAutoStart : public QObject {
  Q_OBJECT

 public:
  explicit TServiceAutoStart(QObject* parent = nullptr);
  ~TServiceAutoStart() override;

  // Starts the request; returns at once.
  void Start();
  bool RunningForTesting() const { return process_ != nullptr; }
  // How long each step may take (tests shorten it).
  void SetTimeLimitForTesting(std::chrono::milliseconds limit) { limit_ = limit; }

 signals:
  // |ok| with what was done ("enabled", or "already enabled"); otherwise
  // why not, in systemctl's words where it gave some.
  void finished(bool ok, const QString& text);

 private:
  enum class TStep { kAsk, kEnable };
  void Run(TStep step);
  void OnEnded();
  void OnFailedToStart();
  void OnTimeLimit();
  void Finish(bool ok, const QString& text);

  QProcess* process_ = nullptr;
  QTimer* limitTimer_ = nullptr;
  TStep step_ = TStep::kAsk;
  std::chrono::milliseconds limit_;
};

// What the window tells of a finished request.
QString ServiceAutoStartText(bool ok, const QString& text);

}  // namespace ZORASRV
