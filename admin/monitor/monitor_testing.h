#pragma once

// Test helpers of the live monitor: a clock the test moves, an engine that
// records calls and answers the monitor's reads from tables, and a view
// that records what the monitor shows.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "admin/base/lang_table.h"
#include "admin/model/zserver_source.h"
#include "admin/model/zserver_source_testing.h"
#include "admin/monitor/monitor_clock.h"
#include "admin/monitor/monitor_view.h"
#include "idl/recording_zserver_testing.h"

namespace ZORASRV::testing {

// Loads the shipped lang.xml (the monitor's texts come from it).
inline void LoadShippedLanguage() {
  LoadLanguage(std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml");
}

class FakeClock : public IMonitorClock {
 public:
  double Now() const override { return now; }
  uint32_t TickCount() const override { return tick; }
  void Advance(uint32_t ms) {
    tick += ms;
    now += ms / 86400000.0;
  }

  double now = EncodeDateTime(2026, 12, 14, 10, 20, 30);
  uint32_t tick = 100000;
};

// Answers the reads of the live monitor: open connections, their activity
// and statistics, and the server's statistics.
class MonitorZServer : public ZorasvcLib::testing::RecordingZServer {
 public:
  using Variant = ZorasvcLib::Variant;
  using HResult = ZorasvcLib::HResult;

  std::map<uint32_t, Variant> connInfo;
  std::map<uint32_t, uint32_t> activity;
  std::map<uint32_t, Variant> connStat;
  Variant serverStat;
  bool started = true;
  uint32_t conns = 0;

  HResult get_serverStarted(bool& result) override {
    RecordingZServer::get_serverStarted(result);
    result = started;
    return ZorasvcLib::S_OK;
  }
  HResult GetConns(uint32_t& result) override {
    RecordingZServer::GetConns(result);
    result = conns;
    return ZorasvcLib::S_OK;
  }
  HResult GetConnsId(Variant& ids, bool& result) override {
    RecordingZServer::GetConnsId(ids, result);
    std::vector<Variant> out;
    for (const auto& [id, info] : connInfo) out.push_back(Variant::UInt32(id));
    ids = out.empty() ? Variant() : Variant::Array(out);
    return ZorasvcLib::S_OK;
  }
  // Runs on every connection record read; a failure code it gives is the
  // read's (the engine gave no answer).
  std::function<HResult()> onConnInfo;

  HResult GetConnInfo(uint32_t id, Variant& info, bool& result) override {
    RecordingZServer::GetConnInfo(id, info, result);
    if (onConnInfo)
      if (const HResult hr = onConnInfo(); hr != ZorasvcLib::S_OK) return hr;
    auto found = connInfo.find(id);
    result = found != connInfo.end();
    if (result) info = found->second;
    return ZorasvcLib::S_OK;
  }
  // Runs on every activity read (a test moves its clock there).
  std::function<void()> onActivity;

  HResult GetConnActivity(uint32_t id, uint32_t& value, bool& result) override {
    RecordingZServer::GetConnActivity(id, value, result);
    if (onActivity) onActivity();
    auto found = activity.find(id);
    result = found != activity.end();
    value = result ? found->second : 0;
    return ZorasvcLib::S_OK;
  }
  HResult GetConnStat(uint32_t id, Variant& stat, bool& result) override {
    RecordingZServer::GetConnStat(id, stat, result);
    auto found = connStat.find(id);
    result = found != connStat.end();
    if (result) stat = found->second;
    return ZorasvcLib::S_OK;
  }
  HResult GetServerStat(Variant& stat, bool& result) override {
    RecordingZServer::GetServerStat(stat, result);
    stat = serverStat;
    return ZorasvcLib::S_OK;
  }
};

class MonitorEngine : public TAnsweringSource {
 public:
  ZorasvcLib::IZServer* Server() override { return &server; }
  MonitorZServer server;
};

// Records what the monitor shows; each log view is a list of lines with
// their colours.
class RecordingMonitorView : public IMonitorView {
 public:
  struct Line {
    TColor colour;
    std::string text;
    bool operator==(const Line&) const = default;
  };

  size_t LineCount(TLogView view) const override { return logs.at(view).size(); }
  void RemoveFirstLines(TLogView view, size_t count) override {
    auto& lines = logs[view];
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(count));
    trims.push_back(count);
  }
  void AppendBlocks(TLogView view, const std::vector<TLogBlock>& blocks) override {
    for (const TLogBlock& block : blocks) {
      ++blockWrites;
      size_t start = 0;
      while (true) {
        const size_t end = block.text.find('\n', start);
        logs[view].push_back(Line{block.colour, block.text.substr(start, end - start)});
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
  }
  void SetLabel(TMonitorLabel label, const std::string& text) override {
    labels[label] = text;
    ++labelWrites;
  }
  void SetTray(int icon, const std::string& hint) override {
    trayIcon = icon;
    trayHint = hint;
  }
  void ClearLog(TLogView view) override { logs[view].clear(); }
  void ShowSpyPage() override { spyPageShown = true; }
  void ClearConnSelection() override { ++selectionClears; }
  void SetClipboardText(const std::string& text) override { clipboard = text; }
  void SetBusy(bool busy) override { busyCalls.push_back(busy); }

  std::vector<std::string> Texts(TLogView view) const {
    std::vector<std::string> out;
    for (const Line& line : logs.at(view)) out.push_back(line.text);
    return out;
  }

  std::map<TLogView, std::vector<Line>> logs{{TLogView::kScreen, {}}, {TLogView::kSpy, {}}, {TLogView::kConn, {}}};
  std::vector<size_t> trims;
  int blockWrites = 0;
  std::map<TMonitorLabel, std::string> labels;
  int labelWrites = 0;
  int trayIcon = -1;
  std::string trayHint;
  bool spyPageShown = false;
  int selectionClears = 0;
  std::string clipboard;
  std::vector<bool> busyCalls;
};

}  // namespace ZORASRV::testing
