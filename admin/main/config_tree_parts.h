#pragma once

// TConfigTreeParts: the configuration tree read from the engine's
// serverSetting text, before it is shown: the server's settings, the nodes
// below the server node (sorted, each bound to its object) and the objects
// in the order they were made. Reading touches nothing but what it makes,
// so a large site is read away from the window's thread and handed to the
// tree whole (TConfigTreeModel::Adopt).

#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "admin/base/xml_node_util.h"
#include "admin/main/conf_tree_node.h"
#include "admin/model/conf_data.h"

namespace ZORASRV {

class IConfDialogs;
class IZServerSource;
class TServerConf;

struct TConfigTreeParts {
  // The server's settings, owned as the first of |objects|.
  TServerConf* server = nullptr;
  // The server node's children, sorted (SortBelow); their parent is set
  // when the tree adopts them.
  std::vector<std::unique_ptr<TConfTreeNode>> nodes;
  // The server first, then the groups and users in the text's order.
  std::vector<std::unique_ptr<TConfData>> objects;
  // What stopped the reading, after what was read before it (an
  // Exception with an empty message, as the tree throws it); null when
  // nothing did.
  std::exception_ptr failure;
};

// Reads the root of the serverSetting text by position: child 1 is the
// server settings, child 2 the users element, whose first child holds the
// users without a group and whose further children are the groups (each:
// the group's own settings, then its users). A missing or empty users
// element, or a group that cannot be read, ends the reading with |failure|
// set. The objects are made for |engine| and |dialogs| and call neither
// while they are read. |stop| (when given) is asked between accounts: once
// it answers true the reading ends early, with what it made so far.
TConfigTreeParts ReadConfigTreeParts(const XmlNode& root, IZServerSource& engine, IConfDialogs& dialogs,
                                     const std::function<bool()>& stop = {});
// The same from the text itself; a text that does not parse throws
// Exception("xml string load"), as TXMLFile does.
TConfigTreeParts ReadConfigTreeText(std::string_view text, IZServerSource& engine, IConfDialogs& dialogs,
                                    const std::function<bool()>& stop = {});

}  // namespace ZORASRV
