#include "admin/base/app_conf.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <span>
#include <type_traits>

#include "admin/base/app_folders.h"
#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_table.h"
#include "admin/base/number_text.h"
#include "admin/base/shell_util.h"
#include "admin/base/text_util.h"
#include "admin/base/xml_file.h"

namespace ZORASRV {

TAppConf* AppConf = nullptr;
const char* const kDefaultTrayHint = "Ostrel FTP Server - Current connections: $(CURCONNS)";

namespace {

constexpr const char* kSettingsFile = "tovakadmin.xml";
constexpr const char* kLanguageFile = "lang.xml";
constexpr const char* kDefaultFontName = "MS Sans Serif";
constexpr const char* kDefaultRunMode = "realtime";
constexpr uint32_t kDefaultListLimitWhenMissing = 4000;

// The walking cursor of the readers: each lookup starts where the last
// found element stands.
class ElementCursor {
 public:
  explicit ElementCursor(XmlNode first) : cursor_(first) {}

  XmlNode Find(std::string_view name) {
    XmlNode found = XmlFindElement(cursor_, name);
    if (found) cursor_ = found;
    return found;
  }

 private:
  XmlNode cursor_;
};

std::string Text(const XmlNode& node) {
  std::string text;
  XmlNodeText(node, text);
  return text;
}

uint32_t UInt(const XmlNode& node) {
  uint32_t value = 0;
  XmlReadUInt(node, value);
  return value;
}

bool Bool(const XmlNode& node) {
  bool value = false;
  XmlReadBool(node, value);
  return value;
}

template <typename T, size_t N>
std::array<T, N> Filled(T value) {
  std::array<T, N> fields;
  fields.fill(value);
  return fields;
}

// A number list: scanned into |fields| when present (fields after a
// mismatch keep their values), |defaults| when missing.
template <typename T, size_t N>
void ReadList(ElementCursor& cursor, std::string_view name, std::array<T, N>& fields,
              const std::array<T, N>& defaults) {
  XmlNode node = cursor.Find(name);
  if (!node) {
    fields = defaults;
    return;
  }
  if constexpr (std::is_signed_v<T>) {
    ScanIntList(Text(node), std::span<T>(fields));
  } else {
    ScanUIntList(Text(node), std::span<T>(fields));
  }
}

template <typename T, size_t N>
std::string JoinNumbers(const std::array<T, N>& fields) {
  std::string text;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(fields[i]);
  }
  return text;
}

template <typename T, size_t N>
std::string ListLine(const char* name, const std::array<T, N>& fields) {
  return std::string("<") + name + ">" + JoinNumbers(fields) + "</" + name + ">\r\n";
}

std::string TextElement(const char* name, std::string_view value) {
  return std::string("<") + name + ">" + Appconf::XmlEscape(value) + "</" + name + ">";
}

std::string NumberElement(const char* name, uint32_t value) {
  return std::string("<") + name + ">" + std::to_string(value) + "</" + name + ">";
}

std::string BoolElement(const char* name, bool value) {
  return std::string("<") + name + ">" + XmlBoolText(value) + "</" + name + ">";
}

std::string DescribeError(const platform::xml::ParseError& error) {
  if (error.line <= 0) return error.reason;
  return "line " + std::to_string(error.line) + " char " + std::to_string(error.column) + ", " + error.reason;
}

// A settings file that cannot be read means a first run. A broken one is
// moved aside first, so that the save at exit does not overwrite what the
// user may want back.
// Returns what the user is told of a broken file (empty for a missing one).
std::string ReportUnreadableSettings(const std::string& path, const platform::xml::ParseError& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    LogException(Exception("settings file " + path + " not found: first run with default settings"));
    return {};
  }
  const std::string aside = path + ".bad";
  const bool keptAside = std::rename(path.c_str(), aside.c_str()) == 0;
  const std::string why = DescribeError(error);
  LogException(Exception("settings file " + path + " unreadable (" + why + "), " +
                         (keptAside ? "kept as " + aside : std::string("could not be kept aside")) +
                         ": first run with default settings"));
  return "The settings file " + path + " could not be read (" + why +
         "): the program starts with its default settings and a new window layout.\n\n" +
         (keptAside ? "The unreadable file is kept as " + aside + "."
                    : std::string("The unreadable file could not be kept aside: the settings are written over it "
                                  "when the program ends."));
}

}  // namespace

