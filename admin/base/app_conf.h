#pragma once

// TAppConf: the administration program's own settings (fonts of the log
// views, list limits, the tray hint, how the FTP server is started and
// stopped, the run mode and the window layout of the last run), kept in
// tovakadmin.xml in the home folder. One instance, reached through AppConf:
// start-up creates it with GetAppConf and loads it with LoadAppConf. Every
// reader and writer goes through its typed getters and setters; a setter
// that changes a value announces it with changed(key), so a view can follow
// a setting instead of reading it again. SaveAppConf writes the whole file
// at exit and when the options dialog is confirmed. GUI thread only.
//
// The file keeps the texts it was read with: a choice stored as a text this
// program does not know is saved back as it was read, until a setter
// replaces it, so a file written by another version survives a run.

#include <QObject>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "admin/base/xml_node_util.h"

namespace ZORASRV {

// How the FTP server is started (<serverstarttype>): "system" (the engine
// starts it with the machine, and the program when it finds it stopped),
// "admin" (this program starts it) or "manually". Any other text counts as
// "manually".
enum class TServerStart { kWithSystem, kWithProgram, kManually };

// The stored run mode (<runmode>): "realtime", "nolog" or "clean". A text
// that is none of them is kUnknown: it is checked and applied as realtime,
// but it is not realtime itself (choosing realtime applies it, and the run
// mode that stopping the server leaves is clean).
enum class TRunMode { kRealtime, kNolog, kClean, kUnknown };

// The font of a log view (<logfontname>/<logfontsize> and the spy's pair).
struct TLogFontSetting {
  std::string name;
  uint32_t size = 8;
  bool operator==(const TLogFontSetting&) const = default;
};

// The window of the last run (the <lastrun> block but its run mode).
struct TWindowLayout {
  bool maximized = true;
  std::array<int32_t, 4> pos{100, 100, 500, 500};  // left, top, width, height
  std::array<uint32_t, 3> pns{200, 300, 400};
  std::array<uint32_t, 4> toptab{1, 0, 0, 0};
  std::array<uint32_t, 5> atabcols{50, 50, 50, 50, 50};
  std::array<uint32_t, 9> dllistcols{50, 50, 50, 50, 50, 50, 50, 50, 50};
  std::array<uint32_t, 9> ullistcols{50, 50, 50, 50, 50, 50, 50, 50, 50};
  std::array<uint32_t, 6> conndllistcols{50, 50, 50, 50, 50, 50};
  std::array<uint32_t, 6> connullistcols{50, 50, 50, 50, 50, 50};
  std::array<uint32_t, 6> pastconndllistcols{50, 50, 50, 50, 50, 50};
  std::array<uint32_t, 6> pastconnullistcols{50, 50, 50, 50, 50, 50};
  std::array<uint32_t, 6> pctabcols{50, 50, 50, 50, 50, 50};
  std::array<uint32_t, 3> dntabcols{120, 120, 120};
  std::array<uint32_t, 3> dlhitslistcols{80, 80, 80};
  bool operator==(const TWindowLayout&) const = default;
};

// Downloads, uploads, past connections, refused connections; 0: no limit.
using TListLimits = std::array<uint32_t, 4>;

class TAppConf : public QObject {
  Q_OBJECT

 public:
  // What changed(key) names: one key a setter.
  enum class TKey {
    kFirstRun,
    kLogMaxLines,
    kListMaxItems,
    kTrayPopupHint,
    kHitsEnable,
    kSilentModeOnMinimize,
    kServerStartType,
    kStopServerOnExit,
    kRunMode,
    kWindowLayout,
  };
  Q_ENUM(TKey)

  // The values of a program that has read no settings yet.
  TAppConf();

