#pragma once

// IZServer: the engine's automation interface for its one FTP server, as the
// engine implements it and as the administration program calls it (through
// its automation client over the engine's socket, or a fake in tests).
//
// Members stand in the interface's order; each has the dispatch identifier
// and wire name of idl/wire_table.h. Property members are get_<name> and
// put_<name>. Every member returns an HResult: S_OK, or S_FALSE when the
// engine caught a failure (then every out value is left as passed and the
// bool result is false), or a failure code made by the client when no
// answer came. In arguments are the caller's; out arguments are the
// caller's objects that the member fills.
//
// The bool results are the engine's VARIANT_BOOL answers. Names of users and
// groups are compared by the engine exactly. XML texts are single elements
// without a declaration. Changes are written by the engine to its documents
// before the member returns.

#include <cstdint>
#include <string>

#include "idl/hresult.h"
#include "idl/variant.h"

namespace ZorasvcLib {

class IZServer {
 public:
  virtual ~IZServer() = default;

  // Binds this object to the engine's server; the name is not looked at.
  virtual HResult AttachServer(const std::string& serverName, bool& result) = 0;
  // Stops this object's events; false when it was not attached.
  virtual HResult DetachServer(bool& result) = 0;
  // True while the FTP server runs.
  virtual HResult get_serverStarted(bool& result) = 0;
  // False when it runs already; else reloads zorad.xml and starts it.
  virtual HResult StartServer(bool& result) = 0;
  // Closes every connection and stops; the stop type is not interpreted.
  virtual HResult StopServer(const std::string& stopType, bool& result) = 0;
  virtual HResult CancelStop(bool& result) = 0;
  // The whole <server name="..."> element: settings, users and groups.
  virtual HResult get_serverSetting(std::string& result) = 0;
  // The <server_conf> element alone.
  virtual HResult get_serverConfig(std::string& result) = 0;
  // Applies a <server_conf> element; S_FALSE when refused or malformed.
  virtual HResult put_serverConfig(const std::string& newVal) = 0;
  // A group's <user name="..."> element; empty for an unknown group.
  virtual HResult GetGroupConfig(const std::string& groupName, std::string& result) = 0;
  // Replaces a group's settings; false for an unknown group.
  virtual HResult SetGroupConfig(const std::string& groupName, const std::string& newVal,
                                 bool& result) = 0;
  // A user's <user name="..."> element; empty for an unknown user.
  virtual HResult GetUserConfig(const std::string& userName, std::string& result) = 0;
  // Replaces a user's settings; false for an unknown user.
  virtual HResult SetUserConfig(const std::string& userName, const std::string& newVal,
                                bool& result) = 0;
  // False when the old name is unknown or the new one taken.
  virtual HResult ChangeUserName(const std::string& curName, const std::string& newName,
                                 bool& result) = 0;
  virtual HResult ChangeGroupName(const std::string& curName, const std::string& newName,
                                  bool& result) = 0;
  // Moves a user into a group; the empty group name moves it out of all.
  virtual HResult ChangeUserGroup(const std::string& userName, const std::string& groupName,
                                  bool& result) = 0;
  // False when the name exists or the group is unknown.
  virtual HResult AddUser(const std::string& userName, const std::string& groupName,
                          const std::string& newVal, bool& result) = 0;
  virtual HResult AddGroup(const std::string& groupName, const std::string& newVal,
                           bool& result) = 0;
  // False while the user has open connections; true for an unknown user.
  virtual HResult DeleteUser(const std::string& userName, bool& result) = 0;
  // False while a user belongs to the group; true for an unknown group.
  virtual HResult DeleteGroup(const std::string& groupName, bool& result) = 0;
  // Sets "currentquota" or "currentcredit" of a user (names exact).
  virtual HResult ChangeUserStat(const std::string& userName, const std::string& statItem,
                                 int64_t statValue, bool& result) = 0;
  virtual HResult SaveServerStat(bool& result) = 0;
  // Start and stop receiving IZServerEvents on this object.
  virtual HResult StartEvent(bool& result) = 0;
  virtual HResult StopEvent(bool& result) = 0;
  // Pause and resume ClientCmd and ServerReply for every listener.
  virtual HResult PauseEvent(bool& result) = 0;
  virtual HResult ContinueEvent(bool& result) = 0;
  // The number of open control connections.
  virtual HResult GetConns(uint32_t& result) = 0;
  // The open connections' identifiers in ascending order; empty when none.
  virtual HResult GetConnsId(Variant& connsId, bool& result) = 0;
  // True when no open connection has this identifier.
  virtual HResult IsConnOver(uint32_t id, bool& result) = 0;
  // Six elements: address, user, directory, activity, file, connect tick.
  virtual HResult GetConnInfo(uint32_t id, Variant& connInfo, bool& result) = 0;
  // 0 browsing, 1 idle, 2 downloading, 3 uploading.
  virtual HResult GetConnActivity(uint32_t id, uint32_t& activity, bool& result) = 0;
  virtual HResult GetConnActivityEx(uint32_t id, uint32_t& activity, std::string& file,
                                    bool& result) = 0;
  virtual HResult SpyConn(uint32_t id, bool& result) = 0;
  virtual HResult StopSpy(uint32_t id, bool& result) = 0;
  // Closes the connection; a non-zero ban refuses its address that long.
  virtual HResult KillConn(uint32_t id, uint32_t banSeconds, bool& result) = 0;
  virtual HResult StopTransfer(uint32_t id, bool& result) = 0;
  // 25 elements: counters since start, start time, last address and time,
  // totals, run time.
  virtual HResult GetServerStat(Variant& stat, bool& result) = 0;
  // 14 elements: seven 64-bit counters of the user, high word first:
  // current quota, current credit, connections, files down, files up,
  // bytes down, bytes up. False (stat untouched) for an unknown user.
  virtual HResult GetUserStat(const std::string& user, Variant& stat, bool& result) = 0;
  // 8 elements: the session's counters, as DisConnect carries them.
  virtual HResult GetConnStat(uint32_t id, Variant& stat, bool& result) = 0;
  virtual HResult GetServerTempStatandReset(int64_t& downloadBytes, int64_t& uploadBytes,
                                            bool& result) = 0;
  virtual HResult GetConnTempStatandReset(uint32_t id, int64_t& downloadBytes,
                                          int64_t& uploadBytes, bool& result) = 0;
  // Empties the directory-listing cache.
  virtual HResult UpdateDirCache() = 0;
  // The event-action document, <zoradevent> with <general> and <advanced>.
  virtual HResult get_serverEventConfig(std::string& result) = 0;
  // Replaces the event actions; S_FALSE when refused or malformed.
  virtual HResult put_serverEventConfig(const std::string& newVal) = 0;
  // The 14 editable reply texts, <zoradreply> with 14 <i> children.
  virtual HResult get_serverReplyConfig(std::string& result) = 0;
  virtual HResult put_serverReplyConfig(const std::string& newVal) = 0;
  // True when the server's authentication accepts the name and password.
  virtual HResult AuthUser(const std::string& userName, const std::string& userPassword,
                           bool& result) = 0;
  // False for an unknown user or one not allowed to change it.
  virtual HResult ChangeUserPassword(const std::string& userName, const std::string& newPassword,
                                     bool& result) = 0;
};

}  // namespace ZorasvcLib
