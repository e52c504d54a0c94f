/*
 * Lays out and paints the rows of the track list. Font metrics give the column widths and the row
 * height, TrackItemGeometry::Of cuts a row's rectangle into parts by them, and paint fills and
 * draws each part. The text helpers build the strings from the track and need no painter. Painting
 * also leaves a result behind: under Disc-At-Once it stores in the item where the pause number
 * begins.
 */
#include "apps/discforge/audioview/track_item_delegate.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

#include "apps/discforge/audioview/audio_document.h"
#include "apps/discforge/audioview/master_view.h"
#include "apps/discforge/audioview/track_list_box.h"
#include "apps/discforge/audioview/track_list_model.h"
#include "model/engine/audio_resource.h"
#include "model/engine/cd_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/preferences/track_pattern.h"
#include "platform/core/disc_time.h"
#include "ui/core/strings.h"

namespace discforge::audioview {

namespace {

constexpr unsigned kCompositeTrack = 80, kTrackFrom = 36, kPauseInSeconds = 32824;

// Computes a * b / c to the nearest integer, for operands that are not negative; halves go up. The
// 64-bit product cannot overflow. mulDiv(9, 15, 4) is 33.75 and gives (270 + 4) / 8 = 34. A
// divisor of zero or less gives -1.
int mulDiv(int a, int b, int c) {
  const long long n = (long long)a * b;
  return c > 0 ? int((2 * n + c) / (2 * c)) : -1;
}

// Red sits in the lowest byte, the reverse of Qt's own QRgb order, so 0x0000FF is pure red.
QColor fromColorRef(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// The 8 x 8 checkerboard: set bits take the window colour, clear ones the track's.
QPixmap swatchTile(const QColor& track, const QColor& window) {
  QImage img(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) img.setPixelColor(x, y, (x + y) % 2 ? window : track);
  return QPixmap::fromImage(img);
}

}  // namespace

// A row is two and a quarter text lines high, the time column one and a half times as wide as
// "00:00.00", and the number column one and a quarter times as wide as "00". With a line of 16
// pixels the row is 36 high.
TrackItemMetrics TrackItemMetrics::FromFonts(const QFont& normal, const QFont& large) {
  TrackItemMetrics m;
  m.normal = normal;
  m.large = large;
  const QFontMetrics fn(normal), fl(large);
  m.itemHeight = mulDiv(9, fn.leading() + fn.height(), 4);
  m.textHeight = fn.height();
  m.timeWidth = mulDiv(6, fn.horizontalAdvance(QStringLiteral("00:00.00")), 4);
  m.numberWidth = mulDiv(5, fl.horizontalAdvance(QStringLiteral("00")), 4);
  m.digitHeight = fl.height();
  return m;
}

TrackItemMetrics TrackItemMetrics::Standard() {
  QFont normal(QStringLiteral("Arial"));
  normal.setPointSize(10);
  normal.setWeight(QFont::Normal);
  QFont large(normal);
  large.setPointSize(18);
  return FromFonts(normal, large);
}

TrackItemGeometry TrackItemGeometry::Of(const QRect& r, const TrackItemMetrics& m) {
  // Edges as left/top/right/bottom with exclusive right and bottom, as the layout is given.
  const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
  TrackItemGeometry g;
  // QRect built from two points includes its bottom-right corner, hence the - 1 on each exclusive
  // edge. For a 300 x 36 row at the origin with N = 30 and T = 80, the number takes x 0 to 29, the
  // swatch y 4 to 17, the time y 18 to 35, and the text x 114 to 299 and y 2 to 33.
  g.number = QRect(QPoint(left, top), QPoint(left + m.numberWidth - 1, bottom - 1));
  const int colLeft = left + m.numberWidth, colRight = colLeft + m.timeWidth;
  const int half = top + (bottom - top) / 2;
  g.swatch = QRect(QPoint(colLeft, top + 4), QPoint(colRight - 1, half - 1));
  g.time = QRect(QPoint(colLeft, half), QPoint(colRight - 1, bottom - 1));
  const int aTop = top + 2, aBottom = bottom - 2;
  g.text = QRect(QPoint(colRight + 4, aTop), QPoint(right - 1, aBottom - 1));
  // The division truncates towards zero, so an odd pixel goes to the title: with aTop 2 and
  // aBottom 33 the middle is 18, leaving 16 rows above and 15 below.
  g.middle = aBottom + (aTop - aBottom) / 2;
  return g;
}

// The trailing blanks matter to the layout: paint centres the whole string, blanks included, which
// moves the digits to the left.
std::string ItemLengthText(std::uint32_t blocks) {
  const platform::Msf m = platform::Msf::fromBlocks(blocks);
  char buf[48];
  if (m.minute == 0 && m.second < 10)
    std::snprintf(buf, sizeof buf, "%2.2u:%2.2u.%2.2u  ", m.minute, m.second, m.hundredths());
  else
    std::snprintf(buf, sizeof buf, "%2.2u:%2.2u    ", m.minute, m.second);
  return buf;
}

// The specific kinds are tried before AudioResource, which would otherwise catch any kind derived
// from it. A null source, or one of another kind, fails every cast and gives an empty string.
QString ItemSourceText(const engine::TrackDescriptor& track) {
  if (track.GetSourceCount() > 1) return ui::loadString(kCompositeTrack);
  const engine::TrackResource* s = track.GetFirstSource();
  if (auto* cd = dynamic_cast<const engine::CDResource*>(s)) {
    return ui::formatMessage(kTrackFrom, {QStringLiteral("%1").arg(int(cd->GetTrackNumber()), 2, 10, QLatin1Char('0')),
                                          QString::fromStdString(cd->GetArtist() + " - " + cd->GetDiscTitle())});
  }
  if (auto* wav = dynamic_cast<const engine::WAVResource*>(s)) {
    std::string text;
    wav->GetFormatText(text);
    return QString::fromStdString(text);
  }
  if (auto* audio = dynamic_cast<const engine::AudioResource*>(s)) return QString::fromStdString(audio->GetName());
  return {};
}

QString ItemPauseLabel() { return QStringLiteral("   ") + ui::loadString(kPauseInSeconds) + QLatin1Char(' '); }

// paint puts the same line together in steps, because it needs the position of the number within
// it. A change to the line's make-up has to be made in both places.
QString ItemSourceLine(const engine::TrackDescriptor& track, bool discAtOnce) {
  QString line = ItemSourceText(track);
  if (discAtOnce) line += ItemPauseLabel() + QString::number(track.reservedWord1());
  return line;
}

TrackItemDelegate::TrackItemDelegate(CMasterView* view) : QStyledItemDelegate(view), view_(view) {}

// The height is the same for every row. The list depends on that, both for its uniform item sizes
// and for ItemFromPoint, which divides by the height of row 0.
QSize TrackItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return QSize(1, view_->itemMetrics().itemHeight);
}

// The base class's paint is not called, so selection and focus show only through what is drawn
// here from option.state.
void TrackItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  auto* model = view_->listBox()->trackModel();
  TrackListItem* item = model->item(index.row());
  if (!item || !item->track) return;
  const engine::TrackDescriptor& track = *item->track;
  const TrackItemMetrics& m = view_->itemMetrics();
  const TrackItemGeometry g = TrackItemGeometry::Of(option.rect, m);
  const QPalette& pal = view_->listBox()->palette();
  const QColor window = pal.color(QPalette::Base), text = pal.color(QPalette::Text);
  p->save();
  p->setClipRect(option.rect);

