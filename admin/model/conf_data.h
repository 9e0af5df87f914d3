#pragma once

// TConfData: a configuration object of the administration program, its
// copy of one part of the engine's configuration: the server settings
// (TServerConf), a group (TGroupConf) or a user (TUserConf). It reads
// itself from its element of the engine's text, writes itself back as
// text, opens its own dialog and sends itself to the engine through
// IZServer. The main window keeps every object in its list and hangs each
// on a node of its configuration tree; the tree's actions and the quick
// settings call these operations without knowing the object's kind.
//
// Every operation that reaches the engine judges its answer and hands it
// to the continuation it was given once the engine has answered (at once
// when it answers in this process, see IZServerSource): what became of
// the change (TSendResult), applied only when the engine did it. The object must live until then: the window
// keeps every object while an operation on it is under way. GUI thread
// only.

#include <functional>
#include <string>

#include "admin/base/xml_node_util.h"
#include "admin/model/send_result.h"

namespace ZORASRV {

class IConfDialogs;
class IZServerSource;
// The configuration tree's node, defined by the tree.
class TConfTreeNode;

inline constexpr int kServerConfType = 1;
inline constexpr int kGroupConfType = 2;
inline constexpr int kUserConfType = 3;

class TConfData {
 public:
  virtual ~TConfData() = default;

  // kServerConfType, kGroupConfType or kUserConfType.
  virtual int GetType() const = 0;
  // Reads the object from its element; false when the element has no
  // child nodes.
  virtual bool Load(const XmlNode& node) = 0;
  // The object's element as text.
  virtual std::string Save() const = 0;
  // Whether the tree may let the user edit the node's label.
  virtual bool CanRename() const = 0;
  // The name shown for the object.
  virtual std::string GetName() const = 0;
  // Renames on the engine; the object takes the name only when the engine
  // took it.
  virtual void Rename(const std::string& newName, TSendDone done) = 0;
  // Opens the object's dialog modally; on OK writes it back and sends the
  // object to the engine. Cancelled when the user cancelled (nothing sent,
  // nothing changed).
  virtual void Edit(TSendDone done) = 0;
  // Sends the object's current text to the engine.
  virtual void Commit(TSendDone done) = 0;
  // Deletes the engine's counterpart; applied only when it was deleted.
  virtual void Delete(TSendDone done) = 0;

  // The node that shows this object; null until the tree sets it. Not
  // owned: the object never deletes it.
  TConfTreeNode* TreeNode() const { return treeNode_; }
  void SetTreeNode(TConfTreeNode* node) { treeNode_ = node; }

 protected:
  TConfData(IZServerSource& engine, IConfDialogs& dialogs) : engine_(&engine), dialogs_(&dialogs) {}
  TConfData(const TConfData&) = default;
  TConfData& operator=(const TConfData&) = default;

  IZServerSource& Engine() const { return *engine_; }
  IConfDialogs& Dialogs() const { return *dialogs_; }

 private:
  TConfTreeNode* treeNode_ = nullptr;
  IZServerSource* engine_;
  IConfDialogs* dialogs_;
};

}  // namespace ZORASRV
