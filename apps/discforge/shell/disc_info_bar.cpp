/*
 * Draws the bar of disc usage with its scale, status picture and two text lines, and keeps the
 * figures behind them. UpdateFigures pulls the layout's figures through a callback into a cached
 * copy, sets the scale's total from them and now and then asks for the usable temporary space.
 * Painting and the text methods read only that cache, so nothing new shows until UpdateFigures has
 * run. The bar's position follows from the scale's geometry, which resizeEvent sets, and the
 * scale's mode also decides whether the first line speaks of time or of space.
 */
#include "apps/discforge/shell/disc_info_bar.h"

#include <QPainter>
#include <QResizeEvent>

#include "apps/discforge/shell/picture_wnd.h"
#include "apps/discforge/shell/shell_strings.h"
#include "apps/discforge/shell/sys_colors.h"
#include "apps/discforge/shell/sys_utils.h"
#include "model/engine/engine_types.h"
#include "platform/core/disc_time.h"
#include "ui/core/clock.h"

namespace discforge::shell {

namespace {
// Audio track colours by (n - 1) mod 6: dark red, dark blue, dark green, purple, olive, teal.
const QColor kTrackColors[6] = {QColor(128, 0, 0),   QColor(0, 0, 128),   QColor(0, 128, 0),
                                QColor(128, 0, 128), QColor(128, 128, 0), QColor(0, 128, 128)};
const QColor kUsedColor(128, 128, 128);
constexpr std::uint32_t kUsableRefreshMs = 30000;
}  // namespace

CDiscScaleRuler::CDiscScaleRuler(QWidget* parent) : CScaleRuler(parent) {}

// The mode is stored before the rebuild, because FormatLabel and ChooseMajorUnit branch on it.
void CDiscScaleRuler::SetMode(Mode mode) {
  mode_ = mode;
  if (mode_ == kSpace)
    Recalc();
  else
    InitTickTable();
}

void CDiscScaleRuler::FormatLabel(unsigned value, QString& out) const {
  if (mode_ == kTime) {
    CScaleRuler::FormatLabel(value, out);
    return;
  }
  // Widened before multiplying: from 2,097,152 blocks on, the byte count no longer fits in 32
  // bits.
  out = QString::fromStdString(FormatByteSize(std::uint64_t(value) * kBytesPerUnit));
}

void CDiscScaleRuler::ChooseMajorUnit() {
  if (mode_ == kTime) {
    CScaleRuler::ChooseMajorUnit();
    return;
  }
  // 64,000 blocks of 2048 bytes are 131,072,000 bytes, a step of exactly 125 MB. An empty scale
  // gets no major unit.
  majorUnit_ = (total() == 0 || unitsPerSecond == 0) ? 0 : 64000;
}

CDiscInfoBar::CDiscInfoBar(std::function<DiscInfoFigures()> figures, std::function<std::uint64_t(int)> usableBytes,
                           QWidget* parent)
    : QWidget(parent), source_(std::move(figures)), usable_(std::move(usableBytes)) {
  setObjectName(QStringLiteral("59647"));
  setProperty("controlId", 59647);
  scale_ = new CDiscScaleRuler(this);
  scale_->setObjectName(QStringLiteral("1025"));
  scale_->setProperty("controlId", 1025);
  // The scale only displays; a disabled widget takes no mouse or keyboard input.
  scale_->setEnabled(false);
  scale_->unitsPerSecond = 75;
  scale_->SetTotal(0);
  QColor face = SysColors::of(this).btnFace;
  pictures_ = LoadRemappedBitmap(109, {{qRgb(192, 192, 192), face}});
  pattern_ = QImage(bitmapResource(116));
  setMinimumHeight(sizeHint().height());
}

QSize CDiscInfoBar::sizeHint() const {
  // The scale ends 48 pixels down and the text starts at 52, so two lines leave 5 pixels free at
  // the bottom.
  int line = fontMetrics().height();
  return {400, 2 * line + 55 + 2};
}

void CDiscInfoBar::SetMode(CDiscScaleRuler::Mode mode) {
  scale_->SetMode(mode);
  update();
}

QRect CDiscInfoBar::barRect() const {
  // With the scale at 26 the bar covers rows 7 to 21, leaving four rows between them for the lower
  // border and a gap.
  QRect s = scale_->geometry();
  return QRect(s.left(), s.top() - 19, s.width(), 15);
}

void CDiscInfoBar::resizeEvent(QResizeEvent* e) {
  int w = e->size().width();
  int left = 36, top = 26;
  // The right margin is 6% of the width: at 600 pixels it is 36, so the scale runs from 36 to 564.
  // The left margin has room for the 32-pixel status picture.
  int right = w - w * 6 / 100;
  scale_->setGeometry(left, top, std::max(0, right - left), 22);
  QWidget::resizeEvent(e);
}

void CDiscInfoBar::UpdateFigures(bool forceUsable) {
  figures_ = source_ ? source_() : DiscInfoFigures{};
  bool repaint = false;
  // The first pass must go through even for an empty layout, whose change value 0 equals the
  // initial lastChange_. usableOnce_ is set further down, so it still reads false here on that
  // pass.
  if (figures_.changeValue != lastChange_ || !usableOnce_) {
    lastChange_ = figures_.changeValue;
    std::uint32_t total = 0;
    if (figures_.changeValue != 0)
      total = figures_.sessionOverhead < kDiscBlocks ? kDiscBlocks - figures_.sessionOverhead : 0;
    scale_->SetTotal(total);
    repaint = true;
  }
  std::uint32_t now = ui::tickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFF000 to 0x7000 it is
  // 32,768, which is due.
  if (forceUsable || !usableOnce_ || now - lastUsableTick_ >= kUsableRefreshMs) {
    lastUsableTick_ = now;
    usableOnce_ = true;
    std::uint64_t bytes = usable_ ? usable_(figures_.discType) : 0;
    QString text = discforgeStrings().text(151);
    text.replace(QStringLiteral("%s"), QString::fromStdString(FormatByteSize(bytes)));
    if (text != usableText_) {
      usableText_ = text;
      repaint = true;
    }
  }
  if (repaint) update();
}

int CDiscInfoBar::statusPicture() const {
  std::uint64_t n = figures_.layoutBlocks() + figures_.usedBlocks;
  if (n < kWarningBlocks) return 0;
  // A layout of exactly kDiscBlocks still fits, hence the + 1.
  if (n < std::uint64_t(kDiscBlocks) + 1) return 1;
  return 2;
}

QString CDiscInfoBar::firstLine() const {
  std::uint64_t n = figures_.layoutBlocks() + figures_.usedBlocks;
  bool over = n > kDiscBlocks;
  // Both branches keep the unsigned result from going below zero; `over` carries the sign and adds
  // a suffix to the value.
  std::uint64_t left = over ? n - kDiscBlocks : kDiscBlocks - n;
  QString value;
  QString label;
  if (scale_->mode() == CDiscScaleRuler::kTime) {
    label = discforgeStrings().text(38);
    // With 300,000 blocks in use 44,250 are left, which is 590 seconds at 75 blocks a second,
    // shown as 9:50.
    std::uint64_t seconds = left / platform::kBlocksPerSecond;
    value = QString::asprintf("%d:%2.2d", int(seconds / 60), int(seconds % 60));
  } else {
    label = discforgeStrings().text(150);
    value = QString::fromStdString(FormatByteSize(left * 2048));
  }
  if (over) value += discforgeStrings().text(39);
  // No tab is added here, so the one paintEvent splits at has to come with the label string.
  return label + value;
}

QString CDiscInfoBar::secondLine() const {
  return discforgeStrings().text(43) + QString::fromStdString(FormatByteSize(figures_.tempBytesNeeded)) + usableText_;
}

void CDiscInfoBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  SysColors c = SysColors::of(this);
  p.fillRect(rect(), c.btnFace);
  p.setPen(c.btnShadow);
  p.drawLine(0, 0, width(), 0);
  p.setPen(c.btnHighlight);
  p.drawLine(0, 1, width(), 1);

