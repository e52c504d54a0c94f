// The capacity graph of the disc wizard's two "Adding" pages.
#include <QPainter>

#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_wizard.h"
#include "apps/discforge/shell/disc_wizard_pages.h"
#include "apps/discforge/shell/sys_utils.h"
#include "model/database/database.h"
#include "model/database/family.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "ui/core/strings.h"

namespace discforge::shell {

namespace {
// The colour arrives with red in its low byte, while QRgb keeps red above green and blue, so the
// channels are swapped: 0x0000FF becomes pure red.
QRgb fromColorRef(std::uint32_t bgr) { return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
}  // namespace

// The state indexes the fill table directly, so it must be 0, 1 or 2. State 0 gets a tick; 1 and 2
// share an exclamation mark and differ only in fill colour.
QImage CapacityIcon(int state) {
  static const QRgb fill[3] = {qRgb(0, 0xA0, 0), qRgb(0xE0, 0xC0, 0), qRgb(0xD0, 0, 0)};
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0x30, 0x30, 0x30));
  p.setBrush(QColor(fill[state]));
  p.drawEllipse(1, 1, 14, 14);
  p.setPen(QPen(Qt::white, 2));
  if (state == 0) {
    p.drawLine(4, 8, 7, 11);
    p.drawLine(7, 11, 12, 5);
  } else {
    p.drawLine(8, 4, 8, 9);
    p.drawPoint(8, 12);
  }
  return img;
}

CDwCapacityGraph::CDwCapacityGraph(QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("control_7021"));
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  setMinimumHeight(34);
}

// The next address of the target disc counts as used space only if the first session has an
// imported file system; a disc without sessions gives 0.
std::uint32_t EarlierSessionBlocks(CCDWriterDoc& doc) {
  engine::DiscDescriptor& disc = doc.disc();
  const engine::SesnDescriptor* first = disc.GetFirstSession();
  if (!first || !first->IsFSysImported()) return 0;
  return disc.GetTargetDisc()->nextAddress;
}

