/*
 * Draws and runs the spin, the rulers, the progress bar and the slider. Except for the progress
 * bar, which has plain integers, their values live in little-endian words of a byte buffer:
 * messages and setters write the words and ask for a repaint, and the paint handlers read them
 * back. User input leaves through callbacks. The spin changes its value and then reports it,
 * whereas the slider only reports and waits for its owner to set the position. Controls are made
 * by class name, and a slider class must be registered before one can be made.
 */
#include "apps/scansrc/ui/controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <map>
#include <set>

#include "platform/core/handle_table.h"

namespace scansrc::ui {

namespace {

// Computes a * b / c rounded to nearest, halves away from zero; a zero divisor gives -1. Half the
// divisor is added or subtracted according to the quotient's sign, so 7 * 1 / 2 becomes (7 + 1) /
// 2 = 4 and -7 * 1 / 2 becomes -4.
std::int32_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return -1;
  const std::int64_t p = a * b;
  const std::int64_t r = (p >= 0) == (c > 0) ? (p + c / 2) / c : (p - c / 2) / c;
  return static_cast<std::int32_t>(r);
}

// The rulers' small sans-serif text, black.
void useRulerFont(QPainter& p) {
  QFont f("Helvetica");
  f.setPixelSize(8);
  p.setFont(f);
  p.setPen(Qt::black);
}

// Red is the lowest byte, so 0x0000FF is pure red and 0xFF0000 pure blue; the top byte is ignored.
QColor fromColorRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

std::set<std::string>& sliderClasses() {
  // Built on the first call, so a class can be registered even while other static objects are
  // still being constructed.
  static std::set<std::string> classes;
  return classes;
}

}  // namespace

// ---- Spin -------------------------------------------------------------------------------------