  QRect bar = barRect();
  std::uint32_t total = scale_->total();
  if (total > 0 && bar.width() > 0) {
    std::uint64_t sofar = 0;
    int prevRight = bar.left() + 1;
    auto segment = [&](std::uint64_t blocks, const QColor& color) {
      sofar += blocks;
      // Each edge is worked out from the running sum, so rounding errors don't add up. With the
      // bar at 36, 528 wide and a total of 330,750, a first segment of 33,075 blocks gives 36 + 52
      // + 1 = 89 and fills columns 36 to 88. The next segment starts on column 88 again, so no gap
      // can open. An overfull layout is held at the bar's last column.
      int right = int(std::min<std::uint64_t>(bar.left() + std::uint64_t(bar.width()) * sofar / total + 1,
                                              std::uint64_t(bar.right() + 1)));
      QRect r(QPoint(prevRight - 1, bar.top()), QPoint(right - 1, bar.bottom()));
      if (r.width() > 0) {
        QBrush brush(color);
        if (!pattern_.isNull()) {
          // Pattern: 1 bits in the segment colour, 0 bits a lighter shade of it.
          QImage tile = pattern_.convertToFormat(QImage::Format_Indexed8);
          tile.setColor(0, color.lighter(150).rgb());
          tile.setColor(1, color.rgb());
          brush.setTextureImage(tile.convertToFormat(QImage::Format_RGB32));
        }
        p.fillRect(r, brush);
      }
      prevRight = right;
    };
    if (figures_.usedBlocks) segment(figures_.usedBlocks, kUsedColor);
    auto drawData = [&] {
      for (const auto& s : figures_.data)
        if (s.blocks >= 1) segment(s.blocks, s.color);
    };
    auto drawAudio = [&] {
      int n = 0;
      for (auto t : figures_.audioTracks) segment(t, kTrackColors[(n++) % 6]);
    };
    if (figures_.discType == engine::kDiscCdPlus) {
      drawAudio();
      drawData();
    } else {
      drawData();
      drawAudio();
    }
  }
  // Border around the bar.
  p.setPen(c.btnShadow);
  // The frame lies one pixel outside the bar; shadow at the top and left with highlight at the
  // bottom and right makes it look sunken.
  p.drawLine(bar.topLeft() - QPoint(1, 1), bar.topRight() + QPoint(1, -1));
  p.drawLine(bar.topLeft() - QPoint(1, 1), bar.bottomLeft() + QPoint(-1, 1));
  p.setPen(c.btnHighlight);
  p.drawLine(bar.bottomLeft() + QPoint(-1, 1), bar.bottomRight() + QPoint(1, 1));
  p.drawLine(bar.topRight() + QPoint(1, -1), bar.bottomRight() + QPoint(1, 1));

