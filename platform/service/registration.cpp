/*
 * Reads and writes the engine's registration file as JSON, recognises the command-line
 * registration switches, and composes the systemd unit that runs the engine. WriteRegistration
 * builds one object with a Classes array and passes its text to WriteFileAtomically, which
 * replaces the file in one step. ReadRegistration bounds the file's size before reading and its
 * nesting before parsing. It requires a string Program and fills every other field leniently, with
 * an empty string for anything missing or of the wrong type. ComposeSystemdUnit quotes the program
 * and home paths with UnitQuote and appends the fixed sandbox settings of kServiceSandbox. Default
 * paths come from the environment.
 */
#include "platform/service/registration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/files/atomic_replace.h"
#include "platform/files/bounded_read.h"
#include "platform/text/json_nesting.h"
#include "platform/text/told_words.h"

namespace platform::service {
namespace {

// A registration is a few hundred bytes of one object holding one array.
constexpr size_t kMaxRegistrationBytes = size_t{64} << 10;
// A written registration nests three levels (the object, the Classes array, a class object), so a
// limit of 8 leaves room while refusing deep texts.
constexpr int kMaxRegistrationNesting = 8;

// ASCII letters only, with no locale; every other byte is kept as it is.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so the fallback applies.
  return (v && *v) ? v : fallback;
}

void SetError(std::string* error, const std::string& what) {
  // errno is read at the call, so the caller must call this right after the failing call, or set
  // errno itself first.
  if (error) *error = what + ": " + std::strerror(errno);
}

// systemd unit values: a path with blanks or specials must be quoted, and
// '%' and '\' escaped, or systemd would split or expand it.
std::string UnitQuote(std::string_view value) {
  // For /srv/100% the result is "/srv/100%%", and for a"b it is "a\"b", with the surrounding
  // quotes added here.
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// What the service may not do. The engine runs as root and must keep
// reading and writing whatever folder an administrator gives an account,
// anywhere on the machine, so the file system is left as it is (no
// ProtectSystem, ProtectHome or PrivateTmp); everything else an FTP server
// never needs is taken away. Each line says why it is safe; the README says
// how an administrator loosens it for event programs that need more.
constexpr char kServiceSandbox[] =
    "# The engine's privileges: port 21, files of every account whatever\n"
    "# their owner and mode (read, write, times, owner of its socket), and the\n"
    "# audit records PAM writes for each login. No other capability is used.\n"
    "CapabilityBoundingSet=CAP_NET_BIND_SERVICE CAP_DAC_OVERRIDE CAP_DAC_READ_SEARCH CAP_FOWNER CAP_CHOWN "
    "CAP_AUDIT_WRITE\n"
    "# The engine is root already: neither it, PAM nor its event programs need\n"
    "# set-user-ID programs to gain more.\n"
    "NoNewPrivileges=yes\n"
    "# Uploads never carry set-user-ID or set-group-ID bits (SITE CHMOD is not\n"
    "# served).\n"
    "RestrictSUIDSGID=yes\n"
    "# /dev keeps null, zero, random, urandom, the terminals and the system\n"
    "# log socket; the engine opens no other device.\n"
    "PrivateDevices=yes\n"
    "# Mounts made on the host still reach the engine (an account's folder on\n"
    "# a disk mounted later); the engine's own never leave it.\n"
    "PrivateMounts=yes\n"
    "# The engine reads the clock and never sets it, nor the host name.\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "# Kernel tunables, modules and the kernel log are no business of an FTP\n"
    "# server; control groups are systemd's.\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "# No namespaces, realtime scheduling or other execution domains: the\n"
    "# engine's threads run at normal (or lower) priority.\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "LockPersonality=yes\n"
    "# IPv4 for FTP, Unix sockets for the automation socket and the system\n"
    "# log, netlink for the audit records of PAM and interface lookups.\n"
    "RestrictAddressFamilies=AF_INET AF_UNIX AF_NETLINK\n"
    "# The calls of an ordinary service, of this machine's architecture only;\n"
    "# any other call fails with EPERM instead of killing the server.\n"
    "SystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallErrorNumber=EPERM\n";

}  // namespace

RegistrationSwitch FindRegistrationSwitch(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    // An argument needs a '/' or '-' and at least one more character. "--home" becomes "-home" and
    // matches nothing, and a bare "service" is skipped.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) continue;
    std::string word = Lower(std::string_view(arg).substr(1));
    // The word must match exactly, so "/services" or "/reg" never count. The first switch found
    // wins.
    if (word == "regserver") return RegistrationSwitch::kRegServer;
    if (word == "unregserver") return RegistrationSwitch::kUnregServer;
    if (word == "service") return RegistrationSwitch::kService;
  }
  return RegistrationSwitch::kNone;
}

RegistrationPaths RegistrationPaths::Defaults() {
  RegistrationPaths p;
  p.file = EnvOr("ZORAD_REGISTRATION", "/etc/zoradsvc/registration.json");
  p.unitFolder = EnvOr("ZORAD_UNIT_DIR", "/etc/systemd/system");
  return p;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, unsigned mode, std::string* error) {
  std::filesystem::path target(path);
  std::error_code ec;
  // A failure to create the folder is kept in ec and not reported; it shows up as a failed replace
  // below.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  const files::ReplaceOutcome written = files::ReplaceFileAtomically(path, text, mode);
  if (written) return true;
  // A failure at the create step names the temporary file, and a failure at any later step names
  // the target path.
  const bool made = written.failed != files::ReplaceOutcome::Step::kCreate;
  errno = written.error;  // what SetError names
  SetError(error, made ? "cannot write " + path : "cannot create " + written.temporary);
  return false;
}

