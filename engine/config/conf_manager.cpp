/*
 * Loads the configuration and statistics documents into the single CServerConf and composes them
 * back for saving. Loading finds the <server> element by position and hands it to CServerConf Load
 * or Reload. It then keeps any later <server> elements as text, so that a save writes them back.
 * Files are read in pieces where that works and again whole otherwise. Saving composes under the
 * configuration's read lock and writes under a per-document mutex. WriteDocuments, installed as
 * the configuration's writer, chooses which documents a change writes and in what order.
 */
#include "engine/config/conf_manager.h"

#include "engine/base/engine_util.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/base/rw_lock.h"
#include "engine/config/configured_path.h"
#include "engine/config/xml_file.h"

namespace ZORAD {

CConfManager* g_pConfManager = nullptr;

void CConfManager::Create() {
  // A second call keeps the existing instance.
  if (g_pConfManager == nullptr) g_pConfManager = new CConfManager();
}

void CConfManager::Destroy() {
  delete g_pConfManager;
  g_pConfManager = nullptr;
}

CConfManager::CConfManager() : serverConf_(std::make_unique<CServerConf>()) {
  // The lambda captures this manager, which owns serverConf_ and so outlives it.
  serverConf_->SetConfigWriter([this](const CConfigDraft& draft) { return WriteDocuments(draft); });
}

CConfManager::~CConfManager() = default;

XmlNode CConfManager::ServerElement(const XmlNode& root) {
  // The placeholder's name is not checked: whatever the root's first child is counts as the
  // placeholder, and its next sibling counts as the server.
  XmlNode placeholder = root ? root.FirstChild() : XmlNode();
  XmlNode server = placeholder ? placeholder.NextSibling() : XmlNode();
  if (!server) throw CException();
  return server;
}

void CConfManager::LoadConfig(const XmlNode& root, const XmlElements& elements) {
  const XmlNode server = ServerElement(root);
  LoadServer(server, false, elements);
  // Reached only when the load did not throw, so a refused document leaves in place the kept
  // servers of the last accepted one.
  KeepUnservedServers(server);
}

void CConfManager::ReloadConfig(const XmlNode& root, const XmlElements& elements) {
  const XmlNode server = ServerElement(root);
  LoadServer(server, true, elements);
  KeepUnservedServers(server);
}

namespace {

// Where the accounts stand: zorad.xml's <zorad><ftpd/><server>...<users>
// <nogroup>ACCOUNT...</nogroup><group>ACCOUNT...</group></users>, and
// zoradstat.xml's <zoradstat><server><server_stat/><users>ENTRY...
const platform::xml::PiecePlace kConfigAccounts{{2, 2}, 5};
const platform::xml::PiecePlace kStatEntries{{1, 2}, 4};

// Reads |path| with |read| (given the root and the accounts' elements) a
// piece at a time; again whole when the reading did not meet every piece
// where the text was cut.
template <class Read>
void ReadInPieces(const std::string& path, const platform::xml::PiecePlace& place, Read read) {
  CXMLFile file;
  file.LoadFileInPieces(path, place);
  try {
    read(file.GetRoot(), [&file](const XmlNode& node) { return file.Element(node); });
    // Only a read that met every piece counts; otherwise the document is read a second time,
    // whole. Only PiecesOutOfPlace falls through to that whole read, so any other exception, such
    // as CException for a missing level, propagates without a second try.
    if (file.TookEveryPiece()) return;
  } catch (const platform::xml::PiecesOutOfPlace&) {
  }
  file.LoadWhole();
  read(file.GetRoot(), XmlElements(SameElement));
}

}  // namespace

void CConfManager::LoadConfigFile(const std::string& path, bool reload) {
  ReadInPieces(path, kConfigAccounts, [&](const XmlNode& root, const XmlElements& elements) {
    if (reload) {
      ReloadConfig(root, elements);
    } else {
      LoadConfig(root, elements);
    }
  });
}

void CConfManager::LoadStatFile(const std::string& path) {
  ReadInPieces(path, kStatEntries,
               [&](const XmlNode& root, const XmlElements& elements) { LoadStat(root, elements); });
}

void CConfManager::KeepUnservedServers(const XmlNode& served) {
  std::string kept;
  // Walks from the sibling after the served element. Comments and elements with other names are
  // skipped, so they are neither logged nor written back.
  for (XmlNode node = served.NextSibling(); node; node = node.NextSibling()) {
    if (node.Kind() != platform::xml::NodeKind::kElement || !node.NameIs("server")) continue;
    // A <server> without a name attribute is logged with an empty name.
    const std::string name = node.Attribute("name").value_or(std::string());
    ErrorLogFormat("server \"%s\" in zorad.xml is not served: only the first server runs",
                   EscapeLogText(name).c_str());
    kept += node.Xml() + "\r\n";
  }
  // The list is built up unlocked and swapped in under the mutex, so ComposeConfig sees either the
  // old list or the new one whole.
  std::lock_guard<std::mutex> hold(unservedMutex_);
  unservedServers_ = std::move(kept);
}

void CConfManager::LoadServer(const XmlNode& server, bool reload, const XmlElements& elements) {
  CConfiguredPathLoad load;
  if (reload) {
    serverConf_->Reload(server, elements);
  } else {
    serverConf_->Load(server, elements);
  }
}

void CConfManager::LoadStat(const XmlNode& root, const XmlElements& elements) {
  XmlNode server = root ? root.FirstChild() : XmlNode();
  // Unlike zorad.xml there is no placeholder here: the root's first child is the server.
  if (!server) throw CException();
  serverConf_->LoadStat(server, elements);
}

std::vector<CExpiredAccount> CConfManager::DeleteExpiredUsers() { return serverConf_->DeleteExpiredUsers(); }

platform::xml::JoinedText CConfManager::ComposeConfig(const CConfigDraft& draft) const {
  platform::xml::JoinedText xml;
  xml += "<?xml version=\"1.0\" ?>\r\n<zorad>\r\n<ftpd></ftpd>\r\n";
  serverConf_->AppendDocument(xml, draft);
  {
    std::lock_guard<std::mutex> hold(unservedMutex_);
    // Unserved servers follow the served one, before the closing tag, which has no line break
    // after it.
    xml += unservedServers_;
  }
  xml += "</zorad>";
  return xml;
}

// zorad.xml holds password digests and is never readable by others.
bool CConfManager::SaveConfigFile(const CConfigDraft& draft) const {
  return SaveJoined("zorad.xml", configFileMutex_, [&] { return ComposeConfig(draft); });
}

// The documents are joined from pieces each parsed as it was composed
// (CXMLFile::SaveJoinedXMLToFile): a save costs the writing of the
// document, not a parse of all of it. What cannot be composed (a piece
// that does not parse, no memory) is named in ftpd.log and not saved.
template <class Compose>
bool CConfManager::SaveJoined(const char* name, std::mutex& document, Compose compose) const {
  // The path is resolved before the lock is taken, so only the composing and the writing are
  // serialised.
  const std::string path = EngineUtil::GetModulePath(name);
  std::lock_guard<std::mutex> hold(document);
  platform::xml::JoinedText text;
  try {
    // The read lock is scoped to the try block and is released before the file is written, so
    // writers of the configuration wait only for the composing.
    CReadLock read(serverConf_->Lock());
    text = compose();
  } catch (...) {
    ErrorLogFormat("xml file %s not saved: a part of it could not be composed", path.c_str());
    return false;
  }
  return CXMLFile::SaveJoinedXMLToFile(text, path) == 0;
}

platform::xml::JoinedText CConfManager::ComposeStat(const CConfigDraft* draft) const {
  platform::xml::JoinedText xml;
  xml += "<?xml version=\"1.0\" ?>\r\n<zoradstat>\r\n";
  serverConf_->AppendStatXML(xml, draft);
  xml += "</zoradstat>";
  return xml;
}

bool CConfManager::SaveStatFile(const CConfigDraft* draft) const {
  const CUserRegistry& registry = serverConf_->Registry();
  uint64_t generation = 0;
  const bool saved = SaveJoined("zoradstat.xml", statFileMutex_, [&] {
    // The generation is taken inside compose, under the same read lock, so it matches the entries
    // actually composed. EntriesSaved is told only after a successful write.
    generation = registry.EntriesGeneration();
    return ComposeStat(draft);
  });
  if (saved) registry.EntriesSaved(generation);
  return saved;
}

bool CConfManager::WriteDocuments(const CConfigDraft& draft) const {
  switch (draft.statistics) {
    // Only the statistics change, so zorad.xml is not written.
    case StatisticsDraft::kOnly:
      return SaveStatFile(&draft);
    case StatisticsDraft::kRenamed:
      // Statistics are written first, and a failure stops before zorad.xml is touched.
      if (!SaveStatFile(&draft)) return false;
      break;
    case StatisticsDraft::kUntouched:
    case StatisticsDraft::kAfter:
      break;
  }
  if (!SaveConfigFile(draft)) return false;
  // The change stands whether this is written or not (config_draft.h).
  if (draft.statistics == StatisticsDraft::kAfter) SaveStatFile();
  return true;
}

}  // namespace ZORAD
