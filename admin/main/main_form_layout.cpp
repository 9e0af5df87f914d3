// TMainForm: its layout kept in the settings, its place on the screen, and
// the tray.

#include "admin/main/MainForm.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>

#include "admin/base/app_conf.h"
#include "admin/base/lang_names.h"
#include "admin/main/splitter_size.h"
#include "admin/main/tray_icon.h"
#include "admin/main/window_fit.h"
#include "ui_MainForm.h"
#include "ui_MonitorPanel.h"

namespace ZORASRV {

namespace {

// What a cell of a column typically shows, by the column's title: the
// first run sizes each column to it (and to its title).
const char* TypicalCell(size_t title) {
  switch (title) {
    case kLangFile: return "/srv/ftp/pub/a-typical-file-name.iso";
    case kLangDirectoryFile: return "/srv/ftp/pub/a-directory/";
    case kLangSize:
    case kLangSpeed: return "1023.99M";
    case kLangDuration:
    case kLangSessionTime: return "00:00:00";
    case kLangUser_102: return "anonymous";
    case kLangIpAddress: return "255.255.255.255";
    case kLangState_105: return "Downloading";
    case kLangStart:
    case kLangEnd:
    case kLangTime_109: return "2026-12-31 23:59:59";
    // Who downloaded last, then when.
    case kLangLastDownload: return "anonymous: 192.168.1.100 [999]  2026-12-31 23:59:59";
    case kLangReason: return "Banned address";
    default: return "000000";
  }
}

// The window covers the screen's work area, as a maximised window does.
bool CoversWorkArea(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return false;
  const QSize area = screen->availableGeometry().size();
  const QSize frame = window.frameGeometry().size();
  constexpr int kSlack = 16;
  return frame.width() >= area.width() - kSlack && frame.height() >= area.height() - kSlack;
}

// Stored widths below 5 become 5 (written back), then apply to the view's
// columns, as many as both have.
template <size_t N>
void RestoreColumns(QTreeView* view, std::array<uint32_t, N>& widths) {
  for (uint32_t& width : widths) width = std::max<uint32_t>(width, 5);
  const int count = std::min<int>(static_cast<int>(N), view->header()->count());
  for (int i = 0; i < count; ++i) view->header()->resizeSection(i, static_cast<int>(widths[i]));
}

template <size_t N>
void SaveColumns(const QTreeView* view, std::array<uint32_t, N>& widths) {
  const int count = std::min<int>(static_cast<int>(N), view->header()->count());
  for (int i = 0; i < count; ++i) widths[i] = static_cast<uint32_t>(view->header()->sectionSize(i));
}

uint32_t ClampPanel(uint32_t value) { return std::clamp<uint32_t>(value, 40, 500); }

// A window manager's frame before the window is shown, when its own is not
// known yet: a title bar and thin borders.
constexpr QMargins kFrameGuess(4, 28, 4, 4);

// The work area of the screen a window at |place| opens on: the one under
// its middle, else the primary one (its screen is gone).
QRect WorkAreaFor(const QRect& place) {
  const QScreen* screen = QGuiApplication::screenAt(place.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : place;
}

}  // namespace

void TMainForm::RestoreLayout() {
  // What the window cannot show (panels and pages out of range, columns too
  // narrow) is stored as it is shown.
  TWindowLayout conf = AppConf->WindowLayout();
  const bool layoutStored = AppConf->LayoutStored();
  Ui::TMainForm& ui = *ui_;
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  if (layoutStored) {
    // Never below the window's minimum: a window manager would map it at a
    // size of its own, and restoring it from maximised would give that.
    // Fitted to the screen it opens on, which may be smaller than the one
    // it was saved on; once shown, fitted again with its real frame.
    const QRect stored(conf.pos[0], conf.pos[1], conf.pos[2], conf.pos[3]);
    const QRect fitted = FitToArea(stored, kFrameGuess, WorkAreaFor(stored), minimumSizeHint());
    move(fitted.topLeft());
    resize(fitted.size());
    maximizeOnShow_ = conf.maximized;
    fitOnShow_ = !conf.maximized;
  } else {
    FirstRunWindow();
  }
  // Maximised once it is on the screen (showEvent): a window manager given
  // the state with the window's first mapping may map it at its normal size
  // instead and keep it so.
  mon.DownHitsCheck->setChecked(AppConf->HitsEnable());

  for (uint32_t& size : conf.pns) size = ClampPanel(size);
  if (!panelSizes_[0]) {
    using TPart = TSplitterSize::TPart;
    panelSizes_ = {new TSplitterSize(ui.LeftPanelSplitter, TPart::kFirst),
                   new TSplitterSize(mon.ConnSplitter, TPart::kFirst),
                   new TSplitterSize(mon.PastConnSplitter, TPart::kSecond)};
  }
  for (size_t i = 0; i < panelSizes_.size(); ++i) panelSizes_[i]->Set(static_cast<int>(conf.pns[i]));

  QTabWidget* const pages[] = {ui.ControlPage, mon.ServerViewPage, mon.ActiveConnPage, mon.PastConnPage};
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t count = static_cast<uint32_t>(pages[i]->count());
    if (conf.toptab[i] >= count) conf.toptab[i] = count - 1;
    pages[i]->setCurrentIndex(static_cast<int>(conf.toptab[i]));
  }