Ht2Spin::Ht2Spin(QWidget* parent, std::uint32_t style, int id) : ControlWidget(parent, 8), style_(style), id_(id) {
  // The words at 0 and 2 are the lower and upper limit, the one at 4 the value and the one at 6
  // the pressed part: 0 none, 1 up, 2 down. A single long sets both limits, the upper in its high
  // half.
  SetLong(0, 100u << 16);  // 0 to 100
  SetWord(4, 50);
  timer_.setInterval(50);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

std::int32_t Ht2Spin::Message(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
  switch (msg) {
    case kWmUser + 1: return static_cast<std::int32_t>(Long(0));
    case kWmUser + 2: {
      const std::uint32_t old = Long(0);
      // The value is not adjusted to the new range and may lie outside it afterwards.
      SetLong(0, lParam);
      return static_cast<std::int32_t>(old);
    }
    case kWmUser + 3: return Word(4);
    case kWmUser + 4: {
      const std::uint16_t old = Word(4);
      const std::uint16_t lo = Word(0), hi = Word(2);
      const std::uint16_t v = static_cast<std::uint16_t>(wParam);
      // std::clamp needs its lower bound not above its upper one, so an inverted range shrinks to
      // its lower limit: with 10 to 5, any value becomes 10. Setting the value this way does not
      // call `stepped`.
      SetWord(4, std::clamp<std::uint16_t>(v, lo, std::max(lo, hi)));
      update();
      return old;
    }
    case 0x87: return 0x0001;  // WM_GETDLGCODE: DLGC_WANTARROWS
    default: return 0;
  }
}

// At a limit, style bit 1 wraps the value to the other end, so 100 goes to 0 in a range of 0 to
// 100. Without it the value stays and the step ends with no repaint and no callback, though the
// timer keeps running.
void Ht2Spin::Tick() {
  const std::uint16_t part = Word(6), lo = Word(0), hi = Word(2), v = Word(4);
  std::uint16_t n = v;
  if (part == 1)
    n = v < hi ? v + 1 : (style_ & 2) ? lo : v;
  else if (part == 2)
    n = v > lo ? v - 1 : (style_ & 2) ? hi : v;
  if (n == v) return;
  SetWord(4, n);
  update();
  // Called last, when the new value is already stored and the callback can read it with kWmUser +
  // 3.
  if (stepped) stepped(id_);
}

// The top half of a vertical spin and the right half of a horizontal one count up.
std::uint16_t Ht2Spin::partAt(QPoint p) const {
  if (style_ & 1) return p.y() < height() / 2 ? 1 : 2;
  return p.x() >= width() / 2 ? 1 : 2;
}

void Ht2Spin::mousePressEvent(QMouseEvent* e) {
  SetWord(6, partAt(e->position().toPoint()));
  // Shows the pressed look at once; the first step comes only with the first timeout, 50 ms later.
  repaint();
  timer_.start();
}

void Ht2Spin::mouseMoveEvent(QMouseEvent* e) {
  if (!Word(6)) return;
  const QPoint p = e->position().toPoint();
  // Leaving the widget ends the press: with the part cleared, moving back in does nothing until
  // the next press. Crossing into the other half only changes the part, and the running timer then
  // steps the other way.
  if (!rect().contains(p)) {
    SetWord(6, 0);
    timer_.stop();
  } else if (const std::uint16_t part = partAt(p); part != Word(6)) {
    SetWord(6, part);
  }
  update();
}

void Ht2Spin::mouseReleaseEvent(QMouseEvent*) {
  if (!Word(6)) return;
  timer_.stop();
  SetWord(6, 0);
  update();
}

void Ht2Spin::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = static_cast<std::uint16_t>(width()), h = static_cast<std::uint16_t>(height());
  p.fillRect(rect(), palette().button());
  const bool vertical = style_ & 1;
  p.setPen(Qt::black);
  if (vertical)
    p.drawLine(0, h / 2, w, h / 2);
  else
    p.drawLine(w / 2, 0, w / 2, h);
  const auto button = [&](QRect r, bool pressed) {
    p.setPen(palette().dark().color());
    if (pressed) {
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
    } else {
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
      p.setPen(palette().light().color());
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
    }
  };
  const std::uint16_t part = Word(6);
  QRect first = vertical ? QRect(0, 0, w, h / 2) : QRect(0, 0, w / 2, h);
  QRect second = vertical ? QRect(0, h / 2 + 1, w, h - h / 2 - 1) : QRect(w / 2 + 1, 0, w - w / 2 - 1, h);
  // The first button of a horizontal spin is the left one, which counts down, hence the swapped
  // part numbers.
  button(first, vertical ? part == 1 : part == 2);
  button(second, vertical ? part == 2 : part == 1);
  const auto triangle = [&](QPoint a, QPoint b, QPoint c, bool pressed) {
    const QPoint d = pressed ? QPoint(1, 1) : QPoint(0, 0);
    QPainterPath path;
    path.moveTo(a + d);
    path.lineTo(b + d);
    path.lineTo(c + d);
    path.closeSubpath();
    p.fillPath(path, Qt::black);
  };
  if (vertical) {
    triangle({w / 2, h / 4 - 2}, {w / 2 - 3, h / 4 + 1}, {w / 2 + 3, h / 4 + 1}, part == 1);
    triangle({w / 2, 3 * h / 4 + 1}, {w / 2 - 3, 3 * h / 4 - 2}, {w / 2 + 3, 3 * h / 4 - 2}, part == 2);
  } else {
    triangle({w / 4 - 2, h / 2}, {w / 4 + 1, h / 2 - 3}, {w / 4 + 1, h / 2 + 3}, part == 2);
    triangle({3 * w / 4 + 1, h / 2}, {3 * w / 4 - 2, h / 2 - 3}, {3 * w / 4 - 2, h / 2 + 3}, part == 1);
  }
}

// ---- Rulers -----------------------------------------------------------------------------------

namespace {

// Converts a length to pixels at r pixels per inch, dropping fractions. An inch is 2.54 cm, so 10
// cm at 96 gives 10 * 100 * 96 / 254 = 377. Pixels and unknown units pass through unchanged.
std::int64_t toPixels(std::int64_t a, std::uint16_t unit, std::int64_t r) {
  switch (unit) {
    case kInches: return a * r;
    case kCentimetres: return a * 100 * r / 254;
    case kMillimetres: return a * 10 * r / 254;
    case kPoints: return a * r / 72;
    case kPicas: return a * r / 6;
    default: return a;
  }
}

// The reverse of toPixels; r must not be 0. Points and picas are rounded to nearest, but inches
// and metric units drop the fraction, so the 377 pixels of 10 cm at 96 come back as 95758 / 9600 =
// 9.
std::int64_t toUnits(std::int64_t p, std::uint16_t unit, std::int64_t r) {
  switch (unit) {
    case kInches: return p / r;
    case kCentimetres: return p * 254 / (100 * r);
    case kMillimetres: return p * 254 / (10 * r);
    case kPoints: return mulDiv(p, 72, r);
    case kPicas: return mulDiv(p, 6, r);
    default: return p;
  }
}

}  // namespace