bool RemoveFileIfPresent(const std::string& path, std::string* error) {
  // ENOENT counts as success, so removing the same path twice returns true both times.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  SetError(error, "cannot remove " + path);
  return false;
}

bool WriteRegistration(const Registration& reg, const std::string& path, std::string* error) {
  nlohmann::json classes = nlohmann::json::array();
  for (const auto& c : reg.classes)
    classes.push_back({{"CLSID", c.clsid}, {"ProgID", c.progId},
                       {"VersionIndependentProgID", c.versionIndependentProgId}, {"Name", c.name}});
  nlohmann::json doc = {{"AppID", reg.appId},   {"AppName", reg.appName}, {"TypeLib", reg.typeLib},
                        {"Program", reg.program}, {"Home", reg.home},     {"Socket", reg.socket},
                        {"Classes", classes}};
  // LocalService is written only when set. Reading a file without it yields an empty string, so a
  // round trip compares equal either way.
  if (!reg.localService.empty()) doc["LocalService"] = reg.localService;
  // The text is indented by two spaces and ends with a newline. Mode 0644 lets every local user
  // read it.
  return WriteFileAtomically(path, doc.dump(2) + "\n", 0644, error);
}

std::optional<Registration> ReadRegistration(const std::string& path, std::string* why) {
  // A file over kMaxRegistrationBytes (64 KiB) is refused before its content is read.
  const files::BoundedFile read = files::ReadBoundedFile(path, kMaxRegistrationBytes, files::PathWalk::kOwnFile);
  if (!read.valid()) {
    // A missing file gets its own message, so "missing" is told apart from "cannot be read".
    if (why)
      *why = read.error == ENOENT ? text::Told(text::ToldWord::kRegistrationMissing, {{"PATH", path}})
                                  : text::Told(text::ToldWord::kRegistrationUnreadable,
                                               {{"PATH", path}, {"REASON", read.FailureText()}});
    return std::nullopt;
  }
  // The nesting is checked on the raw text, so a deeply nested file never reaches the JSON parser.
  if (!text::JsonNestsWithin(read.text, kMaxRegistrationNesting)) {
    if (why)
      *why = text::Told(text::ToldWord::kRegistrationTooDeep,
                        {{"PATH", path}, {"LEVELS", std::to_string(kMaxRegistrationNesting)}});
    return std::nullopt;
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(read.text);
  } catch (const nlohmann::json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 2, column 5: ...": the text after the tag.
    std::string what = e.what();
    if (const size_t tag = what.find("] "); what.rfind("[json.", 0) == 0 && tag != std::string::npos)
      what.erase(0, tag + 2);
    if (why) *why = text::Told(text::ToldWord::kRegistrationMalformed, {{"PATH", path}, {"REASON", what}});
    return std::nullopt;
  }
  // Program is the only field required. A top-level array such as ["Program"], or an object
  // without a string Program, is refused.
  if (!doc.is_object() || !doc.contains("Program") || !doc["Program"].is_string()) {
    if (why) *why = text::Told(text::ToldWord::kRegistrationNoProgram, {{"PATH", path}});
    return std::nullopt;
  }
  // A key that is missing or holds no string reads as an empty string instead of failing the whole
  // read.
  auto text = [&](const char* key) {
    auto it = doc.find(key);
    return (it != doc.end() && it->is_string()) ? it->get<std::string>() : std::string();
  };
  Registration reg;
  reg.appId = text("AppID");
  reg.appName = text("AppName");
  reg.typeLib = text("TypeLib");
  reg.program = text("Program");
  reg.home = text("Home");
  reg.socket = text("Socket");
  reg.localService = text("LocalService");
  if (auto it = doc.find("Classes"); it != doc.end() && it->is_array()) {
    for (const auto& c : *it) {
      // Elements of Classes that are not objects are skipped without complaint.
      if (!c.is_object()) continue;
      ClassRegistration cr;
      cr.clsid = c.value("CLSID", "");
      cr.progId = c.value("ProgID", "");
      cr.versionIndependentProgId = c.value("VersionIndependentProgID", "");
      cr.name = c.value("Name", "");
      reg.classes.push_back(cr);
    }
  }
  return reg;
}

// Start limits go in [Unit] and restart settings in [Service], and the unit's tests check both
// placements. The description is inserted as given.
std::string ComposeSystemdUnit(const Registration& reg, std::string_view description) {
  std::ostringstream unit;
  unit << "[Unit]\n"
       << "Description=" << description << "\n"
       << "Documentation=man:zoradsvc(8)\n"
       << "After=network.target\n"
       << "# An engine that keeps failing at once is left stopped after five starts\n"
       << "# within five minutes, rather than started without end.\n"
       << "StartLimitIntervalSec=300\n"
       << "StartLimitBurst=5\n\n"
       << "[Service]\n"
       << "Type=notify\n"
       << "ExecStart=" << UnitQuote(reg.program) << " --home " << UnitQuote(reg.home) << "\n"
       << "# An engine that ended abnormally (a signal, a status other than 0) is\n"
       << "# started again; a stop asked for, or a second engine's status 0, is not.\n"
       << "Restart=on-failure\n"
       << "RestartSec=5\n"
       << "RuntimeDirectory=zoradsvc\n"
       << "TimeoutStopSec=10\n"
       << "# Uploads, new folders and logs are root's and its group's alone.\n"
       << "UMask=0027\n"
       << "LimitNOFILE=65536\n"
       << kServiceSandbox << "\n"
       << "[Install]\n"
       << "WantedBy=multi-user.target\n";
  return unit.str();
}

}  // namespace platform::service
