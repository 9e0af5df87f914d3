#include "engine/login/login_refusal.h"

namespace ZORAD {

std::string_view LoginRefusalReason(LoginRefusal refusal) {
  switch (refusal) {
    case LoginRefusal::kTlsRequired:
      return "it logs in only after AUTH SSL (TLS)";
    case LoginRefusal::kTlsRefused:
      return "it logs in only without TLS";
    case LoginRefusal::kNone:
      break;
  }
  return {};
}

}  // namespace ZORAD
