/*
 * Checks the generated wire tables against fixed facts: the number and order of IZServer's
 * members, how their dispatch identifiers run, the shape each member kind must have, lookup by
 * exact name and kind in both member tables, and the numbering and names of the fifteen events.
 */
#include "idl/wire_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ZorasvcLib {
namespace {

TEST(WireTableTest, ZServerHasItsMembersInInterfaceOrder) {
  auto members = ZServerMembers();
  ASSERT_EQ(members.size(), 49u);
  std::vector<std::string> names;
  for (const WireMember& m : members) names.emplace_back(m.name);
  EXPECT_EQ(names.front(), "AttachServer");
  EXPECT_EQ(names[8], "serverConfig");
  EXPECT_EQ(names[41], "UpdateDirCache");
  EXPECT_EQ(names.back(), "runningConfig");

  // Dispatch identifiers rise by one per member, and a property's put
  // shares its get's identifier.
  int32_t previous = 0;
  // Starting from 0, the first member must carry identifier 1; a get at 8 sets previous to 8, its
  // put must then also be 8, and the next non-put member must be 9.
  for (const WireMember& m : members) {
    if (m.kind == WireKind::kPut) {
      EXPECT_EQ(m.dispid, previous) << m.name;
    } else {
      EXPECT_EQ(m.dispid, previous + 1) << m.name;
    }
    previous = m.dispid;
  }
  // With 49 rows ending at 46, exactly three rows are puts, since only a put adds a row without
  // adding an identifier.
  EXPECT_EQ(previous, 46);
}

TEST(WireTableTest, ShapesFollowTheMemberKinds) {
  for (const WireMember& m : ZServerMembers()) {
    if (m.kind == WireKind::kGet) {
      EXPECT_EQ(m.argCount, 0) << m.name;
      EXPECT_NE(m.result, WireType::kNone) << m.name;
    }
    if (m.kind == WireKind::kPut) {
      EXPECT_EQ(m.argCount, 1) << m.name;
      EXPECT_EQ(m.result, WireType::kNone) << m.name;
      // A put must have a get row of the same name, so the pair really shares one name.
      EXPECT_NE(FindMember(ZServerMembers(), m.name, WireKind::kGet), nullptr) << m.name;
    }
    for (WireType t : m.Args()) EXPECT_NE(t, WireType::kNone) << m.name;
    for (WireType t : m.OutsForTesting()) EXPECT_NE(t, WireType::kNone) << m.name;
  }
}

TEST(WireTableTest, FindsMembersByExactNameAndKind) {
  const WireMember* stat = FindMember(ZServerMembers(), "ChangeUserStat", WireKind::kCall);
  ASSERT_NE(stat, nullptr);
  EXPECT_EQ(stat->dispid, 20);
  ASSERT_EQ(stat->Args().size(), 3u);
  EXPECT_EQ(stat->args[2], WireType::kInt64);

  const WireMember* activity = FindMember(ZServerMembers(), "GetConnActivityEx", WireKind::kCall);
  ASSERT_NE(activity, nullptr);
  ASSERT_EQ(activity->OutsForTesting().size(), 2u);
  EXPECT_EQ(activity->outs[1], WireType::kString);
  EXPECT_EQ(activity->result, WireType::kBool);

  EXPECT_EQ(FindMember(ZServerMembers(), "serverConfig", WireKind::kPut)->dispid, 8);
  // Names compare exactly, so changing the case of one letter finds nothing.
  EXPECT_EQ(FindMember(ZServerMembers(), "serverconfig", WireKind::kPut), nullptr);
  EXPECT_EQ(FindMember(ZServerMembers(), "SetUserConfig", WireKind::kGet), nullptr);
  EXPECT_EQ(FindMember(ZoradMembers(), "serverNames", WireKind::kGet)->dispid, 2);
}

TEST(WireTableTest, EventsAreNumberedOneToFifteen) {
  auto events = ZServerEvents();
  ASSERT_EQ(events.size(), 15u);
  std::set<std::string> names;
  for (size_t i = 0; i < events.size(); ++i) {
    // Row i must carry identifier i + 1, so the rows are sorted with no gap, and the set of names
    // then shows that no two events share a name.
    EXPECT_EQ(events[i].dispid, static_cast<int32_t>(i + 1));
    names.emplace(events[i].name);
  }
  EXPECT_EQ(names.size(), 15u);
  const WireEvent* over = FindEvent(events, 12);
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->name, "SendFileOver");
  EXPECT_EQ(over->args[2], WireType::kInt64);
  // 16 is one past the last identifier.
  EXPECT_EQ(FindEvent(events, 16), nullptr);
}

}  // namespace
}  // namespace ZorasvcLib