// The word order depends on the direction: unit, origin, resolution, extent when horizontal, but
// extent, unit, origin, resolution when vertical. The extent starts as the widget's size at this
// moment and is changed later by kWmUser + 4, not by a resize.
Ht2Ruler::Ht2Ruler(QWidget* parent, bool vertical) : ControlWidget(parent, 8), vertical_(vertical) {
  SetWord(vertical ? 2 : 0, kInches);
  SetWord(vertical ? 6 : 4, 96);
  SetWord(vertical ? 0 : 6, static_cast<std::uint32_t>(vertical ? height() : width()));
}

std::int32_t Ht2Ruler::Message(std::uint32_t msg, std::uint32_t wParam, std::uint32_t) {
  const std::size_t unitAt = vertical_ ? 2 : 0, originAt = vertical_ ? 4 : 2, resAt = vertical_ ? 6 : 4,
                    extentAt = vertical_ ? 0 : 6;
  switch (msg) {
    case kWmUser + 1: SetWord(unitAt, wParam); break;
    case kWmUser + 2: SetWord(originAt, wParam); break;
    case kWmUser + 3:
      // Tests the low 16 bits because only they are stored: 0x10000 would be kept as a resolution
      // of 0.
      if ((wParam & 0xFFFF) == 0) return -1;
      SetWord(resAt, wParam);
      break;
    case kWmUser + 4: SetWord(extentAt, wParam); break;
    case kWmUser + 5: return Word(unitAt);
    case kWmUser + 6: return Word(originAt);
    case kWmUser + 7: return Word(resAt);
    case kWmUser + 8: return Word(extentAt);
    default: return 0;
  }
  update();
  return 0;
}

// Calls span(value, position, size) for successive intervals from value 0 to the far edge. Labels
// and the paint both go through it, so they agree on positions. The extent, in pixels at the
// ruler's resolution, is scaled to the widget's length; a zero extent or resolution counts as 1 to
// avoid dividing by zero.
template <class F>
void Ht2Ruler::walk(F&& span) const {
  const std::int64_t length = vertical_ ? height() : width();
  const std::int64_t extent = Extent() ? Extent() : 1, origin = Origin(), r = Resolution() ? Resolution() : 1;
  const std::uint16_t unit = Unit();
  const std::int64_t largest = toUnits(origin + extent, unit, r);
  // The room a label needs: 6 pixels a digit side by side, 8 a digit when stacked on a vertical
  // ruler, and at least 30.
  const std::int64_t estimate = std::max<std::int64_t>(30, std::to_string(largest).size() * (vertical_ ? 8 : 6));
  std::int64_t step = unit == kPoints ? 72 : unit == kPicas ? 12 : 1;
  // Widens the step until an interval can hold its label. With inches at 96, origin 0, extent 9600
  // and length 480, one inch covers only 5 pixels, so the step becomes 10 and covers 48.
  for (int guard = 0; mulDiv(toPixels(step, unit, r), length, extent) < estimate && guard < 40; ++guard)
    step *= (unit == kPoints || unit == kPicas) ? 2 : 10;
  // Puts value 0 before the start by the scaled origin: with equal length and extent, an origin of
  // 96 starts the walk at -96.
  std::int64_t position = -mulDiv(origin, length, extent);
  for (std::int64_t value = 0; position < length; value += step) {
    // Taking the difference of two rounded ends keeps rounding errors from adding up along the
    // ruler.
    const std::int64_t s = std::abs(mulDiv(toPixels(value + step, unit, r), length, extent) -
                                    mulDiv(toPixels(value, unit, r), length, extent));
    span(value, position, s);
    // An interval of no size would leave the position where it is, and the loop would not end.
    if (s <= 0) break;
    position += s;
  }
}

std::vector<Ht2Ruler::Label> Ht2Ruler::Labels() const {
  std::vector<Label> out;
  walk([&](std::int64_t value, std::int64_t position, std::int64_t) {
    if (value != 0)
      out.push_back({static_cast<std::int32_t>(value), static_cast<std::int32_t>(position + (vertical_ ? 0 : 1))});
  });
  return out;
}