  // Reads tovakadmin.xml from the home folder, then loads the language table
  // from the shipped lang.xml. A settings file that is missing or broken is
  // a first run: the settings keep the values they have (the constructor's,
  // with FirstRun true), one line is appended to appexception.log, and a
  // broken file is kept aside as tovakadmin.xml.bad so the save at exit does
  // not destroy it; SettingsNotice then says so to the user. Failures to
  // load the language table propagate (Exception "xml file load" or "load
  // config", the latter also for a missing text and for a font size above
  // kMaxLangFontSize).
  // A load announces nothing: it comes before anyone follows a setting.
  void LoadAppConf();
  // Composes the whole document and saves it atomically to tovakadmin.xml in
  // the home folder, creating the folder when missing. True when saved; a
  // failed save leaves the old file as it was.
  bool SaveAppConf() const;
  // When LoadAppConf failed on lang.xml: names the file, where and why
  // (LanguageFailure), on stderr and in appexception.log; the start-up box
  // shows the same words.
  void ReportLanguageFailure() const;

  // The document's text; every text value escaped.
  std::string WriteAppConfXml() const;
  // The text of the <lastrun> block.
  std::string WriteLastRun() const;
  // Fills the settings from the children of |root| (its name is not
  // checked); missing elements take their defaults.
  void ReadAppConf(const XmlNode& root);
  // Fills the run mode and the layout from the <lastrun> element.
  void ReadLastRun(const XmlNode& lastrun);

  bool FirstRun() const { return firstrun_; }
  void SetFirstRun(bool on);
  const TLogFontSetting& LogFont() const { return logFont_; }
  const TLogFontSetting& SpyFont() const { return spyFont_; }
  uint32_t LogMaxLines() const { return logmaxlines_; }  // 0: no limit
  void SetLogMaxLines(uint32_t lines);
  const TListLimits& ListMaxItems() const { return listmaxitems_; }
  void SetListMaxItems(const TListLimits& limits);
  const std::string& TrayPopupHint() const { return traypopuphint_; }
  void SetTrayPopupHint(const std::string& hint);
  bool HitsEnable() const { return hits_enable_; }
  void SetHitsEnable(bool on);
  bool SilentModeOnMinimize() const { return silentmode_onminimize_; }
  void SetSilentModeOnMinimize(bool on);
  TServerStart ServerStartType() const;
  void SetServerStartType(TServerStart start);
  bool StopServerOnExit() const { return stopserveronexit_; }
  void SetStopServerOnExit(bool on);
  TRunMode RunMode() const;
  // kUnknown is no mode to choose: setting it changes nothing.
  void SetRunMode(TRunMode mode);
  const TWindowLayout& WindowLayout() const { return layout_; }
  void SetWindowLayout(const TWindowLayout& layout);

  // Not stored: whether the file held a window layout (a <lastrun> with
  // its values). Without one the window picks a first-run layout.
  bool LayoutStored() const { return layoutStored_; }
  // Not stored: after a load that found the settings file unreadable, what
  // the user is told (that it was, why, and where its copy was kept), in
  // the language table's words; the window shows it instead of greeting a
  // first start. Empty otherwise.
  std::string SettingsNotice() const;
  // The notice, once: it is empty afterwards.
  std::string TakeSettingsNotice();
  // Not stored: why lang.xml could not be used ("language file PATH unusable
  // (line L char C, REASON)", or that it is missing and where it was
  // looked for); empty after a load that succeeded.
  const std::string& LanguageFailure() const { return languageFailure_; }

 signals:
  void changed(TAppConf::TKey key);

 private:
  // Stores |value| and announces |key| when it differs from what is held.
  template <typename T>
  void Change(TKey key, T& field, const T& value);

  // A settings file the last load could not read: where, why, and where
  // its copy was kept.
  struct TUnreadable {
    std::string path;
    std::string why;
    std::string aside;
    bool keptAside = false;
  };

  bool firstrun_ = true;
  std::optional<TUnreadable> unreadable_;
  std::string languageFailure_;
  bool layoutStored_ = false;
  TLogFontSetting logFont_;
  TLogFontSetting spyFont_;
  uint32_t logmaxlines_ = 3500;
  TListLimits listmaxitems_{2500, 2500, 3000, 4500};
  std::string traypopuphint_;
  bool hits_enable_ = true;
  bool silentmode_onminimize_ = false;
  std::string serverstarttype_;  // the text as read or last set
  bool stopserveronexit_ = true;
  std::string runmode_;  // the text as read or last set
  TWindowLayout layout_;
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
