#pragma once

// Test helpers of the account dialogs, beside dialogs_testing.h.

#include <string>
#include <vector>

#include "admin/dialogs/dialogs_testing.h"
#include "admin/dialogs/message_box.h"

namespace ZORASRV::testing {

// A base of fixtures whose widgets are members: fills the numbered language
// table before they are made, so their captions read "L<i>".
struct TTestLanguage {
  TTestLanguage() { FillTestLanguage(); }
};

inline std::vector<std::string> BoxTexts(const TMessageBoxRecorder& recorder) {
  std::vector<std::string> texts;
  for (const TMessageBoxRecorder::Box& box : recorder.boxes) texts.push_back(box.text);
  return texts;
}

}  // namespace ZORASRV::testing