TAppConf::TAppConf()
    : shellversion(ShellVersion()), traypopuphint(kDefaultTrayHint), runmode(kDefaultRunMode) {
  atabcols.fill(50);
  dllistcols.fill(50);
  ullistcols.fill(50);
  conndllistcols.fill(50);
  connullistcols.fill(50);
  pastconndllistcols.fill(50);
  pastconnullistcols.fill(50);
  pctabcols.fill(50);
  dntabcols.fill(120);
  dlhitslistcols.fill(80);
}

void TAppConf::LoadAppConf() {
  const std::string path = HomePath(kSettingsFile);
  TXMLFile file;
  bool loaded = true;
  try {
    file.LoadFile(path);
  } catch (const Exception&) {
    loaded = false;
  }
  if (loaded) {
    ReadAppConf(file.Root());
  } else {
    firstrun = true;
    settingsNotice = ReportUnreadableSettings(path, file.LastError());
  }
  file.Close();
  const std::string language = DataPath(kLanguageFile);
  platform::xml::ParseError error;
  try {
    LoadLanguage(language, &error);
  } catch (const Exception&) {
    struct stat info;
    if (::stat(language.c_str(), &info) != 0 && errno == ENOENT) {
      // Looked for in two places: both are named.
      languageFailure = std::string("language file ") + kLanguageFile + " is missing: neither " +
                        AppPath(kLanguageFile) + " nor " + language + " exists";
    } else {
      const std::string reason = error.reason.empty() ? "no font name and size" : DescribeError(error);
      languageFailure = "language file " + language + " unusable (" + reason + ")";
    }
    throw;
  }
}

void TAppConf::ReportLanguageFailure() const {
  if (languageFailure.empty()) return;
  std::fprintf(stderr, "zoraserver: %s\n", languageFailure.c_str());
  LogException(Exception(languageFailure));
}

bool TAppConf::SaveAppConf() const {
  EnsureHomeFolder();
  TXMLFile file;
  return file.SaveText(WriteAppConfXml(), HomePath(kSettingsFile)) == 0;
}

std::string TAppConf::WriteAppConfXml() const {
  std::string text = "<?xml version=\"1.0\"?>\r\n<tovakadmin>\r\n";
  text += BoolElement("firstrun", firstrun) + "\r\n";
  text += WriteLastRun();
  text += TextElement("logfontname", logfontname) + NumberElement("logfontsize", logfontsize) + "\r\n";
  text += TextElement("spyfontname", spyfontname) + NumberElement("spyfontsize", spyfontsize) + "\r\n";
  text += BoolElement("hits_enable", hits_enable) + "\r\n";
  text += NumberElement("logmaxlines", logmaxlines) + "\r\n";
  text += ListLine("listmaxitems", listmaxitems);
  text += TextElement("traypopuphint", traypopuphint) + "\r\n";
  text += TextElement("serverstarttype", serverstarttype) + "\r\n";
  text += BoolElement("stopserveronexit", stopserveronexit) + "\r\n";
  text += BoolElement("silentmode_onminimize", silentmode_onminimize) + "\r\n";
  text += "</tovakadmin>";
  return text;
}

std::string TAppConf::WriteLastRun() const {
  std::string text = "<lastrun>\r\n";
  text += TextElement("runmode", runmode) + "\r\n";
  text += BoolElement("maximized", maximized) + "\r\n";
  text += ListLine("pos", pos);
  text += ListLine("pns", pns);
  text += ListLine("toptab", toptab);
  text += ListLine("atabcols", atabcols);
  text += ListLine("dllistcols", dllistcols);
  text += ListLine("ullistcols", ullistcols);
  text += ListLine("conndllistcols", conndllistcols);
  text += ListLine("connullistcols", connullistcols);
  text += ListLine("pastconndllistcols", pastconndllistcols);
  text += ListLine("pastconnullistcols", pastconnullistcols);
  text += ListLine("pctabcols", pctabcols);
  text += ListLine("dntabcols", dntabcols);
  text += ListLine("dlhitslistcols", dlhitslistcols);
  text += "</lastrun>\r\n";
  return text;
}

