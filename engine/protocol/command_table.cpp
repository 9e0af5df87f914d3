/*
 * Defines the control connection's command table and the look-up that picks a row for a command
 * name and connection state. Each row's handler is a CPI member pointer; two member templates wrap
 * each CFileCmd member and each transfer-start member in such a handler. MatchCommand walks the
 * rows in order and returns the first whose states include the current one; failing that, it
 * reports whether some row of that name makes the command known but not allowed now.
 */
#include "engine/protocol/command_table.h"

#include "engine/files/file_cmd.h"
#include "engine/protocol/pi.h"

namespace ZORAD {

// The two kinds of handler the table builds from another: a file command
// of CFileCmd, and the start of a transfer.

template <CFileCmd::Command run>
void CPI::OnFileCommand() {
  // A file command whose answer comes later returns kPending; replyDeferred_ then marks the reply
  // as left for later.
  if ((fileCmd_.*run)(argument_, reply_) == CFileCmd::Outcome::kPending) replyDeferred_ = true;
}

// The state becomes kTransfer before the start runs, so the start runs with the connection already
// in kTransfer.
template <bool (CPI::*start)()>
void CPI::OnDataCommand() {
  state_ = State::kTransfer;
  // A start that returns true leaves the state at kTransfer; a failed one turns it back to
  // kLoggedIn.
  if ((this->*start)()) return;
  // Unless the connection has begun to close meanwhile.
  State expected = State::kTransfer;
  // Puts kLoggedIn only while the state is still kTransfer; a kClosing or kClosed set by another
  // thread in between is kept.
  state_.compare_exchange_strong(expected, State::kLoggedIn);
}

std::span<const CCommandRow> CommandTable() {
  constexpr Elsewhere kNotNow = Elsewhere::kNotNow;
  constexpr Elsewhere kUnknown = Elsewhere::kUnknown;
  // Static storage, so the span returned stays valid for the whole program.
  static constexpr CCommandRow kTable[] = {
      // Login and session.
      {"USER", kBeforeLogin, kNotNow, &CPI::OnUser},
      {"USER", kAfterLogin, kNotNow, &CPI::OnUserLoggedIn},
      {"PASS", kBeforeLogin, kNotNow, &CPI::OnPass},
      {"PASS", kAfterLogin, kNotNow, &CPI::OnPassLoggedIn},
      {"QUIT", kBeforeAndAfterLogin, kNotNow, &CPI::OnQuit},
      {"QUIT", kDuringTransfer, kNotNow, &CPI::OnQuitTransfer},
      {"NOOP", kBeforeAndAfterLogin, kNotNow, &CPI::OnNoop},
      {"HELP", kBeforeAndAfterLogin, kNotNow, &CPI::OnHelp},
      {"SITE", kBeforeAndAfterLogin, kNotNow, &CPI::OnSite},
      {"FEAT", kAfterLogin, kUnknown, &CPI::OnFeat},
      {"OPTS", kAfterLogin, kNotNow, &CPI::OnOpts},
      {"SYST", kAfterLogin, kNotNow, &CPI::OnSyst},
      {"TYPE", kAfterLogin, kNotNow, &CPI::OnType},
      {"REST", kAfterLogin, kNotNow, &CPI::OnRest},
      // TLS.
      {"AUTH", kBeforeAndAfterLogin, kUnknown, &CPI::OnSecurityCommand},
      {"ADAT", kBeforeAndAfterLogin, kUnknown, &CPI::OnSecurityCommand},
      {"PBSZ", kBeforeAndAfterLogin, kUnknown, &CPI::OnSecurityCommand},
      {"PROT", kBeforeAndAfterLogin, kUnknown, &CPI::OnSecurityCommand},
      {"CCC", kBeforeAndAfterLogin, kUnknown, &CPI::OnSecurityCommand},
      // The data connection and transfers.
      {"PORT", kAfterLogin, kNotNow, &CPI::OnPort},
      {"PASV", kAfterLogin, kNotNow, &CPI::OnPasv},
      {"LIST", kAfterLogin, kNotNow, &CPI::OnDataCommand<&CPI::OnList>},
      {"NLST", kAfterLogin, kNotNow, &CPI::OnDataCommand<&CPI::OnNlst>},
      {"RETR", kAfterLogin, kNotNow, &CPI::OnDataCommand<&CPI::OnRetr>},
      {"STOR", kAfterLogin, kNotNow, &CPI::OnDataCommand<&CPI::OnStor>},
      {"APPE", kAfterLogin, kNotNow, &CPI::OnDataCommand<&CPI::OnAppe>},
      {"ABOR", kAfterLogin, kNotNow, &CPI::OnAbor},
      {"ABOR", kDuringTransfer, kNotNow, &CPI::OnAborTransfer},
      // Files.
      {"STRU", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Stru>},
      {"MODE", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Mode>},
      {"CWD", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Cwd>},
      {"XCWD", kAfterLogin, kUnknown, &CPI::OnFileCommand<&CFileCmd::Cwd>},
      {"CDUP", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Cdup>},
      {"XCUP", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Cdup>},
      {"PWD", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Pwd>},
      {"XPWD", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Pwd>},
      {"MKD", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Mkd>},
      {"XMKD", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Mkd>},
      {"RMD", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Rmd>},
      {"XRMD", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Rmd>},
      {"DELE", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Dele>},
      {"XDEL", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Dele>},
      {"RNFR", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Rnfr>},
      {"RNTO", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Rnto>},
      {"SIZE", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Size>},
      {"MDTM", kAfterLogin, kNotNow, &CPI::OnFileCommand<&CFileCmd::Mdtm>},
      {"STAT", kAfterLogin, kNotNow, &CPI::OnStat},
      // Known, and refused wherever they are sent.
      {"REIN", kNowhere, kNotNow, nullptr},
      {"ACCT", kNowhere, kNotNow, nullptr},
      {"SMNT", kNowhere, kNotNow, nullptr},
      {"ALLO", kNowhere, kNotNow, nullptr},
      {"STOU", kNowhere, kNotNow, nullptr},
  };
  return kTable;
}

// Example: QUIT in kTransfer skips the first QUIT row and returns OnQuitTransfer. FEAT before
// login fits no row's states and its only row is kUnknown, so it is answered as unknown. REIN is
// known everywhere, and a name absent from the table gives the empty match.
CCommandMatch MatchCommand(std::span<const CCommandRow> table, std::string_view name, PiState state) {
  CCommandMatch match;
  for (const CCommandRow& row : table) {
    if (row.name != name) continue;
    // Bit test: the current state's single bit against the row's set; the first row that has it
    // wins.
    if ((row.runsIn & StatesOf(state)) != 0) return {row.handler, true};
    // Any kNotNow row of the name makes the command known, even after an earlier kUnknown row of
    // the same name.
    if (row.elsewhere == Elsewhere::kNotNow) match.known = true;
  }
  return match;
}

}  // namespace ZORAD
