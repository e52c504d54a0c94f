/*
 * Lays out a view below a band of controls, paints the band and the frame round the view, and
 * turns a choice in the sequence box into a call on the view. AttachView has to run before there
 * is anything to place, frame or activate; until then those steps do nothing.
 */
#include "vcdforge/panes/head_view.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include "vcdforge/panes/seq_view.h"
#include "vcdforge/picture/dib_qt.h"

namespace vcdforge::panes {

CHeadView::CHeadView(QWidget* parent) : QWidget(parent) {}

void CHeadView::Activate() {
  if (!m_pView) return;
  if (activate_) activate_(m_pView);
  m_pView->update();
}

void CHeadView::PlaceView() {
  // The 3-pixel margin leaves room for the frame: a 200 by 100 widget with a 28-pixel header puts
  // the view at (3, 31), sized 194 by 66.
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
  // Set before PlaceView, which positions the view by it.
  m_nHeaderHeight = box_->height() + 8;
  m_pView = view;
  PlaceView();
  return m_nHeaderHeight;
}

void CHeadSequence::selectionChanged(int index) {
  // An emptied box reports -1; that becomes 0, and the count check below then returns.
  if (index < 0) index = 0;
  if (index >= box_->count()) return;
  if (auto* view = qobject_cast<CViewSeq*>(m_pView.data())) view->ShowSequence(box_->itemData(index).toInt());
}

}  // namespace vcdforge::panes
