/*
 * Keeps per-file download counts in a map keyed by name, shows them as a table model with the
 * newest entry on top, and converts them to and from the text of downfiles.hits. Each entry lives
 * in entries_. rows_ holds pointers to those map nodes in the order they arrived; the pointers
 * stay valid because std::map never moves its nodes. Row r is rows_[size - 1 - r]. Load fills the
 * map through LoadText, CountHit adds entries or increments them as downloads complete, and Save
 * writes SaveText's text back or moves the file aside when nothing is counted.
 */
#include "admin/monitor/down_hits.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include "admin/base/exception_log.h"
#include "admin/base/number_text.h"
#include "admin/base/own_file.h"
#include "platform/text/visible_text.h"
#include "admin/monitor/monitor_clock.h"
#include "platform/files/atomic_replace.h"
#include "platform/files/bounded_read.h"

namespace ZORASRV {

using platform::text::VisibleText;
namespace {

// Calls |take| with each line of |text|; a line ends at CR LF, CR or LF.
template <typename Take>
void ForEachLine(std::string_view text, Take take) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    // The last line needs no terminator, and text ending in a break yields no trailing empty line
    // because the loop stops at the end.
    if (end == std::string_view::npos) {
      take(text.substr(start));
      return;
    }
    take(text.substr(start, end - start));
    start = end + 1;
    // A CR directly followed by LF ends one line, not two, so "a\r\nb" gives "a" and "b" with no
    // empty line between them.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

// The escapes of the file (down_hits.h): '|' only where |bar| asks.
std::string Escaped(std::string_view text, bool bar) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      // A bar is escaped only in names, where it would end the field; in the last download, the
      // final field, a bar reads back as it stands.
      case '|':
        if (bar) {
          out += "%7C";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Every "%XX" back to its byte; a '%' without two hex digits stays.
std::string Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound check makes sure both digits exist, so a "%4" at the end or a "%zz" is copied byte
    // by byte.
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      // For example, "%7C" gives 7 * 16 + 12 = 124, the '|' byte.
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// A count is its leading digits, none giving 0: a sign is no digit, so
// "-5" is 0 (the C reader would wrap it to 4294967291), and a count beyond
// 32 bits stays at the largest one.
uint32_t HitsFromText(std::string_view text) {
  return static_cast<uint32_t>(std::min<uint64_t>(ParseUInt64(text), std::numeric_limits<uint32_t>::max()));
}

std::string Join(const std::string& folder, const char* name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

TDownHits::TDownHits(QObject* parent) : QAbstractTableModel(parent) {}

void TDownHits::SetHeaders(const QStringList& headers) {
  headers_ = headers;
  emit headerDataChanged(Qt::Horizontal, 0, 2);
}

void TDownHits::Insert(std::string name, uint32_t hits, std::string lastDownload) {
  beginInsertRows(QModelIndex(), 0, 0);
  // The key is copied first because |name| is moved into the entry on the next line.
  const std::string key = name;
  THitEntry& entry = entries_[key];
  // order is the entry's index in rows_; its shown row is counted back from the end of rows_.
  entry = THitEntry{std::move(name), hits, std::move(lastDownload), rows_.size()};
  // The pointer refers to the map's node, which stays in place while other keys are added.
  rows_.push_back(&entry);
  endInsertRows();
}

size_t TDownHits::LoadText(std::string_view text) {
  size_t taken = 0;
  bool first = true;
  bool escaped = false;
  ForEachLine(text, [&](std::string_view line) {
    // Only the first line can be the mark: std::exchange clears |first| whatever that line holds,
    // so a mark further down is an ordinary line, skipped because it has no bar.
    if (std::exchange(first, false) && line == kEscapedMark) {
      escaped = true;
      return;
    }
    const size_t first = line.find('|');
    if (first == std::string_view::npos) return;
    const std::string_view rest = line.substr(first + 1);
    const size_t second = rest.find('|');
    if (rest.empty() || second == std::string_view::npos) return;
    // For "a.iso|3|x|y", the name is "a.iso", the hits text "3" and the last download "x|y".
    std::string name(line.substr(0, first));
    std::string last(rest.substr(second + 1));
    if (escaped) {
      name = Unescaped(name);
      last = Unescaped(last);
    }
    // Names are compared after unescaping, so the first line for a file wins and later lines
    // naming it are skipped without being counted.
    if (entries_.count(name)) return;
    Insert(std::move(name), HitsFromText(rest.substr(0, second)), std::move(last));
    ++taken;
  });
  return taken;
}

std::string TDownHits::SaveText() const {
  // The mark is always written, so a saved file is always read back with unescaping.
  std::string text = std::string(kEscapedMark) + "\r\n";
  // The map iterates in byte order of the names, which gives the file its line order.
  for (const auto& [name, entry] : entries_) {
    text += Escaped(name, true);
    text += '|';
    text += std::to_string(entry.hits);
    text += '|';
    text += Escaped(entry.lastDownload, false);
    text += "\r\n";
  }
  return text;
}

void TDownHits::Load(const std::string& folder) {
  const std::string path = Join(folder, kFileName);
  const platform::files::BoundedFile read =
      platform::files::ReadBoundedFile(path, kMaxFileBytes, platform::files::PathWalk::kOwnFile);
  // Only a file over the bound sets keepFile_; a missing or unreadable file leaves it false, so
  // Save may still create the file.
  if (read.error == platform::files::kTooLarge) {
    keepFile_ = true;
    LogException(std::runtime_error(path + " not read: " + read.FailureText() + "; it is kept as it is"));
  }
  if (read.valid()) LoadText(read.text);
}

bool TDownHits::Save(const std::string& folder) const {
  // Success is answered without writing, so the oversized file stays as it is.
  if (keepFile_) return true;
  const std::string path = Join(folder, kFileName);
  if (entries_.empty()) {
    // An empty map writes no file: an existing downfiles.hits is moved aside to downfiles0.hits,
    // and true is answered either way.
    std::rename(path.c_str(), Join(folder, kOldFileName).c_str());
    return true;
  }
  return static_cast<bool>(platform::files::ReplaceFileAtomically(path, SaveText(), kOwnFileMode));
}

void TDownHits::CountHit(const std::string& file, const std::string& caption, double when) {
  // Two spaces separate the caption from the formatted date in the last-download text.
  std::string last = caption + "  " + FormatDateTime(when);
  auto found = entries_.find(file);
  if (found == entries_.end()) {
    Insert(file, 1, std::move(last));
    return;
  }
  THitEntry& entry = found->second;
  ++entry.hits;
  entry.lastDownload = std::move(last);
  // With 5 rows, the entry of order 1 shows at row 5 - 1 - 1 = 3; only its hits and last-download
  // cells are announced.
  const int row = static_cast<int>(rows_.size() - 1 - entry.order);
  emit dataChanged(index(row, 1), index(row, 2));
}

void TDownHits::Clear() {
  beginResetModel();
  // rows_ is emptied together with the map, because its pointers point into the map's nodes.
  rows_.clear();
  entries_.clear();
  endResetModel();
}

const THitEntry* TDownHits::Find(const std::string& name) const {
  auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

int TDownHits::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDownHits::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TDownHits::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const THitEntry& entry = Shown(index.row());
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 0: return QString::fromStdString(VisibleText(entry.name));
      case 1: return QString::number(entry.hits);
      default: return QString::fromStdString(VisibleText(entry.lastDownload));
    }
  }
  // Every name cell gets the provider's icon 0.
  if (role == Qt::DecorationRole && index.column() == 0 && images_) return images_(0);
  return {};
}

QVariant TDownHits::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size()) {
    return headers_[section];
  }
  return {};
}

}  // namespace ZORASRV
