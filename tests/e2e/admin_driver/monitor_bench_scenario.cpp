// Scenario "monitor-bench": the main window with its live monitor attached
// to a busy engine for a given time, measuring how the GUI thread keeps up:
// a 20 ms probe timer records the gap between its ticks (a stall of the
// thread shows as a long gap) and the processor time the thread used within
// each gap (its own work, apart from waiting for a processor on a busy
// machine), the process's resident memory is sampled
// every 5 s, and a lost engine connection (the engine drops a listener that
// does not read its events in time) is noted. Writes a JSON report.
//
//   zora_admin_driver monitor-bench HOME SOCKET SECONDS REPORT.json

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/main/MainForm.h"
#include "admin/main/live_monitor.h"
#include "admin/monitor/engine_client.h"
#include "tests/e2e/admin_driver/engine_attach.h"
#include "tests/e2e/admin_driver/scenario.h"

namespace ZORASRV::admin_driver {
namespace {

constexpr int kProbeMs = 20;

class TBenchForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  int ShowMessageBox(TBoxKind, const std::string&, const std::string&, int) override { return kOk; }
};

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(values.size() * share))];
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 4) return 2;
  auto engine = AttachToEngine("monitor-bench", args[0], args[1]);
  if (!engine) return 1;
  // The flood goes on after the window closes.
  AppConf->SetStopServerOnExit(false);
  bool lost = false;
  double lostAt = 0;
  QElapsedTimer clock;
  clock.start();
  TEngineClient* client = engine.get();
  QObject::connect(client, &TEngineClient::linkChanged, [&, client] {
    if (lost || client->Link() != TEngineClient::TLink::kGone) return;
    lost = true;
    lostAt = clock.elapsed() / 1000.0;
  });
  TBenchForm form(std::move(engine));
  form.resize(1200, 760);
  form.show();

  // The engine's notices of log lines it skipped for this window, and the
  // spells in which it did not answer a refresh in time.
  uint64_t skippedLines = 0;
  int silentSpells = 0;
  QObject::connect(&form.Engine(), &TEngineClient::SysMessage, [&](uint32_t, const std::string& text) {
    if (text.find("log line") != std::string::npos && text.find("skipped") != std::string::npos)
      skippedLines += std::strtoull(text.c_str(), nullptr, 10);
  });
  QObject::connect(&form.Engine(), &TEngineClient::linkChanged, [&] {
    if (form.Engine().Link() == TEngineClient::TLink::kNotAnswering) ++silentSpells;
  });

  std::vector<double> gaps;
  std::vector<double> cpuInGaps;
  double lastCpu = ThreadCpuMs();
  std::vector<std::pair<double, long>> memory;
  double longest = 0;
  double longestAt = 0;
  qint64 last = clock.nsecsElapsed();
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(kProbeMs);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const double cpu = ThreadCpuMs();
    const double gap = (now - last) / 1e6;
    if (gap > longest) {
      longest = gap;
      longestAt = now / 1e9;
    }
    gaps.push_back(gap);
    cpuInGaps.push_back(cpu - lastCpu);
    last = now;
    lastCpu = cpu;
  });
  QTimer sampler;
  sampler.setInterval(5000);
  QObject::connect(&sampler, &QTimer::timeout, [&] { memory.emplace_back(clock.elapsed() / 1000.0, ResidentKiB()); });
  QTimer end;
  end.setSingleShot(true);
  QObject::connect(&end, &QTimer::timeout, [] { QApplication::quit(); });
  probe.start();
  sampler.start();
  end.start(std::stoi(args[2]) * 1000);
  QApplication::exec();

  auto* monitor = dynamic_cast<TLiveMonitor*>(&form.MonitorForTesting());
  uint32_t engineConns = 0;
  if (!lost) {
    // Read as an action of the user: a busy engine's late answers are waited
    // for first.
    if (const auto answer = AskAndWait<&ZorasvcLib::IZServer::GetConns>(form.Engine(), 2 * TEngineClient::kUserCallMs))
      engineConns = std::get<1>(*answer);
  }
  nlohmann::json report;
  report["probe_ms"] = kProbeMs;
  report["ticks"] = gaps.size();
  report["longest_gap_ms"] = Percentile(gaps, 1.0);
  report["p99_gap_ms"] = Percentile(gaps, 0.99);
  report["p50_gap_ms"] = Percentile(gaps, 0.5);
  report["gaps_over_100ms"] = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 100.0; });
  report["longest_cpu_in_gap_ms"] = Percentile(cpuInGaps, 1.0);
  report["p99_cpu_in_gap_ms"] = Percentile(cpuInGaps, 0.99);
  report["cpu_gaps_over_100ms"] = std::count_if(cpuInGaps.begin(), cpuInGaps.end(), [](double g) { return g > 100.0; });
  report["thread_cpu_ms"] = ThreadCpuMs();
  report["connection_lost"] = lost;
  report["lost_at_s"] = lostAt;
  report["longest_gap_at_s"] = longestAt;
  report["engine_conns_at_end"] = engineConns;
  report["skipped_log_lines"] = skippedLines;
  report["silent_spells"] = silentSpells;
  nlohmann::json rss = nlohmann::json::array();
  for (const auto& [seconds, kib] : memory) rss.push_back({seconds, kib});
  report["rss_kib"] = rss;
  if (monitor) {
    TMonitor& core = monitor->Core();
    report["live_rows"] = core.ConnList().rowCount();
    report["retired_records"] = core.TableForTesting().RetiredCountForTesting();
    report["past_rows"] = core.PastConns().Count();
    report["download_rows"] = core.Downloads().Count();
    report["upload_rows"] = core.Uploads().Count();
    report["denied_rows"] = core.Denied().Count();
    report["hits"] = core.DownHits().Size();
  }
  std::ofstream(args[3]) << report.dump(2) << "\n";
  form.close();
  return lost ? 1 : 0;
}

}  // namespace

ZORA_ADMIN_SCENARIO("monitor-bench", "HOME SOCKET SECONDS REPORT.json", Run);

}  // namespace ZORASRV::admin_driver
