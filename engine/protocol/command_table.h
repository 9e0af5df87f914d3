#pragma once

// The commands of a control connection (CPI), all in one table: each row
// names a command, the states of the connection in which it runs and the
// CPI member that runs it there. A name may stand in several rows when it
// runs differently by state (USER before and after login, ABOR and QUIT
// during a transfer); a name and a state meet in one row at most.
//
// Out of the states where it runs, a command is refused: in the state's
// own words ("login first" before login, "bad sequence" after it) when the
// server is known to have the command, else as an unknown command (500),
// as for a name the server has never heard of. Which of the two a row
// takes is what clients have always been answered: FEAT, XCWD and the
// secure commands are unknown where they do not run, and REIN, ALLO, STOU,
// SMNT and ACCT are known but run nowhere.
//
// Names are matched exactly; the command-line parser has already made them
// upper case (command_args.h).

#include <cstdint>
#include <span>
#include <string_view>

namespace ZORAD {

class CPI;

// The states of a control connection. Nothing runs while closing or closed.
enum class PiState : uint8_t { kLoggedOut, kLoggedIn, kTransfer, kClosing, kClosed };

// A set of states, as a bit mask.
using PiStates = uint8_t;
constexpr PiStates StatesOf(PiState state) { return static_cast<PiStates>(1u << static_cast<unsigned>(state)); }
constexpr PiStates kNowhere = 0;
constexpr PiStates kBeforeLogin = StatesOf(PiState::kLoggedOut);
constexpr PiStates kAfterLogin = StatesOf(PiState::kLoggedIn);
constexpr PiStates kDuringTransfer = StatesOf(PiState::kTransfer);
constexpr PiStates kBeforeAndAfterLogin = kBeforeLogin | kAfterLogin;

// How a command is refused where it does not run.
enum class Elsewhere : uint8_t { kNotNow, kUnknown };

using CommandHandler = void (CPI::*)();

struct CCommandRow {
  std::string_view name;
  PiStates runsIn;
  Elsewhere elsewhere;
  CommandHandler handler;  // null only for a row that runs nowhere
};

// The control connection's table (command_table.cpp).
std::span<const CCommandRow> CommandTable();

// What |table| says of |name| in |state|: the handler that runs it, or
// (handler null) whether it is refused as known but not allowed now.
struct CCommandMatch {
  CommandHandler handler = nullptr;
  bool known = false;
};
CCommandMatch MatchCommand(std::span<const CCommandRow> table, std::string_view name, PiState state);

}  // namespace ZORAD
