/*
 * Lays items out left to right and starts a new row where the next item would overflow the width.
 * setGeometry places the items through Arrange, and heightForWidth measures through the same code,
 * so the reported height matches the placement. sizeHint asks for all items on one row, and
 * minimumSize asks for the widest single item.
 */
#include "admin/monitor/wrapping_row.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace ZORASRV {
namespace {

int WidthOf(const QLayoutItem* item) {
  // Taking the larger of hint and minimum keeps every item at least its minimum size.
  return std::max(item->sizeHint().width(), item->minimumSize().width());
}

int HeightOf(const QLayoutItem* item) {
  return std::max(item->sizeHint().height(), item->minimumSize().height());
}

}  // namespace

TWrappingRow::TWrappingRow(QWidget* parent) : QLayout(parent) {}

TWrappingRow::~TWrappingRow() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TWrappingRow::addItem(QLayoutItem* item) { items_.append(item); }

int TWrappingRow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* TWrappingRow::itemAt(int index) const { return items_.value(index); }

QLayoutItem* TWrappingRow::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations TWrappingRow::expandingDirections() const { return Qt::Horizontal | Qt::Vertical; }

// A negative spacing counts as no gap.
int TWrappingRow::Gap() const { return std::max(spacing(), 0); }

// The bottom of a rect of height 0 lies above any row, so the last row is not stretched and only
// the rows' own heights count.
int TWrappingRow::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), false); }

QSize TWrappingRow::sizeHint() const {
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    width += WidthOf(item) + (width > 0 ? Gap() : 0);
    height = std::max(height, HeightOf(item));
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize TWrappingRow::minimumSize() const {
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    width = std::max(width, WidthOf(item));
    height = std::max(height, HeightOf(item));
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TWrappingRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TWrappingRow::Arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  // The rows: runs of items whose widths and gaps fit the area's width.
  std::vector<std::vector<QLayoutItem*>> rows;
  int used = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const int width = WidthOf(item);
    // A new row starts only when the current row already holds an item. An item wider than the
    // area therefore gets a row of its own, with no empty row before it.
    if (rows.empty() || (used > 0 && used + Gap() + width > area.width())) {
      rows.emplace_back();
      used = 0;
    }
    used += (used > 0 ? Gap() : 0) + width;
    rows.back().push_back(item);
  }
  // At width 200 with a gap of 2, items 100 and 80 fit (182) and 120 wraps. Rows 60 and 40 high
  // then give 60 + 2 + 40 = 102.
  int y = area.top();
  for (size_t r = 0; r < rows.size(); ++r) {
    int height = 0;
    for (const QLayoutItem* item : rows[r]) height = std::max(height, HeightOf(item));
    if (r + 1 == rows.size()) height = std::max(height, area.bottom() + 1 - y);
    int x = area.left();
    for (size_t i = 0; i < rows[r].size(); ++i) {
      QLayoutItem* item = rows[r][i];
      const bool last = i + 1 == rows[r].size();
      const int width = last ? std::max(WidthOf(item), area.right() + 1 - x) : WidthOf(item);
      if (place) item->setGeometry(QRect(x, y, width, height));
      x += width + Gap();
    }
    y += height + (r + 1 < rows.size() ? Gap() : 0);
  }
  const QMargins m = contentsMargins();
  return y - area.top() + m.top() + m.bottom();
}

}  // namespace ZORASRV
