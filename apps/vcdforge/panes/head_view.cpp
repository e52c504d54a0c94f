/*
 * Lays out a band of controls over a view and passes what the user does there to that view. The
 * base class places the view under the band and paints the band and the frame. Each derived header
 * builds its controls, and its AttachView sets the header height and the view before layout, since
 * placement and painting depend on both.
 */
#include "apps/vcdforge/panes/head_view.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include "apps/vcdforge/panes/seq_view.h"
#include "apps/vcdforge/picture/dib_qt.h"

namespace vcdforge::panes {

CHeadView::CHeadView(QWidget* parent) : QWidget(parent) {}

void CHeadView::Activate() {
  if (!m_pView) return;
  if (activate_) activate_(m_pView);
  m_pView->update();
}

// Leaves 3 pixels on each side for the frame: at 300 x 200 with a header of 30, the view sits at
// (3, 33) and measures 294 x 164.
void CHeadView::PlaceView() {
  if (m_pView) m_pView->setGeometry(3, m_nHeaderHeight + 3, width() - 6, height() - m_nHeaderHeight - 6);
}

void CHeadView::resizeEvent(QResizeEvent*) { PlaceView(); }

QRect CHeadView::FramedRect() const { return m_pView ? m_pView->geometry() : QRect(); }

void CHeadView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor face = palette().color(QPalette::Button);
  p.fillRect(m_nHeaderHeight > 0 ? QRect(0, 0, width(), m_nHeaderHeight) : rect(), face);
  QRect framed = FramedRect();
  if (framed.isValid()) DrawSunkenFrame(p, framed);
}

CHeadSequence::CHeadSequence(QWidget* parent) : CHeadView(parent) {
  box_ = new QComboBox(this);
  box_->setObjectName("sequence_box_107");
  QFont font("Sans Serif", 8);
  font.setStyleHint(QFont::SansSerif);
  box_->setFont(font);
  QFontMetrics fm(font);
  box_->setGeometry(2, 5, 30 * fm.averageCharWidth(), box_->sizeHint().height());
  box_->setMaxVisibleItems(6);
  connect(box_, &QComboBox::currentIndexChanged, this, &CHeadSequence::selectionChanged);
}

int CHeadSequence::AttachView(QWidget* view) {
  m_nHeaderHeight = box_->height() + 8;
  m_pView = view;
  PlaceView();
  return m_nHeaderHeight;
}

// Clearing a combo box reports -1, which is treated as the first row; the count check then stops
// an empty box. The view gets the number stored with the row, not the row's index.
void CHeadSequence::selectionChanged(int index) {
  if (index < 0) index = 0;
  if (index >= box_->count()) return;
  if (auto* view = qobject_cast<CViewSeq*>(m_pView.data())) view->ShowSequence(box_->itemData(index).toInt());
}

}  // namespace vcdforge::panes

#include <QApplication>
#include <QPushButton>

#include "apps/vcdforge/panes/column_strip.h"
#include "apps/vcdforge/panes/menu_view.h"
#include "apps/vcdforge/panes/pane_strings.h"
#include "ui/core/strings.h"

namespace vcdforge::panes {

CHeadMenu::CHeadMenu(QWidget* parent) : CHeadView(parent) {}

void CHeadMenu::AttachView(CViewMenu* view) {
  QFont font("Sans Serif", 8);
  font.setStyleHint(QFont::SansSerif);
  QFontMetrics fm(font);
  QString removeText = ui::loadString(IDS_REMOVE_PAGE);
  int cx = fm.horizontalAdvance(removeText), cy = fm.height();
  int buttonHeight = cy * 3 / 2;
  // Both buttons take the width of the "remove" caption. The second is moved 15 + cx to the right,
  // which leaves 6 pixels between them.
  QRect button(3, 4, cx + 9, buttonHeight + 3);  // NT's buttons stand 3 pixels taller
  strip_ = new CColumnStrip(this);
  stripHeight_ = buttonHeight;
  newPage_ = new QPushButton(ui::loadString(IDS_NEW_PAGE), this);
  newPage_->setObjectName("cmd_323");
  newPage_->setFont(font);
  newPage_->setGeometry(button);
  removePage_ = new QPushButton(removeText, this);
  removePage_->setObjectName("cmd_324");
  removePage_->setFont(font);
  removePage_->setGeometry(button.translated(15 + cx, 0));
  // Stays disabled until EnableButton is called for it with bit 0x4.
  removePage_->setEnabled(false);
  m_nHeaderHeight = stripHeight_ + buttonHeight + 6;
  m_pView = view;
  connect(newPage_, &QPushButton::clicked, this, [view] { view->NewPage(0); });
  connect(removePage_, &QPushButton::clicked, this, [view] { view->RemoveCurrentPage(); });
  strip_->show();
  newPage_->show();
  removePage_->show();
  // Lays out at once instead of waiting for a resize; null will do because neither handler reads
  // the event. The header height, view and strip must be set by now.
  resizeEvent(nullptr);
}

void CHeadMenu::resizeEvent(QResizeEvent* e) {
  CHeadView::resizeEvent(e);
  // The strip ends exactly where the view begins, at header height + 3. With a button height of 21
  // the header is 48, so the strip covers 30 to 51. A resize may come before AttachView, when
  // there is no strip.
  if (strip_) strip_->setGeometry(2, m_nHeaderHeight - stripHeight_ + 3, width() - 5, stripHeight_);
}

// Starts at the strip's top, so that one frame encloses both strip and view.
QRect CHeadMenu::FramedRect() const {
  if (!m_pView || !strip_) return CHeadView::FramedRect();
  return QRect(QPoint(m_pView->x(), strip_->y()), m_pView->geometry().bottomRight());
}

// Bit 0x2 wins over 0x1: 0x6 enables the remove button, 0x3 disables it, and 0x4 alone does
// nothing. `except` blocks only disabling, since Qt takes the focus from a widget that is
// disabled.
void CHeadMenu::EnableButton(unsigned flags, QWidget* except) {
  QPushButton* button = (flags & 0x2) ? removePage_ : (flags & 0x1) ? newPage_ : nullptr;
  if (!button) return;
  bool enable = (flags & 0x4) != 0;
  if (!enable && button == except) return;
  button->setEnabled(enable);
}

}  // namespace vcdforge::panes
