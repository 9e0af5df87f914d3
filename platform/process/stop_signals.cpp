#include "platform/process/stop_signals.h"

#include <pthread.h>
#include <signal.h>

namespace platform::process {

void BlockStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

}  // namespace platform::process