  RestoreColumns(mon.ConnListView, conf.atabcols);
  RestoreColumns(mon.DownloadsListView, conf.dllistcols);
  RestoreColumns(mon.UploadsListView, conf.ullistcols);
  RestoreColumns(mon.ConnDownList, conf.conndllistcols);
  RestoreColumns(mon.ConnUpList, conf.connullistcols);
  RestoreColumns(mon.PastConnDownList, conf.pastconndllistcols);
  RestoreColumns(mon.PastConnUpList, conf.pastconnullistcols);
  RestoreColumns(mon.PastConnListView, conf.pctabcols);
  RestoreColumns(mon.DenyListView, conf.dntabcols);
  RestoreColumns(mon.DownHitsList, conf.dlhitslistcols);
  AppConf->SetWindowLayout(conf);
  if (!layoutStored) FirstRunColumns();
}

// The designed first-run sizes (a small window, every column 50 pixels)
// cut captions and cells on today's fonts: the first run opens large
// enough for every caption, or maximised where the screen is small.
void TMainForm::FirstRunWindow() {
  const QScreen* screen = this->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  const QSize wanted = QSize(1180, 800).expandedTo(minimumSizeHint());
  const bool fits = wanted.width() <= area.width() - 40 && wanted.height() <= area.height() - 60;
  const QSize size = fits ? wanted : wanted.boundedTo(area.size());
  resize(size);
  move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
  maximizeOnShow_ = !fits;
}

void TMainForm::FirstRunColumns() {
  for (const auto& [view, titles] : ListColumnTitles()) {
    QHeaderView* header = view->header();
    const QFontMetrics metrics(view->font());
    for (int column = 0; column < static_cast<int>(titles.size()) && column < header->count(); ++column) {
      int cell = metrics.horizontalAdvance(QString::fromLatin1(TypicalCell(titles[column]))) + 16;
      // The first column also shows the row's icon.
      if (column == 0) cell += view->iconSize().isValid() ? view->iconSize().width() + 8 : 24;
      header->resizeSection(column, std::max(header->sectionSizeHint(column), cell));
    }
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!maximizeOnShow_ && !fitOnShow_) return;
  // A window manager asked before it shows the window may let the request
  // pass unheard, and its frame is known only then: both wait until the
  // window is on the screen.
  QWindow* window = windowHandle();
  if (window && !window->isExposed()) {
    window->installEventFilter(this);
    return;
  }
  MaximizeOnceShown();
}

void TMainForm::MaximizeOnceShown() {
  if (!maximizeOnShow_ && !fitOnShow_) return;
  if (QWindow* window = windowHandle()) window->removeEventFilter(this);
  if (fitOnShow_) {
    fitOnShow_ = false;
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    const QRect shown(pos(), size());
    const QRect fitted = FitToArea(shown, margins, WorkAreaFor(shown), minimumSizeHint());
    if (fitted != shown) {
      move(fitted.topLeft());
      resize(fitted.size());
    }
  }
  if (!maximizeOnShow_) return;
  maximizeOnShow_ = false;
  setWindowState(windowState() | Qt::WindowMaximized);
}

bool TMainForm::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::StatusTip: ShowStatusTip(static_cast<QStatusTipEvent*>(event)->tip()); return true;
    case QEvent::Move:
    case QEvent::Resize:
      if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        normalFrame_ = QRect(pos(), size());
      break;
    default: break;
  }
  return QMainWindow::event(event);
}

