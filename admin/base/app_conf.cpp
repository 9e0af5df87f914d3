/*
 * Loads and saves the administration program's settings as an XML document, and after them checks
 * the language table that start-up needs. Readers walk the document with one ElementCursor,
 * filling each field or falling back to a per-element default. WriteAppConfXml emits the same
 * elements in the same order. The number lists of the window layout come from one table,
 * kLayoutLists, which reader and writer both walk. The two choices are held as the texts read,
 * mapped to enumerators only on request, so unknown texts are saved back unchanged. Setters go
 * through Change, which emits changed(key) only on a real difference.
 */
#include "admin/base/app_conf.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <type_traits>

#include "admin/base/app_folders.h"
#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/number_text.h"
#include "admin/base/own_file.h"
#include "admin/base/text_util.h"
#include "admin/base/xml_file.h"

namespace ZORASRV {

TAppConf* AppConf = nullptr;
const char* const kDefaultTrayHint = "Ostrel FTP Server - Current connections: $(CURCONNS)";

namespace {

constexpr const char* kSettingsFile = "tovakadmin.xml";
constexpr const char* kLanguageFile = "lang.xml";
constexpr const char* kDefaultFontName = "MS Sans Serif";
constexpr uint32_t kDefaultListLimitWhenMissing = 4000;

// The texts the file holds for each choice, in the order of its enumerators.
constexpr std::array<const char*, 3> kServerStartTexts{"system", "admin", "manually"};
// Both tables are indexed by the enumerator's value, so their order must match the enums.
// TRunMode::kUnknown (index 3) has no text here.
constexpr std::array<const char*, 3> kRunModeTexts{"realtime", "nolog", "clean"};

// The enumerator whose text |text| is exactly; |other| for any other text.
template <typename Choice, size_t N>
Choice ChoiceOf(const std::array<const char*, N>& texts, const std::string& text, Choice other) {
  // Exact, case-sensitive match: "nolog" gives index 1, so kNolog; "System" matches nothing and
  // yields |other|.
  for (size_t i = 0; i < N; ++i)
    if (text == texts[i]) return static_cast<Choice>(i);
  return other;
}

const char* ServerStartText(TServerStart start) { return kServerStartTexts[static_cast<size_t>(start)]; }
// Must never get kUnknown, which would index past the three texts; SetRunMode returns before
// calling it with that value.
const char* RunModeText(TRunMode mode) { return kRunModeTexts[static_cast<size_t>(mode)]; }

// The walking cursor of the readers: each lookup starts where the last
// found element stands.
class ElementCursor {
 public:
  explicit ElementCursor(XmlNode first) : cursor_(first) {}

