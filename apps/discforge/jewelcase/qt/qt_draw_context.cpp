/*
 * Draws and measures the insert's text and pictures through a QPainter. SelectFont turns a stored
 * font description into a QFont and its metrics, and both the measuring methods and TextOutClipped
 * work from that pair, so text takes the room that was measured for it. Pictures are wrapped as
 * bitmap files in memory and decoded by Qt, and a failed decode is passed to a reporter shared by
 * all contexts. The painter's transform has to be set before drawing, for which
 * PrepareJewelPainter serves; the measuring context sets up its own.
 */
#include "apps/discforge/jewelcase/qt/qt_draw_context.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPaintDevice>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "model/jewel/jewel_dib.h"

namespace discforge::jewel {

namespace {

constexpr std::int32_t kDefaultHeight = 42;  // 12 points in 0.1 mm

std::string lower(std::string s) {
  // The parameter is unsigned because std::tolower is undefined for negative values, which bytes
  // of UTF-8 text can be as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The face that stands in for a stored one, or empty when the face is not one of the known ones.
QString knownFace(const std::string& face) {
  // Keys have to be in lower case, since the face is lowered before the lookup: "Arial" is found
  // as "arial".
  static const std::map<std::string, const char*> faces = {
      {"arial", "Liberation Sans"},
      {"helvetica", "Liberation Sans"},
      {"ms sans serif", "Liberation Sans"},
      {"system", "Liberation Sans"},
      {"liberation sans", "Liberation Sans"},
      {"times new roman", "Liberation Serif"},
      {"times", "Liberation Serif"},
      {"ms serif", "Liberation Serif"},
      {"liberation serif", "Liberation Serif"},
      {"courier new", "Liberation Mono"},
      {"courier", "Liberation Mono"},
      {"liberation mono", "Liberation Mono"},
  };
  auto it = faces.find(lower(face));
  return it == faces.end() ? QString() : QString::fromLatin1(it->second);
}

// The family bits of lfPitchAndFamily: 0x10 roman, 0x30 modern, else swiss.
QString familyFace(std::uint8_t pitchAndFamily) {
  // Only the upper four bits tell the family; the lower ones hold the pitch. 0x12 is masked to
  // 0x10 and gives the serif face.
  switch (pitchAndFamily & 0xF0) {
    case 0x10: return QStringLiteral("Liberation Serif");
    case 0x30: return QStringLiteral("Liberation Mono");
    default: return QStringLiteral("Liberation Sans");
  }
}

// Line height (ascent + descent) per pixel of em size, measured once per face and style.
double lineRatio(const QFont& font) {
  static std::mutex lock;
  static std::map<std::tuple<QString, int, bool>, double> ratios;
  // The size is left out of the key because the ratio is applied to every size. Families, weight
  // and slant have to be set on the font before the call.
  const auto key = std::make_tuple(font.families().join(QLatin1Char(',')), int(font.weight()), font.italic());
  std::lock_guard guard(lock);
  if (auto it = ratios.find(key); it != ratios.end()) return it->second;
  QFont probe(font);
  // A large probe keeps the effect of rounding in the metrics small.
  probe.setPixelSize(1000);
  const QFontMetricsF m(probe);
  const double ratio = m.height() > 0 ? m.height() / 1000.0 : 1.0;
  ratios.emplace(key, ratio);
  return ratio;
}

std::int32_t rounded(double v) { return static_cast<std::int32_t>(std::lround(v)); }

// Qt's readers refuse a picture larger than their allocation limit (128 MB in Qt 6.4), less than a
// page scanned at 600 dots per inch in colour decodes to. The insert holds bitmaps of 256 MB at
// most, which decode to 512 MB at most (16 bits a pixel become 32).
constexpr int kPictureAllocationMb = 1024;

// Guards both the reporter and the set of told pictures.
std::mutex g_failureLock;
PictureFailureReporter g_failureReporter;
// The pictures whose failure was told: the bitmap's bytes where they lie, and their size.
std::set<std::pair<const void*, std::size_t>> g_told;

void tellFailure(std::span<const std::uint8_t> dib, const QString& reason) {
  PictureFailureReporter report;
  {
    std::lock_guard guard(g_failureLock);
    // Without a reporter the picture is not entered in the set, so its failure can still be told
    // once one is set.
    if (!g_failureReporter || !g_told.emplace(dib.data(), dib.size()).second) return;
    // The reporter is copied and called after the lock is released, so it may itself call
    // SetPictureFailureReporter without a deadlock.
    report = g_failureReporter;
  }
  // The height of a DIB is negative when its rows run top first, hence the absolute value.
  report(DibWidth(dib), std::abs(DibHeight(dib)), reason);
}

}  // namespace

void SetPictureFailureReporter(PictureFailureReporter reporter) {
  std::lock_guard guard(g_failureLock);
  g_failureReporter = std::move(reporter);
  g_told.clear();
}

QFont FontFromLogFont(const LogFont& lf) {
  QFont font;
  const std::string face = lf.faceName();
  if (QString known = knownFace(face); !known.isEmpty())
    font.setFamilies({known});
  else if (!face.empty())
    font.setFamilies({QString::fromUtf8(face.data(), qsizetype(face.size())), familyFace(lf.lfPitchAndFamily)});
  else
    font.setFamilies({familyFace(lf.lfPitchAndFamily)});
  // Weight 0 means no preference and becomes 400, the normal weight; the clamp keeps to the range
  // QFont accepts.
  font.setWeight(QFont::Weight(std::clamp(lf.lfWeight == 0 ? 400 : lf.lfWeight, 1, 1000)));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::PreferOutline);
  // A positive height is the line's, a negative one the characters' (the em).
  const std::int64_t h = lf.lfHeight == 0 ? kDefaultHeight : std::llabs(std::int64_t(lf.lfHeight));
  // With a ratio of 1.15, height 100 gives an em of about 87, so that the line is 100 high; height
  // -100 gives an em of 100 and a line of 115.
  const double em = lf.lfHeight < 0 ? double(h) : double(h) / lineRatio(font);
  font.setPixelSize(int(std::clamp<double>(std::round(em), 1, 100000)));
  if (lf.lfWidth > 0) {
    // The average is taken at the final pixel size and before any stretch, so this has to follow
    // setPixelSize. An average of 20 and a wanted width of 30 give a stretch of 150 percent.
    const double average = QFontMetricsF(font).averageCharWidth();
    if (average > 0) font.setStretch(int(std::clamp<double>(std::round(100.0 * lf.lfWidth / average), 1, 4000)));
  }
  return font;
}

QColor ColorFromRef(std::uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

void PrepareJewelPainter(QPainter& painter, double zoomPercent, Point topLeft) {
  QPaintDevice* device = painter.device();
  // An inch is 254 logical units. At 254 dpi and 50 percent the scale is 0.5, so with topLeft
  // (100, 100) the logical point (200, 200) lands on pixel (50, 50).
  const double sx = (device ? device->logicalDpiX() : 96) / 254.0 * zoomPercent / 100.0;
  const double sy = (device ? device->logicalDpiY() : 96) / 254.0 * zoomPercent / 100.0;
  QTransform t;
  t.scale(sx, sy);
  // QTransform applies the later call to a point first, so this shift is in logical units and is
  // scaled afterwards.
  t.translate(-topLeft.x, -topLeft.y);
  painter.setWorldTransform(t);
}

// The members are initialised in the order of their declaration: the font is made from the default
// description, then the metrics from the font.
QtDrawContext::QtDrawContext(QPainter& painter) : painter_(painter), font_(FontFromLogFont(lf_)), metrics_(font_) {}

LogFont QtDrawContext::SelectFont(const LogFont& lf) {
  // The previous description is returned so that a caller can select it again when done.
  LogFont old = lf_;
  lf_ = lf;
  font_ = FontFromLogFont(lf);
  metrics_ = QFontMetricsF(font_);
  return old;
}

Size QtDrawContext::GetTextExtent(std::string_view text) {
  const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
  // The height is that of the font's line, whatever the text; empty text has width 0 and the full
  // height.
  return {rounded(metrics_.horizontalAdvance(s)), rounded(metrics_.height())};
}

bool QtDrawContext::GetCharBearings(unsigned char ch, std::int32_t& a, std::int32_t& c) {
  // The bearings are left untouched when this returns false.
  if (ch >= 0x80) return false;
  const QChar q(ch);
  a = rounded(metrics_.leftBearing(q));
  c = rounded(metrics_.rightBearing(q));
  return true;
}

bool QtDrawContext::SetTransparent(bool transparent) {
  const bool old = transparent_;
  transparent_ = transparent;
  return old;
}

std::uint32_t QtDrawContext::SetBkColor(std::uint32_t colour) {
  const std::uint32_t old = bk_;
  bk_ = colour;
  return old;
}

std::uint32_t QtDrawContext::SetTextColor(std::uint32_t colour) {
  const std::uint32_t old = text_;
  text_ = colour;
  return old;
}

void QtDrawContext::TextOutClipped(Point origin, std::int32_t escapement, const Rect& clip, std::string_view text) {
  if (text.empty()) return;
  if (escapement != 0 && escapement != 900 && escapement != 1800 && escapement != 2700) return;
  const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
  // The corners are put in order, as the clip rectangle may come with its sides exchanged.
  const QRectF box(QPointF(std::min(clip.left, clip.right), std::min(clip.top, clip.bottom)),
                   QPointF(std::max(clip.left, clip.right), std::max(clip.top, clip.bottom)));
  painter_.save();
  // The clip is set before the painter is moved and turned, because it is given in page
  // coordinates. Intersecting keeps a clip the painter already has.
  painter_.setClipRect(box, Qt::IntersectClip);
  painter_.translate(origin.x, origin.y);
  // Escapements are tenths of a degree and QPainter turns clockwise for positive angles: 900
  // becomes -90, and the text runs up the page.
  painter_.rotate(-escapement / 10.0);  // escapements turn counter-clockwise on the page
  if (!transparent_)
    painter_.fillRect(QRectF(0, 0, metrics_.horizontalAdvance(s), metrics_.height()), ColorFromRef(bk_));
  painter_.setFont(font_);
  painter_.setPen(ColorFromRef(text_));
  // drawText expects the baseline, so the ascent moves the text down until the top of its cell
  // lies at the origin.
  painter_.drawText(QPointF(0, metrics_.ascent()), s);
  painter_.restore();
}

int QtDrawContext::StretchDib(const Rect& dst, std::span<const std::uint8_t> dib, const Rect& src) {
  if (!DibIsValid(dib)) return 0;
  // The bitmap file is the packed DIB behind a 14-byte file header.
  const std::uint64_t size = 14 + std::uint64_t(dib.size()), bits = 14 + std::uint64_t(FindDibBits(dib));
  // The size field of the file header has 32 bits.
  if (size > 0xFFFFFFFFu) return 0;
  QByteArray file;
  file.reserve(qsizetype(size));
  file.append("BM", 2);
  // File size, a reserved zero and the offset of the pixels, each written low byte first; with
  // "BM" that makes the 14 bytes.
  for (std::uint32_t v : {std::uint32_t(size), 0u, std::uint32_t(bits)})
    for (int i = 0; i < 4; ++i) file.append(char(v >> (8 * i) & 0xFF));
  file.append(reinterpret_cast<const char*>(dib.data()), qsizetype(dib.size()));
  QBuffer buffer(&file);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "BMP");
  const int limit = QImageReader::allocationLimit();
  // The limit belongs to the whole process, so it is raised only when too low and put back right
  // after the read, also when that fails. 0 means no limit and is left alone.
  if (limit != 0 && limit < kPictureAllocationMb) QImageReader::setAllocationLimit(kPictureAllocationMb);
  const QImage image = reader.read();
  QImageReader::setAllocationLimit(limit);
  if (image.isNull()) {
    tellFailure(dib, QStringLiteral("its bitmap cannot be read (%1).").arg(reader.errorString()));
    return 0;
  }
  // The destination is in logical units and passes through the painter's transform; the source is
  // in image pixels counted from the top row.
  painter_.drawImage(QRectF(dst.left, dst.top, dst.width(), dst.height()), image,
                     QRectF(src.left, src.top, src.width(), src.height()));
  return 1;
}

namespace {

// The image and painter live before the context that uses them and die after it.
struct OwnImage {
  OwnImage() : image(16, 16, QImage::Format_ARGB32_Premultiplied) {
    image.setDotsPerMeterX(10000);  // 254 dpi: one pixel a logical unit at 100 %
    image.setDotsPerMeterY(10000);
    image.fill(Qt::white);
    painter.begin(&image);
    PrepareJewelPainter(painter, 100);
  }
  // The painter has to end before the image it paints on is destroyed.
  ~OwnImage() { painter.end(); }
  QImage image;
  QPainter painter;
};

// The order of the bases matters: OwnImage comes first, so its painter is already active when
// QtDrawContext stores a reference to it.
class MeasuringContext : private OwnImage, public QtDrawContext {
 public:
  MeasuringContext() : OwnImage(), QtDrawContext(OwnImage::painter) {}
};

}  // namespace

std::unique_ptr<DrawContext> CreateMeasuringContext() { return std::make_unique<MeasuringContext>(); }

}  // namespace discforge::jewel
