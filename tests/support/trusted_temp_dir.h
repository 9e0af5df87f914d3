#pragma once

#include <memory>

#include "tests/support/temp_dir.h"

namespace zora_testing {

// A fresh folder whose way from "/" passes the rule by which symbolic links
// in configured paths are followed (platform/files/trust_rule.h), so that
// what a test puts in it decides alone. Made in the test's working folder
// (the build tree) when that way passes; otherwise (a tree cloned under
// /tmp, which every user may write in) in the first of /srv, /var/lib and
// /opt whose way passes and where this process may make a folder, which
// root may. Removed with the object. nullptr when there is no such place;
// the test then skips.
std::unique_ptr<TempDir> MakeTrustedTempDir();

}  // namespace zora_testing
