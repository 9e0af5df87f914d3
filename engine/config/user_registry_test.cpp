/*
 * Tests of CUserRegistry, each building its registry from a <users> text through the fixture's
 * Load, then checking lookups, the saved text, renames, name checks, additions, moves, deletions,
 * statistics and expiry through the public operations. No test passes a ConfigWriter, so each
 * change is made at once. The fixture's lock is the registry lock: tests take its read hold
 * themselves where the header requires one, and the last test runs readers under it while other
 * threads change accounts.
 */
#include "engine/config/user_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/base/engine_util.h"
#include "engine/base/object.h"
#include "platform/xml/xml_document.h"

namespace ZORAD {
namespace {

// The name goes in as given, not escaped, so a caller passes escaped text such as "a&amp;&quot;b"
// for the name a&"b.
std::string User(const std::string& name, const std::string& children = "<enable>1</enable>\r\n") {
  return "<user name=\"" + name + "\">\r\n" + children + "</user>\r\n";
}

// Parses |xml| and hands its top element to |use|.
template <typename Use>
auto WithElement(const std::string& xml, Use use) {
  // The document lives only for this call: |use| must not keep the node, and only its result is
  // handed back.
  platform::xml::Document doc;
  // EXPECT rather than ASSERT, so a text that fails to parse marks the test failed and |use| still
  // runs.
  EXPECT_TRUE(doc.LoadText(xml)) << xml;
  return use(doc.Root());
}

// Every user's statistics entry; the caller holds the registry lock.
std::string Stats(const CUserRegistry& registry) {
  // No draft is passed, so these are the entries as they stand.
  platform::xml::JoinedText entries;
  registry.AppendUserStats(entries);
  return entries.Joined();
}

class RegistryTest : public ::testing::Test {
 protected:
  // Appends rather than replaces, and takes no lock, since the single-threaded tests stand for
  // start-up.
  void Load(const std::string& usersXml) {
    WithElement(usersXml, [&](const XmlNode& users) { registry_.LoadUsersForTesting(users); });
  }
  std::string Saved() const {
    // SaveUsers needs the read hold, which const Saved can take only because lock_ is mutable.
    CReadLock hold(lock_);
    return registry_.SaveUsers();
  }
  bool AddUser(const std::string& name, const std::string& group, const std::string& xml) {
    return WithElement(xml, [&](const XmlNode& e) { return registry_.AddUser(name, group, e); });
  }
  bool AddGroup(const std::string& name, const std::string& xml) {
    return WithElement(xml, [&](const XmlNode& e) { return registry_.AddGroup(name, e); });
  }
  bool SetUser(const std::string& name, const std::string& xml) {
    return WithElement(xml, [&](const XmlNode& e) { return registry_.SetUserConfig(name, e); });
  }

