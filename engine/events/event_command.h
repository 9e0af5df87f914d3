#pragma once

// CEventCommand: an event action's command line, split into the program and
// its arguments once, when the line is read, and never again.
//
// Splitting: blanks (space, tab, CR, LF, VT, FF) separate words; a double
// quote starts or ends a quoted stretch, in which blanks belong to the word;
// the quotes themselves are dropped, and text on either side of a quoted
// stretch joins it ("a"b" c" is the word: ab c). A pair of quotes with
// nothing between them makes an empty word. There is no escape character: a
// backslash is an ordinary character. An unclosed quote runs to the end of
// the line. The first word is the program, the others its parameters.
//
// An empty line, a line of blanks, and a line whose program word leaves its
// quote unclosed have no program: nothing runs for them.
//
// Macros ("$(NAME)") are expanded per parameter when the command runs
// (event_macros.h), never in the program, so a value can neither split a
// parameter nor add one, whatever it holds.
//
// A plain value; read-only once made, it may be shared between threads.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/events/event_macros.h"
#include "platform/process/program_run.h"

namespace ZORAD {

class CEventCommand {
 public:
  CEventCommand() = default;
  explicit CEventCommand(std::string_view line);

  // True when the line gives no program.
  bool Empty() const { return program_.empty(); }
  const std::string& Program() const { return program_; }
  const std::vector<std::string>& ParametersForTesting() const { return parameters_; }

  // The program with every parameter expanded by |macros| (see
  // event_macros.h). A program named without '/' is looked up in PATH.
  platform::process::ProgramRun Expand(std::span<const EventMacro> macros) const;

 private:
  std::string program_;
  std::vector<std::string> parameters_;
};

}  // namespace ZORAD
