/*
 * Holds the 61 reply texts in an immutable array behind a shared_ptr. Each load replaces that
 * pointer whole. Readers copy the pointer under snapshotMutex_ and then read without a lock, so
 * they see one complete array. A load holds loadMutex_ while it builds a changed copy of the
 * current array with Read, then takes snapshotMutex_ only to swap the pointer. The writer form of
 * LoadDocument composes the file text first and swaps only if writing it succeeds. Create and
 * Destroy manage the global pointer.
 */
#include "engine/config/reply_table.h"

#include <utility>

#include "engine/base/engine_util.h"

namespace ZORAD {

// Null until Create; while it is null, ReplyTexts serves a built-in table.
CReplyTable* g_pReplyTable = nullptr;

namespace {

// Text N at index N - 1. The wording, slips included, is what clients and
// administrators have always seen; edited copies live in zoradreply.xml.
constexpr const char* kDefaultTexts[CReplyTable::kTextCount] = {
    "Unknown Command.",                                                           // 1
    "This command is not implemented.",                                           // 2
    "Server Ready.",                                                              // 3
    "Bye bye.",                                                                   // 4
    "max $(MAXCONNS) connections now, please try again later",                    // 5
    "your ip has max $(MAXCONNSPERIP) connections now, please try again later",   // 6
    "The account $(USER) is overtime now",                                        // 7
    "The account $(USER) is not allowed to login from your ip",                   // 8
    "Too many users logined for account $(USER)",                                 // 9
    "For accountt $(USER), your ip has max logins now",                           // 10
    "traffic is under control now, please try again later.",                      // 11
    "\"$(FILE)\": this file type not allowed",                                    // 12
    "Server to server transfer not allowed.",                                     // 13
    "File size too large.",                                                       // 14
    "Password required for $(USER).",                                             // 15
    "Login or password incorrect.",                                               // 16
    "User $(USER) logged in.",                                                    // 17
    "Already logged in.",                                                         // 18
    "Login with USER first.",                                                     // 19
    "Please login with USER and PASS first.",                                     // 20
    "Bad sequence of commands.",                                                  // 21
    "Syntax error in parameters or arguments.",                                   // 22
    "Command not implemented for that parameter.",                                // 23
    "\"$(FILE)\": No such file",                                                  // 24
    "\"$(DIR)\": No such directory",                                              // 25
    "\"$(FILE)\": No such file or directory",                                     // 26
    "\"$(FILE)\": Permission denied",                                             // 27
    "\"$(FILE)\": Operation failed",                                              // 28
    "\"$(DIR)\": Directory exists",                                               // 29
    "Requested action not taken",                                                 // 30
    "Can't open data connection or connection closed, transfer aborted.",         // 31
    "Transfer complete.",                                                         // 32
    "\"$(FILEFROM)\" --> \"$(FILETO)\": Permission denied",                       // 33
    "\"$(FILEFROM)\" --> \"$(FILETO)\": Operation failed",                        // 34
    "Security mechanism not understood.",                                         // 35
    "Already in SSL security channel.",                                           // 36
    "Authentication/Security Data not needed.",                                   // 37
    "SSL channel should be first established.",                                   // 38
    "SSL channel can not be trun off once established.",                          // 39
    "Command okay.",                                                              // 40
    "\"$(DIR)\" is current directory.",                                           // 41
    "CWD command successful.",                                                    // 42
    "Structure set to F.",                                                        // 43
    "Mode set to S.",                                                             // 44
    "Type set to A.",                                                             // 45
    "Type set to I.",                                                             // 46
    "Restarting at $(OFFSET).",                                                   // 47
    "Port command successful.",                                                   // 48
    "Entering Passive Mode ($(PASVIP)).",                                         // 49
    "UNIX Type: L8",                                                              // 50
    "ABOR command successful.",                                                   // 51
    "AUTH command successful. Initializing SSL connection.",                      // 52
    "PBSZ command successful. Protection buffer size is set to $(PBSZ)",          // 53
    "PBSZ command successful. Using $(PROT) data connection.",                    // 54
    "CCC command successful. Command channel cleared.",                           // 55
    "\"$(FILE)\" File deleted.",                                                  // 56
    "\"$(FILEFROM)\" --> \"$(FILETO)\" File moved.",                              // 57
    "\"$(DIR)\": Directory created.",                                             // 58
    "\"$(DIR)\": Directory removed.",                                             // 59
    "Opening data connection for file list of \"$(FILE)\"",                       // 60
    "Opening data connection for \"$(FILE)\"",                                    // 61
};

// This is prepended only to the text handed to LoadDocument's writer; Save returns the document
// without it.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" ?>\r\n";

}  // namespace

void CReplyTable::Create() {
  // A second call keeps the existing table, as the test checks.
  if (g_pReplyTable == nullptr) g_pReplyTable = new CReplyTable();
}

void CReplyTable::Destroy() {
  // The pointer is cleared after deletion so a later Create builds a fresh table.
  delete g_pReplyTable;
  g_pReplyTable = nullptr;
}

CReplyTable::CReplyTable() {
  // The array is filled completely before it is published in texts_.
  auto texts = std::make_shared<Texts>();
  for (unsigned n = 1; n <= kTextCount; ++n) (*texts)[n] = kDefaultTexts[n - 1];
  texts_ = std::move(texts);
}

CReplyTable::~CReplyTable() = default;

std::shared_ptr<const CReplyTable::Texts> CReplyTable::Snapshot() const {
  // The lock covers only copying the shared_ptr. The caller's reference keeps that array alive
  // even if a load swaps texts_ right afterwards.
  std::lock_guard<std::mutex> hold(snapshotMutex_);
  return texts_;
}

std::string CReplyTable::Text(unsigned n) const {
  // 0 and anything above 61, for example 62, return the empty text.
  if (n < 1 || n > kTextCount) return std::string();
  return (*Snapshot())[n];
}

std::shared_ptr<CReplyTable::Texts> CReplyTable::Read(const XmlNode& root) const {
  // Starting from a copy of the current texts keeps texts 1, 2 and 17 to 61 unchanged. It also
  // keeps every editable text beyond the document's children: a one-child document changes only
  // text 3.
  auto texts = std::make_shared<Texts>(*Snapshot());
  unsigned n = kFirstEditable;
  // Children are taken in order whatever their element names. The loop stops once text 16 is
  // filled, so the fifteenth child and any after it are ignored.
  for (XmlNode child = root.FirstChild(); child && n <= kLastEditable; child = child.NextSibling()) {
    std::string text;
    // A child with no text sets its entry to empty, as the test with <x/> shows.
    XmlUtil::GetNodeText(child, text);
    (*texts)[n++] = std::move(text);
  }
  return texts;
}

void CReplyTable::Load(const XmlNode& root) {
  // A null root returns before taking either lock.
  if (!root) return;
  // Holding this across Read and the swap stops two loads from starting from the same snapshot,
  // where the later swap would drop the earlier load's texts.
  std::lock_guard<std::mutex> one_load(loadMutex_);
  std::shared_ptr<const Texts> texts = Read(root);
  // This lock is taken only after Read returns, because Read calls Snapshot, which locks
  // snapshotMutex_, and std::mutex is not recursive.
  std::lock_guard<std::mutex> hold(snapshotMutex_);
  texts_ = std::move(texts);
}

bool CReplyTable::LoadDocument(const XmlNode& root) {
  Load(root);
  return true;
}

bool CReplyTable::LoadDocument(const XmlNode& root, const std::function<bool(const std::string& fileText)>& write) {
  std::lock_guard<std::mutex> one_load(loadMutex_);
  // With a null root the current snapshot is written back unchanged, so the swap below changes
  // nothing.
  std::shared_ptr<const Texts> texts = root ? Read(root) : Snapshot();
  // The writer runs while loadMutex_ is held, so other loads wait for it. If it fails, false
  // returns before the swap and the table stays as it was.
  if (!write(kDeclaration + Compose(*texts))) return false;
  std::lock_guard<std::mutex> hold(snapshotMutex_);
  texts_ = std::move(texts);
  return true;
}

std::string CReplyTable::Save() const { return Compose(*Snapshot()); }

std::string CReplyTable::Compose(const Texts& texts) {
  std::string xml = "<zoradreply>\r\n";
  // Only the fourteen editable texts are written, as fourteen <i> elements.
  for (unsigned n = kFirstEditable; n <= kLastEditable; ++n) {
    xml += "<i>";
    // Escaping lets &, <, > and both quote characters survive; the tests expect &quot; and &apos;.
    xml += EngineUtil::XmlEscape(texts[n]);
    xml += "</i>\r\n";
  }
  // No line break follows the closing tag; the exact-text tests depend on that.
  xml += "</zoradreply>";
  return xml;
}

}  // namespace ZORAD
