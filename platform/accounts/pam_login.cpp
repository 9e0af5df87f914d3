/*
 * Checks a user name and password against PAM, holding one process-wide lock for the whole
 * transaction. CheckPamLogin refuses empty texts and texts holding a NUL before it starts.
 * Otherwise it starts a transaction whose conversation, Converse, answers prompts from a
 * Credentials pair pointing at the caller's strings. Authenticate turns off the failure delay,
 * then authenticates and checks the account, and the transaction is ended with a status that
 * matches the answer.
 */
#include "platform/accounts/pam_login.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::accounts {
namespace {

// These point at CheckPamLogin's arguments and are only read while that call is running.
struct Credentials {
  const std::string* user;
  const std::string* password;
};

void FreeResponses(pam_response* responses, int count) {
  for (int i = 0; i < count; ++i) {
    if (responses[i].resp != nullptr) {
      // An answer may hold the password, so its bytes are wiped before the memory is freed.
      explicit_bzero(responses[i].resp, std::strlen(responses[i].resp));
      std::free(responses[i].resp);
    }
  }
  std::free(responses);
}

// Answers the modules' prompts: the password to hidden prompts, the user
// name to visible ones; messages are acknowledged without an answer.
int Converse(int count, const pam_message** messages, pam_response** out, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  const auto* credentials = static_cast<const Credentials*>(data);
  // calloc leaves every resp null, so FreeResponses can free a partly filled array, and
  // acknowledged messages keep a null answer.
  auto* responses = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (responses == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const std::string* answer = nullptr;
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        answer = credentials->password;
        break;
      case PAM_PROMPT_ECHO_ON:
        answer = credentials->user;
        break;
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        continue;
      default:
        FreeResponses(responses, count);
        return PAM_CONV_ERR;
    }
    responses[i].resp = strdup(answer->c_str());
    if (responses[i].resp == nullptr) {
      FreeResponses(responses, count);
      return PAM_BUF_ERR;
    }
  }
  *out = responses;
  return PAM_SUCCESS;
}

// Installed as the application's fail-delay handler: no sleep after a
// failure (see the header).
void NoFailDelay(int, unsigned, void*) {}

// A NUL would cut the C string PAM receives: "pass" followed by a NUL and "x" would be checked as
// "pass".
bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::mutex& PamMutex() {
  static std::mutex mutex;
  return mutex;
}

bool Authenticate(pam_handle_t* handle) {
  void (*delay)(int, unsigned, void*) = NoFailDelay;
  // The handler goes through a function-pointer variable because PAM_FAIL_DELAY takes the
  // handler's address as the item.
  pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(delay));
  // Account management only runs once authentication has passed, so an expired account with the
  // right password still gives false.
  if (pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK) != PAM_SUCCESS) return false;
  return pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK) == PAM_SUCCESS;
}

}  // namespace

bool CheckPamLogin(const std::string& service, const std::string& user, const std::string& password) {
  if (service.empty() || user.empty() || password.empty() || HasNul(service) || HasNul(user) ||
      HasNul(password)) {
    return false;
  }
  Credentials credentials{&user, &password};
  const pam_conv conversation{Converse, &credentials};

  // Taken after the cheap checks, so refused input never waits for the lock.
  std::lock_guard<std::mutex> serialised(PamMutex());
  pam_handle_t* handle = nullptr;
  int status = pam_start(service.c_str(), user.c_str(), &conversation, &handle);
  if (status != PAM_SUCCESS) {
    // pam_start may fail yet still return a handle, which is ended with the failing status.
    if (handle != nullptr) pam_end(handle, status);
    return false;
  }
  const bool accepted = Authenticate(handle);
  pam_end(handle, accepted ? PAM_SUCCESS : PAM_AUTH_ERR);
  return accepted;
}

}  // namespace platform::accounts
