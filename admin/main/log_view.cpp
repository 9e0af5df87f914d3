/*
 * Writes the monitor's log lines into a plain-text view. Each log line is one block of the view's
 * document: lines are appended at the end in a given font and a per-block colour, and trimmed from
 * the top. Counting, appending and trimming all work on the document through a text cursor, so the
 * three calls agree on what a line is.
 */
#include "admin/main/log_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace ZORASRV {

// The low byte is red, the next green and the third blue, and the top byte is ignored; for example
// 0x0000E0 gives QColor(0xE0, 0, 0).
QColor ColourOf(TColor colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

size_t TLogViewWriter::LineCount(const QPlainTextEdit& view) {
  const QTextDocument* document = view.document();
  // An empty document still holds one empty block, so it counts as zero lines instead of one.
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
  // The first line written into an empty document reuses its existing empty block; every later
  // line opens a new block first.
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
  // A count at or beyond the line count selects the whole document, so 9 on two lines empties it.
  // A smaller count selects from the start to the start of line count, which removes exactly those
  // lines and their separators.
  if (count >= static_cast<size_t>(document->blockCount())) {
    cursor.select(QTextCursor::Document);
  } else {
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(count));
  }
  cursor.removeSelectedText();
  cursor.endEditBlock();
}

}  // namespace ZORASRV