  // Declared before registry_, so it is built first: the registry keeps a reference to it.
  mutable CRWLock lock_;
  CUserRegistry registry_{nullptr, lock_};
};

// Users in two of three groups and two without one; each account element in the
// exact form the accounts write.
std::string SampleUsers() {
  // One account reads and saves each element, so the sample holds exactly the text accounts write
  // and a byte-for-byte comparison can pass.
  CUserConf probe(nullptr, nullptr);
  auto element = [&](const std::string& name, const std::string& notes) {
    WithElement(User(EngineUtil::XmlEscape(name), "<notes>" + EngineUtil::XmlEscape(notes) +
                                                     "</notes>\r\n"),
                [&](const XmlNode& e) { probe.Load(e); });
    return probe.Save();
  };
  // Two users without a group, then staff with bob and amy, a&b with carl, and empty with no
  // users: 5 users, 3 groups. The group element's name attribute is escaped by hand.
  return "<users>\r\n<nogroup>\r\n" + element("zed", "first") + element("Ann & <Co>", "'q\"") +
         "</nogroup>\r\n"
         "<group name=\"staff\">\r\n" + element("staff", "group") + element("bob", "") +
         element("amy", "") + "</group>\r\n"
         "<group name=\"a&amp;b\">\r\n" + element("a&b", "") + element("carl", "") +
         "</group>\r\n"
         "<group name=\"empty\">\r\n" + element("empty", "") + "</group>\r\n"
         "</users>\r\n";
}

TEST_F(RegistryTest, UsersElementRoundTripsByteForByte) {
  const std::string xml = SampleUsers();
  Load(xml);
  EXPECT_EQ(Saved(), xml);
  // zed, Ann & <Co>, bob, amy and carl are the users; staff, a&b and empty are the groups.
  EXPECT_EQ(registry_.UserCountForTesting(), 5u);
  EXPECT_EQ(registry_.GroupCountForTesting(), 3u);
  ASSERT_NE(registry_.FindUser("Ann & <Co>"), nullptr);
  EXPECT_EQ(registry_.FindUser("bob")->GetGroup(), registry_.FindGroup("staff"));
  EXPECT_EQ(registry_.FindUser("carl")->GetGroup(), registry_.FindGroup("a&b"));
  EXPECT_EQ(registry_.FindUser("zed")->GetGroup(), nullptr);
  EXPECT_TRUE(registry_.IsGroupEmpty(registry_.FindGroup("empty")));
  EXPECT_FALSE(registry_.IsGroupEmpty(registry_.FindGroup("staff")));
}

// Here the first child is named x, yet it is read as the users without a group.
TEST_F(RegistryTest, ReadingTakesPositionsNotNames) {
  // The group element's own name attribute is not read: its first <user>
  // names the group. Comments are not accounts.
  Load("<users><x><!-- none --></x><g name=\"ignored\"><user name=\"real\"/>"
       "<!-- c --><user name=\"member\"/></g></users>");
  EXPECT_EQ(registry_.FindGroup("ignored"), nullptr);
  ASSERT_NE(registry_.FindGroup("real"), nullptr);
  EXPECT_EQ(registry_.FindUser("member")->GetGroup(), registry_.FindGroup("real"));
  // Only member is a user; real became the group.
  EXPECT_EQ(registry_.UserCountForTesting(), 1u);

  CUserRegistry empty(nullptr, lock_);
  WithElement("<users><nogroup/></users>", [&](const XmlNode& e) { empty.LoadUsersForTesting(e); });
  EXPECT_EQ(empty.UserCountForTesting() + empty.GroupCountForTesting(), 0u);
}

// The first broken element has no first child for the ungrouped users; the second has a group with
// no child, after a user a that was already read.
TEST_F(RegistryTest, ARefusedElementAddsNothing) {
  Load("<users><nogroup>" + User("kept") + "</nogroup></users>");
  for (const char* broken :
       {"<users/>", "<users><nogroup><user name=\"a\"/></nogroup><group/></users>"}) {
    EXPECT_THROW(WithElement(broken, [&](const XmlNode& e) { registry_.LoadUsersForTesting(e); }), CException)
        << broken;
  }
  EXPECT_EQ(registry_.UserCountForTesting(), 1u);
  // Reading finishes before anything is added, so the a of the refused element never appears.
  EXPECT_EQ(registry_.FindUser("a"), nullptr);
}

// The group element has no name attribute: its first user, Bob, names the group.
TEST_F(RegistryTest, NamesCompareExactlyAndTheFirstOfTwoWins) {
  Load("<users><nogroup>" + User("Bob", "<maxconnections>1</maxconnections>") +
       User("Bob", "<maxconnections>2</maxconnections>") + "</nogroup>"
       "<group>" + User("Bob") + "</group></users>");
  EXPECT_EQ(registry_.FindUser("bob"), nullptr);
  ASSERT_NE(registry_.FindUser("Bob"), nullptr);
  EXPECT_EQ(registry_.FindUser("Bob")->GetMaxConnections(), 1u);
  EXPECT_NE(registry_.FindGroup("Bob"), nullptr);  // a separate name space
  EXPECT_EQ(registry_.GetUserConfig("BOB"), "");
  EXPECT_NE(registry_.GetUserConfig("Bob").find("<maxconnections>1<"), std::string::npos);
  EXPECT_NE(registry_.GetGroupConfig("Bob"), "");

  // Deleting the first uncovers the second.
  EXPECT_TRUE(registry_.DeleteUser("Bob"));
  // The index now gives the second Bob, the next of that name in list order.
  ASSERT_NE(registry_.FindUser("Bob"), nullptr);
  EXPECT_EQ(registry_.FindUser("Bob")->GetMaxConnections(), 2u);
}

TEST_F(RegistryTest, Renames) {
  Load("<users><nogroup>" + User("ann") + User("bob") + "</nogroup><group>" + User("g") +
       "</group></users>");
  // A rename to the account's own name is refused, as the name is taken.
  EXPECT_FALSE(registry_.ChangeUserName("ann", "ann"));
  EXPECT_FALSE(registry_.ChangeUserName("ann", "bob"));
  EXPECT_FALSE(registry_.ChangeUserName("nobody", "carl"));
  // A change of case alone is a new name, as names compare exactly.
  EXPECT_TRUE(registry_.ChangeUserName("ann", "Ann"));
  EXPECT_EQ(registry_.FindUser("ann"), nullptr);
  EXPECT_NE(registry_.FindUser("Ann"), nullptr);
  EXPECT_TRUE(registry_.ChangeUserName("bob", "g"));  // group names are another space
  EXPECT_TRUE(registry_.ChangeGroupName("g", "h"));
  // g was renamed to h, so no group g is left.
  EXPECT_FALSE(registry_.ChangeGroupName("g", "x"));
  // The group element and its own settings element both carry the new name.
  EXPECT_NE(Saved().find("<group name=\"h\">\r\n<user name=\"h\">"), std::string::npos);
}

TEST_F(RegistryTest, NamesADocumentCouldNotHoldAreRefused) {
  Load("<users><nogroup>" + User("ann") + "</nogroup><group>" + User("g") + "</group></users>");
  for (const std::string& bad : {std::string(), std::string("a\tb"), std::string("a\x7F"), std::string("\xEF\xBF\xBF"),
                                std::string("a\xEF\xBF\xBE" "b"), std::string("\xC3"), std::string("\xED\xA0\x80"),
                                std::string("x\0y", 3)}) {
    EXPECT_FALSE(CUserRegistry::IsValidAccountName(bad)) << bad;
    EXPECT_FALSE(AddUser(bad, "", User("x"))) << bad;
    EXPECT_FALSE(AddGroup(bad, User("x"))) << bad;
    EXPECT_FALSE(registry_.ChangeUserName("ann", bad)) << bad;
    EXPECT_FALSE(registry_.ChangeGroupName("g", bad)) << bad;
    // No account has a refused name, so there is none to change.
    EXPECT_FALSE(SetUser(bad, User("x"))) << bad;
  }
  for (const std::string good : {"Zo\xC3\xAB", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "a b"}) {
    EXPECT_TRUE(CUserRegistry::IsValidAccountName(good)) << good;
  }
  // Every refused name stayed out, so the saved text still parses.
  EXPECT_TRUE(platform::xml::IsWellFormed(Saved()));
}

TEST_F(RegistryTest, AddMoveAndDelete) {
  Load("<users><nogroup/><group>" + User("staff") + "</group></users>");
  // The name the element carries is ignored: the account is named bob.
  EXPECT_TRUE(AddUser("bob", "staff", User("carried-name", "<maxconnections>4</maxconnections>")));
  CUserConf* bob = registry_.FindUser("bob");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(registry_.FindUser("carried-name"), nullptr);
  EXPECT_EQ(bob->GetMaxConnections(), 4u);
  EXPECT_EQ(bob->GetGroup(), registry_.FindGroup("staff"));
  EXPECT_FALSE(AddUser("bob", "", User("bob")));
  // "nogroup" is no group's name, so the addition is refused.
  EXPECT_FALSE(AddUser("amy", "nogroup", User("amy")));
  EXPECT_TRUE(AddUser("amy", "", User("amy")));
  EXPECT_TRUE(AddGroup("ops", User("whatever")));
  EXPECT_FALSE(AddGroup("ops", User("ops")));

  // Refused while bob is in staff; after he is moved out it succeeds.
  EXPECT_FALSE(registry_.DeleteGroup("staff"));  // bob is in it
  EXPECT_FALSE(registry_.ChangeUserGroup("bob", "nope"));
  EXPECT_FALSE(registry_.ChangeUserGroup("nobody", ""));
  EXPECT_TRUE(registry_.ChangeUserGroup("bob", ""));
  EXPECT_TRUE(registry_.DeleteGroup("staff"));
  // True again, since no group staff exists afterwards.
  EXPECT_TRUE(registry_.DeleteGroup("staff"));  // already gone
  EXPECT_TRUE(registry_.ChangeUserGroup("amy", "ops"));

  // One open login makes the deletion refused; after the logout it succeeds.
  bob->Stat().OnLogin(0);
  EXPECT_FALSE(registry_.DeleteUser("bob"));
  EXPECT_NE(registry_.FindUser("bob"), nullptr);
  bob->Stat().OnLogout();
  EXPECT_TRUE(registry_.DeleteUser("bob"));
  EXPECT_TRUE(registry_.DeleteUser("bob"));
  // Staff and bob are gone; the empty ungrouped element is still written, and amy now sits under
  // ops.
  EXPECT_EQ(Saved(), "<users>\r\n<nogroup>\r\n</nogroup>\r\n<group name=\"ops\">\r\n" +
                         registry_.GetGroupConfig("ops") + registry_.GetUserConfig("amy") +
                         "</group>\r\n</users>\r\n");
}

TEST_F(RegistryTest, SettingsAndStatisticsThroughTheRegistry) {
  Load("<users><nogroup>" + User("bob") + "</nogroup></users>");
  EXPECT_FALSE(SetUser("nobody", User("nobody")));
  // The element's name other is ignored: bob keeps his name and takes the new settings.
  EXPECT_TRUE(SetUser("bob", User("other", "<maxconnections>7</maxconnections>")));
  EXPECT_EQ(registry_.FindUser("bob")->GetMaxConnections(), 7u);
  EXPECT_NE(registry_.FindUser("bob"), nullptr);

  // The 64-bit value comes back as two 32-bit numbers, 1 and 5, at positions 2 and 3.
  EXPECT_TRUE(registry_.ChangeUserStat("bob", "currentcredit", (1ULL << 32) + 5));
  // Only currentquota and currentcredit may be set.
  EXPECT_FALSE(registry_.ChangeUserStat("bob", "connections", 1));
  EXPECT_FALSE(registry_.ChangeUserStat("nobody", "currentcredit", 1));
  std::vector<uint32_t> numbers;
  EXPECT_FALSE(registry_.GetUserStat("nobody", numbers));
  // A refused read leaves |numbers| untouched.
  EXPECT_TRUE(numbers.empty());
  ASSERT_TRUE(registry_.GetUserStat("bob", numbers));
  EXPECT_EQ(numbers[2], 1u);
  EXPECT_EQ(numbers[3], 5u);
}

TEST_F(RegistryTest, StatisticsEntriesFollowTheUsers) {
  // The escaped attribute names the user a&"b, which the lookups below use unescaped.
  Load("<users><nogroup>" + User("a&amp;&quot;b") + User("fresh") + "</nogroup><group>" +
       User("g") + User("m") + "</group></users>");
  registry_.ChangeUserStat("a&\"b", "currentquota", 42);
  // Two to the power 32 has a high half of 1 and a low half of 0.
  registry_.ChangeUserStat("m", "currentquota", 1ULL << 32);
  std::string entries;
  {
    CReadLock hold(lock_);
    entries = Stats(registry_);
  }
  // rfind at position 0 tests that the entries begin with this text: the first user's entry, its
  // quota 42 split into a high half of 0 and 42.
  EXPECT_EQ(entries.rfind("<user name=\"a&amp;&quot;b\">\r\n<currentquotaH>0</currentquotaH>"
                          "<currentquota>42</currentquota>\r\n",
                          0),
            0u);
  EXPECT_EQ(entries.find("<user name=\"g\">"), std::string::npos);  // groups have no entry

  CRWLock lock;
  CUserRegistry next(nullptr, lock);
  WithElement("<users><nogroup>" + User("a&amp;&quot;b") + User("fresh") + User("new") +
                  "</nogroup><group>" + User("g") + User("m") + "</group></users>",
              [&](const XmlNode& e) { next.LoadUsersForTesting(e); });
  // new has no entry in the document read below, so it keeps this 9.
  next.ChangeUserStat("new", "currentquota", 9);
  // An entry without a user is ignored; a user without an entry keeps its own.
  WithElement("<users>" + entries + "<user name=\"gone\"/></users>",
              [&](const XmlNode& e) { next.LoadUserStats(e); });
  std::vector<uint32_t> numbers;
  ASSERT_TRUE(next.GetUserStat("a&\"b", numbers));
  EXPECT_EQ(numbers[1], 42u);
  ASSERT_TRUE(next.GetUserStat("m", numbers));
  EXPECT_EQ(numbers[0], 1u);
  ASSERT_TRUE(next.GetUserStat("new", numbers));
  EXPECT_EQ(numbers[1], 9u);
  CReadLock hold(lock);
  // Cut at the offset where m's entry starts in the first text, both hold the entries of a&"b and
  // fresh alike; new's entry comes only after that offset.
  EXPECT_EQ(Stats(next).substr(0, entries.find("<user name=\"m\">")),
            entries.substr(0, entries.find("<user name=\"m\">")));
}

TEST_F(RegistryTest, ExpiredUsersAreRemovedAtStartUp) {
  const std::string expired =
      "<autodelete><enable>1</enable><autodeletetime>2001-01-01T00:00:00</autodeletetime>"
      "</autodelete>";
  // A day and a time no calendar has still compare field by field.
  const std::string impossible =
      "<autodelete><enable>1</enable><autodeletetime>2000-02-30T25:61:00</autodeletetime>"
      "</autodelete>";
  Load("<users><nogroup>" + User("old", expired) + User("kept") + "</nogroup><group>" +
       User("g", expired) + User("old2", impossible) + "</group></users>");
  // Now equals old's expiry time exactly, and old is still removed.
  const std::vector<CExpiredAccount> removed = registry_.DeleteExpiredUsers(DateTime{2001, 1, 1, 0, 0, 0, 0, 0});
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].name, "old");
  EXPECT_EQ(removed[0].expiry, "2001-01-01T00:00:00");
  EXPECT_EQ(removed[1].name, "old2");
  EXPECT_EQ(removed[1].expiry, "2000-02-30T25:61:00");
  EXPECT_EQ(registry_.FindUser("old"), nullptr);
  EXPECT_EQ(registry_.FindUser("old2"), nullptr);
  EXPECT_NE(registry_.FindUser("kept"), nullptr);
  // g's own settings carry an expired time, but groups are never removed here.
  EXPECT_NE(registry_.FindGroup("g"), nullptr);  // groups stay
  // A second pass finds nothing left to remove.
  EXPECT_TRUE(registry_.DeleteExpiredUsers(DateTime{2001, 1, 1, 0, 0, 0, 0, 0}).empty());
}

