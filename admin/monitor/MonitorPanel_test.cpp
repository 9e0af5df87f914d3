/*
 * Tests TMonitorPanel standing alone, without the main window: its pages' order and captions,
 * where each list view sits, which widget answers each monitor label, and which log or list the
 * shown page reports. Each test gets a fresh panel sized 800 by 600, with the shipped language
 * applied, and shown, so that visibility checks hold. Widgets are found by their object names, the
 * same names that saved layouts and the scenario driver look for, so renaming one in the form
 * breaks these tests.
 */
#include "admin/monitor/MonitorPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeView>

#include "admin/base/lang_names.h"
#include "admin/monitor/monitor_testing.h"

namespace ZORASRV {
namespace {

class MonitorPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language table is loaded first, so ApplyLanguage and T_ read the same texts.
    testing::LoadShippedLanguage();
    panel.resize(800, 600);
    panel.ApplyLanguage();
    panel.show();
    // Lets the show and the layout take effect, so the isVisible checks below see the panel shown.
    QApplication::processEvents();
  }

  template <class T>
  T* Named(const char* name) const {
    // Null when no child of that type has that name.
    return panel.findChild<T*>(QString::fromLatin1(name));
  }

  // The expected caption, read straight from the language table rather than through the panel.
  static QString T_(size_t index) { return QString::fromStdString(LangStr[index].text); }

  TMonitorPanel panel;
};

TEST_F(MonitorPanelTest, ShownAloneItsPagesListsAndLabelsComeUpInTheLanguage) {
  auto* pages = Named<QTabWidget>("ServerViewPage");
  ASSERT_NE(pages, nullptr);
  EXPECT_TRUE(pages->isVisible());
  const std::pair<const char*, size_t> tabs[] = {
      {"ConnTab", kLangConnections_89},     {"LogTab", kLangServerLog},        {"SpyTab", kLangSpy},
      {"DownloadsTab", kLangDownloads_95},  {"UploadsTab", kLangUploads_96},   {"PastConnTab", kLangPastConnections},
      {"DenyTab", kLangRefusedConnections}, {"DownHitsTab", kLangDownloadHits}};
  // Eight pages checked by index, so both order and caption are pinned: tab 2 must be SpyTab with
  // the kLangSpy caption.
  ASSERT_EQ(pages->count(), 8);
  for (int i = 0; i < pages->count(); ++i) {
    EXPECT_EQ(pages->widget(i)->objectName(), tabs[i].first) << "the pages keep their order";
    EXPECT_EQ(pages->tabText(i), T_(tabs[i].second)) << tabs[i].first;
  }

  // Every list is on its page, each page shown in turn.
  const std::pair<const char*, const char*> lists[] = {
      {"ConnTab", "ConnListView"},           {"ConnTab", "ConnDownList"},       {"ConnTab", "ConnUpList"},
      {"DownloadsTab", "DownloadsListView"}, {"UploadsTab", "UploadsListView"}, {"PastConnTab", "PastConnListView"},
      {"PastConnTab", "PastConnDownList"},   {"PastConnTab", "PastConnUpList"}, {"DenyTab", "DenyListView"},
      {"DownHitsTab", "DownHitsList"}};
  for (const auto& [page, list] : lists) {
    auto* view = Named<QTreeView>(list);
    ASSERT_NE(view, nullptr) << list;
    // Placement is checked through the widget tree, so a list on a hidden page passes too.
    EXPECT_TRUE(Named<QWidget>(page)->isAncestorOf(view)) << list;
  }
  pages->setCurrentWidget(Named<QWidget>("DownloadsTab"));
  QApplication::processEvents();
  // Only once its page is current and events have run does the downloads list become visible.
  EXPECT_TRUE(Named<QTreeView>("DownloadsListView")->isVisible());

  EXPECT_EQ(Named<QGroupBox>("ServerStatGroup")->title(), T_(kLangFtpServer));
  EXPECT_EQ(Named<QGroupBox>("ServerPStatGroup")->title(), T_(kLangFtpServerAllTime));
  EXPECT_EQ(Named<QLabel>("SOnOffLabel")->text(), T_(kLangState_118));
  EXPECT_EQ(Named<QLabel>("SPUpBytesLabel")->text(), T_(kLangUploadedMb));
  EXPECT_EQ(Named<QLabel>("PCTimeOnLabel")->text(), T_(kLangSessionTime));
  // No caption is left with the form's placeholder.
  for (const QLabel* label : panel.findChildren<QLabel*>()) {
    // This runs over every QLabel of the panel, value labels included, so none of them may start
    // with '#' either.
    EXPECT_FALSE(label->text().startsWith('#')) << label->objectName().toStdString();
  }
}