void TAppConf::ReadAppConf(const XmlNode& root) {
  layoutStored = false;
  XmlNode first = root.FirstChild();
  if (!first) {
    firstrun = true;
    return;
  }
  ElementCursor cursor(first);
  XmlNode node = cursor.Find("firstrun");
  firstrun = node ? Bool(node) : true;
  if (XmlNode lastrun = cursor.Find("lastrun")) ReadLastRun(lastrun);
  node = cursor.Find("logfontname");
  logfontname = node ? Text(node) : kDefaultFontName;
  node = cursor.Find("logfontsize");
  logfontsize = node ? UInt(node) : 8;
  node = cursor.Find("spyfontname");
  spyfontname = node ? Text(node) : logfontname;
  node = cursor.Find("spyfontsize");
  spyfontsize = node ? UInt(node) : logfontsize;
  node = cursor.Find("hits_enable");
  hits_enable = node ? Bool(node) : false;
  node = cursor.Find("logmaxlines");
  logmaxlines = node ? UInt(node) : 4000;
  ReadList(cursor, "listmaxitems", listmaxitems, Filled<uint32_t, 4>(kDefaultListLimitWhenMissing));
  node = cursor.Find("traypopuphint");
  traypopuphint = node ? Text(node) : kDefaultTrayHint;
  node = cursor.Find("serverstarttype");
  serverstarttype = node ? Text(node) : "admin";
  node = cursor.Find("stopserveronexit");
  stopserveronexit = node ? Bool(node) : true;
  node = cursor.Find("silentmode_onminimize");
  silentmode_onminimize = node ? Bool(node) : false;
}

void TAppConf::ReadLastRun(const XmlNode& lastrun) {
  const std::array<int32_t, 4> defaultPos{100, 100, 500, 500};
  const std::array<uint32_t, 3> defaultPns{200, 300, 400};
  const std::array<uint32_t, 4> defaultTopTab{1, 0, 0, 0};
  XmlNode first = lastrun.FirstChild();
  if (!first) {
    runmode = kDefaultRunMode;
    maximized = true;
    pos = defaultPos;
    pns = defaultPns;
    toptab = defaultTopTab;
    return;
  }
  layoutStored = true;
  ElementCursor cursor(first);
  XmlNode node = cursor.Find("runmode");
  runmode = node ? Text(node) : kDefaultRunMode;
  node = cursor.Find("maximized");
  maximized = node ? Bool(node) : true;
  ReadList(cursor, "pos", pos, defaultPos);
  ReadList(cursor, "pns", pns, defaultPns);
  ReadList(cursor, "toptab", toptab, defaultTopTab);
  ReadList(cursor, "atabcols", atabcols, Filled<uint32_t, 5>(50));
  ReadList(cursor, "dllistcols", dllistcols, Filled<uint32_t, 9>(50));
  ReadList(cursor, "ullistcols", ullistcols, Filled<uint32_t, 9>(50));
  ReadList(cursor, "conndllistcols", conndllistcols, Filled<uint32_t, 6>(50));
  ReadList(cursor, "connullistcols", connullistcols, Filled<uint32_t, 6>(50));
  ReadList(cursor, "pastconndllistcols", pastconndllistcols, Filled<uint32_t, 6>(50));
  ReadList(cursor, "pastconnullistcols", pastconnullistcols, Filled<uint32_t, 6>(50));
  ReadList(cursor, "pctabcols", pctabcols, Filled<uint32_t, 6>(50));
  ReadList(cursor, "dntabcols", dntabcols, Filled<uint32_t, 3>(120));
  ReadList(cursor, "dlhitslistcols", dlhitslistcols, Filled<uint32_t, 3>(80));
}

TAppConf* GetAppConf() {
  if (!AppConf) AppConf = new TAppConf();
  return AppConf;
}

void FreeAppConf() {
  delete AppConf;
  AppConf = nullptr;
}

}  // namespace ZORASRV