void Ht2Ruler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().button());
  useRulerFont(p);
  const int depth = vertical_ ? width() : height() - 1;
  // Logical coordinates measure from the inner edge (bottom, or right for a vertical ruler).
  const auto tick = [&](std::int64_t at, int len) {
    if (vertical_)
      p.drawLine(width() - 1, static_cast<int>(at), width() - 1 - len, static_cast<int>(at));
    else
      p.drawLine(static_cast<int>(at), height() - 1, static_cast<int>(at), height() - 1 - len);
  };
  walk([&](std::int64_t value, std::int64_t position, std::int64_t s) {
    // With a depth of 20 the start of an interval gets a tick of 15 pixels, its middle 10, the
    // tenths 5 and, in intervals over 50 pixels, the twentieths 2. The fifth tenth is the middle,
    // and even twentieths are tenths, so both are skipped.
    tick(position, depth - depth / 4);
    tick(position + s / 2, depth - depth / 2);
    for (int i = 1; i < 10; ++i)
      if (i != 5) tick(position + s * i / 10, depth / 4);
    if (s > 50)
      for (int i = 1; i < 20; i += 2) tick(position + s * i / 20, depth / 8);
    if (value == 0) return;
    const QString text = QString::number(value);
    if (!vertical_) {
      p.drawText(QPoint(static_cast<int>(position + 1), 14), text);
    } else {
      // Digits stand one below the other, 8 pixels apart, which is the spacing walk reserves.
      for (int i = 0; i < text.size(); ++i)
        p.drawText(QPoint(width() - 4 - 6, static_cast<int>(position) + 8 + 8 * i), text.mid(i, 1));
    }
  });
  p.setPen(palette().light().color());
  p.drawLine(0, 0, width() - 1, 0);
  p.drawLine(0, 0, 0, height() - 1);
  p.setPen(palette().dark().color());
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
  p.drawLine(width() - 1, 0, width() - 1, height() - 1);
}

Ht2MRuler::Ht2MRuler(QWidget* parent) : ControlWidget(parent, 6) {
  SetWord(0, kInches);
  SetWord(2, static_cast<std::uint32_t>(logicalDpiX()));
  SetWord(4, static_cast<std::uint32_t>(logicalDpiY()));
}

std::int32_t Ht2MRuler::Message(std::uint32_t msg, std::uint32_t wParam, std::uint32_t) {
  switch (msg) {
    case kWmUser + 1:
      SetWord(0, wParam);
      update();
      return 0;
    case kWmUser + 3:
      // One value serves both directions here, while the constructor takes them separately from
      // the screen; kWmUser + 7 returns the horizontal one in the low half.
      SetWord(2, wParam);
      SetWord(4, wParam);
      update();
      return 0;
    case kWmUser + 5: return Word(0);
    case kWmUser + 7: return static_cast<std::int32_t>(Word(2) | std::uint32_t(Word(4)) << 16);
    default: return 0;
  }
}

void Ht2MRuler::paintEvent(QPaintEvent*) {
  static const char* const names[] = {"px", "in", "cm", "mm", "pt", "pi"};
  // A unit outside the table keeps the last abbreviation shown. Unit 102 gives index 1, "in".
  if (Word(0) >= kPixels && Word(0) <= kPicas) shown_ = names[Word(0) - kPixels];
  QPainter p(this);
  p.fillRect(rect(), palette().button());
  useRulerFont(p);
  const int tw = p.fontMetrics().horizontalAdvance(shown_);
  p.drawText(QPoint((width() - tw) / 2, height() * 3 / 4), shown_);
}

// ---- Progress bar -----------------------------------------------------------------------------

Ht21Progress::Ht21Progress(QWidget* parent) : QWidget(parent) { setMinimumSize(100, 16); }

void Ht21Progress::SetRange(int n) {
  range_ = n;
  repaint();
}

// Uses repaint rather than update, so the bar is drawn before the call returns, even if the caller
// does not get back to the event loop for a while.
void Ht21Progress::SetPos(int n) {
  pos_ = n;
  repaint();
}

