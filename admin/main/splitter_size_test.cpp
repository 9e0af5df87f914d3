/*
 * Checks that a splitter on the shown tab takes its set size at once and then reports the user's
 * changes, while one on a tab never shown keeps its set size until that tab opens.
 */
#include "admin/main/splitter_size.h"

#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace ZORASRV {
namespace {

using TPart = TSplitterSize::TPart;

QSplitter* NewSplitter(Qt::Orientation orientation) {
  auto* splitter = new QSplitter(orientation);
  splitter->addWidget(new QLabel("a"));
  splitter->addWidget(new QLabel("b"));
  return splitter;
}

// Several passes let the zero-delay timers that the sizes' event filters queued after show and
// resize run.
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Two pages, each a splitter; only the first page is shown at first.
struct TwoPages {
  TwoPages() {
    shown = NewSplitter(Qt::Horizontal);
    hidden = NewSplitter(Qt::Vertical);
    tabs.addTab(shown, "one");
    tabs.addTab(hidden, "two");
    tabs.resize(900, 700);
    // Both sizes are set before the show, so both wait for their filters; each size is a child of
    // its splitter.
    shownSize = new TSplitterSize(shown, TPart::kFirst);
    hiddenSize = new TSplitterSize(hidden, TPart::kSecond);
    shownSize->Set(200);
    hiddenSize->Set(400);
    tabs.show();
    Settle();
  }
  QTabWidget tabs;
  QSplitter* shown;
  QSplitter* hidden;
  TSplitterSize* shownSize;
  TSplitterSize* hiddenSize;
};

TEST(SplitterSizeTest, AShownPanelTakesItsSizeAndGivesBackWhatTheUserLeft) {
  TwoPages pages;
  EXPECT_EQ(pages.shown->sizes().value(0), 200);
  // Acts as the user dragging the handle: Value now reads the splitter, not the stored 200.
  pages.shown->setSizes({321, pages.shown->width() - pages.shown->handleWidth() - 321});
  EXPECT_EQ(pages.shownSize->Value(), 321);
}

TEST(SplitterSizeTest, APanelOfAPageNeverOpenedKeepsItsStoredSize) {
  TwoPages pages;
  // The second tab's splitter is not visible, so LaidOut failed and nothing was applied.
  EXPECT_FALSE(pages.hiddenSize->Applied());
  EXPECT_EQ(pages.hiddenSize->Value(), 400);
  // Opened later, it takes the stored size then.
  pages.tabs.setCurrentIndex(1);
  Settle();
  EXPECT_TRUE(pages.hiddenSize->Applied());
  EXPECT_EQ(pages.hidden->sizes().value(1), 400);
  EXPECT_EQ(pages.hiddenSize->Value(), 400);
}

}  // namespace
}  // namespace ZORASRV
