#include "platform/process/stop_signals.h"

#include <pthread.h>
#include <signal.h>

namespace platform::process {
namespace {

bool Ignored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

std::vector<int> FindStopSignals() {
  std::vector<int> signals{SIGTERM, SIGINT};
  if (!Ignored(SIGHUP)) signals.push_back(SIGHUP);
  return signals;
}

}  // namespace

const std::vector<int>& StopSignals() {
  // Never destroyed: a thread that blocks these as it starts may still be
  // starting while the process exits and destroys its statics.
  static const std::vector<int>* const signals = new std::vector<int>(FindStopSignals());
  return *signals;
}

void BlockStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  for (const int signal : StopSignals()) sigaddset(&stop, signal);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

}  // namespace platform::process
