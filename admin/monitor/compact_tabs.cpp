#include "admin/monitor/compact_tabs.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>

namespace ZORASRV {
namespace {

// Blank space around a tab's caption, in all: the common styles leave 24.
constexpr int kTabSpace = 12;

class TCompactTabStyle : public QProxyStyle {
 public:
  // The application's own style underneath, so that the tabs look as the
  // others do.
  TCompactTabStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return kTabSpace;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

void UseCompactTabs(QTabWidget& tabs) {
  auto* style = new TCompactTabStyle;
  style->setParent(&tabs);
  tabs.tabBar()->setStyle(style);
}

}  // namespace ZORASRV
