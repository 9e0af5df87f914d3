/*
 * Implements TLogBook: each line is stamped with the clock's time of day and then queued or
 * buffered. On each log timer step a view is trimmed from its top and the waiting lines are
 * appended as coloured blocks.
 */
#include "admin/monitor/log_book.h"

#include "platform/text/visible_text.h"

namespace ZORASRV {

using platform::text::VisibleText;

size_t LinesToTrim(size_t lines, uint32_t maxLines) {
  const size_t keep = static_cast<size_t>(maxLines) + 2;
  // With maxLines 1000, keep is 1002: a view of 1502 lines loses none, while one of 1503 loses 501
  // and keeps 1002.
  return lines > keep + 500 ? lines - keep : 0;
}

std::vector<TLogBlock> GatherBlocks(const std::vector<TLogLine>& queue) {
  std::vector<TLogBlock> blocks;
  for (const TLogLine& line : queue) {
    // A change of colour starts a new block; neighbours of one colour join with '\n', so colours
    // 1,1,2,1 give three blocks.
    if (blocks.empty() || blocks.back().colour != line.colour) {
      blocks.push_back(TLogBlock{line.colour, line.text});
    } else {
      blocks.back().text += '\n';
      blocks.back().text += line.text;
    }
  }
  return blocks;
}

std::string TLogBook::Stamp(const char* gap) const { return FormatTimeOfDay(clock_.Now()) + gap; }

void TLogBook::AddSysLog(const std::string& text) { queue_.push_back(TLogLine{0, Stamp(" ") + VisibleText(text)}); }

void TLogBook::AddConnLog(uint32_t id, const TConnData* record, const std::string& text) {
  const bool spied = spying && id == spiedId;
  if (!screenLogOn && !spied) return;
  std::string line = Stamp("   ");
  TColor colour = 0;
  if (record) {
    line += VisibleText(record->Caption());
    line += "  >   ";
    colour = record->colour;
  } else {
    line += "[" + std::to_string(id) + "] > ";
  }
  // The line breaks of a reply of several lines stay.
  line += VisibleText(text, true);
  if (spied) {
    views_.AppendBlocks(TLogView::kSpy, {TLogBlock{spyColour, std::move(line)}});
    return;
  }
  // The buffer takes its copy here, before line is moved into the queue.
  if (record && hasSelected && record->id == selectedId) connBuffer_.push_back(line);
  queue_.push_back(TLogLine{colour, std::move(line)});
}

void TLogBook::UpdateConnLogEdit(uint32_t maxLines) {
  if (connBuffer_.empty()) return;
  if (const size_t trim = LinesToTrim(views_.LineCount(TLogView::kConn), maxLines)) {
    views_.RemoveFirstLines(TLogView::kConn, trim);
  }
  TLogBlock block{selectedColour, {}};
  for (const std::string& line : connBuffer_) {
    if (!block.text.empty()) block.text += '\n';
    block.text += line;
  }
  views_.AppendBlocks(TLogView::kConn, {std::move(block)});
  connBuffer_.clear();
}

void TLogBook::UpdateLogEdit(uint32_t maxLines) {
  if (queue_.empty()) return;
  // With maxLines 0 the screen log is never trimmed, whereas UpdateConnLogEdit still trims, down
  // to 2 lines once the view holds more than 502.
  if (maxLines != 0) {
    if (const size_t trim = LinesToTrim(views_.LineCount(TLogView::kScreen), maxLines)) {
      views_.RemoveFirstLines(TLogView::kScreen, trim);
    }
  }
  views_.AppendBlocks(TLogView::kScreen, GatherBlocks(queue_));
  queue_.clear();
}

}  // namespace ZORASRV
