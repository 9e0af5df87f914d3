#pragma once

// CFreeFiles is the <freefiles> item of the server configuration: a list of
// file texts, one per <file> element, that the engine reads, keeps and
// writes back unchanged (empty entries included). No engine decision
// consults it.
//
//   <freefiles>
//   <file>welcome.txt</file>
//   </freefiles>
//
// Thread safety: a CFreeFiles is a value. It is changed only by Load and
// assignment, while its owner builds a new server configuration that no
// other thread sees yet; afterwards it is immutable and every const member
// may be called from any number of threads. It has no runtime state.

#include <string>
#include <vector>

#include "engine/base/conf_unit.h"

namespace ZORAD {

class CFreeFiles : public CConfUnit {
 public:
  CFreeFiles() = default;

  // Appends the text of every child named "file", in order.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  const std::vector<std::string>& GetFilesForTesting() const { return files_; }

 private:
  std::vector<std::string> files_;
};

}  // namespace ZORAD
