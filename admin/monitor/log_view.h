#pragma once

// The text side of the monitor's logs: appending blocks of lines to a
// plain-text view in the log font and a block's colour, deleting its first
// lines, and counting them. One line of the log is one block of the view's
// document.

#include <QColor>
#include <QFont>

#include <QObject>

#include <deque>
#include <string>
#include <vector>

#include "admin/monitor/log_book.h"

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

// TSlicedLogView: one log view written in slices. Removals and appends are
// queued in order and carried out a few hundred lines at a time, each slice
// a separate turn of the event loop, so that a tick of a busy server's
// thousands of lines never holds the GUI thread for long. LineCount counts
// the queued lines as if they were written.
class TSlicedLogView : public QObject {
 public:
  static constexpr size_t kSliceLines = 300;

  TSlicedLogView(QPlainTextEdit& view, QObject* parent = nullptr);

  size_t LineCount() const;
  void RemoveFirstLines(size_t count);
  void Append(const std::vector<TLogBlock>& blocks, const QFont& font);
  // Drops what is queued and empties the view.
  void Clear();
  // Carries out everything queued at once.
  void FlushForTesting();
  bool Pending() const { return remove_ > 0 || !lines_.empty(); }

 private:
  struct Line {
    TColor colour;
    std::string text;
  };
  void Schedule();
  // One slice; true when work remains.
  bool Slice(size_t lines);

  QPlainTextEdit& view_;
  QFont font_;
  size_t remove_ = 0;       // first lines of the view still to delete
  std::deque<Line> lines_;  // lines still to append, in order
  bool scheduled_ = false;
};

}  // namespace ZORASRV
