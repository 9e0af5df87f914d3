#pragma once

// CUserSettings: one version of the settings of a user or group, as the
// <user name="..."> element of zorad.xml (and of the automation interface)
// holds them, with the account's rule lists.
//
// A CUserConf publishes its settings as a shared pointer to a const
// CUserSettings: a change builds a complete new version and swaps it in;
// nothing inside a published version ever changes, so a reader that took a
// version may use it, texts and lists included, for as long as it keeps it.
//
// The element's 26 children (the size pairs two leaves on one line, the disk
// quota an element of its own) are written in the order of their rows in
// user_settings.cpp and read in any order.

#include <cstdint>
#include <string>

#include "engine/base/xml_util.h"
#include "engine/config/auto_delete.h"
#include "engine/config/dir_access.h"
#include "engine/config/idle.h"
#include "engine/config/ip_access.h"
#include "engine/config/ratio.h"
#include "engine/config/upload_access.h"
#include "engine/config/virtual_dir.h"
#include "engine/config/virtual_link.h"

namespace ZORAD {

// How an account may log in on an explicit-SSL server.
enum LoginType : uint32_t {
  kLoginBoth = 0,     // "both": plain or secured
  kLoginRegular = 1,  // "regular": plain only
  kLoginSslOnly = 2,  // any other text: secured only
};

// "both" and "regular" (exact case) give their types, any other text SSL only.
uint32_t LoginTypeFromText(const std::string& text);

struct CUserSettings {
  // The children of the element, one bit each (the size pairs and the disk
  // quota one bit for both their leaves), in their written order.
  enum Child : uint32_t {
    kEnable = 1u << 0,
    kLoginType = 1u << 1,
    kPassword = 1u << 2,
    kChangePassword = 1u << 3,
    kHomeDir = 1u << 4,
    kMaxDownloadSpeed = 1u << 5,
    kMaxUploadSpeed = 1u << 6,
    kMaxFtpCmdLength = 1u << 7,
    kMaxConnections = 1u << 8,
    kMaxConnsPerIp = 1u << 9,
    kMaxUploadFileSize = 1u << 10,
    kSessionTimeout = 1u << 11,
    kHideHiddenFile = 1u << 12,
    kDelPartialFile = 1u << 13,
    kWelcomeFile = 1u << 14,
    kAutoDelete = 1u << 15,
    kDirAccess = 1u << 16,
    kIpAccess = 1u << 17,
    kIdle = 1u << 18,
    kVirtualDir = 1u << 19,
    kVirtualLink = 1u << 20,
    kUploadAccess = 1u << 21,
    kRatio = 1u << 22,
    kDiskQuota = 1u << 23,
    kNotes = 1u << 24,
  };
  static constexpr uint32_t kEveryChild = (1u << 25) - 1;

  // The values of a new account before anything is read: everything zero,
  // false or empty, login type "both".
  CUserSettings() = default;

  // Reads the children of a <user> element that has at least one; a missing
  // child takes the value its row gives (enable off, login type "ssl",
  // changepassword and hidehiddenfile on, no home, no limits, the items' own
  // defaults).
  // Then sets "$(HOME)" in the rights and virtual directories to the home
  // directory (without a home such entries name nothing), derives the
  // virtual directories for rights outside the home, and reads the welcome
  // text. Exceptions of the item readers pass to the caller.
  void ReadChildren(const XmlNode& user);
  // The 26 children as text, each line ended by "\r\n" (the element the
  // automation interface hands out), appended to |out|.
  void AppendEveryChild(std::string& out) const { AppendChildren(out, kEveryChild); }
  // The children zorad.xml keeps: those of |written|. A child its writer
  // left out stays out, so a document written by hand keeps its size, and
  // reading it again gives the same settings (the child's default). One
  // that held no child this engine knows keeps its enable: an element with
  // no child at all is read otherwise (a copy of the account's settings,
  // disabled), and its other children would come back with other values.
  std::string SaveWrittenChildren() const {
    std::string out;
    AppendChildren(out, written != 0 ? written : kEnable);
    return out;
  }
  // How many times children have been composed, by this process.
  static uint64_t CompositionsForTesting();
  // welcomeText := the welcome file's contents: a name holding '/' is a
  // path, a bare name lies in the program folder; empty when there is no
  // name or the file cannot be read.
  void ReadWelcomeText();

  bool enable = false;
  bool changePassword = false;
  bool hideHiddenFile = false;
  bool delPartialFile = false;
  bool quotaEnabled = false;
  std::string password;  // stored form: "{clear}...", "{NTAuth}...", a digest or empty
  std::string homeDir;   // the home directory as configured (what is saved)
  // The home directory resolved as real paths are compared; empty when there
  // is none or it is relative (which names no place on the disk).
  std::string homePath;
  std::string explicitSslLoginType = "both";
  uint32_t loginType = kLoginBoth;
  uint32_t maxDownloadSpeed = 0;
  uint32_t maxUploadSpeed = 0;
  uint32_t maxFtpCmdLength = 0;
  uint32_t maxConnections = 0;
  uint32_t maxConnsPerIp = 0;
  uint64_t maxUploadFileSize = 0;
  uint32_t sessionTimeout = 0;  // seconds
  CAutoDelete autoDelete;
  CDirAccess dirAccess;
  CIpAccess ipAccess;
  CIdle idle;
  CVirtualDir virtualDir;
  CVirtualLink virtualLink;
  CUploadAccess uploadAccess;
  CRatio ratio;
  uint64_t maxQuota = 0;
  std::string notes;
  std::string welcomeFile;
  std::string welcomeText;
  // The children the element held (all of them for a version not read from
  // one, whose values are not the defaults of missing children), and any
  // set since.
  uint32_t written = kEveryChild;

 private:
  void AppendChildren(std::string& out, uint32_t children) const;
};

}  // namespace ZORAD
