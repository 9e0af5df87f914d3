/*
 * Builds the message box's text and title for an engine that could not be reached, from facts
 * gathered once about the failed client and this machine. DescribeUnreachableEngine fills a
 * TUnreachableEngine: for an ordinary failure only the start hint; for a refused user, whether the
 * engine process runs, the configured administrators' group, the user's name, and group membership
 * as the database and this process see it. EngineUnreachableText then picks words from the
 * language table, putting the group's name where the table's text holds the placeholder.
 */
#include "admin/main/engine_unreachable.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/main/program_start.h"
#include "admin/monitor/engine_client.h"
#include "platform/ipc/engine_activation.h"
#include "platform/ipc/peer_policy.h"

namespace ZORASRV {
namespace {

const std::string& Lang(size_t index) { return LangStr[index].text; }

// Each placeholder is replaced while scanning the original text past it, so a group name that
// itself contains the placeholder is never expanded again; a text without it comes back whole.
std::string WithGroup(const std::string& text, const std::string& group) {
  static constexpr std::string_view kPlace = "$(GROUP)";
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(kPlace, from)) != std::string::npos; from = at + kPlace.size())
    out += text.substr(from, at - from) + group;
  return out + text.substr(from);
}

std::string RefusedText(const TUnreachableEngine& engine) {
  std::string text =
      WithGroup(Lang(engine.engineRuns ? kLangFtpEngineRunsButYou : kLangYouMayNotAdministerFtp), engine.group);
  // A process that holds the group already is refused for another reason:
  // its own words say which.
  if (!engine.sessionHasGroup) {
    // A user the database lists but this session lacks was added after login; an unlisted one is
    // shown the adduser command. Both get the newgrp line.
    if (engine.groupListsUser)
      text += "\n" + WithGroup(Lang(kLangYouWereAddedGroupAfter), engine.group);
    else
      text += "\n\n" + Lang(kLangAdministratorAddsYouAsRoot) + "\n    adduser " + engine.user + " " + engine.group;
    text += "\n" + Lang(kLangNewGroupMembershipCountsFrom) + "\n    newgrp " + engine.group;
  }
  return text + "\n\n" + engine.reason;
}

// Whether the group database makes |user| a member of |groupName| (as its
// primary group or a listed member), and whether this process holds it now.
void LookUpMembership(const std::string& groupName, const passwd* user, TUnreachableEngine& engine) {
  const group* found = ::getgrnam(groupName.c_str());
  if (found == nullptr) return;
  const gid_t gid = found->gr_gid;
  if (user != nullptr) {
    engine.groupListsUser = user->pw_gid == gid;
    for (char** member = found->gr_mem; member && *member && !engine.groupListsUser; ++member)
      engine.groupListsUser = engine.user == *member;
  }
  // The first getgroups call returns the count; a failure's -1 becomes an empty list, and the
  // second call's actual count trims the vector.
  std::vector<gid_t> held(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  held.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(held.size()), held.data()), 0)));
  // The effective gid is checked on its own as well, since getgroups need not include it.
  engine.sessionHasGroup = ::getegid() == gid || std::find(held.begin(), held.end(), gid) != held.end();
}

}  // namespace

std::string EngineUnreachableText(const TUnreachableEngine& engine) {
  if (engine.refusedToUser) return RefusedText(engine);
  return Lang(engine.startTried ? kLangFtpEngineCouldNotStarted : kLangFtpEngineCouldNotReached) + "\n" +
         engine.startHint + "\n\n" + engine.reason;
}

std::string EngineUnreachableTitle(const TUnreachableEngine& engine) {
  return Lang(engine.refusedToUser ? kLangNotAdministratorFtpEngine : kLangFtpEngineOutReach);
}

TUnreachableEngine DescribeUnreachableEngine(const TEngineClient& client, const std::string& reason) {
  TUnreachableEngine engine;
  engine.reason = reason;
  engine.startTried = client.StartTried();
  engine.refusedToUser = client.RefusedToUser();
  if (!engine.refusedToUser) {
    engine.startHint = EngineStartHint();
    return engine;
  }
  // Without a registration engineRuns stays false, and the text then makes no claim that the
  // engine runs.
  if (client.Registration()) engine.engineRuns = platform::ipc::EngineProcessRuns(*client.Registration());
  engine.group = platform::ipc::PeerPolicy::ConfiguredGroupName();
  const passwd* user = ::getpwuid(::getuid());
  // A uid with no passwd entry is named by its number, and LookUpMembership then leaves
  // groupListsUser false.
  engine.user = user != nullptr ? user->pw_name : std::to_string(::getuid());
  LookUpMembership(engine.group, user, engine);
  return engine;
}

}  // namespace ZORASRV
