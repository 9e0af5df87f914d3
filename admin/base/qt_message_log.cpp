#include "admin/base/qt_message_log.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "admin/base/program_log_limits.h"

namespace ZORASRV {
namespace {

std::mutex g_mutex;
std::unique_ptr<platform::log::GatedLog> g_gated;  // guarded by g_mutex

// One message, or one line telling skipped ones, as Qt's own handler ends
// a message.
void WriteMessage(std::string_view text) { std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data()); }

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const std::string text = qFormatLogMessage(type, context, message).toLocal8Bit().toStdString();
  const std::string source = std::string(context.category != nullptr ? context.category : "default") + " " +
                             std::string(platform::log::SourceOfLine(message.toStdString()));
  const platform::log::LineOrigin origin{
      source, type == QtFatalMsg ? platform::log::LineKind::kKept : platform::log::LineKind::kOrdinary};
  std::lock_guard<std::mutex> hold(g_mutex);
  // Past the program's end, when the bounds are gone, a last message still
  // goes out.
  if (!g_gated) {
    WriteMessage(text);
    return;
  }
  g_gated->Write(text, origin, WriteMessage);
}

template <typename Step>
void WithGate(Step step) noexcept {
  try {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (g_gated) step(*g_gated);
  } catch (...) {
    // Out of memory while composing a line: nothing to report it to.
  }
}

}  // namespace

void InstallQtMessageLog(platform::log::GatedLog::Clock clock) {
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_gated =
        std::make_unique<platform::log::GatedLog>(kProgramLogLimits, platform::log::SourceNouns(), std::move(clock));
  }
  qInstallMessageHandler(OnQtMessage);
}

void TellQtMessageSkips() noexcept {
  WithGate([](platform::log::GatedLog& gated) { gated.TellDue(WriteMessage); });
}

void CloseQtMessageLog() noexcept {
  WithGate([](platform::log::GatedLog& gated) { gated.TellAll(WriteMessage); });
}

}  // namespace ZORASRV
