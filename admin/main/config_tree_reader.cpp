#include "admin/main/config_tree_reader.h"

#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>

namespace ZORASRV {

// What a reading's thread and the GUI thread share: the thread writes the
// outcome under the lock and then says so through the event loop; the GUI
// thread takes it under the same lock.
struct TConfigTreeReader::TJob {
  std::atomic<bool> abandoned{false};
  std::mutex lock;
  bool ended = false;
  TRead outcome;
  TDone done;
  std::thread thread;
};

TConfigTreeReader::TConfigTreeReader(IZServerSource& engine, IConfDialogs& dialogs, QObject* parent)
    : QObject(parent), engine_(engine), dialogs_(dialogs) {}

TConfigTreeReader::~TConfigTreeReader() {
  // The threads end at their next account; what they say after this is
  // never delivered (the object's posted events go with it).
  for (const auto& job : jobs_) job->abandoned = true;
  current_.reset();
  JoinEnded(true);
}

void TConfigTreeReader::Read(std::string text, TDone done) {
  Abandon();
  JoinEnded(false);
  auto job = std::make_shared<TJob>();
  job->done = std::move(done);
  current_ = job;
  jobs_.push_back(job);
  // The job is shared with the thread, which never touches this object
  // but to post the word that it ended: the destructor joins it first.
  job->thread = std::thread([this, job, pause = pause_, text = std::move(text)] {
    TRead outcome;
    try {
      outcome.parts = ReadConfigTreeText(text, engine_, dialogs_, [&job, &pause] {
        if (pause) pause();
        return job->abandoned.load();
      });
    } catch (...) {
      outcome.error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> hold(job->lock);
      job->outcome = std::move(outcome);
      job->ended = true;
    }
    if (!job->abandoned) QMetaObject::invokeMethod(this, [this, job] { Deliver(job); }, Qt::QueuedConnection);
  });
}

void TConfigTreeReader::Deliver(const std::shared_ptr<TJob>& job) {
  if (job != current_) return;
  current_.reset();
  TRead outcome;
  {
    std::lock_guard<std::mutex> hold(job->lock);
    outcome = std::move(job->outcome);
  }
  TDone done = std::move(job->done);
  JoinEnded(false);
  done(std::move(outcome));
}

void TConfigTreeReader::Abandon() {
  if (!current_) return;
  current_->abandoned = true;
  // Told from the event loop: the caller is in the middle of its own work.
  QTimer::singleShot(0, this, [done = std::move(current_->done)] {
    TRead outcome;
    outcome.abandoned = true;
    done(std::move(outcome));
  });
  current_.reset();
}

void TConfigTreeReader::JoinEnded(bool all) {
  std::erase_if(jobs_, [all](const std::shared_ptr<TJob>& job) {
    bool ended = false;
    {
      std::lock_guard<std::mutex> hold(job->lock);
      ended = job->ended;
    }
    if (!ended && !all) return false;
    // An ended job's thread has only its return left.
    job->thread.join();
    return true;
  });
}

}  // namespace ZORASRV
