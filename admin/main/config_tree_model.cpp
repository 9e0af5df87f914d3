/*
 * Presents the configuration tree as a one-column Qt item model whose single top row is the server
 * node. Each index carries its TConfTreeNode as its internal pointer and takes its row from the
 * node's cached row, so every change to a node's children must renumber them. confList_ owns the
 * configuration objects, and lookups by kind and name search it. Renames, moves, additions and
 * deletions go to the objects or the engine first; the tree changes only in the completion
 * callback when the result is applied, with nodes found again by kind and name. Renames, moves and
 * additions then resort the tree. Label edits and drops reuse these same paths.
 */
#include "admin/main/config_tree_model.h"

#include <QApplication>
#include <QMimeData>
#include <QTimer>

#include <algorithm>

#include "admin/base/exception.h"
#include "admin/base/exception_log.h"
#include "admin/base/path_util.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/new_account_check.h"
#include "admin/main/config_tree_parts.h"
#include "admin/model/group_conf.h"
#include "admin/model/server_conf.h"
#include "admin/model/user_conf.h"
#include "admin/model/zserver_source.h"

namespace ZORASRV {

namespace {

// This is the only format mimeTypes offers and the only one DraggedNode reads.
constexpr char kNodeMimeType[] = "application/x-zoraserver-config-node";

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The server node exists from construction, without an object, so index() can return the top row
// even before any Build.
TConfigTreeModel::TConfigTreeModel(IZServerSource& engine, IConfDialogs& dialogs, QObject* parent)
    : QAbstractItemModel(parent), engine_(&engine), dialogs_(&dialogs), server_(std::make_unique<TConfTreeNode>()) {
  server_->imageIndex = kServerImage;
}

TConfigTreeModel::~TConfigTreeModel() = default;

// Null before Adopt binds a server object, after Clear, or when the bound object is not a
// TServerConf.
TServerConf* TConfigTreeModel::ServerConf() const { return dynamic_cast<TServerConf*>(server_->data); }

// The node is appended as the last child, so with three children its row is 3. The node goes to
// the parent's children and the object to confList_, both inside the insert bracket. Callers that
// need order sort afterwards.
TConfTreeNode* TConfigTreeModel::AddNode(TConfTreeNode* parent, std::unique_ptr<TConfData> object, int image) {
  std::unique_ptr<TConfTreeNode> node = BoundNode(*object, parent, image);
  TConfTreeNode* added = node.get();
  const int row = static_cast<int>(parent->children.size());
  node->row = row;
  beginInsertRows(IndexOf(parent), row, row);
  parent->children.push_back(std::move(node));
  confList_.push_back(std::move(object));
  endInsertRows();
  return added;
}

// The children and the objects are dropped inside one reset. The server node itself stays,
// unbound, so the model still has its one top row.
void TConfigTreeModel::Clear() {
  beginResetModel();
  server_->children.clear();
  server_->data = nullptr;
  confList_.clear();
  endResetModel();
}

// ReadConfigTreeParts reads everything before the model is touched; Adopt then swaps the result
// in.
void TConfigTreeModel::Build(const XmlNode& root) { Adopt(ReadConfigTreeParts(root, *engine_, *dialogs_)); }

void TConfigTreeModel::Adopt(TConfigTreeParts parts) {
  // One reset for the whole tree: a view lays out a large site once, not
  // once for each of its accounts.
  beginResetModel();
  // The server node is rebound, not replaced, so its address, which every top-row index carries,
  // stays the same across reads.
  server_->data = parts.server;
  if (parts.server) parts.server->SetTreeNode(server_.get());
  server_->children = std::move(parts.nodes);
  // Top children are pointed at this model's server node and numbered here, because index() and
  // parent() rely on both.
  for (auto& child : server_->children) child->parent = server_.get();
  server_->Renumber();
  confList_ = std::move(parts.objects);
  endResetModel();
  // A read failure is rethrown only after the reset has ended, so the model is consistent and
  // shows whatever was read when the exception leaves.
  if (parts.failure) std::rethrow_exception(parts.failure);
}

// Sorting runs inside Rearrange so that selections and other persistent indexes follow their
// nodes.
void TConfigTreeModel::Sort() {
  Rearrange([this] { SortBelow(*server_); });
}

// Persistent indexes are held by node and column while change runs and are mapped back through
// IndexOf afterwards. This works because node addresses survive a reordering while rows do not. An
// invalid index stays invalid, since NodeOf returns null for it and IndexOf of null is invalid.
void TConfigTreeModel::Rearrange(const std::function<void()>& change) {
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  std::vector<std::pair<TConfTreeNode*, int>> held;
  held.reserve(before.size());
  for (const QModelIndex& index : before) held.emplace_back(NodeOf(index), index.column());
  change();
  QModelIndexList after;
  after.reserve(before.size());
  for (const auto& [node, column] : held) {
    const QModelIndex moved = IndexOf(node);
    after.push_back(moved.isValid() ? moved.sibling(moved.row(), column) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

// Only the label changes, so a dataChanged on the server's row is enough.
void TConfigTreeModel::SetServerText(const std::string& text) {
  server_->text = text;
  const QModelIndex index = IndexOf(server_.get());
  emit dataChanged(index, index);
}

void TConfigTreeModel::SetIcons(std::vector<QIcon> icons) { icons_ = std::move(icons); }

// The count is recursive and includes the server node: a server with two groups of three users
// each gives 1 + 2 + 6 = 9.
size_t TConfigTreeModel::NodeCount() const {
  std::function<size_t(const TConfTreeNode*)> count = [&](const TConfTreeNode* node) {
    size_t n = 1;
    for (const auto& child : node->children) n += count(child.get());
    return n;
  };
  return count(server_.get());
}

// Names come in confList_ order, not tree order.
std::vector<std::string> TConfigTreeModel::UserNames() const {
  std::vector<std::string> names;
  for (const auto& object : confList_)
    if (object->GetType() == kUserConfType) names.push_back(object->GetName());
  return names;
}

std::vector<std::string> TConfigTreeModel::GroupNames() const {
  std::vector<std::string> names;
  for (const auto& object : confList_)
    if (object->GetType() == kGroupConfType) names.push_back(object->GetName());
  return names;
}

TConfTreeNode* TConfigTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TConfTreeNode*>(index.internalPointer()) : nullptr;
}

// The row is the node's cached row, so it is correct only while Renumber is kept up to date.
QModelIndex TConfigTreeModel::IndexOf(const TConfTreeNode* node) const {
  if (!node) return {};
  return createIndex(node->Row(), 0, const_cast<TConfTreeNode*>(node));
}

// This is a linear search of confList_ with an exact, case-sensitive name match, returning the
// node bound to the first hit. The callbacks use it to find nodes that may have been rebuilt since
// a request was sent.
TConfTreeNode* TConfigTreeModel::FindNode(int kind, const std::string& name) const {
  for (const auto& object : confList_)
    if (object->GetType() == kind && object->GetName() == name) return object->TreeNode();
  return nullptr;
}

// A node without an object, or one whose object cannot be renamed, gets Cancelled at once.
// Otherwise the tree changes only once the result is applied.
void TConfigTreeModel::RenameNode(TConfTreeNode* node, const std::string& newName, TSendDone done) {
  if (!node || !node->data || !node->data->CanRename()) return done(TSendResult::Cancelled());
  const int kind = node->Kind();
  const std::string oldName = node->text;
  node->data->Rename(newName, [this, kind, oldName, newName, done = std::move(done)](const TSendResult& result) {
    // The node is found again by kind and new name, because the tree may have been rebuilt before
    // the answer came. Its label is taken from the object's own name, and the tree is resorted
    // because the name's place may have changed.
    if (TConfTreeNode* renamed = result.Applied() ? FindNode(kind, newName) : nullptr) {
      renamed->text = renamed->data->GetName();
      const QModelIndex index = IndexOf(renamed);
      emit dataChanged(index, index);
      Sort();
    }
    done(result);
  });
}

// A label edit names an account as the new-account dialogs do: not empty
// and not the name of another account of its kind (a change of letter
// case alone is the same account).
size_t TConfigTreeModel::RenameRefusal(const TConfTreeNode* node, const std::string& newName) const {
  // The node's current name is removed from the candidates before the check so that the node does
  // not clash with itself. A nonzero result means refusal, which is how setData tests it.
  const bool user = node->Kind() == kUserConfType;
  std::vector<std::string> others = user ? UserNames() : GroupNames();
  std::erase_if(others, [&](const std::string& name) { return name == node->text; });
  return user ? CheckNewUserName(newName, others) : CheckNewGroupName(newName, others);
}

// A move needs a user node and a group or server node, both bound to objects, with the target not
// already the user's parent. A drop onto another user is refused.
bool TConfigTreeModel::CanMove(const TConfTreeNode* user, const TConfTreeNode* target) const {
  if (!user || !target || !user->data || !target->data) return false;
  if (target == user->parent) return false;
  return user->Kind() == kUserConfType && target->Kind() != kUserConfType;
}

// The server node is returned by kind alone, with the name ignored; other kinds are found by name.
TConfTreeNode* TConfigTreeModel::NodeNamed(int kind, const std::string& name) const {
  return kind == kServerConfType ? server_.get() : FindNode(kind, name);
}

void TConfigTreeModel::MoveUser(TConfTreeNode* user, TConfTreeNode* target, TSendDone done) {
  if (!CanMove(user, target)) return done(TSendResult::Cancelled());
  // A target that is the server node gives a null group.
  const TConfData* group = target->Kind() == kGroupConfType ? target->data : nullptr;
  // Names and the kind are copied instead of node pointers, because the callback finds both ends
  // again in case the tree was rebuilt meanwhile.
  const std::string userName = user->text;
  const int targetKind = target->Kind();
  const std::string targetName = target->text;
  static_cast<TUserConf*>(user->data)
      ->ChangeGroup(group, [this, userName, targetKind, targetName, done = std::move(done)](const TSendResult& result) {
        TConfTreeNode* moving = FindNode(kUserConfType, userName);
        TConfTreeNode* into = NodeNamed(targetKind, targetName);
        if (result.Applied() && moving && into && moving->parent != into) {
          // Reparenting is announced as a removal and an insertion, which
          // every view follows.
          TConfTreeNode* oldParent = moving->parent;
          const int oldRow = moving->Row();
          // The destination row is the target's current child count, so the user is appended; Sort
          // then moves it into place.
          beginMoveRows(IndexOf(oldParent), oldRow, oldRow, IndexOf(into), static_cast<int>(into->children.size()));
          std::unique_ptr<TConfTreeNode> moved = std::move(oldParent->children[oldRow]);
          oldParent->children.erase(oldParent->children.begin() + oldRow);
          // Only rows from oldRow onward shift down. With rows 0 to 4 and row 2 removed, rows 3
          // and 4 become 2 and 3.
          oldParent->Renumber(oldRow);
          moved->parent = into;
          moved->row = static_cast<int>(into->children.size());
          into->children.push_back(std::move(moved));
          endMoveRows();
          Sort();
        }
        done(result);
      });
}

// The node is added and then resorted, so the returned node need not be the last child.
TConfTreeNode* TConfigTreeModel::AddCreated(TConfTreeNode* parent, std::unique_ptr<TConfData> object, int image) {
  TConfTreeNode* node = AddNode(parent, std::move(object), image);
  Sort();
  return node;
}

void TConfigTreeModel::CreateUser(const TNewUserInfo& info, TConfTreeNode* selected, TCreated done) {
  // A selected group receives the user. A selected user sends it to that user's parent, either its
  // group or the server. No selection, or the server selected, gives the server.
  TConfTreeNode* target = server_.get();
  if (selected && selected->Kind() == kGroupConfType) {
    target = selected;
  } else if (selected && selected->parent) {
    target = selected->parent;
  }
  // The new object sits in a shared pointer to a unique_ptr so the callback can capture it by copy
  // and still move sole ownership out to AddCreated.
  auto user = std::make_shared<std::unique_ptr<TUserConf>>(std::make_unique<TUserConf>(*engine_, *dialogs_));
  TUserConf& made = **user;
  // An account made from scratch gets the given home directory and one access entry. A copy takes
  // the named user's settings, and none are copied if no user has that name.
  if (info.copyFrom.empty()) {
    made.homedir = ToLongPath(info.homeDir);
    made.diraccess.items.push_back(info.homeAccess);
  } else {
    for (const auto& object : confList_) {
      if (object->GetType() == kUserConfType && object->GetName() == info.copyFrom) {
        made.CopySettings(static_cast<const TUserConf&>(*object));
        break;
      }
    }
  }
  // The name and password are set after any copy, so they are never those of the source account.
  made.name = info.name;
  made.password = info.authText;
  const int targetKind = target->Kind();
  // The group name is empty for the server target; the callback uses it with the target kind to
  // find the destination again.
  const std::string groupName = targetKind == kGroupConfType ? target->text : std::string();
  SendChange(*engine_, Request<&ZorasvcLib::IZServer::AddUser>(made.name, groupName, made.Save()),
             [this, user, targetKind, groupName, done = std::move(done)](const TSendResult& result) {
               // If the add is applied but the destination is gone, done receives null and the
               // object is freed along with the shared pointer.
               TConfTreeNode* into = result.Applied() ? NodeNamed(targetKind, groupName) : nullptr;
               done(into ? AddCreated(into, std::move(*user), kUserImage) : nullptr, result);
             });
}

void TConfigTreeModel::CreateGroup(const TNewGroupInfo& info, TCreated done) {
  auto group = std::make_shared<std::unique_ptr<TGroupConf>>(std::make_unique<TGroupConf>(*engine_, *dialogs_));
  TGroupConf& made = **group;
  if (!info.copyFrom.empty()) {
    for (const auto& object : confList_) {
      if (object->GetType() == kGroupConfType && object->GetName() == info.copyFrom) {
        made.CopySettings(static_cast<const TGroupConf&>(*object));
        break;
      }
    }
  }
  made.name = info.name;
  SendChange(*engine_, Request<&ZorasvcLib::IZServer::AddGroup>(made.name, made.Save()),
             [this, group, done = std::move(done)](const TSendResult& result) {
               // New groups are always placed under the server node.
               done(result.Applied() ? AddCreated(server_.get(), std::move(*group), kGroupImage) : nullptr, result);
             });
}

void TConfigTreeModel::DeleteNode(TConfTreeNode* node, TSendDone done) {
  // The server node cannot be deleted here, and nodes without an object are refused too.
  if (!node || !node->data || node == server_.get()) return done(TSendResult::Cancelled());
  const int kind = node->Kind();
  const std::string name = node->text;
  node->data->Delete([this, kind, name, done = std::move(done)](const TSendResult& result) {
    // The node is found again by kind and name, so one that is already gone, for example after a
    // rebuild, is simply skipped.
    if (TConfTreeNode* deleted = result.Applied() ? FindNode(kind, name) : nullptr) RemoveNode(deleted);
    done(result);
  });
}

// The node must be in the tree under a parent. Its object is moved out of confList_ into a local,
// so both the node and the object outlive endRemoveRows and are destroyed only when this method
// returns.
void TConfigTreeModel::RemoveNode(TConfTreeNode* node) {
  TConfTreeNode* parent = node->parent;
  const int row = node->Row();
  TConfData* object = node->data;
  beginRemoveRows(IndexOf(parent), row, row);
  std::unique_ptr<TConfTreeNode> removed = std::move(parent->children[row]);
  parent->children.erase(parent->children.begin() + row);
  parent->Renumber(row);
  auto owned = std::find_if(confList_.begin(), confList_.end(), [&](const auto& o) { return o.get() == object; });
  std::unique_ptr<TConfData> gone;
  if (owned != confList_.end()) {
    gone = std::move(*owned);
    confList_.erase(owned);
  }
  endRemoveRows();
}

// An invalid parent means the root level, whose only row, 0, is the server node. Other rows there,
// and any column other than 0, give invalid indexes.
QModelIndex TConfigTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row == 0 ? createIndex(0, 0, server_.get()) : QModelIndex();
  TConfTreeNode* node = NodeOf(parent);
  if (!node || row >= static_cast<int>(node->children.size())) return {};
  return createIndex(row, 0, node->children[row].get());
}

// The server node has no parent and so sits at the root. Every other node's parent index uses that
// parent's cached row.
QModelIndex TConfigTreeModel::parent(const QModelIndex& child) const {
  TConfTreeNode* node = NodeOf(child);
  if (!node || !node->parent) return {};
  return IndexOf(node->parent);
}

int TConfigTreeModel::rowCount(const QModelIndex& parent) const {
  // The root always has one row, the server node, even with no configuration loaded.
  if (!parent.isValid()) return 1;
  if (parent.column() != 0) return 0;
  TConfTreeNode* node = NodeOf(parent);
  return node ? static_cast<int>(node->children.size()) : 0;
}

int TConfigTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TConfigTreeModel::data(const QModelIndex& index, int role) const {
  TConfTreeNode* node = NodeOf(index);
  if (!node) return {};
  switch (role) {
    // The label edit starts from the name itself; the tree shows it as
    // every name is shown.
    case Qt::DisplayRole: return ShownQ(node->text);
    case Qt::EditRole: return ToQ(node->text);
    case Qt::DecorationRole:
      // An image index outside the icons set by SetIcons gives no icon.
      if (node->imageIndex >= 0 && node->imageIndex < static_cast<int>(icons_.size())) return icons_[node->imageIndex];
      return {};
    default:
      return {};
  }
}

// Returns false in every case, including when a rename has been sent.
bool TConfigTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TConfTreeNode* node = NodeOf(index);
  if (role != Qt::EditRole || !node || !node->data) return false;
  // The name is trimmed before both the unchanged test and the refusal check.
  const std::string newName = TrimBlanks(value.toString().toStdString());
  // An unchanged label is no rename; a refused name is said and kept out.
  if (newName == node->text) return false;
  if (size_t refusal = RenameRefusal(node, newName)) {
    ShowRefusal(QApplication::activeWindow(), refusal);
    return false;
  }
  // The node is named again by its object: the window may read the
  // configuration again before the engine has answered.
  const int kind = node->Kind();
  const std::string oldName = node->text;
  RunViewEdit([this, kind, oldName, newName](TSendDone done) {
    TConfTreeNode* still = FindNode(kind, oldName);
    if (!still) return done(TSendResult::Cancelled());
    RenameNode(still, newName, [this, kind, oldName, newName, done = std::move(done)](const TSendResult& result) {
      // The callback receives the user's label as it now stands: the new name when the rename was
      // applied, the old one otherwise, or oldName when the node is gone.
      if (kind == kUserConfType && onUserLabelEdited) {
        const TConfTreeNode* shown = FindNode(kind, result.Applied() ? newName : oldName);
        onUserLabelEdited(shown ? shown->text : oldName);
      }
      done(result);
    });
  });
  // The label shows the new name once the engine has taken it.
  return false;
}

// When a runEdit hook is set, it takes over running the edit and its completion. Otherwise the
// edit runs at once with a completion that ignores the result.
void TConfigTreeModel::RunViewEdit(const TEdit& edit) {
  if (runEdit) return runEdit(edit);
  // The view calls in from its own event handling, where nothing may be
  // thrown.
  try {
    edit([](const TSendResult&) {});
  } catch (const std::exception& error) {
    LogException(error);
  }
}

// Users can be dragged, groups and the server accept drops once bound to an object, and only
// renamable objects are editable.
Qt::ItemFlags TConfigTreeModel::flags(const QModelIndex& index) const {
  TConfTreeNode* node = NodeOf(index);
  if (!node) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (node->data && node->data->CanRename()) flags |= Qt::ItemIsEditable;
  if (node->Kind() == kUserConfType) flags |= Qt::ItemIsDragEnabled;
  else if (node->data) flags |= Qt::ItemIsDropEnabled;
  return flags;
}

Qt::DropActions TConfigTreeModel::supportedDropActions() const { return Qt::MoveAction; }
Qt::DropActions TConfigTreeModel::supportedDragActions() const { return Qt::MoveAction; }

QStringList TConfigTreeModel::mimeTypes() const { return {kNodeMimeType}; }

// Only the first index is carried, so a drag of several rows moves one node.
QMimeData* TConfigTreeModel::mimeData(const QModelIndexList& indexes) const {
  if (indexes.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  // The node's address: drags never leave this model.
  data->setData(kNodeMimeType, QByteArray::number(reinterpret_cast<quintptr>(NodeOf(indexes.first()))));
  return data;
}

// The address is only compared with each object's bound node and never dereferenced first, so an
// address bound to no object yields null.
TConfTreeNode* TConfigTreeModel::DraggedNode(const QMimeData* data) const {
  if (!data || !data->hasFormat(kNodeMimeType)) return nullptr;
  const quintptr address = data->data(kNodeMimeType).toULongLong();
  // Only a node that is still in this tree is believed.
  for (const auto& object : confList_)
    if (reinterpret_cast<quintptr>(object->TreeNode()) == address) return object->TreeNode();
  return nullptr;
}

bool TConfigTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                       const QModelIndex& parent) const {
  // Only a drop onto a node (not between two) names a target.
  return action == Qt::MoveAction && row < 0 && CanMove(DraggedNode(data), NodeOf(parent));
}

bool TConfigTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                    const QModelIndex& parent) {
  // Drops between rows (row >= 0) are refused, as in canDropMimeData.
  if (action != Qt::MoveAction || row >= 0) return false;
  // The move is complete here; the view's own removal of the dragged row
  // finds nothing to remove (removeRows is not offered).
  TConfTreeNode* user = DraggedNode(data);
  TConfTreeNode* target = NodeOf(parent);
  if (!CanMove(user, target)) return false;
  // Only names and a kind go into the timer's lambda, so it holds nothing that a rebuild could
  // leave dangling.
  const std::string userName = user->text;
  const int targetKind = target->Kind();
  const std::string targetName = target->text;
  // The move runs once the drag has ended, from the event loop: its
  // outcome may be told in a box (at once, when the engine answers in this
  // process), which does not belong inside the drag's own handling of the
  // drop.
  ++dropsPending_;
  QTimer::singleShot(0, this, [this, userName, targetKind, targetName] {
    // The count is decremented before the edit runs, so it covers only drops still waiting in the
    // event loop.
    --dropsPending_;
    RunViewEdit([this, userName, targetKind, targetName](TSendDone done) {
      TConfTreeNode* still = FindNode(kUserConfType, userName);
      TConfTreeNode* into = NodeNamed(targetKind, targetName);
      if (!still || !into) return done(TSendResult::Cancelled());
      MoveUser(still, into, std::move(done));
    });
  });
  // True means the drop was accepted, not that the move is done; the outcome arrives later through
  // MoveUser.
  return true;
}

}  // namespace ZORASRV
