/*
 * Answers the file commands of one control connection. Dispatch accepts the seventeen table names
 * in any case: PWD and XPWD reply 257 with the current FTP directory filled into reply text 41,
 * STRU and MODE accept only F and S, and every other table command replies 502. The transfer and
 * listing checks clear their outputs, reply 502 and return false. The two directory strings are
 * read and set under dirMutex_.
 */
#include "engine/server/file_cmd.h"

#include <array>
#include <string_view>

#include "engine/config/macro_text.h"
#include "engine/config/reply_table.h"
#include "engine/config/user_conf.h"
#include "engine/server/command_args.h"

namespace ZORAD {

namespace {

constexpr unsigned kTextNotImplemented = 2;
constexpr unsigned kTextCurrentDir = 41;
constexpr unsigned kTextStructure = 43;
constexpr unsigned kTextMode = 44;

constexpr std::array<std::string_view, 17> kTable = {
    "STRU", "MODE", "CWD",  "CDUP", "MKD",  "PWD",  "RMD",  "SIZE", "MDTM",
    "STAT", "RNFR", "RNTO", "XCWD", "XCUP", "XMKD", "XPWD", "XRMD",
};

constexpr char kSyntaxError[] = "501 Syntax error in parameters or arguments.";
constexpr char kParameterNotImplemented[] = "504 Command not implemented for that parameter.";

// Without a reply table the text part is empty, so a reply is just its code and a space.
std::string Text(unsigned n) { return g_pReplyTable != nullptr ? g_pReplyTable->Text(n) : std::string(); }

// STRU F and MODE S: the one structure and the one mode there are.
std::string OnlyValue(const std::string& argument, std::string_view accepted, unsigned text) {
  // An empty argument gives 501; otherwise the comparison ignores case, so "f" and "F" both give
  // 200 for STRU and "B" gives 504.
  if (argument.empty()) return kSyntaxError;
  if (ToUpperAscii(argument) != accepted) return kParameterNotImplemented;
  return "200 " + Text(text);
}

}  // namespace

CFileCmd::CFileCmd(CServerConf* configuration) : configuration_(configuration) {}

CFileCmd::~CFileCmd() = default;

void CFileCmd::SetSession(CSession* session) { session_ = session; }

void CFileCmd::Login(CUserConf* user) {
  user_ = user;
  std::lock_guard<std::mutex> hold(dirMutex_);
  // A null user leaves the real directory empty.
  currentRealDir_ = user != nullptr ? user->GetHomeDir() : std::string();
  currentFtpDir_ = "/";
}

std::string CFileCmd::GetCurrentRealDir() const {
  std::lock_guard<std::mutex> hold(dirMutex_);
  return currentRealDir_;
}

std::string CFileCmd::GetCurrentFtpDir() const {
  std::lock_guard<std::mutex> hold(dirMutex_);
  return currentFtpDir_;
}

std::string CFileCmd::NotImplementedReply() { return "502 " + Text(kTextNotImplemented); }

int CFileCmd::Dispatch(const std::string& command, const std::string& argument, std::string& reply) {
  const std::string upper = ToUpperAscii(command);
  bool known = false;
  // The loop runs over the whole table; || only skips the later comparisons once a match is found.
  for (std::string_view name : kTable) known = known || upper == name;
  // reply is left untouched for a name outside the table.
  if (!known) return -1;
  if (upper == "PWD" || upper == "XPWD") {
    reply = "257 " + Text(kTextCurrentDir);
    // $(DIR) in reply text 41 becomes the current FTP directory, read under the mutex.
    ReplaceMacro(reply, "$(DIR)", GetCurrentFtpDir());
  } else if (upper == "STRU") {
    reply = OnlyValue(argument, "F", kTextStructure);
  } else if (upper == "MODE") {
    reply = OnlyValue(argument, "S", kTextMode);
  } else {
    reply = NotImplementedReply();
  }
  return 0;
}

bool CFileCmd::Dele(const std::string&, std::string& reply, std::string& realPath, uint64_t& size) {
  // Outputs are cleared so the caller sees no path or size left from an earlier call.
  realPath.clear();
  size = 0;
  reply = NotImplementedReply();
  return false;
}

bool CFileCmd::Retr(const std::string&, std::string& reply, std::string& realPath) {
  realPath.clear();
  reply = NotImplementedReply();
  return false;
}

bool CFileCmd::Stor(const std::string&, std::string& reply, std::string& realPath) {
  realPath.clear();
  reply = NotImplementedReply();
  return false;
}

bool CFileCmd::Appe(const std::string&, std::string& reply, std::string& realPath) {
  realPath.clear();
  reply = NotImplementedReply();
  return false;
}

bool CFileCmd::List(const std::string&, std::string& reply, std::string& listing) {
  listing.clear();
  reply = NotImplementedReply();
  return false;
}

bool CFileCmd::Nlst(const std::string&, std::string& reply, std::string& listing) {
  listing.clear();
  reply = NotImplementedReply();
  return false;
}

}  // namespace ZORAD
