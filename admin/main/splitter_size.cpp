/*
 * Keeps one wanted size for one part of a splitter and applies it only once the splitter is
 * visible with a nonzero extent. Set applies it at once when that already holds; otherwise the
 * event filter queues a check on the splitter's Show or Resize. Value reports the wanted size
 * until Apply has run, then the part's live size.
 */
#include "admin/main/splitter_size.h"

#include <QEvent>
#include <QSplitter>
#include <QTimer>

#include <algorithm>

namespace ZORASRV {

TSplitterSize::TSplitterSize(QSplitter* splitter, TPart part) : QObject(splitter), splitter_(splitter), part_(part) {
  splitter_->installEventFilter(this);
}

void TSplitterSize::Set(int size) {
  wanted_ = size;
  applied_ = false;
  if (LaidOut()) Apply();
}

int TSplitterSize::Value() const {
  if (!applied_) return wanted_;
  return splitter_->sizes().value(part_ == TPart::kFirst ? 0 : 1);
}

bool TSplitterSize::LaidOut() const {
  const int extent = splitter_->orientation() == Qt::Horizontal ? splitter_->width() : splitter_->height();
  return splitter_->isVisible() && extent > 0;
}

void TSplitterSize::Apply() {
  const int extent = splitter_->orientation() == Qt::Horizontal ? splitter_->width() : splitter_->height();
  // The other part takes what the handle leaves, at least 1: a width of 900, a handle of 5 and a
  // wanted 200 give {200, 695}.
  const int rest = std::max(1, extent - splitter_->handleWidth() - wanted_);
  splitter_->setSizes(part_ == TPart::kFirst ? QList<int>{wanted_, rest} : QList<int>{rest, wanted_});
  applied_ = true;
}

// The first show and resize come while the window is still being laid
// out: the size is applied once that is done.
bool TSplitterSize::eventFilter(QObject* watched, QEvent* event) {
  if (!applied_ && !pending_ && watched == splitter_ &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    pending_ = true;
    // Deferred to the next loop pass so that layout is done first; pending_ turns a burst of
    // events into one queued check.
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      if (!applied_ && LaidOut()) Apply();
    });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ZORASRV
