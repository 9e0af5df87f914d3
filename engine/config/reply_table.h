#pragma once

// The texts of the FTP replies the engine sends. A reply line is a code
// (reply_codes.h), a blank and one of these texts with its macros replaced;
// the senders build the line (reply.h), the table holds only the texts,
// numbered 1 to 61 (their names: reply_texts.h).
//
// Texts 3 to 16 (greeting, farewell, limit and traffic refusals, file-type,
// FXP and size refusals, the two login texts) are the administrator's: they
// live in "zoradreply.xml" and travel through the automation interface. The
// other texts never change.
//
// The reply document:
//   <?xml version="1.0" ?>\r\n        (the file only)
//   <zoradreply>\r\n
//   <i>text 3</i>\r\n ... <i>text 16</i>\r\n   (texts escaped)
//   </zoradreply>                     (no line break)
// Reading takes the root's children by position whatever their names: the
// first becomes text 3, the next text 4, up to text 16. A shorter document
// changes only as many texts as it has children; children after the
// fourteenth are ignored.
//
// Thread safety: connection threads read texts at any time while the
// automation interface replaces texts 3 to 16. A load builds a whole new
// table and swaps it in, so a reader sees every text either before or after
// a load, never half-written. Loads are serialised among themselves.

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/base/object.h"
#include "engine/base/xml_util.h"

namespace ZORAD {

class CReplyTable : public CObject {
 public:
  static constexpr unsigned kTextCount = 61;
  static constexpr unsigned kFirstEditable = 3;
  static constexpr unsigned kLastEditable = 16;

  // Creates the global table with the built-in texts; does nothing when it
  // exists already.
  static void Create();
  // Deletes the global table and clears g_pReplyTable.
  static void Destroy();

  // The built-in texts.
  CReplyTable();
  ~CReplyTable() override;

  // Text |n| (1 to 61); the empty text for any other number.
  std::string Text(unsigned n) const;

  // Replaces texts 3 to 16 by position from the children of |root| (the
  // reply document's top element). A null root changes nothing.
  void Load(const XmlNode& root);
  // Load, then true.
  bool LoadDocument(const XmlNode& root);
  // The same, with the file text of the table it would make handed to
  // |write| first: loaded only when that answers true, else false with
  // nothing changed, so a change that cannot be saved is not made. A null
  // root hands over the file text of the table as it stands.
  bool LoadDocument(const XmlNode& root, const std::function<bool(const std::string& fileText)>& write);

  // The document without the XML declaration (the automation copy; the
  // file's text, declaration first, is what LoadDocument hands its writer).
  std::string Save() const;

 private:
  using Texts = std::array<std::string, kTextCount + 1>;  // index 0 unused

  std::shared_ptr<const Texts> Snapshot() const;
  // The table with texts 3 to 16 read from |root| (Load's rule).
  std::shared_ptr<Texts> Read(const XmlNode& root) const;
  static std::string Compose(const Texts& texts);

  mutable std::mutex snapshotMutex_;  // guards texts_ (the pointer only)
  std::shared_ptr<const Texts> texts_;
  std::mutex loadMutex_;  // one load at a time
};

// The engine's one reply table, from start-up to shut-down.
extern CReplyTable* g_pReplyTable;

}  // namespace ZORAD
