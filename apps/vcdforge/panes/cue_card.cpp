/*
 * Shows a short text as a yellow card with a dotted shadow. The constructor measures the wrapped
 * text once, and that size then fixes the widget's geometry and, through it, the painted card. The
 * widget is 6 pixels larger than the card each way to hold the shadow.
 */
#include "apps/vcdforge/panes/cue_card.h"

#include <QFontMetrics>
#include <QPainter>

namespace vcdforge::panes {

CCueCardWnd::CCueCardWnd(QWidget* parent, const QString& text)
    : QWidget(parent), text_(text), corner_(parent ? parent->palette().color(QPalette::Base) : QColor(Qt::white)) {
  setObjectName("cue_card");
  font_ = QFont("Sans Serif");
  font_.setStyleHint(QFont::SansSerif);
  font_.setPixelSize(16);
  // Only the width limits the text: 255 less 2 and 8 leaves 245 pixels, while the height is opened
  // to 10000.
  QRect room(0, 0, kTemplateWidth, kTemplateHeight);
  room.adjust(2, 2, -6 - 2, -6 - 2);
  QRect measured = QFontMetrics(font_, this)
                       .boundingRect(QRect(room.topLeft(), QSize(room.width(), 10000)),
                                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
  // One pixel of slack, so that drawing wraps the lines where measuring did.
  text_size_ = {measured.width() + 1 + 4, measured.height() + 4};
  Reposition();
}

// For a text size of 205 x 44 in a parent 600 wide, the widget starts at x 375 and is 211 wide, so
// it ends at 586.
void CCueCardWnd::Reposition() {
  int parentWidth = parentWidget() ? parentWidget()->width() : 0;
  setGeometry(parentWidth - text_size_.width() - 20, 20, text_size_.width() + 6, text_size_.height() + 6);
  raise();
  show();
}

void CCueCardWnd::SetCornerColour(const QColor& colour) {
  corner_ = colour;
  update();
}

void CCueCardWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  int w = width(), h = height();
  QRect card(0, 0, w - 6, h - 6);
  p.fillRect(card, QColor(255, 255, 128));
  p.setPen(Qt::black);
  p.drawRect(card.adjusted(0, 0, -1, -1));
  // The two corners the shadow does not reach take the view's colour, so they seem not to belong
  // to the card.
  p.fillRect(QRect(w - 6, 0, 6, 6), corner_);
  p.fillRect(QRect(0, h - 6, 6, 6), corner_);
  // The shadow: a dotted strip along the bottom and the right.
  QBrush shadow(Qt::black, Qt::Dense4Pattern);
  // The pattern brush leaves gaps between its dots, so the strips are first filled with the view's
  // colour.
  p.fillRect(QRect(6, h - 6, w - 6, 6), corner_);
  p.fillRect(QRect(w - 6, 6, 6, h - 12), corner_);
  p.fillRect(QRect(6, h - 6, w - 6, 6), shadow);
  p.fillRect(QRect(w - 6, 6, 6, h - 12), shadow);
  p.setFont(font_);
  p.setBackgroundMode(Qt::TransparentMode);
  p.drawText(card.adjusted(2, 2, -2, -2), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace vcdforge::panes
