#pragma once

// TAppConf: the administration program's own settings (fonts of the log
// views, list limits, the tray hint, how the FTP server is started and
// stopped, and the window layout of the last run), kept in tovakadmin.xml in
// the home folder. One instance, reached through AppConf: start-up creates
// it with GetAppConf and loads it with LoadAppConf; the main window and the
// options dialog change its fields directly; SaveAppConf writes the whole
// file at exit and when the options dialog is confirmed. GUI thread only.

#include <array>
#include <cstdint>
#include <string>

#include "admin/base/xml_node_util.h"

namespace ZORASRV {

class TAppConf {
 public:
  // The values of a program that has read no settings yet.
  TAppConf();

  // Reads tovakadmin.xml from the home folder, then loads the language table
  // from the shipped lang.xml. A settings file that is missing or broken is
  // a first run: the fields keep the values they have (the constructor's,
  // with firstrun true), one line is appended to appexception.log, and a
  // broken file is kept aside as tovakadmin.xml.bad so the save at exit does
  // not destroy it; settingsNotice then says so to the user. Failures to
  // load the language table propagate
  // (Exception "xml file load" or "load config").
  void LoadAppConf();
  // Composes the whole document and saves it atomically to tovakadmin.xml in
  // the home folder, creating the folder when missing. True when saved; a
  // failed save leaves the old file as it was.
  bool SaveAppConf() const;
  // When LoadAppConf failed on lang.xml: names the file, where and why
  // (languageFailure), on stderr and in appexception.log; the start-up box
  // shows the same words.
  void ReportLanguageFailure() const;

  // The document's text; every text value escaped.
  std::string WriteAppConfXml() const;
  // The text of the <lastrun> block.
  std::string WriteLastRun() const;
  // Fills the fields from the children of |root| (its name is not checked);
  // missing elements take their defaults.
  void ReadAppConf(const XmlNode& root);
  // Fills the layout fields from the <lastrun> element.
  void ReadLastRun(const XmlNode& lastrun);

  bool firstrun = true;
  // Not stored: after a load that found the settings file unreadable, what
  // the user is told (that it was, why, and where its copy was kept); the
  // window shows it instead of greeting a first start. Empty otherwise.
  std::string settingsNotice;
  // Not stored: why lang.xml could not be used ("language file PATH unusable
  // (line L char C, REASON)", or that it is missing and where it was
  // looked for); empty after a load that succeeded.
  std::string languageFailure;
  // Not stored: whether the file held a window layout (a <lastrun> with
  // its values). Without one the window picks a first-run layout.
  bool layoutStored = false;
  uint32_t shellversion = 0;  // not stored
  std::string logfontname;
  std::string spyfontname;
  uint32_t logfontsize = 8;
  uint32_t spyfontsize = 8;
  uint32_t logmaxlines = 3500;  // 0: no limit
  // Downloads, uploads, past connections, refused connections; 0: no limit.
  std::array<uint32_t, 4> listmaxitems{2500, 2500, 3000, 4500};
  std::string traypopuphint;
  bool hits_enable = true;
  bool silentmode_onminimize = false;
  std::string serverstarttype = "admin";  // "system", "admin" or "manually"
  bool stopserveronexit = true;
  bool maximized = true;
  std::string runmode;  // "realtime", "nolog" or "clean"
  std::array<int32_t, 4> pos{100, 100, 500, 500};  // left, top, width, height
  std::array<uint32_t, 3> pns{200, 300, 400};
  std::array<uint32_t, 4> toptab{1, 0, 0, 0};
  std::array<uint32_t, 5> atabcols;
  std::array<uint32_t, 9> dllistcols;
  std::array<uint32_t, 9> ullistcols;
  std::array<uint32_t, 6> conndllistcols;
  std::array<uint32_t, 6> connullistcols;
  std::array<uint32_t, 6> pastconndllistcols;
  std::array<uint32_t, 6> pastconnullistcols;
  std::array<uint32_t, 6> pctabcols;
  std::array<uint32_t, 3> dntabcols;
  std::array<uint32_t, 3> dlhitslistcols;
};

// The one instance, null before GetAppConf and after FreeAppConf.
extern TAppConf* AppConf;
// Creates the instance on the first call; later calls return the same one.
TAppConf* GetAppConf();
// Deletes the instance, when there is one, and clears AppConf.
void FreeAppConf();

// The default tray hint.
extern const char* const kDefaultTrayHint;

}  // namespace ZORASRV
