#pragma once

// TEditUnderWay and TMainForm::Holding: how the window counts its edits of
// the configuration objects under way, so that no reload replaces an object
// an edit holds. Included by the files of TMainForm that begin edits.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "admin/main/MainForm.h"

namespace ZORASRV {

// The count of edits under way lives as long as the continuation holding
// it: an edit has ended once its continuation has run or was dropped.
class TEditUnderWay {
 public:
  explicit TEditUnderWay(TMainForm& form) : form_(form) {
    ++form_.editsUnderWay_;
    ++form_.editsBegun_;
  }
  ~TEditUnderWay() {
    --form_.editsUnderWay_;
    form_.EditEnded();
  }
  TEditUnderWay(const TEditUnderWay&) = delete;
  TEditUnderWay& operator=(const TEditUnderWay&) = delete;

 private:
  TMainForm& form_;
};

template <typename... Args>
std::function<void(Args...)> TMainForm::Holding(std::type_identity_t<std::function<void(Args...)>> then) {
  auto edit = std::make_shared<TEditUnderWay>(*this);
  return [this, edit, then = std::move(then)](Args... args) { RunHandler("", [&] { then(args...); }); };
}

}  // namespace ZORASRV
