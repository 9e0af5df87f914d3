#include "admin/main/config_tree_parts.h"

#include "admin/base/exception.h"
#include "admin/base/xml_file.h"
#include "admin/base/xml_pieces.h"
#include "admin/model/group_conf.h"
#include "admin/model/server_conf.h"
#include "admin/model/user_conf.h"

namespace ZORASRV {
namespace {

// A text cut in pieces did not read as the whole would: it is read whole.
struct TPiecesOutOfPlace {};

class TPartsReader {
 public:
  // With |pieces|, the root is the rest of a text cut by CutXmlPieces and
  // each account read where a placeholder stands is read from its piece.
  TPartsReader(IZServerSource& engine, IConfDialogs& dialogs, const std::function<bool()>& stop,
               const TXmlPieces* pieces = nullptr)
      : engine_(engine), dialogs_(dialogs), stop_(stop), pieces_(pieces) {}

  // Every piece was read, each where its placeholder stood.
  bool TookEveryPiece() const { return !pieces_ || taken_ == pieces_->pieces.size(); }

  TConfigTreeParts Read(const XmlNode& root) {
    XmlNode settings = root.FirstChild();
    auto server = std::make_unique<TServerConf>(engine_, dialogs_);
    if (settings) server->Load(settings);
    parts_.server = server.get();
    parts_.objects.push_back(std::move(server));
    try {
      XmlNode users = settings ? settings.NextSibling() : XmlNode();
      if (!users || !users.FirstChild()) throw Exception("");
      XmlNode child = users.FirstChild();
      AddUsers(parts_.nodes, nullptr, child.FirstChild());
      for (child = child.NextSibling(); child && !Stopped(); child = child.NextSibling()) AddGroup(child);
    } catch (const TPiecesOutOfPlace&) {
      throw;
    } catch (...) {
      parts_.failure = std::current_exception();
    }
    TConfTreeNode top;
    top.children = std::move(parts_.nodes);
    SortBelow(top);
    parts_.nodes = std::move(top.children);
    return std::move(parts_);
  }

 private:
  bool Stopped() const { return stop_ && stop_(); }

  // The element an account is read from: a placeholder stands for the
  // next piece, parsed into |piece| on its own.
  XmlNode Account(const XmlNode& node, TXMLFile& piece) {
    if (!pieces_ || !node.NameIs(kXmlPieceName)) return node;
    std::string number;
    XmlGetAttribute(node, "n", number);
    if (taken_ >= pieces_->pieces.size() || number != std::to_string(taken_)) throw TPiecesOutOfPlace();
    try {
      piece.LoadText(pieces_->pieces[taken_++]);
    } catch (...) {
      throw TPiecesOutOfPlace();
    }
    return piece.Root();
  }

  TConfTreeNode* AddNode(std::vector<std::unique_ptr<TConfTreeNode>>& siblings, TConfTreeNode* parent,
                         std::unique_ptr<TConfData> object, int image) {
    siblings.push_back(BoundNode(*object, parent, image));
    parts_.objects.push_back(std::move(object));
    return siblings.back().get();
  }

  void AddUsers(std::vector<std::unique_ptr<TConfTreeNode>>& siblings, TConfTreeNode* parent, XmlNode child) {
    for (; child && !Stopped(); child = child.NextSibling()) {
      auto user = std::make_unique<TUserConf>(engine_, dialogs_);
      TXMLFile piece;
      user->Load(Account(child, piece));
      AddNode(siblings, parent, std::move(user), kUserImage);
    }
  }

  void AddGroup(const XmlNode& element) {
    try {
      XmlNode child = element.FirstChild();
      auto group = std::make_unique<TGroupConf>(engine_, dialogs_);
      TXMLFile piece;
      group->Load(Account(child, piece));
      TConfTreeNode* node = AddNode(parts_.nodes, nullptr, std::move(group), kGroupImage);
      AddUsers(node->children, node, child ? child.NextSibling() : XmlNode());
    } catch (const TPiecesOutOfPlace&) {
      throw;
    } catch (...) {
      throw Exception("");
    }
  }

  IZServerSource& engine_;
  IConfDialogs& dialogs_;
  const std::function<bool()>& stop_;
  const TXmlPieces* pieces_;
  size_t taken_ = 0;
  TConfigTreeParts parts_;
};

}  // namespace

TConfigTreeParts ReadConfigTreeParts(const XmlNode& root, IZServerSource& engine, IConfDialogs& dialogs,
                                     const std::function<bool()>& stop) {
  return TPartsReader(engine, dialogs, stop).Read(root);
}

TConfigTreeParts ReadConfigTreeText(std::string_view text, IZServerSource& engine, IConfDialogs& dialogs,
                                    const std::function<bool()>& stop) {
  // The accounts, which make up nearly all of a large text, are cut out
  // and read one by one: parsed whole, a site of thousands takes a tree of
  // nodes several times the size of its text.
  if (const std::optional<TXmlPieces> cut = CutXmlPieces(text, 2, 4)) {
    try {
      TXMLFile rest;
      rest.LoadText(cut->rest);
      TPartsReader reader(engine, dialogs, stop, &*cut);
      TConfigTreeParts parts = reader.Read(rest.Root());
      if (reader.TookEveryPiece() || (stop && stop())) return parts;
    } catch (...) {
      // Read whole below: the whole text says what is wrong with it.
    }
  }
  TXMLFile file;
  file.LoadText(text);
  return ReadConfigTreeParts(file.Root(), engine, dialogs, stop);
}

}  // namespace ZORASRV
