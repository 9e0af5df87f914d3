#pragma once

// TDownHits: how often each file was downloaded completely, by whom last
// and when, counted while the program runs and kept between runs in
// downfiles.hits in the program's home folder. The engine knows nothing of
// these counts.
//
// The file: a first line "#names escaped", then one line per file in byte
// order of the names, "name|hits|last download" ended by CR LF, bytes
// written as held (UTF-8 here) but for the escapes: '%' is written "%25",
// CR "%0D" and LF "%0A" in the name and the last download, and '|' "%7C"
// in the name, so that a name holding a bar or a line break reads back
// whole. A line ends at CR LF, CR or LF. The name runs to the first '|',
// the hits to the next '|' (leading decimal digits; none read as 0), the
// last download is the rest, '|' included. A line without two bars is
// skipped; of lines naming one file the first counts. A file without the
// first line was written by an older version, which wrote names and last
// downloads as held: they are read as they stand (a name with a bar in it
// is lost there, as it was). Older versions skip the first line, which
// holds no bar.
//
// TDownHits is also the model of the hit list: the newest entry at the top
// (after a load the file's last line), columns name, hits, last download.

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ZORASRV {

struct THitEntry {
  std::string name;
  uint32_t hits = 0;
  std::string lastDownload;
  size_t order = 0;  // position among the shown rows, counted from the bottom
};

class TDownHits : public QAbstractTableModel {
 public:
  static constexpr const char* kFileName = "downfiles.hits";
  static constexpr const char* kOldFileName = "downfiles0.hits";
  // The first line of a file whose texts are escaped.
  static constexpr const char* kEscapedMark = "#names escaped";

  explicit TDownHits(QObject* parent = nullptr);

  void SetHeaders(const QStringList& headers);
  void SetImageProvider(std::function<QIcon(int)> provider) { images_ = std::move(provider); }

  // Adds the valid lines of |text| (file format above) to the map; answers
  // how many were taken.
  size_t LoadText(std::string_view text);
  // The file's text of the map.
  std::string SaveText() const;
  // The largest downfiles.hits read: some hundred thousand files.
  static constexpr size_t kMaxFileBytes = size_t{64} << 20;

  // Reads |folder|/downfiles.hits; a missing or unreadable file adds
  // nothing. A file larger than kMaxFileBytes is not read (a line in
  // appexception.log names it and the bound) and is kept: Save then leaves
  // it as it is, rather than replace its counts with this run's.
  void Load(const std::string& folder);
  // Writes |folder|/downfiles.hits anew (mode 0600, its content replaced in
  // one step: platform/files/atomic_replace.h), or, with an empty map,
  // renames an existing one to downfiles0.hits. False when the file could
  // not be written.
  bool Save(const std::string& folder) const;

  // Counts one completed download of |file| by the connection whose
  // caption is |caption|, at |when| (an automation date).
  void CountHit(const std::string& file, const std::string& caption, double when);
  // Forgets every count.
  void Clear();

  const THitEntry* Find(const std::string& name) const;
  size_t Size() const { return rows_.size(); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // Adds a new entry as the top row.
  void Insert(std::string name, uint32_t hits, std::string lastDownload);
  const THitEntry& Shown(int row) const { return *rows_[rows_.size() - 1 - static_cast<size_t>(row)]; }

  std::map<std::string, THitEntry> entries_;
  std::vector<THitEntry*> rows_;  // in the order the entries came
  QStringList headers_;
  std::function<QIcon(int)> images_;
  // The file on disk was too large to read: it is never written over.
  bool keepFile_ = false;
};

}  // namespace ZORASRV