TEST_F(MonitorPanelTest, EachMonitorLabelHasItsWidgetInThePanel) {
  const std::pair<TMonitorLabel, const char*> labels[] = {
      {TMonitorLabel::SOnOff, "SOnOffVLabel"},           {TMonitorLabel::STimeOn, "STimeOnVLabel"},
      {TMonitorLabel::SSpeed, "SSpeedVLabel"},           {TMonitorLabel::SFiles, "SFilesVLabel"},
      {TMonitorLabel::STraffic, "STrafficVLabel"},       {TMonitorLabel::SConns, "SConnsVLabel"},
      {TMonitorLabel::SPRunTime, "SPRunTimeVLabel"},     {TMonitorLabel::SPConns, "SPConnsVLabel"},
      {TMonitorLabel::SPDownFiles, "SPDownFilesVLabel"}, {TMonitorLabel::SPUpFiles, "SPUpFilesVLabel"},
      {TMonitorLabel::SPDownBytes, "SPDownBytesVLabel"}, {TMonitorLabel::SPUpBytes, "SPUpBytesVLabel"},
      {TMonitorLabel::ConnName, "ConnNamePanel"},        {TMonitorLabel::CTimeOn, "CTimeOnVLabel"},
      {TMonitorLabel::CSpeed, "CSpeedVLabel"},           {TMonitorLabel::CFiles, "CFilesVLabel"},
      {TMonitorLabel::CTraffic, "CTrafficVLabel"},       {TMonitorLabel::PastConnName, "PastConnNamePanel"},
      {TMonitorLabel::PCTimeOn, "PCTimeOnVLabel"},       {TMonitorLabel::PCFiles, "PCFilesVLabel"},
      {TMonitorLabel::PCTraffic, "PCTrafficVLabel"}};
  // Compares pointers, so each enum value must map to exactly the widget of that name, not to just
  // any label.
  for (const auto& [label, name] : labels) EXPECT_EQ(panel.ValueLabel(label), Named<QLabel>(name)) << name;
  // The status bar's labels and the spy caption live outside the panel, so ValueLabel gives null
  // for them.
  for (TMonitorLabel outside : {TMonitorLabel::StatusServer, TMonitorLabel::StatusConns, TMonitorLabel::SpyCaption})
    EXPECT_EQ(panel.ValueLabel(outside), nullptr);
}

TEST_F(MonitorPanelTest, ThePageShownSaysWhichLogOrListAClearMeans) {
  auto* pages = Named<QTabWidget>("ServerViewPage");
  // ConnTab and LogTab hold no list and give nullopt; the spy page is checked through ShownLog
  // below.
  const std::pair<const char*, std::optional<TMonitorList>> lists[] = {{"ConnTab", std::nullopt},
                                                                       {"LogTab", std::nullopt},
                                                                       {"DownloadsTab", TMonitorList::kDownloads},
                                                                       {"UploadsTab", TMonitorList::kUploads},
                                                                       {"PastConnTab", TMonitorList::kPastConns},
                                                                       {"DenyTab", TMonitorList::kDenied},
                                                                       {"DownHitsTab", TMonitorList::kDownHits}};
  for (const auto& [page, list] : lists) {
    pages->setCurrentWidget(Named<QWidget>(page));
    EXPECT_EQ(panel.ShownList(), list) << page;
  }
  pages->setCurrentWidget(Named<QWidget>("LogTab"));
  EXPECT_EQ(panel.ShownLog(), TLogView::kScreen);
  EXPECT_EQ(panel.LogEdit(TLogView::kScreen), Named<QPlainTextEdit>("LogEdit"));
  pages->setCurrentWidget(Named<QWidget>("ConnTab"));
  // The connection page has its own log, but ShownLog reports only the server and spy pages.
  EXPECT_EQ(panel.ShownLog(), std::nullopt);

  panel.SetSpyCaption(QStringLiteral("Spying: 7"));
  panel.ShowSpyPage();
  EXPECT_EQ(pages->currentWidget(), Named<QWidget>("SpyTab"));
  // The caption set before the switch is still on the tab once the spy page is shown.
  EXPECT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("Spying: 7"));
  EXPECT_EQ(panel.ShownLog(), TLogView::kSpy);
  EXPECT_EQ(panel.LogEdit(TLogView::kSpy), Named<QPlainTextEdit>("SpyEdit"));
  // kConn maps to the connection log edit even though no page reports it as shown.
  EXPECT_EQ(panel.LogEdit(TLogView::kConn), Named<QPlainTextEdit>("ConnLogEdit"));
}

}  // namespace
}  // namespace ZORASRV
