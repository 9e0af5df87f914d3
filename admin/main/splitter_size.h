#pragma once

// TSplitterSize: one stored panel size of the main window (a value of the
// settings' pns), the size of one part of a splitter.
//
// A splitter on a page that is not shown has no size of its own: a share
// given to it then is redistributed when its page first shows, and a size
// read from it is not what the user left. So the size is applied the first
// time the splitter is shown with a size, and read back only once it was
// applied: a page never opened in a session keeps the stored size.

#include <QObject>

class QSplitter;

namespace ZORASRV {

class TSplitterSize : public QObject {
 public:
  enum class TPart { kFirst, kSecond };

  TSplitterSize(QSplitter* splitter, TPart part);

  // The size the part should have; applied now when the splitter is laid
  // out, else when it first is.
  void Set(int size);
  // The part's size once applied; until then the size that was set.
  int Value() const;
  bool Applied() const { return applied_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool LaidOut() const;
  void Apply();

  QSplitter* splitter_;
  TPart part_;
  int wanted_ = 0;
  bool applied_ = false;
  bool pending_ = false;
};

}  // namespace ZORASRV
