#pragma once

// What the program tells the user when it cannot reach the engine, at its
// start and when Start is pressed after the engine has gone, in the same
// words: that the engine could not be reached, or could not be started,
// with the command that starts it and the reason; or, when the engine's
// socket is closed to the user, the truth about that: whether the engine
// runs, that only root and the administrators' group may administer it,
// how one joins the group, and that a new membership counts from the next
// login (or a shell opened with newgrp). Never the command that starts a
// second engine beside one that runs.

#include <string>

namespace ZORASRV {

class TEngineClient;

// What is known when the engine could not be reached.
struct TUnreachableEngine {
  std::string reason;     // the connection attempt's own words
  std::string startHint;  // EngineStartHint: the command that starts the engine
  bool startTried = false;
  bool refusedToUser = false;
  // For a refused user:
  bool engineRuns = false;
  std::string group;          // the administrators' group
  std::string user;           // this user's name
  bool groupListsUser = false;  // the group database names the user
  bool sessionHasGroup = false;  // this process holds the group already
};

// The box's text and its title (the language table's words).
std::string EngineUnreachableText(const TUnreachableEngine& engine);
std::string EngineUnreachableTitle(const TUnreachableEngine& engine);

// The facts of |client|'s failed connection, |reason| its error, looked up
// on this machine.
TUnreachableEngine DescribeUnreachableEngine(const TEngineClient& client, const std::string& reason);

}  // namespace ZORASRV
