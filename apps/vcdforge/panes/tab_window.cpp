/*
 * Lays out and paints a titled container whose panes are either placed directly under the title or
 * switched by a tab bar, and paints buttons whose images are cut from a strip. In the container,
 * the measured title height drives both painting and placement, and one current index ties the tab
 * bar to the list of panes. InitTabWnd comes first, since it measures the title and creates the
 * tab bar that AddPane then fills. Adding a pane or resizing places everything again.
 */
#include "apps/vcdforge/panes/tab_window.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>

namespace vcdforge::panes {

CTabWnd::CTabWnd(QWidget* parent) : QWidget(parent) {
  titleFont_ = QFont("Sans Serif");
  titleFont_.setStyleHint(QFont::SansSerif);
  titleFont_.setPixelSize(16);
}

// The height depends on the font alone, so a new title needs a repaint but no new placement. Until
// the first call titleSize_ is an unset QSize with height -1, which place() would calculate with.
void CTabWnd::SetTitle(const QString& title) {
  title_ = title;
  QFontMetrics fm(titleFont_);
  titleSize_ = {fm.horizontalAdvance(title), fm.height()};
  update();
}

void CTabWnd::InitTabWnd(bool withTabs, const QString& title) {
  SetTitle(title);
  // A pane added before the bar exists gets no tab, and tab and pane indexes would no longer
  // match. A later call changes the title but keeps the existing bar.
  if (withTabs && !tabs_) {
    tabs_ = new QTabBar(this);
    tabs_->setObjectName("tab_106");
    tabs_->setFont(titleFont_);
    tabs_->setDrawBase(true);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { SelectTab(index); });
    tabs_->show();
  }
}

void CTabWnd::AddPane(QWidget* pane, const QString& label) {
  if (tabs_) {
    // QTabBar reports a change of the current tab when its first tab is added. Signals are blocked
    // so that filling the bar does not run SelectTab, and the pane shown stays the current one.
    QSignalBlocker block(tabs_);
    tabs_->addTab(label.isEmpty() ? QStringLiteral("NoNameTab") : label);
    tabs_->setCurrentIndex(current_);
  }
  // The list holds QPointers: a pane destroyed elsewhere turns null but keeps its slot, so the
  // indexes after it still match their tabs. This is why panes are tested for null before use.
  panes_.push_back(pane);
  place();
}

void CTabWnd::SelectTab(int index) {
  if (index < 0 || index >= static_cast<int>(panes_.size()) || index == current_) return;
  // After a click the bar is already on the new tab. After a call from code it has to be moved,
  // with signals blocked so that it does not call back in here before current_ is updated.
  if (tabs_ && tabs_->currentIndex() != index) {
    QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(index);
  }
  if (panes_[current_]) panes_[current_]->hide();
  current_ = index;
  if (panes_[current_]) panes_[current_]->show();
}

void CTabWnd::resizeEvent(QResizeEvent*) { place(); }

void CTabWnd::place() {
  int cx = width(), cy = height(), th = titleSize_.height();
  if (tabs_) {
    // Without a tab there is no tab rectangle to measure, so the bar's size hint stands in.
    int t = tabs_->count() ? tabs_->tabRect(0).height() : tabs_->sizeHint().height();
    tabs_->setGeometry(3, th + 17, cx - 6, t);
    for (std::size_t i = 0; i < panes_.size(); ++i) {
      if (!panes_[i]) continue;
      // With a title height of 20, tabs 24 high and a window of 420 x 300, the bar covers y 37 to
      // 61 and the pane gets 408 x 230 at (6, 64). That leaves a margin of 6 at the sides and the
      // bottom.
      panes_[i]->setGeometry(6, th + t + 20, cx - 12, cy - th - t - 26);
      panes_[i]->setVisible(static_cast<int>(i) == current_);
    }
    return;
  }
  for (auto& pane : panes_)
    if (pane) pane->setGeometry(0, th + 14, cx, cy - th - 14);
}

void CTabWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPalette pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Button));
  int th = titleSize_.height();
  p.setPen(Qt::black);
  p.drawLine(0, th + 13, width() - 1, th + 13);
  p.drawLine(width() - 1, th + 13, width() - 1, 0);
  QRect box(QPoint(3, 3), QPoint(width() - 4, th + 8));
  // Dark edges at the top and left with light ones at the bottom and right make the title box look
  // sunken.
  p.setPen(pal.color(QPalette::Dark));
  p.drawLine(box.topLeft(), box.topRight());
  p.drawLine(box.topLeft(), box.bottomLeft());
  p.setPen(pal.color(QPalette::Light));
  p.drawLine(box.bottomLeft(), box.bottomRight());
  p.drawLine(box.topRight(), box.bottomRight());
  p.setFont(titleFont_);
  p.setPen(pal.color(QPalette::ButtonText));
  p.drawText(box.adjusted(1, 2, -1, -1), Qt::AlignHCenter | Qt::AlignTop, title_);
}

CToolButton::CToolButton(QWidget* parent) : QAbstractButton(parent) {}

void CToolButton::SetImage(const QPixmap& strip, int index, int count) {
  strip_ = strip;
  index_ = index;
  count_ = count;
  update();
}

void CToolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPalette pal = palette();
  QRect r = rect();
  p.setPen(pal.color(QPalette::WindowText));
  // An outline of one pixel reaches one pixel past the rectangle's size, so it is made smaller to
  // keep the right and bottom edges visible.
  p.drawRect(r.adjusted(0, 0, -1, -1));
  QRect inner = r.adjusted(1, 1, -1, -1);
  p.fillRect(inner, pal.color(QPalette::Button));
  bool pressed = isDown() || isChecked();
  bool disabled = !isEnabled();
  int w = imageSize_.width() * count_;
  // A button of 24 x 23 with one 16 x 15 image has an inner area of 22 x 21 at (1, 1), which puts
  // the image at (3, 4).
  QPoint at(inner.left() + (inner.width() - w - 1) / 2, inner.top() + (inner.height() - imageSize_.height()) / 2);
  if (pressed) {
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(inner.topLeft(), inner.topRight());
    p.drawLine(inner.topLeft(), inner.bottomLeft());
    at += QPoint(1, 1);
  } else {
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(inner.topLeft(), inner.topRight() - QPoint(1, 0));
    p.drawLine(inner.topLeft(), inner.bottomLeft() - QPoint(0, 1));
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(inner.bottomLeft(), inner.bottomRight());
    p.drawLine(inner.topRight(), inner.bottomRight());
  }
  // The images lie side by side in the strip: index 2 with a width of 16 starts at x = 32, and
  // count_ images are cut out as one piece.
  QPixmap image = strip_.isNull() ? QPixmap() : strip_.copy(index_ * imageSize_.width(), 0, w, imageSize_.height());
  if (image.isNull()) return;
  // A disabled button that is not pressed shows only the embossed shape. With kDisabledLook on an
  // enabled button, the embossing is drawn over the normal image.
  if (!disabled || pressed) p.drawPixmap(at, image);
  if (disabled || (style_ & kDisabledLook)) {
    // Embossed: the image's shape (all but the face colour) in highlight, then in shadow.
    QBitmap mask = image.createMaskFromColor(pal.color(QPalette::Button), Qt::MaskInColor);
    QPixmap shape(image.size());
    shape.fill(pal.color(QPalette::Light));
    shape.setMask(mask);
    p.drawPixmap(at + QPoint(1, 1), shape);
    // Filling makes the whole pixmap opaque again, so the mask has to be set a second time. The
    // shadow is drawn last to lie over the highlight, which shows one pixel to the lower right.
    shape.fill(pal.color(QPalette::Dark));
    shape.setMask(mask);
    p.drawPixmap(at, shape);
  }
  if (hasFocus()) {
    p.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
    p.drawRect(QRect(at - QPoint(2, 2), image.size() + QSize(3, 3)));
  }
}

}  // namespace vcdforge::panes
