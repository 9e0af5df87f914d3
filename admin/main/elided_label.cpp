/*
 * Paints the label's text cut to its contents rectangle with a trailing ellipsis, and answers
 * tool-tip events by showing the whole text only when it was cut, hiding any tip otherwise; both
 * size hints ask for one ellipsis's width, so a long text never widens the layout.
 */
#include "admin/main/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace ZORASRV {

QSize TElidedLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right(),
          QLabel::minimumSizeHint().height()};
}

QSize TElidedLabel::sizeHint() const { return minimumSizeHint(); }

// Measured against the same contents rectangle that ShownText and paintEvent use, so the tool tip
// appears just when the painted text can be shortened.
bool TElidedLabel::Elided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

QString TElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawText(contentsRect(), int(alignment()), ShownText());
}

bool TElidedLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (Elided()) {
      QToolTip::showText(help->globalPos(), text(), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QLabel::event(event);
}

}  // namespace ZORASRV