  int pic = statusPicture();
  if (!pictures_.isNull()) {
    // The bitmap is a row of 32-pixel pictures indexed by status. The first two go in the left
    // margin; the one for an overfull disc goes in the right margin, beyond the bar's end.
    QImage one = pictures_.copy(pic * 32, 0, 32, 32);
    int y = bar.center().y() - 16;
    int x = pic < 2 ? (bar.left() - 32) / 2 : bar.right() + (width() - bar.right() - 32) / 2;
    p.drawImage(x, std::max(0, y), one);
  }
  // Two text lines with the values at the label column.
  QFontMetrics fm = fontMetrics();
  // Measured over the labels of both modes, so the value column stays put when the mode changes.
  int labelWidth = 0;
  for (unsigned id : {38u, 43u, 150u})
    labelWidth = std::max(labelWidth, fm.horizontalAdvance(discforgeStrings().text(id).remove('\t')));
  labelWidth += 10;
  int y0 = scale_->geometry().bottom() + 5;
  p.setPen(c.btnText);
  auto line = [&](const QString& text, int y) {
    // Only the first tab separates; later ones stay in the value.
    QString label = text.section('\t', 0, 0), value = text.section('\t', 1);
    p.drawText(5, y + fm.ascent(), label);
    p.drawText(5 + labelWidth, y + fm.ascent(), value);
  };
  line(firstLine(), y0);
  line(secondLine(), y0 + fm.height());
}

}  // namespace discforge::shell
