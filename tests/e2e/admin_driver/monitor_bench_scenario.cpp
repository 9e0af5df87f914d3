// Scenario "monitor-bench": the main window with its live monitor attached
// to a busy engine for a given time, measuring how the GUI thread keeps up:
// a 20 ms probe timer records the gap between its ticks (a stall of the
// thread shows as a long gap), the process's resident memory is sampled
// every 5 s, and a lost engine connection (the engine drops a listener that
// does not read its events in time) is noted. Writes a JSON report.
//
//   zora_admin_driver monitor-bench HOME SOCKET SECONDS REPORT.json

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/main/MainForm.h"
#include "admin/main/engine_client.h"
#include "admin/main/live_monitor.h"
#include "tests/e2e/admin_driver/scenario.h"

namespace ZORASRV::admin_driver {
namespace {

constexpr int kProbeMs = 20;

class TBenchForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  int ShowMessageBox(TBoxKind, const std::string&, const std::string&, int) override { return kOk; }
};

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 4) return 2;
  SetHomeFolder(args[0]);
  GetAppConf();
  AppConf->LoadAppConf();
  AppConf->firstrun = false;
  auto engine = std::make_unique<TEngineClient>();
  std::string error;
  if (!engine->ConnectSocket(args[1], error)) {
    std::fprintf(stderr, "monitor-bench: %s\n", error.c_str());
    return 1;
  }
  bool lost = false;
  QObject::connect(engine.get(), &TEngineClient::connectionLost, [&lost] { lost = true; });
  TBenchForm form(std::move(engine));
  form.resize(1200, 760);
  form.show();

  std::vector<double> gaps;
  std::vector<std::pair<double, long>> memory;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(kProbeMs);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    gaps.push_back((now - last) / 1e6);
    last = now;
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

  auto* monitor = dynamic_cast<TLiveMonitor*>(&form.Monitor());
  uint32_t engineConns = 0;
  if (!lost) form.Server()->GetConns(engineConns);
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  nlohmann::json report;
  report["probe_ms"] = kProbeMs;
  report["ticks"] = gaps.size();
  report["longest_gap_ms"] = sorted.empty() ? 0.0 : sorted.back();
  report["p99_gap_ms"] = sorted.empty() ? 0.0 : sorted[sorted.size() * 99 / 100];
  report["p50_gap_ms"] = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
  report["gaps_over_100ms"] = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 100.0; });
  report["connection_lost"] = lost;
  report["engine_conns_at_end"] = engineConns;
  nlohmann::json rss = nlohmann::json::array();
  for (const auto& [seconds, kib] : memory) rss.push_back({seconds, kib});
  report["rss_kib"] = rss;
  if (monitor) {
    TMonitor& core = monitor->Core();
    report["live_rows"] = core.ConnList().rowCount();
    report["retired_records"] = core.Table().RetiredCount();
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
