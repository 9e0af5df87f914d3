#pragma once

// TConfigTreeModel: the configuration tree of the main window as an item
// model: the FTP server as the one top node, its users without a group and
// its groups below it, each group's users below the group. It owns the
// configuration objects (the designed ConfList, in creation order) and the
// nodes; every change goes to the engine first, through the object or the
// engine source, and the tree changes only once the engine accepted it.
// The owner keeps the objects while such a change is under way (runEdit);
// its continuation finds the nodes again by their names.
//
// Children sort with CompareNodes (the designed ConfigTreeCompare): users
// before groups, then the names byte by byte. Labels of groups and users can be edited in place
// (a rename on the engine); users can be dragged onto the server node or a
// group (a move on the engine, made once the drag has ended).
//
// GUI thread only.

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/base/xml_node_util.h"
#include "admin/dialogs/new_account_info.h"
#include "admin/main/conf_tree_node.h"
#include "admin/model/send_result.h"

namespace ZORASRV {

class IConfDialogs;
class IZServerSource;
class TConfData;
class TServerConf;
struct TConfigTreeParts;

class TConfigTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  // Holds the server node alone, unlabelled (SetServerText labels it) and
  // without an object (Build gives it the server's settings).
  TConfigTreeModel(IZServerSource& engine, IConfDialogs& dialogs, QObject* parent = nullptr);
  ~TConfigTreeModel() override;

  // Builds the objects and nodes from the root of the engine's
  // serverSetting text, read by position: child 1 is the server settings,
  // child 2 the users element, whose first child holds the users without a
  // group and whose further children are the groups (each: the group's own
  // settings, then its users). Throws Exception with an empty message when
  // the users element is missing or empty; what was built stays. Sorts the
  // tree at the end. (ReadConfigTreeParts, then Adopt.)
  void Build(const XmlNode& root);
  // Replaces every object and node but the server node with |parts| (read
  // by ReadConfigTreeParts, on any thread), in one reset of the model;
  // then throws the failure that ended their reading, when one did.
  void Adopt(TConfigTreeParts parts);
  // Drops every object and node but the server node, before a new Build
  // (the window attached to an engine again).
  void Clear();

  void Sort();

  void SetServerText(const std::string& text);
  // Icons by image index (server, user, group).
  void SetIcons(std::vector<QIcon> icons);

  TConfTreeNode* ServerNode() const { return server_.get(); }
  TServerConf* ServerConf() const;
  const std::vector<std::unique_ptr<TConfData>>& ConfList() const { return confList_; }
  // Every node, the server node included.
  size_t NodeCount() const;
  std::vector<std::string> UserNames() const;
  std::vector<std::string> GroupNames() const;

  TConfTreeNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TConfTreeNode* node) const;
  // The node of the user or group named |name| (kind kUserConfType or
  // kGroupConfType); null when none.
  TConfTreeNode* FindNode(int kind, const std::string& name) const;

  // Renames the node's object on the engine; once the engine took it the
  // label shows the new name.
  void RenameNode(TConfTreeNode* node, const std::string& newName, TSendDone done);
  // The language string refusing |newName| as the node's new label; 0
  // when it may be tried on the engine.
  size_t RenameRefusal(const TConfTreeNode* node, const std::string& newName) const;
  // Whether |user| may be dropped on |target|: both carry objects, the
  // dragged one is a user, the target is not a user and not its parent.
  bool CanMove(const TConfTreeNode* user, const TConfTreeNode* target) const;
  // Moves the user into the target's group (out of every group for the
  // server node) on the engine, then in the tree.
  void MoveUser(TConfTreeNode* user, TConfTreeNode* target, TSendDone done);
  // Hears the node an account was created as; null when it was not.
  using TCreated = std::function<void(TConfTreeNode* node, const TSendResult& result)>;
  // Creates the user on the engine and, once it took it, in the tree under
  // the group of |selected| (itself when a group, else its parent; the
  // server node when none).
  void CreateUser(const TNewUserInfo& info, TConfTreeNode* selected, TCreated done);
  // Drops of a user onto a node the view made whose move has not run yet:
  // it runs from the event loop once the drag has ended.
  int DropsPendingForTesting() const { return dropsPending_; }
  // Creates the group on the engine and under the server node.
  void CreateGroup(const TNewGroupInfo& info, TCreated done);
  // Deletes the node's object on the engine; once it did, the node and the
  // object go. When refused nothing changes.
  void DeleteNode(TConfTreeNode* node, TSendDone done);

  // Called after a user's label was edited, with the label it keeps.
  std::function<void(const std::string& label)> onUserLabelEdited;
  // Runs a rename or a move the view asked for (an edited label, a drop)
  // as the window runs a user's change: refused with a message while the
  // engine cannot take it, the objects kept until its continuation has run,
  // a failure told. |edit| is handed the continuation to send the change
  // with. Unset: |edit| runs with one that ignores the outcome.
  using TEdit = std::function<void(TSendDone done)>;
  std::function<void(const TEdit& edit)> runEdit;

  // QAbstractItemModel.
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  TConfTreeNode* AddNode(TConfTreeNode* parent, std::unique_ptr<TConfData> object, int image);
  // Runs |change| (which may reorder or reparent nodes, not add or remove
  // them) as one layout change, keeping the views' selections.
  void Rearrange(const std::function<void()>& change);
  void RemoveNode(TConfTreeNode* node);
  TConfTreeNode* DraggedNode(const QMimeData* data) const;
  // Runs an edit the view asked for through runEdit.
  void RunViewEdit(const TEdit& edit);
  // The node of kind |kind| named |name|, the server node for
  // kServerConfType.
  TConfTreeNode* NodeNamed(int kind, const std::string& name) const;
  // Takes a user or group the engine created into the tree under |parent|.
  TConfTreeNode* AddCreated(TConfTreeNode* parent, std::unique_ptr<TConfData> object, int image);

  IZServerSource* engine_;
  IConfDialogs* dialogs_;
  std::unique_ptr<TConfTreeNode> server_;
  std::vector<std::unique_ptr<TConfData>> confList_;
  std::vector<QIcon> icons_;
  int dropsPending_ = 0;
};

}  // namespace ZORASRV