  // A miss leaves the cursor where it was, so a missing element does not disturb the next lookup.
  // The tests show that names in any order or letter case are still found.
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

// A node that does not parse as a number leaves 0; Bool likewise leaves false.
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
  // Present but partly readable keeps earlier values rather than defaults: "10,20" into pos
  // {100,100,500,500} gives {10,20,500,500}.
  XmlNode node = cursor.Find(name);
  if (!node) {
    fields = defaults;
    return;
  }
  // Signedness decides the scanner, so pos (int32) keeps negative coordinates while "-1" in an
  // unsigned list lands as 4294967295.
  if constexpr (std::is_signed_v<T>) {
    ScanIntList(Text(node), std::span<T>(fields));
  } else {
    ScanUIntList(Text(node), std::span<T>(fields));
  }
}

template <typename T, size_t N>
std::string JoinNumbers(const std::array<T, N>& fields) {
  std::string text;
  // {1,0,0,0} becomes "1,0,0,0"; no trailing comma and no spaces, matching what the scanners read
  // back.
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

// The number lists of <lastrun>, in the file's order: the reader and the
// writer both walk this one table.
constexpr auto kLayoutLists = std::make_tuple(
    std::pair{"pos", &TWindowLayout::pos},
    std::pair{"pns", &TWindowLayout::pns},
    std::pair{"toptab", &TWindowLayout::toptab},
    std::pair{"atabcols", &TWindowLayout::atabcols},
    std::pair{"dllistcols", &TWindowLayout::dllistcols},
    std::pair{"ullistcols", &TWindowLayout::ullistcols},
    std::pair{"conndllistcols", &TWindowLayout::conndllistcols},
    std::pair{"connullistcols", &TWindowLayout::connullistcols},
    std::pair{"pastconndllistcols", &TWindowLayout::pastconndllistcols},
    std::pair{"pastconnullistcols", &TWindowLayout::pastconnullistcols},
    std::pair{"pctabcols", &TWindowLayout::pctabcols},
    std::pair{"dntabcols", &TWindowLayout::dntabcols},
    std::pair{"dlhitslistcols", &TWindowLayout::dlhitslistcols});

template <typename Visit>
void ForEachLayoutList(Visit&& visit) {
  // The pairs hold pointers to members of different array types, so they sit in a tuple; the fold
  // calls |visit| once per pair in declaration order, which is also the order written to the file.
  std::apply([&](const auto&... list) { (visit(list.first, list.second), ...); }, kLayoutLists);
}

std::string TextElement(const char* name, std::string_view value) {
  // Only text values are escaped; numbers and booleans cannot hold markup.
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
// user may want back. Answers whether it was there (a missing one is no
// news); |why|, |aside| and |keptAside| tell what became of it.
bool ReportUnreadableSettings(const std::string& path, const platform::xml::ParseError& error, std::string& why,
                              std::string& aside, bool& keptAside) {
  struct stat info;
  // Only a confirmed ENOENT counts as missing; any other stat failure is handled like a broken
  // file. The out-parameters stay untouched on this path.
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    LogException(Exception("settings file " + path + " not found: first run with default settings"));
    return false;
  }
  why = DescribeError(error);
  aside = path + ".bad";
  // The rename happens before the log line so that the line can say whether the copy exists. The
  // broken text itself is never logged, only the parse position and reason.
  keptAside = std::rename(path.c_str(), aside.c_str()) == 0;
  if (keptAside) NarrowToOwnMode(aside.c_str());
  LogException(Exception("settings file " + path + " unreadable (" + why + "), " +
                         (keptAside ? "kept as " + aside : std::string("could not be kept aside")) +
                         ": first run with default settings"));
  return true;
}

}  // namespace

// serverstarttype_ starts as "admin" and runmode_ as "realtime"; every other value comes from the
// header's member initializers.
TAppConf::TAppConf()
    : traypopuphint_(kDefaultTrayHint),
      serverstarttype_(ServerStartText(TServerStart::kWithProgram)),
      runmode_(RunModeText(TRunMode::kRealtime)) {}

void TAppConf::LoadAppConf() {
  const std::string path = HomePath(kSettingsFile);
  TXMLFile file;
  bool loaded = true;
  try {
    // Any Exception from the load, whether a missing or a broken file, is treated the same here;
    // the two are told apart afterwards by ReportUnreadableSettings.
    file.LoadFile(path);
  } catch (const Exception&) {
    loaded = false;
  }
  // Cleared before each load, so a notice from an earlier load never survives a later one that
  // succeeds.
  unreadable_.reset();
  if (loaded) {
    ReadAppConf(file.Root());
  } else {
    // On failure only firstrun_ is set: every other setting keeps what it held, so a fresh
    // instance keeps the constructor's values.
    firstrun_ = true;
    TUnreadable found;
    found.path = path;
    if (ReportUnreadableSettings(path, file.LastError(), found.why, found.aside, found.keptAside))
      unreadable_ = found;
  }
  file.Close();
  // The language table is loaded after the settings and independently of them, so a broken
  // settings file never hides a language failure.
  const std::string language = DataPath(kLanguageFile);
  platform::xml::ParseError error;
  try {
    LoadLanguage(language, &error);
  } catch (const Exception&) {
    struct stat info;
    if (::stat(language.c_str(), &info) != 0 && errno == ENOENT) {
      // Looked for in two places: both are named.
      languageFailure_ = std::string("language file ") + kLanguageFile + " is missing: neither " +
                        AppPath(kLanguageFile) + " nor " + language + " exists";
    } else {
      // An empty reason from a thrown load means the XML parsed but lacked the font entries, so
      // that is what the message names.
      const std::string reason = error.reason.empty() ? "no font name and size" : DescribeError(error);
      languageFailure_ = "language file " + language + " unusable (" + reason + ")";
    }
    // Rethrows the original exception unchanged; languageFailure_ only adds the wording that
    // ReportLanguageFailure and the start-up box show.
    throw;
  }
  const std::string missing = MissingLangTexts();
  if (!missing.empty()) {
    languageFailure_ = "language file " + language + " lacks texts: " + missing;
    throw Exception("load config");
  }
  // A font past what a window can show leaves every caption cut off, and
  // a size that is no number would be taken as another without a word:
  // the file is as unusable as one that lacks texts.
  if (const std::string refusal = LangFontSizeRefusal(LangFontSizeText); !refusal.empty()) {
    languageFailure_ = "language file " + language + ": " + refusal;
    throw Exception("load config");
  }
  // Reached only when the table has every text and an acceptable font size, so the platform is
  // never handed a partial table.
  GiveTableWordsToPlatform();
}

std::string TAppConf::SettingsNotice() const {
  if (!unreadable_) return {};
  // Two language texts joined by a blank line: first what failed and why, then where the copy went
  // or that it could not be kept.
  return LangFilled(kLangSettingsFileFileCouldNot, {{"FILE", unreadable_->path}, {"REASON", unreadable_->why}}) +
         "\n\n" +
         (unreadable_->keptAside ? LangFilled(kLangUnreadableFileKeptAsFile, {{"FILE", unreadable_->aside}})
                                 : LangStr[kLangUnreadableFileCouldNotKept].text);
}

void TAppConf::ReportLanguageFailure() const {
  // Silent after a successful load, so callers may call it unconditionally.
  if (languageFailure_.empty()) return;
  std::fprintf(stderr, "zoraserver: %s\n", languageFailure_.c_str());
  LogException(Exception(languageFailure_));
}

bool TAppConf::SaveAppConf() const {
  // Needed on a first run, when the home folder may not exist yet. Success is SaveText returning
  // 0.
  EnsureHomeFolder();
  TXMLFile file;
  return file.SaveText(WriteAppConfXml(), HomePath(kSettingsFile)) == 0;
}

std::string TAppConf::WriteAppConfXml() const {
  // CRLF line endings and this exact element order reproduce the earlier release's file byte for
  // byte, which the tests compare against.
  std::string text = "<?xml version=\"1.0\"?>\r\n<tovakadmin>\r\n";
  text += BoolElement("firstrun", firstrun_) + "\r\n";
  text += WriteLastRun();
  // Font name and size share one line, as the earlier release wrote them.
  text += TextElement("logfontname", logFont_.name) + NumberElement("logfontsize", logFont_.size) + "\r\n";
  text += TextElement("spyfontname", spyFont_.name) + NumberElement("spyfontsize", spyFont_.size) + "\r\n";
  text += BoolElement("hits_enable", hits_enable_) + "\r\n";
  text += NumberElement("logmaxlines", logmaxlines_) + "\r\n";
  text += ListLine("listmaxitems", listmaxitems_);
  text += TextElement("traypopuphint", traypopuphint_) + "\r\n";
  text += TextElement("serverstarttype", serverstarttype_) + "\r\n";
  text += BoolElement("stopserveronexit", stopserveronexit_) + "\r\n";
  text += BoolElement("silentmode_onminimize", silentmode_onminimize_) + "\r\n";
  text += "</tovakadmin>";
  return text;
}

std::string TAppConf::WriteLastRun() const {
  std::string text = "<lastrun>\r\n";
  text += TextElement("runmode", runmode_) + "\r\n";
  text += BoolElement("maximized", layout_.maximized) + "\r\n";
  // Each list is written under its table name, so a list added to kLayoutLists is saved and read
  // with no other change.
  ForEachLayoutList([&](const char* name, auto list) { text += ListLine(name, layout_.*list); });
  text += "</lastrun>\r\n";
  return text;
}

void TAppConf::ReadAppConf(const XmlNode& root) {
  // Reset first: only a <lastrun> with children sets it, so a reload of a file without one reports
  // no stored layout.
  layoutStored_ = false;
  XmlNode first = root.FirstChild();
  if (!first) {
    // An empty root touches nothing but firstrun_; all other values stay as they were, not the
    // reader defaults below.
    firstrun_ = true;
    return;
  }
  ElementCursor cursor(first);
  XmlNode node = cursor.Find("firstrun");
  // The reader defaults below differ from the constructor's, for example 4000 log lines here
  // against 3500 at construction.
  firstrun_ = node ? Bool(node) : true;
  if (XmlNode lastrun = cursor.Find("lastrun")) ReadLastRun(lastrun);
  node = cursor.Find("logfontname");
  logFont_.name = node ? Text(node) : kDefaultFontName;
  node = cursor.Find("logfontsize");
  logFont_.size = node ? UInt(node) : 8;
  node = cursor.Find("spyfontname");
  // The spy font falls back to the log font just read, not to a constant: a file with only "Mono"
  // at 11 gives the spy font "Mono" at 11 too.
  spyFont_.name = node ? Text(node) : logFont_.name;
  node = cursor.Find("spyfontsize");
  spyFont_.size = node ? UInt(node) : logFont_.size;
  node = cursor.Find("hits_enable");
  hits_enable_ = node ? Bool(node) : false;
  node = cursor.Find("logmaxlines");
  logmaxlines_ = node ? UInt(node) : 4000;
  // Missing means 4000 in all four slots; present but short keeps the previous values in the slots
  // after the mismatch.
  ReadList(cursor, "listmaxitems", listmaxitems_, Filled<uint32_t, 4>(kDefaultListLimitWhenMissing));
  node = cursor.Find("traypopuphint");
  traypopuphint_ = node ? Text(node) : kDefaultTrayHint;
  node = cursor.Find("serverstarttype");
  serverstarttype_ = node ? Text(node) : ServerStartText(TServerStart::kWithProgram);
  node = cursor.Find("stopserveronexit");
  stopserveronexit_ = node ? Bool(node) : true;
  node = cursor.Find("silentmode_onminimize");
  silentmode_onminimize_ = node ? Bool(node) : false;
}

void TAppConf::ReadLastRun(const XmlNode& lastrun) {
  // A default-constructed layout supplies each fallback, so the defaults live only in
  // TWindowLayout's initializers.
  const TWindowLayout defaults;
  XmlNode first = lastrun.FirstChild();
  if (!first) {
    // The window starts afresh; the columns keep what they hold.
    runmode_ = RunModeText(TRunMode::kRealtime);
    layout_.maximized = defaults.maximized;
    layout_.pos = defaults.pos;
    layout_.pns = defaults.pns;
    layout_.toptab = defaults.toptab;
    return;
  }
  layoutStored_ = true;
  ElementCursor cursor(first);
  XmlNode node = cursor.Find("runmode");
  runmode_ = node ? Text(node) : RunModeText(TRunMode::kRealtime);
  node = cursor.Find("maximized");
  layout_.maximized = node ? Bool(node) : defaults.maximized;
  // Lists missing from the block take the TWindowLayout defaults, but a partly scanned list keeps
  // the values layout_ already held.
  ForEachLayoutList([&](const char* name, auto list) { ReadList(cursor, name, layout_.*list, defaults.*list); });
}

template <typename T>
void TAppConf::Change(TKey key, T& field, const T& value) {
  // Compares with operator==; TWindowLayout's defaulted comparison makes a change in any single
  // column count as a change.
  if (field == value) return;
  field = value;
  emit changed(key);
}

void TAppConf::SetFirstRun(bool on) { Change(TKey::kFirstRun, firstrun_, on); }
void TAppConf::SetLogMaxLines(uint32_t lines) { Change(TKey::kLogMaxLines, logmaxlines_, lines); }
void TAppConf::SetListMaxItems(const TListLimits& limits) { Change(TKey::kListMaxItems, listmaxitems_, limits); }
void TAppConf::SetTrayPopupHint(const std::string& hint) { Change(TKey::kTrayPopupHint, traypopuphint_, hint); }
void TAppConf::SetHitsEnable(bool on) { Change(TKey::kHitsEnable, hits_enable_, on); }
void TAppConf::SetSilentModeOnMinimize(bool on) { Change(TKey::kSilentModeOnMinimize, silentmode_onminimize_, on); }
void TAppConf::SetStopServerOnExit(bool on) { Change(TKey::kStopServerOnExit, stopserveronexit_, on); }
void TAppConf::SetWindowLayout(const TWindowLayout& layout) { Change(TKey::kWindowLayout, layout_, layout); }

TServerStart TAppConf::ServerStartType() const {
  return ChoiceOf(kServerStartTexts, serverstarttype_, TServerStart::kManually);
}

void TAppConf::SetServerStartType(TServerStart start) {
  // The compared values are texts: a held "System" differs from "manually", so choosing kManually
  // announces even though ServerStartType already reported kManually.
  Change(TKey::kServerStartType, serverstarttype_, std::string(ServerStartText(start)));
}

// A text outside the three is kUnknown, not realtime, so callers decide themselves how to apply
// it.
TRunMode TAppConf::RunMode() const { return ChoiceOf(kRunModeTexts, runmode_, TRunMode::kUnknown); }

void TAppConf::SetRunMode(TRunMode mode) {
  if (mode == TRunMode::kUnknown) return;
  Change(TKey::kRunMode, runmode_, std::string(RunModeText(mode)));
}

std::string TAppConf::TakeSettingsNotice() {
  std::string notice = SettingsNotice();
  // Reset after composing, so the next SettingsNotice and TakeSettingsNotice return empty.
  unreadable_.reset();
  return notice;
}

TAppConf* GetAppConf() {
  // Lazy creation; the instance is owned through AppConf until FreeAppConf.
  if (!AppConf) AppConf = new TAppConf();
  return AppConf;
}

void FreeAppConf() {
  // A second call deletes null, which does nothing, and leaves AppConf null.
  delete AppConf;
  AppConf = nullptr;
}

}  // namespace ZORASRV
