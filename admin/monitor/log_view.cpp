/*
 * Writes the monitor's log lines into a QPlainTextEdit. TLogViewWriter works directly on the
 * view's document, one block per line. TSlicedLogView sits in front of it, queuing removals and
 * appended lines and handing them to the writer in slices of kSliceLines from zero-delay
 * single-shot timers. Within a slice, removals run before appends, so lines leave the top of what
 * was shown and new lines land at the end in the order they came.
 */
#include "admin/monitor/log_view.h"

#include <algorithm>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace ZORASRV {

// The lowest byte is red: 0x0000E0 gives QColor(0xE0, 0, 0).
QColor ColourOf(TColor colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

size_t TLogViewWriter::LineCount(const QPlainTextEdit& view) {
  const QTextDocument* document = view.document();
  // An empty document still holds one empty block, which is not counted as a line.
  if (document->isEmpty()) return 0;
  return static_cast<size_t>(document->blockCount());
}

void TLogViewWriter::Append(QPlainTextEdit& view, const std::vector<TLogBlock>& blocks, const QFont& font) {
  if (blocks.empty()) return;
  QTextDocument* document = view.document();
  document->setUndoRedoEnabled(false);
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  // The first text of an empty document goes into its one empty block; every later block starts a
  // new one, so no blank line leads or separates. Blocks with empty text add nothing.
  bool first = document->isEmpty();
  QTextCharFormat format;
  format.setFont(font);
  for (const TLogBlock& block : blocks) {
    if (block.text.empty()) continue;
    format.setForeground(ColourOf(block.colour));
    if (!first) cursor.insertBlock();
    first = false;
    cursor.insertText(QString::fromStdString(block.text), format);
  }
  cursor.endEditBlock();
  if (QScrollBar* bar = view.verticalScrollBar()) bar->setValue(bar->maximum());
}

void TLogViewWriter::RemoveFirstLines(QPlainTextEdit& view, size_t count) {
  QTextDocument* document = view.document();
  if (count == 0 || document->isEmpty()) return;
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  // A count of all lines or more selects the whole document. Otherwise the selection runs from the
  // start across count block boundaries, separators included, so the next line becomes the first.
  if (count >= static_cast<size_t>(document->blockCount())) {
    cursor.select(QTextCursor::Document);
  } else {
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(count));
  }
  cursor.removeSelectedText();
  cursor.endEditBlock();
}

TSlicedLogView::TSlicedLogView(QPlainTextEdit& view, QObject* parent) : QObject(parent), view_(view) {}

size_t TSlicedLogView::LineCount() const {
  const size_t shown = TLogViewWriter::LineCount(view_);
  return (shown > remove_ ? shown - remove_ : 0) + lines_.size();
}

void TSlicedLogView::RemoveFirstLines(size_t count) {
  const size_t shown = TLogViewWriter::LineCount(view_);
  // Shown lines already marked for removal are not counted again, and what the count asks beyond
  // the rest comes off the front of the queue. With 400 shown lines left, a count of 405 marks 400
  // and drops 5 queued lines.
  const size_t fromView = std::min(count, shown > remove_ ? shown - remove_ : 0);
  remove_ += fromView;
  // Past the shown lines, the removal takes queued lines that were never shown.
  for (size_t rest = count - fromView; rest > 0 && !lines_.empty(); --rest) lines_.pop_front();
  Schedule();
}

void TSlicedLogView::Append(const std::vector<TLogBlock>& blocks, const QFont& font) {
  font_ = font;
  for (const TLogBlock& block : blocks) {
    size_t start = 0;
    while (start <= block.text.size() && !block.text.empty()) {
      const size_t end = block.text.find('\n', start);
      lines_.push_back(Line{block.colour, block.text.substr(start, end - start)});
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  Schedule();
}

void TSlicedLogView::Clear() {
  remove_ = 0;
  lines_.clear();
  view_.clear();
}

void TSlicedLogView::FlushForTesting() {
  while (Slice(static_cast<size_t>(-1))) {
  }
}

void TSlicedLogView::Schedule() {
  // scheduled_ keeps at most one timer waiting; the timer's context is this object, so its lambda
  // is not run once this object is destroyed.
  if (scheduled_ || !Pending()) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    if (Slice(kSliceLines)) Schedule();
  });
}

// Removals spend the budget first, and the rest goes to queued lines. Neighbouring lines of one
// colour are joined by newlines into one block, so the writer sets the colour once per run.
bool TSlicedLogView::Slice(size_t budget) {
  if (remove_ > 0) {
    const size_t now = std::min(remove_, budget);
    TLogViewWriter::RemoveFirstLines(view_, now);
    remove_ -= now;
    budget -= now;
  }
  if (budget > 0 && !lines_.empty()) {
    std::vector<TLogBlock> blocks;
    for (size_t n = 0; n < budget && !lines_.empty(); ++n) {
      Line& line = lines_.front();
      if (blocks.empty() || blocks.back().colour != line.colour) {
        blocks.push_back(TLogBlock{line.colour, std::move(line.text)});
      } else {
        blocks.back().text += '\n';
        blocks.back().text += line.text;
      }
      lines_.pop_front();
    }
    TLogViewWriter::Append(view_, blocks, font_);
  }
  return Pending();
}

}  // namespace ZORASRV
