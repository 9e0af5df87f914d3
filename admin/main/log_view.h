#pragma once

// The text side of the monitor's logs: appending blocks of lines to a
// plain-text view in the log font and a block's colour, deleting its first
// lines, and counting them. One line of the log is one block of the view's
// document.

#include <QColor>
#include <QFont>

#include <vector>

#include "admin/main/log_book.h"

class QPlainTextEdit;

namespace ZORASRV {

// 0x00BBGGRR as a colour.
QColor ColourOf(TColor colour);

class TLogViewWriter {
 public:
  static size_t LineCount(const QPlainTextEdit& view);
  // Appends each block's lines at the end in |font| and the block's colour
  // within one undo-free edit, then scrolls to the end.
  static void Append(QPlainTextEdit& view, const std::vector<TLogBlock>& blocks, const QFont& font);
  static void RemoveFirstLines(QPlainTextEdit& view, size_t count);
};

}  // namespace ZORASRV
