/*
 * Each check reads a <user> element made of given children and compares the written text byte for
 * byte. One check reads each child alone and saves it again. Another reads all children in reverse
 * order and checks that `written` and both writers give them back in table order.
 */
#include "engine/config/user_settings.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/xml/xml_document.h"

namespace ZORAD {
namespace {

// Wraps |children| in a <user name="u"> element and reads its root. ReadChildren expects at least
// one child, and every call here passes one.
CUserSettings Read(const std::string& children) {
  platform::xml::Document document;
  EXPECT_TRUE(document.LoadText("<user name=\"u\">" + children + "</user>"));
  CUserSettings settings;
  settings.ReadChildren(document.Root());
  return settings;
}

// zorad.xml keeps an account's children as it read them: each child read
// alone is written back alone, in its written form, and the account's full
// element holds every child in the written order.
TEST(UserSettings, EachChildReadAloneIsWrittenBackAloneAndInItsPlace) {
  // Each text is exactly what the writers emit, "\r\n" included, so the equality checks leave no
  // room for a different spelling. The password checks that "&amp;" is unescaped on reading and
  // escaped again on writing. The size pairs keep both leaves on one line.
  const std::string kChildren[] = {
      "<enable>1</enable>\r\n",
      "<explicit_ssl_logintype>regular</explicit_ssl_logintype>\r\n",
      "<password>{clear}a&amp;b</password>\r\n",
      "<changepassword>0</changepassword>\r\n",
      "<homedir>/srv/ftp</homedir>\r\n",
      "<maxdownloadspeed>10240</maxdownloadspeed>\r\n",
      "<maxuploadspeed>20</maxuploadspeed>\r\n",
      "<maxftpcmdlength>512</maxftpcmdlength>\r\n",
      "<maxconnections>3</maxconnections>\r\n",
      "<maxconns_perip>2</maxconns_perip>\r\n",
      "<maxuploadfilesizeH>1</maxuploadfilesizeH><maxuploadfilesize>5</maxuploadfilesize>\r\n",
      "<sessiontimeout>3600</sessiontimeout>\r\n",
      "<hidehiddenfile>0</hidehiddenfile>\r\n",
      "<delpartialfile>1</delpartialfile>\r\n",
      "<welcomefile>w.txt</welcomefile>\r\n",
      "<autodelete>\r\n<enable>1</enable>\r\n<autodeletetime>2030-05-31T23:59:59</autodeletetime>\r\n"
      "</autodelete>\r\n",
      "<diraccess>\r\n<access>RLI,/srv/zora-none</access>\r\n</diraccess>\r\n",
      "<ipaccess>\r\n<deny_nomatch>1</deny_nomatch>\r\n<ip>+10.0.0.0/8</ip>\r\n</ipaccess>\r\n",
      "<idle>\r\n<timeout>300</timeout>\r\n<nofiletransfer>0</nofiletransfer>\r\n"
      "<nochangedir>0</nochangedir>\r\n<idlecommand>NOOP</idlecommand>\r\n</idle>\r\n",
      "<virtualdir>\r\n<vdir>\r\n<realpath>/srv/zora-data</realpath>\r\n<mappedtopath>/pub</mappedtopath>\r\n"
      "<virtualname>data</virtualname>\r\n<visibleinlist>1</visibleinlist>\r\n<showaslink>0</showaslink>\r\n"
      "</vdir>\r\n</virtualdir>\r\n",
      "<virtuallink>\r\n<resolvelinkfile>1</resolvelinkfile>\r\n<vlink>docs,/srv/zora-docs</vlink>\r\n"
      "</virtuallink>\r\n",
      "<uploadaccess>\r\n<allow_nomatch>0</allow_nomatch>\r\n<file>+*.txt</file>\r\n</uploadaccess>\r\n",
      "<ratio>\r\n<enable>1</enable>\r\n<countmethod>files_allsession</countmethod>\r\n"
      "<downloadratio>3</downloadratio>\r\n<uploadratio>2</uploadratio>\r\n"
      "<initialcreditH>1</initialcreditH><initialcredit>5</initialcredit>\r\n</ratio>\r\n",
      "<diskquota>\r\n<enable>1</enable>\r\n<maxquotaH>2</maxquotaH><maxquota>7</maxquota>\r\n</diskquota>\r\n",
      "<notes>first line</notes>\r\n",
  };
  std::string all;
  for (const std::string& child : kChildren) {
    // A lone child sets only its own bit, so `written` equals that bit and SaveWrittenChildren
    // emits just that line. For example, the notes line alone gives written == kNotes.
    EXPECT_EQ(Read(child).SaveWrittenChildren(), child);
    all += child;
  }
  // Read in the reverse order, written in the written one.
  std::string reversed;
  // insert(0, ...) prepends each child, so the notes come first and enable comes last.
  for (const std::string& child : kChildren) reversed.insert(0, child);
  const CUserSettings settings = Read(reversed);
  // The 25 bits are all set whatever the input order, and the output follows the rows' order
  // rather than the read order.
  EXPECT_EQ(settings.written, CUserSettings::kEveryChild);
  EXPECT_EQ(settings.SaveWrittenChildren(), all);
  std::string every;
  // AppendEveryChild ignores `written`; here the two selections coincide.
  settings.AppendEveryChild(every);
  EXPECT_EQ(every, all);
}

}  // namespace
}  // namespace ZORAD