QString Ht21Progress::Text() const {
  // A range of 0 is never shown by the dialog; it reads as nothing done rather than a division.
  const unsigned pct = range_ ? static_cast<unsigned>(pos_) * 100u / static_cast<unsigned>(range_) : 0;
  return QString::number(pct) + "%";
}

void Ht21Progress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The product is taken in 64 bits, and the clamp below keeps both parts inside the widget when
  // the position is negative or beyond the range.
  const int filled = range_ ? static_cast<int>(std::int64_t(pos_) * width() / range_) : 0;
  const QRect left(0, 0, std::clamp(filled, 0, width()), height());
  const QRect right(left.width(), 0, width() - left.width(), height());
  const QColor window = palette().color(QPalette::Base), text = palette().color(QPalette::Text);
  const QString label = Text();
  // Drawn twice, each clipped to its part: inverted over the filled part.
  for (const auto& [part, bg, fg] : {std::tuple{left, text, window}, std::tuple{right, window, text}}) {
    p.save();
    p.setClipRect(part);
    p.fillRect(part, bg);
    p.setPen(fg);
    p.drawText(rect(), Qt::AlignCenter, label);
    p.restore();
  }
}

// ---- Slider -----------------------------------------------------------------------------------

int TickStep(int length, int values) {
  // One tick per value needs at least 3 pixels for each. Otherwise the first step that leaves more
  // than 2 whole pixels between ticks is taken: for 101 values on 200 pixels, 200 / 101 = 1 is too
  // tight, but 200 * 2 / 101 = 3 makes the step 2.
  if (values == 0 || length / values > 2) return 1;
  const std::vector<int> steps = values == 256 ? std::vector<int>{2, 4, 8} : std::vector<int>{2, 5, 10, 25, 50};
  for (int s : steps)
    if (std::int64_t(length) * s / values > 2) return s;
  return values == 256 ? 16 : 100;
}

// The words at 0, 2 and 4 hold minimum, maximum and position, the longs at 8 and 12 the two
// colours, and the word at 16 the tracked value. The handle is what SliderMessage finds the slider
// by.
SliderBar::SliderBar(QWidget* parent, std::uint32_t style) : ControlWidget(parent, 18), style_(style) {
  SetRange(0, 100);
  SetPosition(0);
  SetColours(0, 0xFFFFFF);
  handle_ = platform::HandleTable::process().add(this);
}

SliderBar::~SliderBar() {
  // Without this the table would still hold a pointer to the destroyed widget.
  if (handle_) platform::HandleTable::process().remove(handle_);
}

void SliderBar::SetRange(std::int16_t min, std::int16_t max) {
  SetWord(0, static_cast<std::uint16_t>(min));
  SetWord(2, static_cast<std::uint16_t>(max));
  update();
}

// Stores the position unclamped and does not call `scroll`, so a `scroll` callback can use it
// without being called again.
std::int16_t SliderBar::SetPosition(std::int16_t pos) {
  const std::int16_t old = Position();
  SetWord(4, static_cast<std::uint16_t>(pos));
  update();
  return old;
}

void SliderBar::SetColours(std::uint32_t start, std::uint32_t end) {
  SetLong(8, start);
  SetLong(12, end);
  update();
}

std::int32_t SliderBar::Message(std::uint32_t msg, std::uint32_t wParam, std::uint32_t) {
  switch (msg) {
    case 0x87: return 0x0001;  // WM_GETDLGCODE
    case 0x0100: {             // WM_KEYDOWN
      // Maps virtual keys to scroll codes: Left and Down send 1, Up and Right 0, Page Up 2, Page
      // Down 3, Home 6 and End 7. The position stays as it is until the callback's owner sets it.
      static const std::map<std::uint32_t, int> keys = {{0x21, 2}, {0x22, 3}, {0x23, 7}, {0x24, 6},
                                                        {0x25, 1}, {0x28, 1}, {0x26, 0}, {0x27, 0}};
      if (const auto it = keys.find(wParam); it != keys.end() && scroll) scroll(it->second, this);
      return 0;
    }
    case 0x0101:  // WM_KEYUP
      // Sent for any key released, including one whose press sent nothing.
      if (scroll) scroll(8, this);
      return 0;
    default: return 0;
  }
}

