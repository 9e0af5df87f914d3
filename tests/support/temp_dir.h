#pragma once

#include <string>

namespace zora_testing {

// A fresh directory under $TMPDIR (or /tmp), removed with all its contents
// when the object goes. Tests that touch the file system work only inside one.
class TempDir {
 public:
  TempDir();
  // A fresh directory inside |base| instead.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes |contents| to path()/name, creating parent folders; returns the path.
  std::string write(const std::string& name, const std::string& contents) const;
  // The whole file, or an empty string when it cannot be read.
  static std::string read(const std::string& path);
  // The permission bits of |path| itself (a link is not followed), or
  // 0777777 when it cannot be looked at: no mode a test expects.
  static unsigned mode(const std::string& path);

 private:
  std::string path_;
};

}  // namespace zora_testing