// Sessions look accounts up and read them while the automation interface
// replaces settings, renames and moves them.
TEST_F(RegistryTest, ConcurrentChangesAndReaders) {
  Load("<users><nogroup>" + User("u0") + User("u1") + "</nogroup><group>" + User("g") +
       "</group></users>");
  // Each notes text repeats one character 200 times, so a reader seeing mixed characters has read
  // a half-replaced settings version.
  const std::string first = User("u", "<notes>" + std::string(200, 'a') + "</notes>");
  const std::string second = User("u", "<notes>" + std::string(200, 'b') + "</notes>");
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        CReadLock hold(lock_);
        for (const char* name : {"u0", "u1", "renamed"}) {
          // The pointer is used only while this read hold lasts.
          if (CUserConf* user = registry_.FindUser(name)) {
            const std::string notes = user->Settings()->notes;
            if (!notes.empty() && notes != std::string(200, notes[0])) ++torn;
            (void)user->CheckAccessForTesting(0x80, "/");
            (void)user->IsIpAllowed(0x0100007F);
            (void)user->ExpandMacros("$(USER)");
          }
        }
        (void)registry_.SaveUsers();
        (void)Stats(registry_);
      }
    });
  }
  std::thread settings([&] {
    for (int i = 0; i < 150; ++i) {
      WithElement(i % 2 ? first : second,
                  [&](const XmlNode& e) { EXPECT_TRUE(registry_.SetUserConfig("u0", e)); });
      (void)registry_.GetUserConfig("u1");
      registry_.ChangeUserStat("u0", "currentcredit", i);
    }
  });
  std::thread names([&] {
    for (int i = 0; i < 150; ++i) {
      // Even passes rename u1 to renamed, odd ones rename it back; pass 149 is odd, so the user
      // ends named u1.
      EXPECT_TRUE(registry_.ChangeUserName(i % 2 ? "renamed" : "u1", i % 2 ? "u1" : "renamed"));
      // u0 moves into g and out again on alternate passes.
      EXPECT_TRUE(registry_.ChangeUserGroup("u0", i % 2 ? "" : "g"));
      std::vector<uint32_t> numbers;
      (void)registry_.GetUserStat("u0", numbers);
    }
  });
  settings.join();
  names.join();
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
  // After the last rename back, u1 exists.
  EXPECT_NE(registry_.FindUser("u1"), nullptr);
}

}  // namespace
}  // namespace ZORAD