// Half a thumb stays free at each end so the thumb's centre can reach both limits. A horizontal
// slider of 200 by 20 has a thickness of 19, a thumb of 10 and so a channel of 190.
int SliderBar::channelLength() const {
  const bool vertical = style_ & 1;
  const int thickness = (vertical ? width() : height()) - 1;
  const int thumbLength = thickness < 23 ? 10 : 15;
  const int half = thumbLength / 2;
  return std::max(0, (vertical ? height() : width()) - 2 * half);
}

void SliderBar::TrackTo(int p) {
  const std::int64_t min = Minimum(), n = std::int64_t(Maximum()) - min;
  const std::int64_t length = channelLength();
  if (n <= 0 || length <= 0) return;  // an empty range takes no tracking
  // The half-step term divides by n - 1: a range of 1 has one step, a whole channel long.
  const std::int64_t halfStep = n > 1 ? length / (n - 1) / 2 : length / 2;
  // The half-step makes the value change midway between two positions. For 0 to 10 on 190 pixels
  // it is 190 / 9 / 2 = 10, so p = 8 gives 185 / 190 = 0 and p = 9 gives 195 / 190 = 1.
  std::int64_t value = (n * (halfStep + p) + n / 2) / length + min;
  value = std::clamp<std::int64_t>(value, min, min + n);
  // With at least as many values as pixels, several values share a pixel and one on a tick is
  // preferred. For 0 to 1000 on 190 pixels, p = 95 first gives 502; the tick step is 25, and 500
  // also falls on pixel 95, so 500 is taken.
  if (n / length >= 1) {
    while ((value - min) * length / n < p && value < min + n) ++value;
    const std::int64_t g = TickStep(static_cast<int>(length), static_cast<int>(n + 1));
    const std::int64_t m = min + (value - min) / g * g;
    if ((m - min) * length / n == p)
      value = m;
    else if ((m + g - min) * length / n == p)
      value = m + g;
    value = std::clamp<std::int64_t>(value, min, min + n);
  }
  // Stored before the callback so that it can read Tracked(); the position itself is left alone.
  SetWord(16, static_cast<std::uint16_t>(value));
  if (scroll) scroll(5, this);
}

void SliderBar::mousePressEvent(QMouseEvent* e) {
  captured_ = true;
  setFocus();
  offset_ = 0;
  // Grabbing a horizontal thumb off its centre keeps that distance during the drag, so the thumb
  // does not jump. With the centre at 100, a press at 103 stores -3. A press beside the thumb
  // stores 0, and the range check avoids dividing by zero.
  if (!(style_ & 1) && Maximum() > Minimum()) {
    const int half = ((height() - 1) < 23 ? 10 : 15) / 2;
    const int centre = half + channelLength() * (Position() - Minimum()) / (Maximum() - Minimum());
    const int x = static_cast<int>(e->position().x());
    if (std::abs(x - centre) <= half) offset_ = centre - x;
  }
}

void SliderBar::mouseMoveEvent(QMouseEvent* e) {
  if (!captured_) return;
  const int half = ((style_ & 1 ? width() : height()) - 1 < 23 ? 10 : 15) / 2;
  // Measures from the minimum end of the channel, which is the bottom of a vertical slider.
  const int p = style_ & 1 ? height() - half - static_cast<int>(e->position().y())
                           : static_cast<int>(e->position().x()) + offset_ - half;
  TrackTo(p);
}

void SliderBar::mouseReleaseEvent(QMouseEvent* e) {
  if (!captured_) return;
  captured_ = false;
  mouseMoveEvent(e);
  // Ends the scroll with the same code 8 that a key release sends.
  if (scroll) scroll(8, this);
}

void SliderBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().button());
  const bool vertical = style_ & 1;
  const int length = vertical ? height() : width();
  const int thickness = (vertical ? width() : height()) - 1;
  const int half = (thickness < 23 ? 10 : 15) / 2;
  const int across = std::max(4, thickness / 2);
  // Channel fills by style bits 8 to 11, in the channel colour of bits 12 to 15.
  const std::uint32_t fill = (style_ >> 8) & 0xF, channel = (style_ >> 12) & 0xF;
  const std::uint32_t selected = channel == 1 ? 0x0000FF : channel == 2 ? 0x00FF00 : channel == 4 ? 0xFF0000 : 0xFFFFFF;
  std::uint32_t from = Long(8), to = Long(12);
  // Fills 2 and 10 run from black to the channel colour and fill 11 from grey to blue; other fills
  // use the two stored colours.
  if (fill == 2 || fill == 10) from = 0, to = selected;
  if (fill == 11) from = 0x808080, to = 0xFF0000;
  const QColor a = fromColorRef(from), b = fromColorRef(to);
  for (int i = 0; i < 40; ++i) {
    const int j = vertical ? 39 - i : i;  // counted from the minimum end
    // The weights add up to 39, so the first of the 40 strips has exactly the start colour and the
    // last exactly the end colour.
    const auto mix = [&](int ca, int cb) { return ((39 - j) * ca + j * cb) / 39; };
    const QColor c(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
    // The extra pixel covers the gaps that rounding would leave: 190 pixels give strips 4 or 5
    // apart, each 5 long.
    const int from = half + (length - 2 * half) * i / 40, size = (length - 2 * half) / 40 + 1;
    p.fillRect(vertical ? QRect(1, from, across, size) : QRect(from, 1, size, across), c);
  }
  // Ticks beyond the channel; none when the slider is too short for one.
  const int n = std::max(1, Maximum() - Minimum());
  const int channelLen = channelLength();
  const int e = TickStep(channelLen, n + 1);
  const int count = n == 255 ? 256 / e : n / e;
  const int g = n == 255                   ? (e < 5 ? 16 : 32)
                : n == 360                 ? 30
                : n == 1000                ? 50
                : (n == 3600 || n == 3610) ? 300
                                           : std::max(e, 10);
  const int f = n == 255 ? 64 : n == 360 ? 60 : n == 1000 ? 250 : (n == 3600 || n == 3610) ? 600 : 50;
  const int depth = std::max(3, thickness - across - 3);
  int medium = g, major = f;
  // Both counters start at their limits, so the first tick is full length, and the last one is
  // made so. For 0 to 100 with a step of 2, the ticks at 0, 50 and 100 are full, the other tens
  // two thirds and the rest one third.
  for (int k = 0; count > 0 && k <= count; ++k) {
    const int at = half + channelLen * k / count;
    int len = depth / 3;
    if (k == count) {
      len = depth;
    } else if (medium >= g) {
      len = major == f ? depth : 2 * depth / 3;
      medium = 0;
      if (major == f) major = 0;
    }
    medium += e;
    major += e;
    p.fillRect(vertical ? QRect(across + 3, at, len, 1) : QRect(at, across + 3, 1, len), palette().buttonText());
  }
  if (Maximum() > Minimum()) {
    const int channel = channelLength();
    // A vertical slider measures down from the maximum, in keeping with tracking, which counts up
    // from the bottom.
    const int centre = vertical ? half - 1 + channel * (Maximum() - Position()) / (Maximum() - Minimum())
                                : half + channel * (Position() - Minimum()) / (Maximum() - Minimum());
    p.fillRect(vertical ? QRect(0, centre - 2, width(), 5) : QRect(centre - 2, 0, 5, height()), palette().dark());
  }
}

// ---- Registry ---------------------------------------------------------------------------------

void RegisterSliderClass(const std::string& className) { sliderClasses().insert(className); }

// Names are compared exactly, and the built-in ones come first, so registering one of them as a
// slider class changes nothing. The parent, if given, owns the new widget; without one the caller
// must delete it.
QWidget* CreateControl(const std::string& className, QWidget* parent, std::uint32_t style, int id) {
  if (className == "HT2Spin") return new Ht2Spin(parent, style, id);
  if (className == "HT2HRuler") return new Ht2Ruler(parent, false);
  if (className == "HT2VRuler") return new Ht2Ruler(parent, true);
  if (className == "HT2MRuler") return new Ht2MRuler(parent);
  if (className == "HT21Progress") return new Ht21Progress(parent);
  if (sliderClasses().count(className)) return new SliderBar(parent, style);
  return nullptr;
}

}  // namespace scansrc::ui

namespace scansrc::ui {
// A result of 0 does not tell an unknown handle from a message that simply answers 0.
std::int32_t SliderMessage(std::uint32_t handle, std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
  SliderBar* s = platform::HandleTable::process().get<SliderBar>(handle);
  return s ? s->Message(msg, wParam, lParam) : 0;
}
}  // namespace scansrc::ui
