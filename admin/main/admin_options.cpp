#include "admin/main/admin_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace ZORASRV {
namespace {

// Qt's own options, as QGuiApplication and QApplication take them (also
// written with two dashes): those that take a value, then the others.
constexpr std::array<std::string_view, 14> kQtOptionsWithValue = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle", "-session", "-display", "-geometry", "-style", "-stylesheet", "-name", "-title"};
constexpr std::array<std::string_view, 5> kQtFlags = {"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount"};

// |arg| as Qt reads an option: one leading dash of two dropped, and a
// "=value" (Qt's -style=fusion) cut off.
std::string QtOption(const std::string& arg) {
  std::string option = arg.starts_with("--") ? arg.substr(1) : arg;
  if (const size_t equals = option.find('='); equals != std::string::npos) option.resize(equals);
  return option;
}

bool Among(const auto& table, const std::string& word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

bool ParseAdminOptions(const std::vector<std::string>& args, TAdminOptions& options, std::string& error) {
  static constexpr std::string_view kHomeEquals = "--home=";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (Lower(arg).find("/uninstall") != std::string::npos) {
      options.uninstall = true;
    } else if (arg == "--home") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = "--home needs a folder";
        return false;
      }
      options.home = args[++i];
      options.homeGiven = true;
    } else if (arg.starts_with(kHomeEquals)) {
      options.home = arg.substr(kHomeEquals.size());
      if (options.home.empty()) {
        error = "--home needs a folder";
        return false;
      }
      options.homeGiven = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (const std::string option = QtOption(arg); Among(kQtFlags, option)) {
    } else if (Among(kQtOptionsWithValue, option)) {
      // Its value follows, unless given with "=".
      if (arg.find('=') == std::string::npos) ++i;
    } else {
      error = "unknown argument " + arg;
      return false;
    }
  }
  return true;
}

const char* AdminUsage() {
  return "usage: zoraserver [--home DIR] [/uninstall]\n"
         "       zoraserver --help | --version\n";
}

}  // namespace ZORASRV
