#pragma once

// For tests of the engine's start-up: a temporary home folder holding the
// shipped documents of conf/, rendered as scripts/run-engine renders them,
// made the engine's program folder for the object's lifetime.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engine_util.h"
#include "tests/support/temp_dir.h"

namespace ZORAD::testing {

class EngineHomeForTest {
 public:
  // The server on 127.0.0.1:|port| with auto-start as given, the anonymous
  // account on <home>/ftp. The shipped anti-hammer brake is off: tests
  // connect from one address far more often than a person would.
  explicit EngineHomeForTest(unsigned port = 2121, bool autostart = false) {
    std::string config = Replace(ShippedTemplate("zorad.xml.in"), "@PORT@", std::to_string(port));
    const size_t brake = config.find("<connections>", config.find("<anti-hammer>"));
    config.replace(brake, config.find("</connections>", brake) - brake, "<connections>0");
    config = Replace(config, "@FTP_HOME@", dir_.file("ftp"));
    if (!autostart) config = Replace(config, "<autostart>1</autostart>", "<autostart>0</autostart>");
    dir_.write("zorad.xml", config);
    dir_.write("zoradstat.xml", ShippedTemplate("zoradstat.xml.in"));
    dir_.write("ftp/README.txt", "hello\n");
    EngineUtil::SetModuleDirectory(dir_.path());
  }
  ~EngineHomeForTest() { EngineUtil::SetModuleDirectory(""); }
  EngineHomeForTest(const EngineHomeForTest&) = delete;
  EngineHomeForTest& operator=(const EngineHomeForTest&) = delete;

  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  void Write(const std::string& name, const std::string& text) const { dir_.write(name, text); }
  void Remove(const std::string& name) const { std::remove(dir_.file(name).c_str()); }
  std::string Read(const std::string& name) const { return zora_testing::TempDir::read(dir_.file(name)); }

  // ftpd.log's lines without their 20-character time stamps.
  std::vector<std::string> ErrorLogLines() const {
    std::vector<std::string> lines;
    std::string text = Read("ftpd.log");
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(text.substr(start + 20, end - start - 20));
    return lines;
  }

  // A file of conf/ in the sources. The build names the source folder:
  // __FILE__ is relative when the compiler runs behind a cache that
  // rewrites paths, and tests run in a folder of their own.
  static std::string ShippedTemplate(const std::string& name) {
    std::ifstream in(std::string(ZORA_SOURCE_DIR) + "/conf/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
    return text;
  }

 private:
  zora_testing::TempDir dir_;
};

}  // namespace ZORAD::testing
