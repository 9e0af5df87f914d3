#pragma once

// The certificate pass phrase: the secret under which the private key in
// the engine's "cert.pem" is encrypted. Both programs use it: the
// administration program encrypts the key it makes with it, the engine opens
// the key with it when an SSL server starts.
//
// It is kept in the file "cert.pass" beside "cert.pem" in the engine's
// folder, readable by the engine's account only (mode 0600): its first line
// (without the line end) is the pass phrase, and an empty first line is an
// empty pass phrase. Without the file the pass phrase is "quindlex". The
// setting lives beside the key it opens because both programs already agree
// on that folder, and the pass phrase never travels through the automation
// socket or a command line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/regular_file.h"

namespace platform::tls {

inline constexpr std::string_view kCertPassPhraseFileName = "cert.pass";
inline constexpr std::string_view kDefaultCertPassPhrase = "quindlex";
// The most either program reads of cert.pass: far more than any pass
// phrase, and a larger file is refused unread.
inline constexpr size_t kMaxCertPassPhraseFileBytes = size_t{64} << 10;

// The pass phrase kept in |folder| (with or without a trailing '/'): the
// file's first line, or the default when the file does not exist. nullopt,
// with |error| set when given, when the file exists but cannot be read (a
// symbolic link on its way fails the rule of guarded_path.h, it is no
// regular file, or it is larger than kMaxCertPassPhraseFileBytes, among
// others): a key is never tried with a guessed pass phrase.
// The file is reached by |walk| (platform/files/regular_file.h); the
// engine reads it as a file of its home (PathWalk::kLinkedHomeFile).
std::optional<std::string> ReadCertPassPhrase(const std::string& folder, std::string* error = nullptr,
                                              files::PathWalk walk = files::PathWalk::kTrustRule);

}  // namespace platform::tls
