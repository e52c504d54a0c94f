/*
 * Shows a note as a child widget and lists the open cards so they can be closed together. The
 * constructor measures the wrapped text, fills the owner's slot, registers, places and shows the
 * card; the destructor undoes the registration and the slot.
 */
#include "apps/discforge/dataview/cue_card.h"

#include <QPainter>

#include <vector>

#include "apps/discforge/dataview/bitmaps.h"
#include "ui/core/strings.h"

namespace discforge::dataview {

namespace {
std::vector<CCueCardWnd*>& openCards() {
  static std::vector<CCueCardWnd*> cards;
  return cards;
}
// The template's 170 x 57 dialog units at the usual 6 x 13 pixel font.
constexpr int kCardWidth = 255, kCardHeight = 93;
}  // namespace

CCueCardWnd::CCueCardWnd(QWidget* parent, unsigned stringId, CCueCardWnd** ownerSlot)
    : QWidget(parent), slot_(ownerSlot), text_(ui::loadString(stringId)) {
  setObjectName(QStringLiteral("153"));
  font_ = QFont(QStringLiteral("Arial"));
  font_.setPixelSize(16);
  const QRect room(2, 2, kCardWidth - 6 - 4, kCardHeight - 6 - 4);
  const QRect used = QFontMetrics(font_).boundingRect(room, Qt::TextWordWrap, text_);
  textWidth_ = used.right() + 4;
  textHeight_ = used.bottom() + 4;
  if (slot_) *slot_ = this;
  openCards().push_back(this);
  Reposition();
  show();
}

CCueCardWnd::~CCueCardWnd() {
  auto& cards = openCards();
  cards.erase(std::remove(cards.begin(), cards.end(), this), cards.end());
  // A slot that meanwhile names another card is left alone.
  if (slot_ && *slot_ == this) *slot_ = nullptr;
}

void CCueCardWnd::Reposition() {
  if (!parentWidget()) return;
  // The extra 6 pixels hold the shadow. In a parent 400 wide, a 200 wide note starts at 399 - 200
  // - 36 = 163.
  setGeometry(parentWidget()->rect().right() - textWidth_ - 36, 20, textWidth_ + 6, textHeight_ + 6);
  raise();
}

void CCueCardWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const QRect b(0, 0, r.width() - 6, r.height() - 6);
  p.fillRect(r, palette().color(QPalette::Base));
  QBrush shadow(shadowPattern());
  p.fillRect(QRect(6, b.bottom() + 1, b.width(), 6), shadow);
  p.fillRect(QRect(b.right() + 1, 6, 6, r.height() - 6), shadow);
  p.setPen(Qt::black);
  p.setBrush(QColor(255, 255, 128));
  p.drawRect(b.adjusted(0, 0, -1, -1));
  p.setFont(font_);
  p.drawText(b.adjusted(2, 2, -2, -2), Qt::TextWordWrap, text_);
}

void CloseAllCueCards() {
  // Works on a copy, because each destructor erases its card from the shared list.
  const std::vector<CCueCardWnd*> cards = openCards();
  for (CCueCardWnd* c : cards) delete c;
}

}  // namespace discforge::dataview
