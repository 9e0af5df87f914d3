#pragma once

// The forms a stored account password takes, and what each accepts. Markers
// are compared at the start of the text, exactly, with case:
//
//   stored text                  accepted passwords
//   (empty)                      any
//   "{NTAuth}" + domain          those the system account accepts (PAM):
//                                domain "." (or none) checks the account of
//                                the user's own name, another domain the
//                                account "name@domain"
//   exactly "{clear}"            any
//   "{clear}" + text             exactly that text, with case
//   a crypt(3) string ("$...")   those crypt(3) agrees with
//   any other text               older digests: password_digest.h
//
// Stateless; safe to call from any thread.

#include <string>
#include <string_view>

namespace ZORAD::StoredPassword {

inline constexpr std::string_view kClearMarker = "{clear}";
inline constexpr std::string_view kNtAuthMarker = "{NTAuth}";

// The text starts with "{NTAuth}": the system account decides.
bool IsNtAuth(std::string_view stored);

// For a "{NTAuth}" text: the account name to check |user| against (see
// above).
std::string NtAuthLoginName(std::string_view user, std::string_view stored);

// The decision for every form but "{NTAuth}": empty, "{clear}" and the
// digests. A "{NTAuth}" text given here is read as an older digest and
// accepts nothing in practice; callers route it to the system account first.
// Throws CException only when an older digest cannot be computed
// (password_digest.h).
bool CheckStored(std::string_view stored, std::string_view password);

// What to store for a password text that arrives from the administration
// program: "{clear}" followed by a text is turned into a new digest of that
// text (HashPassword; may throw CException); every other text (a digest,
// "{NTAuth}" with its domain, a bare "{clear}", empty) is kept as received.
std::string ToStoredForm(std::string_view received);

}  // namespace ZORAD::StoredPassword
