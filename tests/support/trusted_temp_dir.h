#pragma once

#include <memory>

#include "tests/support/temp_dir.h"

namespace zora_testing {

// A fresh folder whose way from "/" passes the rule by which symbolic links
// in configured paths are followed (platform/files/trust_rule.h), so that
// what a test puts in it decides alone: made in the test's working folder
// (the build tree), not in /tmp, which every user may write in. nullptr
// when that way may be changed by others; the test then skips.
std::unique_ptr<TempDir> MakeTrustedTempDir();

}  // namespace zora_testing
