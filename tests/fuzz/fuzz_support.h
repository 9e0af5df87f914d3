#pragma once

// Helpers shared by the libFuzzer targets of this folder: a scratch home
// folder made once per process, and checks that stop the run with a readable
// message when an invariant of the code under test breaks (libFuzzer then
// keeps the input as a crash).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/xml/xml_document.h"

namespace zora_fuzz {

// Stops the run: the input broke |what|.
[[noreturn]] inline void Fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "\nFUZZ INVARIANT BROKEN: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void Check(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) Fail(what, detail);
}

// A document composed by the engine must parse again: every text written to
// a document is escaped.
inline void CheckWellFormed(std::string_view text, std::string_view what) {
  platform::xml::ParseError error;
  if (!platform::xml::IsWellFormed(text, &error))
    Fail(what, "line " + std::to_string(error.line) + " column " + std::to_string(error.column) + ": " +
                   error.reason + "\n" + std::string(text.substr(0, 4000)));
}

// A folder of the process's own under the system's temporary folder, made on
// first use and removed when the process ends.
inline const std::string& ScratchHome() {
  // Never destroyed: the exit handler that removes the folder runs after the
  // destructors of function statics made before it was registered.
  static const std::string* const path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zora-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
    auto* made = new std::string(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchHome(), ignored);
    });
    return made;
  }();
  return *path;
}

// Whether |path| is |base| or lies below it, by whole components.
inline bool IsAtOrBelow(std::string_view path, std::string_view base) {
  if (base.empty()) return false;
  if (path.substr(0, base.size()) != base) return false;
  return path.size() == base.size() || base.back() == '/' || path[base.size()] == '/';
}

}  // namespace zora_fuzz
