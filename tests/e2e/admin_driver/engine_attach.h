#pragma once

// What the main-window scenarios share: the start, and waiting for what a
// scenario expects.

#include <QModelIndex>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "admin/main/MainForm.h"
#include "admin/monitor/engine_client.h"

namespace ZORASRV::admin_driver {

// Loads the settings of the home folder |home| as the program does, with the
// first run already behind it, and attaches a client to the engine's
// automation socket |socket|; when |socket| names a registration file
// (*.json), to the engine it registers, started as a local server when none
// listens, as the program does. Null, with "|scenario|: reason" on stderr,
// when the engine cannot be reached. A scenario changes further settings
// after this call.
std::unique_ptr<TEngineClient> AttachToEngine(const std::string& scenario, const std::string& home,
                                              const std::string& socket);

// The row of the tree's node |node| in the window's tree view, which shows
// the tree through the find; invalid while the find hides it.
QModelIndex ShownIndex(TMainForm& form, const TConfTreeNode* node);
// The tree's node of the row |index| of the window's tree view.
TConfTreeNode* ShownNode(TMainForm& form, const QModelIndex& index);

// The program's largest resident set so far (VmHWM), in KiB; -1 unknown.
long PeakMemoryKiB();

// One key typed into |widget| as the keyboard types it: pressed, then
// released, carrying |text|.
void TypeKey(QWidget& widget, int key, const QString& text = {});

// Processes events until |done| holds; false when |limitMs| passes first.
// A nested loop: what it waits for must not need the caller's loop to end.
bool WaitFor(const std::function<bool()>& done, int limitMs);

// Processes events until the window |form| has finished what it asked the
// engine (nothing waits for an answer, no edit is under way, the tree is
// not being read); false when
// |limitMs| passes first. A scenario then judges what the window shows.
bool Settle(TMainForm& form, int limitMs = 60000);

// Calls |answer| with true once |done| holds, or with false when |limitMs|
// passes first, checking from the loop that runs then, and returns at once.
// For a command that may be read while the window waits for the engine in
// a loop of its own: a nested wait there would hold that loop, and with it
// the very events and refreshes the command waits for.
void AnswerWhen(std::function<bool()> done, int limitMs, std::function<void(bool)> answer);

// Asks the engine |Member| with |in| as the user would and runs the loop
// until the answer came: (hr, out values...) as Read gives them, nullopt
// when |limitMs| passed first.
template <auto Member, typename... In>
auto AskAndWait(TEngineClient& engine, int limitMs, const In&... in) {
  using Answer = decltype(Read<Member>(TAnswer()));
  auto answer = std::make_shared<std::optional<Answer>>();
  engine.Send({Request<Member>(in...)}, TAsker::kUser,
              [answer](const std::vector<TAnswer>& answers) { *answer = Read<Member>(answers.at(0)); });
  WaitFor([&] { return answer->has_value(); }, limitMs);
  return *answer;
}

}  // namespace ZORASRV::admin_driver
