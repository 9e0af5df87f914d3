#pragma once

// The numbers of the reply table's texts (reply_table.h), named by what each
// text says, so that a sender reads as the reply it builds (their codes:
// reply_codes.h; the builder: reply.h). Texts 3 to 16 are
// the administrator's and may read otherwise; their names tell what they are
// for. Text 2 keeps its place in the table's numbering; no reply sends it.

namespace ZORAD {

inline constexpr unsigned kTextUnknown = 1;
inline constexpr unsigned kTextReady = 3;
inline constexpr unsigned kTextBye = 4;                 // QUIT during a transfer
inline constexpr unsigned kTextServerFull = 5;          // $(MAXCONNS)
inline constexpr unsigned kTextAddressFull = 6;         // $(MAXCONNSPERIP)
inline constexpr unsigned kTextAccountExpired = 7;      // $(USER)
inline constexpr unsigned kTextAccountAddress = 8;      // $(USER)
inline constexpr unsigned kTextAccountFull = 9;         // $(USER)
inline constexpr unsigned kTextAccountAddressFull = 10; // $(USER)
inline constexpr unsigned kTextTrafficRefused = 11;
inline constexpr unsigned kTextUploadRefused = 12;      // $(FILE): the file type
inline constexpr unsigned kTextForeignDataPeer = 13;
inline constexpr unsigned kTextUploadTooLarge = 14;
inline constexpr unsigned kTextPasswordRequired = 15;
inline constexpr unsigned kTextLoginIncorrect = 16;
inline constexpr unsigned kTextLoggedIn = 17;
inline constexpr unsigned kTextAlreadyLoggedIn = 18;
inline constexpr unsigned kTextUserFirst = 19;
inline constexpr unsigned kTextLoginFirst = 20;
inline constexpr unsigned kTextBadSequence = 21;
inline constexpr unsigned kTextSyntax = 22;
inline constexpr unsigned kTextTypeNotImplemented = 23;
inline constexpr unsigned kTextNoFile = 24;
inline constexpr unsigned kTextNoDir = 25;
inline constexpr unsigned kTextNoFileOrDir = 26;
inline constexpr unsigned kTextDenied = 27;
inline constexpr unsigned kTextFailed = 28;
inline constexpr unsigned kTextDirExists = 29;
inline constexpr unsigned kTextNoPassivePort = 30;
inline constexpr unsigned kTextTransferFailed = 31;
inline constexpr unsigned kTextTransferDone = 32;
inline constexpr unsigned kTextRenameDenied = 33;
inline constexpr unsigned kTextRenameFailed = 34;
inline constexpr unsigned kTextSecurityUnknown = 35;
inline constexpr unsigned kTextAlreadySecured = 36;
inline constexpr unsigned kTextSecurityDataUnneeded = 37;
inline constexpr unsigned kTextSecureFirst = 38;
inline constexpr unsigned kTextStaysSecured = 39;
inline constexpr unsigned kTextOkay = 40;
inline constexpr unsigned kTextCurrentDir = 41;
inline constexpr unsigned kTextCwdDone = 42;
inline constexpr unsigned kTextStructure = 43;
inline constexpr unsigned kTextMode = 44;
inline constexpr unsigned kTextTypeAscii = 45;
inline constexpr unsigned kTextTypeImage = 46;
inline constexpr unsigned kTextRestarting = 47;
inline constexpr unsigned kTextPortOk = 48;
inline constexpr unsigned kTextPassive = 49;
inline constexpr unsigned kTextSystem = 50;
inline constexpr unsigned kTextAborted = 51;
inline constexpr unsigned kTextAuthDone = 52;
inline constexpr unsigned kTextPbszDone = 53;
inline constexpr unsigned kTextProtDone = 54;
inline constexpr unsigned kTextCccDone = 55;
inline constexpr unsigned kTextDeleted = 56;
inline constexpr unsigned kTextMoved = 57;
inline constexpr unsigned kTextDirCreated = 58;
inline constexpr unsigned kTextDirRemoved = 59;
inline constexpr unsigned kTextOpeningList = 60;
inline constexpr unsigned kTextOpening = 61;

}  // namespace ZORAD