  // Number and time columns: never highlighted.
  p->fillRect(g.number, window);
  p->setPen(text);
  p->setFont(m.large);
  const QFontMetrics fl(m.large);
  const int numberY = option.rect.top() + (option.rect.height() - m.digitHeight) / 2;
  const QString number = QStringLiteral("%1").arg(index.row() + 1, 2);
  // Right-aligned, ending 4 pixels before the column's edge: with N = 30 and a number 22 wide the
  // text starts at x 4. drawText takes the baseline, so the ascent is added to the top.
  p->drawText(option.rect.left() + m.numberWidth - 4 - fl.horizontalAdvance(number), numberY + fl.ascent(), number);

  p->setFont(m.normal);
  const QFontMetrics fn(m.normal);
  p->fillRect(g.time, window);
  const QString length = QString::fromStdString(ItemLengthText(track.GetLength()));
  const int timeX = g.time.left() + m.timeWidth / 2 + 2 - fn.horizontalAdvance(length) / 2;
  p->save();
  // setClipRect replaces the row's clip instead of narrowing it, so the surrounding save and
  // restore are needed to bring that clip back.
  p->setClipRect(g.time);
  p->drawText(timeX, g.time.top() + fn.ascent(), length);
  p->restore();

  const QColor colour = fromColorRef(preferences::GetTrackPattern(index.row() + 1));
  // The four pixels above the swatch belong to no part of the geometry and are cleared separately.
  p->fillRect(QRect(g.swatch.left(), option.rect.top(), g.swatch.width(), 4), window);
  p->setBrush(QBrush(swatchTile(colour, window)));
  p->setBrushOrigin(0, 0);
  p->setPen(text);
  // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so the
  // rectangle is shrunk to stay inside the swatch.
  p->drawRect(g.swatch.adjusted(0, 0, -1, -1));
  p->setBrush(Qt::NoBrush);

  // Text area.
  const bool selected = option.state & QStyle::State_Selected;
  const QColor back = selected ? pal.color(QPalette::Highlight) : window;
  const QColor fore = selected ? pal.color(QPalette::HighlightedText) : text;
  p->fillRect(g.text, back);
  p->setPen(fore);
  const QRect upper(QPoint(g.text.left(), g.text.top()), QPoint(g.text.right(), g.middle - 1));
  const QRect lower(QPoint(g.text.left(), g.middle), g.text.bottomRight());
  p->save();
  p->setClipRect(upper);
  p->drawText(g.text.left() + 2, g.text.top() + fn.ascent(), QString::fromStdString(track.GetName()));
  p->restore();

  QString source = ItemSourceText(track);
  AudioDocument* doc = view_->audioDocument();
  if (doc && doc->disc().GetUseDiscAtOnce()) {
    source += ItemPauseLabel();
    // Measured before the number is appended, so this is the x at which the number begins. It is
    // refreshed only when the row is painted under Disc-At-Once.
    item->pauseTextX = g.text.left() + 2 + fn.horizontalAdvance(source);
    source += QString::number(track.reservedWord1());
  }
  p->save();
  p->setClipRect(lower);
  p->drawText(g.text.left() + 2, g.middle + fn.ascent(), source);
  p->restore();

  if (option.state & QStyle::State_HasFocus) {
    QPen focus(fore, 1, Qt::DotLine);
    p->setPen(focus);
    p->drawRect(g.text.adjusted(0, 0, -1, -1));
  }
  p->fillRect(QRect(g.text.left(), option.rect.top(), g.text.width(), 2), window);
  // bottom() is the last pixel row inside the rectangle, so starting one above it covers exactly
  // the two rows below the text area: 34 and 35 in a row 36 high.
  p->fillRect(QRect(g.text.left(), option.rect.bottom() - 1, g.text.width(), 2), window);
  p->restore();
}

}  // namespace discforge::audioview
