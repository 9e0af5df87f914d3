/*
 * Turns the settings into the texts shown in the options page's rows, and turns those texts back
 * into settings. Choice rows are written and read as the loaded language's strings, so a text that
 * matches no choice ends up in the last branch. Number rows are written with std::to_string and
 * read back digit by digit.
 */
#include "admin/main/options_rows.h"

#include <cstdlib>

#include "admin/base/app_conf.h"
#include "admin/base/field_checks.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/number_text.h"

namespace ZORASRV {

namespace {

// The current language's text for |index|. Loading and saving both compare through it, so they
// must see the same loaded language.
const std::string& Text(size_t index) { return LangStr[index].text; }

// Base 10. A value that CheckOptionValue let through is at most 4294967295, so the cast keeps
// every digit.
uint32_t ReadNumber(const std::string& value) {
  // Reads digits up to the first other character, as the stored value is.
  return static_cast<uint32_t>(std::strtoul(NormalizeIntText(value).c_str(), nullptr, 10));
}

}  // namespace

const std::array<TOptionRow, kOptionRowCount>& OptionRows() {
  // Built on the first call and kept after that. The position of a row here is the index
  // LoadOptionRows and SaveOptionRows use, and rows 3 to 7 are number rows because their choice
  // lists are empty.
  static const std::array<TOptionRow, kOptionRowCount> rows = {{
      {kLangStartFtpServer_415, {kLangWithSystem, kLangWhenThisProgramStarts, kLangManually}},
      {kLangStopFtpServer, {kLangManually, kLangWhenThisProgramExits}},
      {kLangQuietWhileTray, {kLangYes, kLangNo}},
      {kLangLinesServerLogView, {}},
      {kLangRowsDownloadsList, {}},
      {kLangRowsUploadsList, {}},
      {kLangRowsPastConnectionsList, {}},
      {kLangRowsRefusedConnectionsList, {}},
  }};
  return rows;
}

std::array<std::string, kOptionRowCount> LoadOptionRows(const TAppConf& conf) {
  std::array<std::string, kOptionRowCount> values;
  const TServerStart start = conf.ServerStartType();
  // Any start type other than the two named ones shows as Manually.
  values[0] = Text(start == TServerStart::kWithSystem    ? kLangWithSystem
                   : start == TServerStart::kWithProgram ? kLangWhenThisProgramStarts
                                                         : kLangManually);
  values[1] = Text(conf.StopServerOnExit() ? kLangWhenThisProgramExits : kLangManually);
  values[2] = Text(conf.SilentModeOnMinimize() ? kLangYes : kLangNo);
  values[3] = std::to_string(conf.LogMaxLines());
  // The four list limits fill rows 4 to 7 in order, so ListMaxItems()[0] lands in the downloads
  // row.
  for (size_t i = 0; i < 4; ++i) values[4 + i] = std::to_string(conf.ListMaxItems()[i]);
  return values;
}

std::optional<std::string> CheckOptionValue(size_t row, std::string& value) {
  // An out-of-range row or a choice row gets no refusal, and its value is left untouched: row 0
  // holding " x " stays " x ".
  if (row >= kOptionRowCount || !OptionRows()[row].choices.empty()) return std::nullopt;
  return CheckWholeNumber(value, UINT32_MAX);
}

void SaveOptionRows(const std::array<std::string, kOptionRowCount>& values, TAppConf& conf) {
  // The text is compared with the current language's strings, so a value equal to neither of the
  // two falls to kManually.
  conf.SetServerStartType(values[0] == Text(kLangWithSystem)              ? TServerStart::kWithSystem
                          : values[0] == Text(kLangWhenThisProgramStarts) ? TServerStart::kWithProgram
                                                                          : TServerStart::kManually);
  // Any text but the exit choice, Manually included, turns stopping on exit off.
  conf.SetStopServerOnExit(values[1] == Text(kLangWhenThisProgramExits));
  conf.SetSilentModeOnMinimize(values[2] == Text(kLangYes));
  conf.SetLogMaxLines(ReadNumber(values[3]));
  TListLimits limits;
  for (size_t i = 0; i < 4; ++i) limits[i] = ReadNumber(values[4 + i]);
  conf.SetListMaxItems(limits);
}

const std::array<const char*, 13>& TrayHintMacros() {
  static const std::array<const char*, 13> macros = {
      "$(CURCONNS)",  "$(DOWNBYTES)",    "$(DOWNFILES)",    "$(RUNTIME)",        "$(TOTALCONNS)",
      "$(UPBYTES)",   "$(UPFILES)",      "$(P_DOWNBYTES)",  "$(P_DOWNFILES)",    "$(P_RUNTIME)",
      "$(P_TOTALCONNS)", "$(P_UPBYTES)", "$(P_UPFILES)"};
  return macros;
}

}  // namespace ZORASRV
