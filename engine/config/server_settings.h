#pragma once

// CServerSettings is one complete, immutable-once-published version of the
// server's <server_conf> element: the scalar settings, the welcome text and
// the server-level items. The server configuration (CServerConf) publishes a
// version as std::shared_ptr<const CServerSettings> and replaces it whole
// when settings change, so a thread that took a version reads it to the end
// without a lock and never sees a half-applied change.
//
// The items that keep live state of their own (anti-hammer records, cached
// listings, the passive port counter, traffic windows) are reached through
// the version and guard that state themselves; their settings never change
// after publication. A new version brings new items, so a change of settings
// forgets the records, the cache, the windows and the port sequence.
//
// <server_conf> as composed by Save, one element per line ("\r\n"): the
// leaves in the order of their rows in server_settings.cpp (<ssl_reuse> only
// when 1, <logintimeout> in seconds), then the items anti-hammer, ipaccess,
// freefiles, dircache, passivemode, traffic-control, log. Load finds each
// child by name in any order (each lookup starting at the previous match); a
// missing leaf takes the value its row gives, never the value of an earlier
// version.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/conf_unit.h"
#include "engine/base/xml_util.h"
#include "engine/config/anti_hammer.h"
#include "engine/config/free_files.h"
#include "engine/config/ip_access.h"
#include "engine/config/log_conf.h"
#include "engine/config/passive_mode.h"
#include "engine/config/traffic_control.h"
#include "engine/state/dir_cache.h"

namespace ZORAD {

// How the control connection speaks: plain FTP, SSL from the first byte, or
// SSL after AUTH.
enum class ServerType : uint8_t { kRegular = 0, kImplicitSsl = 1, kExplicitSsl = 2 };

// The <ssl_type> texts, in their stored numbering.
enum class SslVersion : uint8_t { kSSLv23 = 0, kSSLv2 = 1, kSSLv3 = 2, kTLSv1 = 3 };

class CServerSettings final : public CConfUnit {
 public:
  // The values of a server configuration that has read nothing yet: port 21,
  // 65535 connections in all and per address, 3 failed logins, a 30 s login
  // limit, type "regular", no welcome file, fresh items.
  CServerSettings();
  ~CServerSettings();
  CServerSettings(const CServerSettings&) = delete;
  CServerSettings& operator=(const CServerSettings&) = delete;

  // Reads a <server_conf> element into this (fresh) object; every missing
  // child takes its default; reads the welcome text last. Throws CException
  // when the element has no child or an item refuses its element; the object
  // is then to be dropped, it was never published.
  void Load(const XmlNode& element) override;
  // The <server_conf> element as text.
  std::string Save() const override;

  // The bound address in dotted decimal; "0.0.0.0" for all addresses.
  std::string BoundIpText() const;

  // <type> as read (written back unchanged) and what it means.
  std::string typeText = "regular";
  ServerType type = ServerType::kRegular;
  // <ssl_type> as read when known, else "SSLv23".
  std::string sslVersionText = "SSLv23";
  SslVersion sslVersion = SslVersion::kSSLv23;
  // <ssl_reuse> 1: a protected data connection must resume the TLS session
  // of its own control connection (a fresh handshake, or another
  // connection's session, is refused). 0 or missing: any handshake serves,
  // as Python's ftplib, which never resumes, needs.
  bool sslReuse = false;

  uint32_t ip = 0;  // IPv4, network byte order; 0 binds to all addresses
  uint32_t port = 21;
  uint32_t maxConnections = 65535;  // 0: no limit
  uint32_t maxConnsPerIp = 65535;   // 0: no limit
  uint32_t maxLoginFailed = 3;
  uint64_t loginTimeoutMs = 30000;  // the document holds seconds; 0: no limit
  uint32_t transferTimeoutMs = 0;   // data sockets; 0: none
  bool autoStart = false;
  bool fxpEnable = false;
  bool lowerCasePath = false;
  bool delToRecycleBin = false;
  std::string welcomeFile;
  std::string welcomeText;  // contents of the welcome file as last read

  std::shared_ptr<CAntiHammer> antiHammer;
  std::shared_ptr<CIpAccess> ipAccess;
  std::shared_ptr<CFreeFiles> freeFiles;
  std::shared_ptr<CDirCache> dirCache;
  std::shared_ptr<CPassiveMode> passiveMode;
  std::shared_ptr<CTrafficControl> trafficControl;
  std::shared_ptr<CLogConf> logConf;

 private:
  void ReadWelcomeText();
};

}  // namespace ZORAD
