#include "admin/monitor/MonitorPanel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>

#include <utility>
#include <vector>

#include "admin/base/lang_names.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/monitor/compact_tabs.h"
#include "admin/monitor/wrapping_row.h"
#include "ui_MonitorPanel.h"

namespace ZORASRV {
namespace {

void SetTab(QTabWidget* tabs, QWidget* page, size_t index) { tabs->setTabText(tabs->indexOf(page), Lang(index)); }

// The scrolling area of the statistics holds at least one panel whole: it
// is never narrower than the widest of them (beside the scroll bar that
// the rows below may need), so it scrolls only up and down, and never
// lower than the highest, so the connection list above does not squeeze a
// panel's lines out of sight.
class TStatisticsArea : public QScrollArea {
 public:
  QSize minimumSizeHint() const override {
    if (widget() == nullptr) return QScrollArea::minimumSizeHint();
    const QSize panel = widget()->minimumSizeHint();
    const int frame = 2 * frameWidth();
    return {panel.width() + frame + verticalScrollBar()->sizeHint().width(), panel.height() + frame};
  }
};

}  // namespace

TMonitorPanel::TMonitorPanel(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TMonitorPanel>()) {
  ui_->setupUi(this);
  // Room the window gains goes to the panel below the connection list and
  // to the list of past connections; the other side keeps its size.
  ui_->ConnSplitter->setStretchFactor(0, 0);
  ui_->ConnSplitter->setStretchFactor(1, 1);
  ui_->PastConnSplitter->setStretchFactor(0, 1);
  ui_->PastConnSplitter->setStretchFactor(1, 0);
  WrapStatistics();
  // A log page shown takes the keyboard, for scrolling and copying.
  connect(ui_->ServerViewPage, &QTabWidget::currentChanged, this, [this] {
    if (const std::optional<TLogView> log = ShownLog(); log) LogEdit(*log)->setFocus();
  });
}

TMonitorPanel::~TMonitorPanel() = default;

// Side by side, the statistics panels are wider than the right side of a
// window of 700 pixels: their captions were cut ("Total run t"). They wrap
// onto further rows where the width does not hold them, each whole, and
// the area below the connection list scrolls where the height does not.
void TMonitorPanel::WrapStatistics() {
  Ui::TMonitorPanel& ui = *ui_;
  QWidget* panel = ui.ConnBottomPanel;
  QLayout* row = panel->layout();
  const int gap = row->spacing();
  std::vector<QWidget*> parts;
  while (QLayoutItem* item = row->takeAt(0)) {
    if (item->widget() != nullptr) parts.push_back(item->widget());
    delete item;
  }
  delete row;
  auto* wrapping = new TWrappingRow(panel);
  wrapping->setContentsMargins(0, 0, 0, 0);
  wrapping->setSpacing(gap);
  for (QWidget* part : parts) wrapping->addWidget(part);
  auto* area = new TStatisticsArea;
  area->setObjectName("ConnBottomArea");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  const int at = ui.ConnSplitter->indexOf(panel);
  ui.ConnSplitter->replaceWidget(at, area);
  area->setWidget(panel);
  ui.ConnSplitter->setStretchFactor(at, 1);
}

void TMonitorPanel::ApplyLanguage() {
  Ui::TMonitorPanel& ui = *ui_;
  // The page captions leave the window's left panel room for the quick
  // settings on a screen 1024 pixels wide.
  for (QTabWidget* tabs : {ui.ServerViewPage, ui.ActiveConnPage, ui.PastConnPage}) UseCompactTabs(*tabs);
  const std::pair<QWidget*, size_t> pages[] = {
      {ui.ConnTab, kLangConnections_89},     {ui.LogTab, kLangServerLog},        {ui.SpyTab, kLangSpy},
      {ui.DownloadsTab, kLangDownloads_95},  {ui.UploadsTab, kLangUploads_96},   {ui.PastConnTab, kLangPastConnections},
      {ui.DenyTab, kLangRefusedConnections}, {ui.DownHitsTab, kLangDownloadHits}};
  for (const auto& [page, index] : pages) SetTab(ui.ServerViewPage, page, index);
  ui.ServerStatGroup->setTitle(Lang(kLangFtpServer));
  ui.ServerPStatGroup->setTitle(Lang(kLangFtpServerAllTime));
  ui.DownHitsCheck->setText(Lang(kLangCountDownloadsPerFile));
  ui.ConnNamePanel->setText(Lang(kLangUser_102));
  ui.PastConnNamePanel->setText(Lang(kLangUser_102));
  SetTab(ui.ActiveConnPage, ui.ConnStatTab, kLangStatistics);
  SetTab(ui.ActiveConnPage, ui.ConnLogTab, kLangLog_115);
  SetTab(ui.ActiveConnPage, ui.ConnDownTab, kLangDownloads_116);
  SetTab(ui.ActiveConnPage, ui.ConnUpTab, kLangUploads_117);
  SetTab(ui.PastConnPage, ui.PastConnStatTab, kLangStatistics);
  SetTab(ui.PastConnPage, ui.PastConnDownTab, kLangDownloads_116);
  SetTab(ui.PastConnPage, ui.PastConnUpTab, kLangUploads_117);
  const std::pair<QLabel*, size_t> labels[] = {
      {ui.CTimeOnLabel, kLangTime_119},          {ui.CSpeedLabel, kLangSpeedKbSDownUp},
      {ui.CFilesLabel, kLangFilesDownUp},        {ui.CTrafficLabel, kLangTrafficMbDownUp},
      {ui.PCTimeOnLabel, kLangSessionTime},      {ui.PCFilesLabel, kLangFilesDownUp},
      {ui.PCTrafficLabel, kLangTrafficMbDownUp}, {ui.SOnOffLabel, kLangState_118},
      {ui.STimeOnLabel, kLangTime_119},          {ui.SConnsLabel, kLangConnectionsNowAll},
      {ui.SSpeedLabel, kLangSpeedKbSDownUp},     {ui.SFilesLabel, kLangFilesDownUp},
      {ui.STrafficLabel, kLangTrafficMbDownUp},  {ui.SPRunTimeLabel, kLangTotalRunTime},
      {ui.SPConnsLabel, kLangConnections_126},   {ui.SPDownFilesLabel, kLangFilesDownloaded},
      {ui.SPUpFilesLabel, kLangFilesUploaded},   {ui.SPDownBytesLabel, kLangDownloadedMb},
      {ui.SPUpBytesLabel, kLangUploadedMb}};
  // Captions stay on one line: the window's minimum size then holds each
  // whole (wrapped captions were cut off where the panel was short).
  for (const auto& [label, index] : labels) label->setText(Lang(index));
  // The values that pair two numbers keep room for two large ones.
  const int pair = fontMetrics().horizontalAdvance(QStringLiteral("9999.99 / 9999.99")) + 4;
  for (QLabel* value : {ui.SSpeedVLabel, ui.STrafficVLabel, ui.CSpeedVLabel, ui.CTrafficVLabel, ui.PCTrafficVLabel})
    value->setMinimumWidth(pair);
}

QPlainTextEdit* TMonitorPanel::LogEdit(TLogView view) const {
  switch (view) {
    case TLogView::kSpy: return ui_->SpyEdit;
    case TLogView::kConn: return ui_->ConnLogEdit;
    case TLogView::kScreen: break;
  }
  return ui_->LogEdit;
}

QLabel* TMonitorPanel::ValueLabel(TMonitorLabel label) const {
  const Ui::TMonitorPanel& ui = *ui_;
  switch (label) {
    case TMonitorLabel::SOnOff: return ui.SOnOffVLabel;
    case TMonitorLabel::STimeOn: return ui.STimeOnVLabel;
    case TMonitorLabel::SSpeed: return ui.SSpeedVLabel;
    case TMonitorLabel::SFiles: return ui.SFilesVLabel;
    case TMonitorLabel::STraffic: return ui.STrafficVLabel;
    case TMonitorLabel::SConns: return ui.SConnsVLabel;
    case TMonitorLabel::SPRunTime: return ui.SPRunTimeVLabel;
    case TMonitorLabel::SPConns: return ui.SPConnsVLabel;
    case TMonitorLabel::SPDownFiles: return ui.SPDownFilesVLabel;
    case TMonitorLabel::SPUpFiles: return ui.SPUpFilesVLabel;
    case TMonitorLabel::SPDownBytes: return ui.SPDownBytesVLabel;
    case TMonitorLabel::SPUpBytes: return ui.SPUpBytesVLabel;
    case TMonitorLabel::ConnName: return ui.ConnNamePanel;
    case TMonitorLabel::CTimeOn: return ui.CTimeOnVLabel;
    case TMonitorLabel::CSpeed: return ui.CSpeedVLabel;
    case TMonitorLabel::CFiles: return ui.CFilesVLabel;
    case TMonitorLabel::CTraffic: return ui.CTrafficVLabel;
    case TMonitorLabel::PastConnName: return ui.PastConnNamePanel;
    case TMonitorLabel::PCTimeOn: return ui.PCTimeOnVLabel;
    case TMonitorLabel::PCFiles: return ui.PCFilesVLabel;
    case TMonitorLabel::PCTraffic: return ui.PCTrafficVLabel;
    case TMonitorLabel::StatusServer:
    case TMonitorLabel::StatusConns:
    case TMonitorLabel::SpyCaption:
    case TMonitorLabel::kCount: break;
  }
  return nullptr;
}

void TMonitorPanel::SetSpyCaption(const QString& text) {
  ui_->ServerViewPage->setTabText(ui_->ServerViewPage->indexOf(ui_->SpyTab), text);
}

void TMonitorPanel::ShowSpyPage() { ui_->ServerViewPage->setCurrentWidget(ui_->SpyTab); }

std::optional<TLogView> TMonitorPanel::ShownLog() const {
  const QWidget* page = ui_->ServerViewPage->currentWidget();
  if (page == ui_->LogTab) return TLogView::kScreen;
  if (page == ui_->SpyTab) return TLogView::kSpy;
  return std::nullopt;
}

std::optional<TMonitorList> TMonitorPanel::ShownList() const {
  const Ui::TMonitorPanel& ui = *ui_;
  const QWidget* page = ui.ServerViewPage->currentWidget();
  if (page == ui.DownloadsTab) return TMonitorList::kDownloads;
  if (page == ui.UploadsTab) return TMonitorList::kUploads;
  if (page == ui.PastConnTab) return TMonitorList::kPastConns;
  if (page == ui.DenyTab) return TMonitorList::kDenied;
  if (page == ui.DownHitsTab) return TMonitorList::kDownHits;
  return std::nullopt;
}

}  // namespace ZORASRV