void TMainForm::ShowStatusTip(const QString& tip) {
  QLabel* hint = StatusPanel(2);
  if (!hint) return;
  if (!tip.isEmpty()) {
    if (shownTip_.isEmpty() || hint->text() != shownTip_) hintBeforeTip_ = hint->text();
    shownTip_ = tip;
    hint->setText(tip);
    return;
  }
  // What was put there while the tip showed stays.
  if (!shownTip_.isEmpty() && hint->text() == shownTip_) hint->setText(hintBeforeTip_);
  shownTip_.clear();
}

void TMainForm::SaveLayout() {
  TWindowLayout conf = AppConf->WindowLayout();
  Ui::TMainForm& ui = *ui_;
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  // Without a window manager the state may still say maximised after the
  // window was given another size: only a window that covers the work area
  // is stored as maximised. Stored with it are the place and size it had
  // in its normal state, which restoring it gives back; a size is never
  // stored below the window's minimum (a window manager would map such a
  // window at a size of its own).
  const QSize least = minimumSizeHint();
  if (isMaximized() && CoversWorkArea(*this)) {
    conf.maximized = true;
    if (normalFrame_.isValid())
      conf.pos = {normalFrame_.x(), normalFrame_.y(), normalFrame_.width(), normalFrame_.height()};
  } else {
    conf.maximized = false;
    conf.pos = {x(), y(), width(), height()};
  }
  conf.pos[2] = std::max(conf.pos[2], least.width());
  conf.pos[3] = std::max(conf.pos[3], least.height());
  // A panel never laid out (its page not opened) keeps what was read.
  for (size_t i = 0; i < panelSizes_.size(); ++i) {
    if (panelSizes_[i]) conf.pns[i] = static_cast<uint32_t>(panelSizes_[i]->Value());
  }
  QTabWidget* const pages[] = {ui.ControlPage, mon.ServerViewPage, mon.ActiveConnPage, mon.PastConnPage};
  for (size_t i = 0; i < 4; ++i) conf.toptab[i] = static_cast<uint32_t>(std::max(pages[i]->currentIndex(), 0));
  SaveColumns(mon.ConnListView, conf.atabcols);
  SaveColumns(mon.DownloadsListView, conf.dllistcols);
  SaveColumns(mon.UploadsListView, conf.ullistcols);
  SaveColumns(mon.ConnDownList, conf.conndllistcols);
  SaveColumns(mon.ConnUpList, conf.connullistcols);
  SaveColumns(mon.PastConnDownList, conf.pastconndllistcols);
  SaveColumns(mon.PastConnUpList, conf.pastconnullistcols);
  SaveColumns(mon.PastConnListView, conf.pctabcols);
  SaveColumns(mon.DenyListView, conf.dntabcols);
  SaveColumns(mon.DownHitsList, conf.dlhitslistcols);
  AppConf->SetWindowLayout(conf);
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (isMinimized() && !minimized_) {
    minimized_ = true;
    // With an icon in the tray the window leaves the task bar too.
    if (tray_->Available()) QTimer::singleShot(0, this, [this] { hide(); });
    RunAction([this] { TrayIconMinimize(); });
  } else if (!isMinimized() && minimized_) {
    minimized_ = false;
    RunAction([this] { TrayIconRestore(); });
  }
}

void TMainForm::TrayIconMinimize() {
  if (AppConf->SilentModeOnMinimize() && AppConf->RunMode() != TRunMode::kClean) SetRunMode(TRunMode::kClean);
}

void TMainForm::TrayIconRestore() {
  if (AppConf->SilentModeOnMinimize() && AppConf->RunMode() != TRunMode::kClean)
    SetRunMode(AppliedRunMode(AppConf->RunMode()));
}

void TMainForm::TrayRestoreItemClick() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  // A window hidden without being minimised comes back without a state
  // change; the restore still happens once.
  if (minimized_) {
    minimized_ = false;
    RunAction([this] { TrayIconRestore(); });
  }
}

}  // namespace ZORASRV
