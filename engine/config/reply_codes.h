#pragma once

// The codes of the FTP replies the engine sends, named by what they say to
// the client (their meaning in the FTP standard and its security extension),
// so that a sender reads as the reply it builds. A reply is a code and a text
// (reply.h builds it); the texts are named in reply_texts.h.

namespace ZORAD {

enum class ReplyCode : unsigned {
  kOpeningData = 150,               // the data connection opens for a transfer or a listing
  kOkay = 200,                      // a setting taken (TYPE, PORT, PBSZ, PROT, CCC, NOOP, OPTS)
  kSiteDone = 210,                  // SITE ZONE, ABOUT and PSWD
  kSystemStatus = 211,              // FEAT
  kDirectoryStatus = 212,           // STAT of a path
  kFileStatus = 213,                // SIZE and MDTM
  kHelp = 214,                      // HELP
  kSystemType = 215,                // SYST
  kServiceReady = 220,              // the greeting
  kClosingControl = 221,            // QUIT
  kClosingData = 226,               // a transfer done, ABOR
  kEnteringPassive = 227,           // PASV
  kLoggedIn = 230,                  // PASS
  kSecurityExchangeDone = 234,      // AUTH SSL
  kFileActionDone = 250,            // CWD, DELE, RMD, RNTO
  kPathCreated = 257,               // PWD, MKD
  kNeedPassword = 331,              // USER
  kNeedMore = 350,                  // REST, RNFR
  kServiceUnavailable = 421,        // a limit, or too many commands without login; the connection closes
  kCannotOpenData = 425,            // a data connection from a foreign peer
  kTransferAborted = 426,           // a transfer that failed or was stopped
  kFileBusy = 450,                  // a file or folder another command or transfer has in use
  kLocalError = 451,                // the machine ran out of descriptors or memory for the request
  kInsufficientStorage = 452,       // the disk is full
  kUnknownCommand = 500,            // a command the server does not know, or not on this server type
  kSyntaxError = 501,               // an argument missing or malformed
  kBadSequence = 503,               // a command at the wrong time
  kParameterNotImplemented = 504,   // an argument the command does not support
  kNotLoggedIn = 530,               // before login, or a login refused
  kRequestDenied = 534,             // a security request refused
  kSecurityDataNotNeeded = 535,     // ADAT
  kFileUnavailable = 550,           // a file or folder refused or missing
  kStorageExceeded = 552,           // the file system's quota or file size limit
};

}  // namespace ZORAD