// Refresh() and paintEvent() both take their figures from here, so the button text and the drawing
// follow the same calculation. Without a document the sizes count as 0.
CDwCapacityGraph::Figures CDwCapacityGraph::compute(const QRect& control) const {
  Figures f;
  const std::uint32_t earlier = doc_ ? EarlierSessionBlocks(*doc_) : 0;
  f.total = (doc_ ? doc_->GetDiscSizeBlocks() : 0) + earlier;
  f.state = f.total <= kNearlyFullBlocks ? 0 : f.total < kDiscCapacityBlocks ? 1 : 2;
  // Rectangles as the system draws them: right and bottom edges are exclusive.
  const int left = control.left(), right = control.left() + control.width(), top = control.top();
  // For a control 300 pixels wide at x 0, state 2 puts the bar on 0 to 281 and the icon at 284;
  // otherwise the icon is at 0 and the bar covers 18 to 299.
  if (f.state == 2) {
    f.bar = QRect(QPoint(left, top), QPoint(right - 18 - 1, top + 16 - 1));
    f.icon = QPoint(right - 16, top);
  } else {
    f.bar = QRect(QPoint(left + 18, top), QPoint(right - 1, top + 16 - 1));
    f.icon = QPoint(left, top);
  }
  const std::uint32_t overhead = doc_ ? doc_->disc().GetSessionOverheadBlocks() : 0;
  // Signed 64-bit arithmetic lets an overhead above the capacity come out negative instead of
  // wrapping; then no segments are laid out.
  const std::int64_t scale = std::int64_t(kDiscCapacityBlocks) - overhead;
  if (scale > 0) {
    const int barLeft = f.bar.left(), barRight = f.bar.left() + f.bar.width();
    std::uint64_t used = 0;
    int previousRight = -1;
    auto add = [&](std::uint64_t blocks, QRgb color) {
      if (!blocks) return;
      used += blocks;
      // Each edge is worked out from the running total, so rounding does not build up. With the
      // bar at 18, width 200 and scale 1000, a first 100 blocks end at 18 + 1 + 20 = 39
      // (exclusive); the next segment starts at 38, sharing one outline column.
      std::int64_t r = barLeft + 1 + std::int64_t(f.bar.width()) * std::int64_t(used) / scale;
      const int segRight = int(std::min<std::int64_t>(r, barRight));
      const int segLeft = previousRight < 0 ? barLeft : previousRight - 1;
      f.segments.push_back({std::uint32_t(blocks), color, segLeft, segRight});
      previousRight = segRight;
    };
    add(earlier, qRgb(0x80, 0x80, 0x80));
    layoutdb::Database* db = doc_ ? doc_->GetDatabase() : nullptr;
    const engine::SesnDescriptor* first = doc_ ? doc_->disc().GetFirstSession() : nullptr;
    const std::uint64_t estimate = first && first->GetFileSystem() ? first->GetFileSystem()->EstimateFileSysSize() : 0;
    if (db && (std::uint64_t(std::max<long>(db->GetTotalSize(), 0)) + estimate) / 2048 != 0) {
      auto family = [&](layoutdb::Family* fam, std::uint64_t extra) {
        if (!fam) return;
        // The family's figure is used as bytes: 5000 bytes with no extra give 2 blocks, the
        // remainder being dropped. A negative size counts as 0.
        add((std::uint64_t(std::max<long>(fam->GetFileSizeBlocks(), 0)) + extra) / 2048,
            fromColorRef(std::uint32_t(fam->GetColor())));
      };
      family(db->GetFixedFamilyPtr(), 0);
      const int above = db->GetFamilyCountPositive(), below = db->GetFamilyCountNegative();
      for (int i = 1; i <= above; ++i) family(db->GetFamilyAt(i), 0);
      // The file system estimate is charged to family 0, which is drawn after the fixed and
      // positive families and before the negative ones.
      family(db->GetFamilyAt(0), estimate);
      for (int i = 1; i <= below; ++i) family(db->GetFamilyAt(-i), 0);
    }
    int audio = 0;
    for (int i = 0; doc_ && i < doc_->GetTrackCount(); ++i) {
      const engine::TrackDescriptor* t = doc_->GetTrack(i);
      if (!t || t->trackType() != 0) continue;
      // Counted after the type check, so skipped tracks use up no pattern number and the first one
      // drawn gets pattern 1.
      ++audio;
      add(t->GetLength(), fromColorRef(preferences::GetTrackPattern(audio)));
    }
  }
  const bool over = f.total >= kDiscCapacityBlocks;
  // The operands are swapped once the disc is full, so the unsigned subtraction cannot wrap. An
  // exactly full disc gives 0 and message 7024.
  const std::uint32_t rest = over ? f.total - kDiscCapacityBlocks : kDiscCapacityBlocks - f.total;
  QString figure;
  if (mode_ == 0) {
    std::uint16_t m = 0, s = 0, fr = 0;
    BlocksToMSF(rest, m, s, fr);
    // The frames are dropped and the seconds padded to two digits: 1 minute 5 seconds reads 1:05.
    figure = QString::asprintf("%d:%2.2d", int(m), int(s));
  } else {
    figure = QString::fromStdString(FormatByteSize(std::uint64_t(rest) * 2048));
  }
  f.text = ui::formatMessage(over ? 7024 : mode_ == 0 ? 7022 : 7023, {figure});
  return f;
}

void CDwCapacityGraph::Refresh() {
  const QString line = compute(rect()).text;
  if (line != text()) setText(line);
  // Repaints even if the text is unchanged, because segments or colours may differ behind the same
  // figure.
  update();
}

void CDwCapacityGraph::showEvent(QShowEvent* e) {
  QPushButton::showEvent(e);
  Refresh();
}

void CDwCapacityGraph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Button));
  const Figures f = compute(rect());
  // The segments: a hatched fill in the segment's colour inside a shadow-coloured outline.
  for (const Segment& s : f.segments) {
    const QRect r(QPoint(s.left, f.bar.top()), QPoint(s.right - 1, f.bar.bottom()));
    p.fillRect(r, pal.color(QPalette::Button));
    p.fillRect(r, QBrush(QColor(s.color), Qt::Dense4Pattern));
    p.setPen(pal.color(QPalette::Dark));
    // A one-pixel pen makes drawRect() cover one extra column and row, so the rectangle is shrunk
    // to keep the outline inside the segment.
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
  p.drawImage(f.icon, CapacityIcon(f.state));
  // The sunken edge around the bar.
  p.setPen(pal.color(QPalette::Dark));
  p.drawLine(f.bar.topLeft(), f.bar.topRight());
  p.drawLine(f.bar.topLeft(), f.bar.bottomLeft());
  p.setPen(pal.color(QPalette::Light));
  p.drawLine(f.bar.bottomLeft(), f.bar.bottomRight());
  p.drawLine(f.bar.topRight(), f.bar.bottomRight());
  p.setPen(pal.color(QPalette::ButtonText));
  p.drawText(QRect(f.bar.left(), f.bar.bottom() + 2, width() - f.bar.left(), height() - f.bar.bottom() - 2),
             Qt::AlignLeft | Qt::AlignTop, f.text);
}

}  // namespace discforge::shell
