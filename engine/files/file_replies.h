#pragma once

// The replies of the file commands that name what they act on: a text of
// the reply table with its one file, folder or pair of names filled in.

#include <string>
#include <string_view>

#include "engine/config/reply.h"

namespace ZORAD {

// Text |text| with $(FILE) = |ftp|.
inline std::string FileReply(ReplyCode code, unsigned text, const std::string& ftp) {
  return Reply(code, text, {{std::string_view("$(FILE)"), ftp}});
}

// Text |text| with $(DIR) = |ftp|.
inline std::string DirReply(ReplyCode code, unsigned text, const std::string& ftp) {
  return Reply(code, text, {{std::string_view("$(DIR)"), ftp}});
}

// Text |text| with $(FILEFROM) = |from| and $(FILETO) = |to|.
inline std::string RenameReply(ReplyCode code, unsigned text, const std::string& from, const std::string& to) {
  return Reply(code, text, {{std::string_view("$(FILEFROM)"), from}, {std::string_view("$(FILETO)"), to}});
}

}  // namespace ZORAD
