#pragma once

// TMonitorPanel: the live monitor's pages (connections with their
// statistics, the server and spy logs, the transfer lists, past and refused
// connections, download hits) as one widget, laid out by its Designer form.
// The main window holds it beside its left panel; it stands alone too, so
// its pages can be shown and tested without the window. It shows what is
// put on it: the monitor's models and texts come from the window's live
// monitor (TLiveMonitor), which lays them onto the form's views.

#include <QWidget>

#include <memory>
#include <optional>

#include "admin/monitor/log_book.h"
#include "admin/monitor/monitor.h"
#include "admin/monitor/monitor_view.h"

class QLabel;
class QPlainTextEdit;

namespace Ui {
class TMonitorPanel;
}

namespace ZORASRV {

class TMonitorPanel : public QWidget {
 public:
  explicit TMonitorPanel(QWidget* parent = nullptr);
  ~TMonitorPanel() override;

  // The pages' widgets, under the object names that saved layouts, tests
  // and the scenario driver look for.
  Ui::TMonitorPanel& Form() { return *ui_; }
  const Ui::TMonitorPanel& Form() const { return *ui_; }

  // The pages' captions and the statistics' titles, from the language
  // table, in the panel's font (the window's, once it set its own).
  void ApplyLanguage();

  QPlainTextEdit* LogEdit(TLogView view) const;
  // The label that shows |label|; null for those outside the panel (the
  // status bar's) and for the spy page's caption, set by SetSpyCaption.
  QLabel* ValueLabel(TMonitorLabel label) const;
  void SetSpyCaption(const QString& text);
  void ShowSpyPage();
  // The log or list of the page shown, if the page shows one.
  std::optional<TLogView> ShownLog() const;
  std::optional<TMonitorList> ShownList() const;

 private:
  void WrapStatistics();

  std::unique_ptr<Ui::TMonitorPanel> ui_;
};

}  // namespace ZORASRV
