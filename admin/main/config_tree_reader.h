#pragma once

// TConfigTreeReader: reads the engine's serverSetting text into the parts
// of the configuration tree (ReadConfigTreeText) on a thread of its own,
// and hands them over on the GUI thread: parsing a site of thousands of
// accounts and making an object for each never holds the window.
//
// One reading at a time: a new one abandons the one under way, whose
// thread stops at its next account; its continuation hears that it was
// abandoned, from the event loop. The reader's end abandons what is under
// way and waits for its thread; no continuation runs after it.
//
// GUI thread only. The reading itself touches nothing but the text it was
// given and what it makes: the objects keep the engine and the dialogs and
// call neither until they are handed over.

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/main/config_tree_parts.h"

namespace ZORASRV {

class TConfigTreeReader : public QObject {
  Q_OBJECT

 public:
  struct TRead {
    // Another reading took its place: no parts, no error.
    bool abandoned = false;
    TConfigTreeParts parts;
    // What the reading threw (a text that does not parse); no parts then.
    std::exception_ptr error;
  };
  using TDone = std::function<void(TRead read)>;

  TConfigTreeReader(IZServerSource& engine, IConfDialogs& dialogs, QObject* parent = nullptr);
  ~TConfigTreeReader() override;

  // Reads |text| away from the GUI thread; |done| hears the outcome on it.
  void Read(std::string text, TDone done);
  // Whether a reading is under way (its continuation has not run).
  bool Reading() const { return static_cast<bool>(current_); }
  // Runs |pause| on the reading's thread before each account of the
  // readings started after this.
  void PauseForTesting(std::function<void()> pause) { pause_ = std::move(pause); }

 private:
  struct TJob;
  // The current job's outcome has come: its thread is joined and its
  // continuation runs.
  void Deliver(const std::shared_ptr<TJob>& job);
  // Abandons the current job, if any: its continuation hears so from the
  // event loop.
  void Abandon();
  // Joins the threads whose jobs have ended.
  void JoinEnded(bool all);

  IZServerSource& engine_;
  IConfDialogs& dialogs_;
  std::shared_ptr<TJob> current_;
  std::vector<std::shared_ptr<TJob>> jobs_;
  std::function<void()> pause_;
};

}  // namespace ZORASRV
