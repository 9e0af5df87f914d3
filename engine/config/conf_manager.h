#pragma once

// CConfManager owns the engine's one server configuration and turns the
// configuration document zorad.xml into configuration and back. The document
// as composed by ComposeConfig:
//
//   <?xml version="1.0" ?>\r\n<zorad>\r\n
//   <ftpd></ftpd>\r\n                     (a placeholder; the reader skips it)
//   <server name="...">\r\n ... </server>\r\n   (CServerConf::Save)
//   </zorad>                               (no line break)
//
// Reading walks by position: the root's first child is the placeholder, its
// next sibling the <server> element. A missing level throws CException and
// leaves the running configuration as it was.
//
// One server is served: the first <server> element. Each further <server>
// element is named in ftpd.log as not served whenever the document is
// loaded, and kept as it was read: ComposeConfig writes it back after the
// served one, so that saving the configuration loses none of it.
//
// The one instance is created at start-up, before the server manager, and
// reached through g_pConfManager.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/object.h"
#include "engine/base/xml_util.h"
#include "engine/config/server_conf.h"

namespace ZORAD {

class CConfManager : public CObject {
 public:
  // Creates the instance with an empty CServerConf unless it exists.
  static void Create();
  // Deletes the instance and its configuration; clears g_pConfManager.
  static void Destroy();

  CConfManager();
  ~CConfManager() override;

  CServerConf* GetServerConf() const { return serverConf_.get(); }

  // Start-up: the <server> element of the document whose top element is
  // |root| goes to CServerConf::Load; each account through |elements|.
  void LoadConfig(const XmlNode& root, const XmlElements& elements = SameElement);
  // The same through CServerConf::Reload (server start by automation).
  void ReloadConfig(const XmlNode& root, const XmlElements& elements = SameElement);
  // CServerConf::Load, or CServerConf::Reload when |reload| is set.
  void LoadServer(const XmlNode& server, bool reload, const XmlElements& elements = SameElement);
  // Start-up: the statistics document whose top element is |root|; its
  // first child (the <server> element) goes to CServerConf::LoadStat.
  void LoadStat(const XmlNode& root, const XmlElements& elements = SameElement);
  // zorad.xml at |path| through LoadConfig (or ReloadConfig), and
  // zoradstat.xml through LoadStat, each read an account at a time
  // (CXMLFile::LoadFileInPieces): a site of any size is read within the
  // memory of its text and one account's nodes. A document whose accounts
  // are not where the pieces were cut is read again whole. Throws as the
  // loads do, after the file's error line when it cannot be read.
  void LoadConfigFile(const std::string& path, bool reload);
  void LoadStatFile(const std::string& path);
  // CServerConf::DeleteExpiredUsers; start-up names each account in
  // ftpd.log and rewrites zorad.xml when there is one.
  std::vector<CExpiredAccount> DeleteExpiredUsers();

  // The whole zorad.xml text, with |draft| made (CServerConf::AppendDocument).
  // The caller holds the configuration's read lock (or runs at start-up,
  // before other threads).
  std::string ConfigXMLForTesting(const CConfigDraft& draft = {}) const { return ComposeConfig(draft).Joined(); }
  // The same as its parts: the accounts' elements kept, not copied.
  platform::xml::JoinedText ComposeConfig(const CConfigDraft& draft = {}) const;
  // Composes zorad.xml (with |draft| made) under the configuration's read
  // lock and saves it in the program folder after it (atomically, mode
  // 0600: it holds passwords); true when written. One save at a time, so an
  // older text never replaces a newer one. The caller holds no
  // configuration lock.
  bool SaveConfigFile(const CConfigDraft& draft = {}) const;
  // The whole zoradstat.xml text:
  //   <?xml version="1.0" ?>\r\n<zoradstat>\r\n
  //   <server name="...">\r\n ... </server>\r\n   (CServerConf::AppendStatXML)
  //   </zoradstat>                                 (no line break)
  // Under the same read hold as ComposeConfig.
  std::string StatXMLForTesting(const CConfigDraft* draft = nullptr) const { return ComposeStat(draft).Joined(); }
  // The same as its parts: each user's statistics kept, not copied.
  platform::xml::JoinedText ComposeStat(const CConfigDraft* draft = nullptr) const;
  // zoradstat.xml composed and saved the same way as SaveConfigFile.
  bool SaveStatFile(const CConfigDraft* draft = nullptr) const;

 private:
  // The configuration's writer (config_draft.h): the documents a change
  // needs, in the order that keeps them true at every moment.
  bool WriteDocuments(const CConfigDraft& draft) const;
  // Composes with |compose| under the read lock and writes the document
  // |name| after it, under |document|; false, named in ftpd.log, when it
  // cannot be composed or written.
  template <class Compose>
  bool SaveJoined(const char* name, std::mutex& document, Compose compose) const;
  static XmlNode ServerElement(const XmlNode& root);
  // Logs and keeps the <server> elements after |served|.
  void KeepUnservedServers(const XmlNode& served);

  std::unique_ptr<CServerConf> serverConf_;
  mutable std::mutex unservedMutex_;  // guards unservedServers_
  std::string unservedServers_;        // their XML, each followed by "\r\n"
  mutable std::mutex configFileMutex_;  // serialises composing and writing zorad.xml
  mutable std::mutex statFileMutex_;    // and zoradstat.xml
};

extern CConfManager* g_pConfManager;

}  // namespace ZORAD
