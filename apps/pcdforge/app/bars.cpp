/*
 * Draws the main window's own widgets and holds the logic behind them. For the disc bar, idle
 * passes pull totals and capacity through callbacks, ComputeDiscBar turns them into a state, and
 * painting only reads that state. For tips, the tool bar probes the mouse on idle, TipTracker
 * decides from the probe and the clock, and the bar carries out the step it returns. The remaining
 * widgets paint themselves from sizes measured when their text is set. ComputeDiscBar, TipTracker
 * and TipText touch no widget, so they can be exercised without a window.
 */
#include "apps/pcdforge/app/bars.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include "apps/pcdforge/app/app_strings.h"
#include "apps/pcdforge/app/formats.h"
#include "apps/pcdforge/ui/bitmaps.h"
#include "platform/core/profile.h"
#include "ui/core/clock.h"
#include "ui/core/strings.h"

namespace photocd::app {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The palette is read at each call, so a changed colour scheme shows at the next paint.
QColor face() { return QApplication::palette().color(QPalette::Button); }
QColor shadow() { return QApplication::palette().color(QPalette::Dark); }
QColor highlight() { return QApplication::palette().color(QPalette::Light); }
QColor buttonText() { return QApplication::palette().color(QPalette::ButtonText); }

// An 8 x 8 pattern: every other pixel in the colour, the rest clear.
QBrush checkerBrush(const QColor& on, const QColor& off) {
  // Pixel (0,0) gets the first colour and (1,0) the second. Both are painted, so the brush covers
  // what lies below it.
  QImage img(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) img.setPixelColor(x, y, (x + y) % 2 ? off : on);
  return QBrush(img);
}

// The status pictures: a check (fits), an exclamation mark (nearly full), a cross (over).
void drawStatusPicture(QPainter& p, int frame, QPoint at) {
  // The frame indexes this array unchecked: callers must keep it within 0 to 2 and skip the
  // negative "no picture" value.
  static const QColor colours[3] = {QColor(0, 150, 0), QColor(220, 170, 0), QColor(200, 0, 0)};
  // Saved and restored so that antialiasing and the thick pen don't blur the one-pixel lines the
  // bar draws afterwards.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(colours[frame]);
  p.drawEllipse(QRect(at, QSize(31, 31)));
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  const QPoint c = at + QPoint(16, 16);
  if (frame == 0) {
    p.drawPolyline(QPolygon({c + QPoint(-8, 0), c + QPoint(-2, 6), c + QPoint(8, -6)}));
  } else if (frame == 1) {
    p.drawLine(c + QPoint(0, -9), c + QPoint(0, 3));
    p.drawPoint(c + QPoint(0, 9));
  } else {
    p.drawLine(c + QPoint(-7, -7), c + QPoint(7, 7));
    p.drawLine(c + QPoint(-7, 7), c + QPoint(7, -7));
  }
  p.restore();
}

QFont applicationFont() {
  QFont f(QStringLiteral("Sans Serif"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(14);
  return f;
}

QFont titleFont() {
  QFont f(QStringLiteral("Arial"));
  // If the named family isn't installed, the hint makes Qt choose another sans serif face.
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(16);
  f.setWeight(QFont::Normal);
  return f;
}

}  // namespace

// ---- disc information bar

DiscBarState ComputeDiscBar(const LayoutTotals& totals, std::uint32_t capacity, char decimal) {
  DiscBarState s;
  if (!totals.active) return s;
  // Shifting by 11 counts whole blocks of 2048 bytes, so 4095 bytes are 1 block. The clamp keeps a
  // huge total from wrapping to a small number that would seem to fit.
  s.used = std::uint32_t(std::min<std::uint64_t>(totals.bytes >> 11, 0xFFFFFFFFu));
  // An empty layout gets no ruler.
  s.rulerTotal = s.used ? capacity : 0;
  // A layout that fills the disc exactly already counts as over, with 0 bytes of overtime.
  s.over = s.used >= capacity;
  // Over comes first: a small disc that is overfull never shows "fits".
  s.picture = s.over ? 2 : s.used < kWarningBlocks ? 0 : 1;
  // The larger value comes first in either case; these are unsigned, and the wrong order would
  // wrap.
  const std::uint64_t amount = s.over ? s.used - capacity : capacity - s.used;
  s.line1 = AppString(5) + FormatSize(std::int64_t(amount * 2048), decimal);
  if (s.over) s.line1 += AppString(6);
  char counts[128];
  // The format comes from the string table, with the singular text for exactly one disc. A longer
  // text is cut at the buffer's end.
  std::snprintf(counts, sizeof counts, AppString(totals.discs == 1 ? 10 : 11).c_str(), totals.pictures, totals.discs);
  s.line2 = FormatSize(std::int64_t(std::uint64_t(s.used) * 2048), decimal) + counts;
  return s;
}

CDiscScale::CDiscScale(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("control_1020"));
  setAutoFillBackground(false);
}

void CDiscScale::SetTotal(std::uint32_t blocks) {
  total_ = blocks;
  // A major division is 64000 blocks, or 131072000 bytes. The units only switch the divisions on;
  // their value doesn't change the step.
  step_ = total_ && units_ ? 64000 : 0;
  update();
}

void CDiscScale::SetUnits(std::uint32_t perSecond) {
  units_ = perSecond;
  // Setting the units clears the total, so SetTotal has to follow it.
  SetTotal(0);
}

void CDiscScale::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), face());
  QRect r = rect().adjusted(0, 0, 0, -1);
  const int left = r.left(), right = r.right(), top = r.top(), bottom = r.bottom();
  p.setPen(buttonText());
  p.drawLine(left, top + 1, right, top + 1);
  p.setPen(shadow());
  p.drawLine(left, top, right, top);
  p.setPen(highlight());
  p.drawLine(left, top + 2, right, top + 2);
  // Leaves an empty groove, and also guards the division by the total below.
  if (!total_) return;
  QFont f = font();
  f.setPixelSize(10);
  p.setFont(f);
  const QFontMetrics fm(f);
  const int longEnd = bottom - fm.ascent() - 1;
  // The bracket is negative, so short ticks end above long ones. With top 0, bottom 20 and ascent
  // 9, long ticks end at 10 and short ones at 10 - 11 / 3 = 7.
  const int shortEnd = longEnd + (fm.ascent() + top - bottom) / 3;
  const unsigned width = unsigned(right - left);
  // Pixels per major division: 400 pixels for 320000 blocks give 400 * 64000 / 320000 = 80, with a
  // tick every 20. The product is 64-bit to avoid overflow, and the minimum of 1 keeps the loop
  // below moving.
  const unsigned major = std::max(1u, unsigned(std::uint64_t(width) * step_ / total_));
  const int quarter = int(major / 4);
  const char decimal = QLocale().decimalPoint().isEmpty() ? '.' : char(QLocale().decimalPoint()[0].toLatin1());
  int n = 0;
  for (int x = left; x < right; x += int(major), ++n) {
    // The second pass repeats the lines one pixel to the right in the light colour, which makes
    // them look engraved.
    for (int pass = 0; pass < 2; ++pass) {
      p.setPen(pass ? highlight() : buttonText());
      const int dx = pass;
      p.drawLine(x + dx, bottom, x + dx, top + 1);
      if (x + quarter < right) p.drawLine(x + quarter + dx, top + 1, x + quarter + dx, shortEnd);
      if (x + 2 * quarter < right) p.drawLine(x + 2 * quarter + dx, top + 1, x + 2 * quarter + dx, longEnd);
      if (x + 3 * quarter < right) p.drawLine(x + 3 * quarter + dx, top + 1, x + 3 * quarter + dx, shortEnd);
    }
    // The second pass left the light pen set.
    p.setPen(buttonText());
    p.setClipRect(rect());
    // Division n is labelled with its distance from the start: n = 2 is 128000 blocks, or
    // 262144000 bytes.
    p.drawText(x + 2, bottom - fm.height() + fm.ascent(),
               qs(FormatSize(std::int64_t(std::uint64_t(step_) * unsigned(n) * 2048), decimal)));
  }
  p.setPen(buttonText());
  p.drawLine(right - 1, top, right - 1, bottom);
  p.setPen(highlight());
  p.drawLine(right, top, right, bottom);
}

CDiscInfoBar::CDiscInfoBar(QWidget* parent, TotalsSource totals, CapacitySource capacity)
    : QWidget(parent), totals_(std::move(totals)), capacity_(std::move(capacity)) {
  setObjectName(QStringLiteral("104"));
  setFont(applicationFont());
  scale_ = new CDiscScale(this);
  // A CD plays 75 blocks a second. This comes before SetTotal because it resets the total.
  scale_->SetUnits(75);
  scale_->SetTotal(0);
  // The hint measures the widget's font, so the font must be set before this.
  setFixedHeight(sizeHint().height());
  refreshState();
}

// The text starts at 26 + 22 - 1 + 5 = 52, below the ruler, so 59 plus two line heights leaves 7
// pixels under it.
QSize CDiscInfoBar::sizeHint() const { return QSize(400, 2 * QFontMetrics(font()).height() + 55 + 4); }

void CDiscInfoBar::refreshState() {
  const QString point = QLocale().decimalPoint();
  // Without a capacity callback the disc is taken as 321750 blocks, which is 71.5 minutes at 75 a
  // second. paintEvent uses the same fallback and must agree, or the bar and the texts would
  // differ.
  state_ = ComputeDiscBar(totals_ ? totals_() : LayoutTotals{}, capacity_ ? capacity_() : 321750,
                          point.isEmpty() ? '.' : char(point[0].toLatin1()));
}

void CDiscInfoBar::IdleUpdate() {
  const LayoutTotals t = totals_ ? totals_() : LayoutTotals{};
  const std::uint32_t used = t.active ? std::uint32_t(t.bytes >> 11) : 0;
  // Refreshed before the early return, so a repaint for another reason draws current values.
  refreshState();
  // Idle passes come often; without this test each of them would repaint.
  if (used == lastUsed_) return;
  lastUsed_ = used;
  scale_->SetTotal(state_.rulerTotal);
  update();
}

void CDiscInfoBar::resizeEvent(QResizeEvent*) {
  const QRect c = rect();
  // The margins make room for the status picture, 32 pixels wide. At a width of 400 the ruler
  // starts at 36 and is 375 - 36 = 339 wide, 375 being 399 less 6 percent.
  const int left = c.left() + 36;
  const int right = c.right() - c.width() * 6 / 100;
  scale_->setGeometry(left, c.top() + 26, std::max(0, right - left), 22);
}

void CDiscInfoBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), face());
  p.setPen(shadow());
  p.drawLine(0, 0, width(), 0);
  p.setPen(highlight());
  p.drawLine(0, 1, width(), 1);
  const QRect ruler = scale_->geometry();
  // The bar takes its place from the ruler, so both share one horizontal scale.
  const QRect bar(QPoint(ruler.left(), ruler.top() - 19), QPoint(ruler.right(), ruler.top() - 4));
  const std::uint32_t capacity = capacity_ ? capacity_() : 321750;
  if (state_.picture >= 0) {
    // With the bar at 36 and 339 wide, a half-full disc gives 36 + 169 + 1 = 206. The product is
    // 64-bit, and the max avoids a division by zero when the capacity is 0.
    int fillRight =
        bar.left() + int(std::uint64_t(bar.width()) * state_.used / std::max<std::uint32_t>(capacity, 1)) + 1;
    // An overfull layout stops at the bar's right edge.
    fillRight = std::min(fillRight, bar.right());
    if (state_.used) {
      p.setPen(shadow());
      p.setBrush(checkerBrush(QColor(64, 128, 64), face()));
      p.drawRect(QRect(QPoint(bar.left(), bar.top()), QPoint(fillRight, bar.bottom())));
    }
    // The cross goes to the right margin, where the layout runs over; the other two are centred in
    // the left one.
    const int x =
        state_.picture == 2 ? bar.right() + std::max(0, width() - bar.right() - 32) / 2 : (bar.left() - 32) / 2;
    drawStatusPicture(p, state_.picture, QPoint(x, bar.top()));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(shadow());
  p.drawLine(bar.topLeft(), bar.topRight());
  p.drawLine(bar.topLeft(), bar.bottomLeft());
  p.setPen(highlight());
  p.drawLine(bar.topRight(), bar.bottomRight());
  p.drawLine(bar.bottomLeft(), bar.bottomRight());
  if (state_.picture < 0) return;
  p.setPen(buttonText());
  const QFontMetrics fm(font());
  const int x = ruler.left() / 2;
  const int y = ruler.bottom() + 5;
  p.drawText(x, y + fm.ascent(), qs(state_.line1));
  p.drawText(x, y + fm.height() + fm.ascent(), qs(state_.line2));
}

// ---- tips

TipSettings ReadTipSettings(const platform::Profile* profile) {
  TipSettings s;
  // Without a profile the defaults of TipSettings apply.
  if (!profile) return s;
  s.flyBy = profile->GetProfileInt("ToolTips", "FlyBy", 1) != 0;
  s.tips = profile->GetProfileInt("ToolTips", "Tips", 1) != 0;
  // Not checked here; CToolTipBar's constructor brings the style into range.
  s.boxStyle = profile->GetProfileInt("ToolTips", "BoxStyle", 0);
  s.wait = std::uint32_t(profile->GetProfileInt("ToolTips", "Wait", 500));
  s.display = profile->GetProfileInt("ToolTips", "Display", 1) != 0;
  s.systemFont = profile->GetProfileInt("ToolTips", "SystemFont", 0) != 0;
  return s;
}

void WriteTipSettings(platform::Profile* profile, const TipSettings& s) {
  // Writes the same keys ReadTipSettings reads, with flags as 0 or 1.
  if (!profile) return;
  (void)profile->WriteProfileInt("ToolTips", "FlyBy", s.flyBy ? 1 : 0);
  (void)profile->WriteProfileInt("ToolTips", "Tips", s.tips ? 1 : 0);
  (void)profile->WriteProfileInt("ToolTips", "BoxStyle", s.boxStyle);
  (void)profile->WriteProfileInt("ToolTips", "Wait", int(s.wait));
  (void)profile->WriteProfileInt("ToolTips", "Display", s.display ? 1 : 0);
  (void)profile->WriteProfileInt("ToolTips", "SystemFont", s.systemFont ? 1 : 0);
}

// Puts the idle prompt back only if something was shown, so the status line isn't rewritten on
// each pass. With reset the remembered button is dropped too; either way a running wait is
// cancelled.
void TipTracker::hide(Step& step, bool reset) {
  if (shown_) {
    step.prompt = 57345;
    step.hideTip = true;
    shown_ = false;
  }
  if (reset) current_ = 0;
  hoverTimed_ = false;
}

// Works as a small state machine, one step per idle pass. With a wait of 500, a button first seen
// at 1000 starts the wait, the pass at 1500 still waits because the test is "more than", and 1501
// shows the tip. keepGoing asks for more idle passes, without which the wait would not be noticed
// as over.
TipTracker::Step TipTracker::Idle(const HoverProbe& probe, std::uint32_t now) {
  Step step;
  if (!probe.usable || (!s_.flyBy && !s_.tips) || !probe.inBar) {
    hide(step, true);
    return step;
  }
  if (!probe.command) {
    hide(step, false);
    // An impossible command number, so that returning to the same button isn't taken for never
    // having left it.
    if (current_) current_ = unsigned(-1);
    return step;
  }
  // The mouse is over a combo box in the bar, which gets no tip.
  if (!probe.onBarItself) {
    hide(step, true);
    return step;
  }
  // This button has been dealt with already, so nothing changes and idling may stop.
  if (probe.command == current_) {
    hoverTimed_ = false;
    return step;
  }
  bool elapsed = false;
  if (shown_) {
    // Moving from one button to the next shows the next tip without a new wait.
    hide(step, true);
    elapsed = true;
  }
  if (!hoverTimed_ && !elapsed) {
    hoverStart_ = now;
    hoverTimed_ = true;
    step.keepGoing = true;
    return step;
  }
  // With tips off there is no wait: the prompt appears on the second pass over the button.
  if (elapsed || !s_.tips || now - hoverStart_ > s_.wait) {
    // Replaces the idle prompt that hide() may have put in the step just before.
    if (s_.flyBy) step.prompt = probe.command;
    hoverTimed_ = false;
    shown_ = true;
    current_ = probe.command;
    // Set even for a new tip, so that IdlePass closes any old window before it opens the next.
    step.hideTip = true;
    if (!s_.tips) return step;
    step.showTip = true;
    step.keepGoing = true;
    return step;
  }
  step.keepGoing = true;
  return step;
}

// Tries three sources in turn: the bar's own table, the menu text, then the command's prompt. An
// empty text counts as missing and passes on to the next source.
std::string TipText(unsigned command, const std::vector<std::pair<unsigned, unsigned>>& table,
                    const std::function<std::string(unsigned)>& menuText,
                    const std::function<std::string(unsigned)>& stringText) {
  // Counts bytes, not characters.
  auto cut = [](std::string s) { return s.size() > 63 ? s.substr(0, 63) : s; };
  for (const auto& [id, str] : table)
    if (id == command && stringText) {
      const std::string s = stringText(str);
      if (!s.empty()) return cut(s);
    }
  std::string m = menuText ? menuText(command) : std::string();
  if (!m.empty()) {
    // Cuts the dots, a bracketed access key and the shortcut: "&Open...\tCtrl+O" becomes "&Open".
    // The ampersands go only afterwards, because "(&" is needed to find the bracket.
    for (const char* stop : {"...", "(&", "\t"}) {
      const std::size_t at = m.find(stop);
      if (at != std::string::npos) m.resize(at);
    }
    m.erase(std::remove(m.begin(), m.end(), '&'), m.end());
    return cut(m);
  }
  const std::string prompt = stringText ? stringText(command) : std::string();
  if (!prompt.empty()) {
    // A text in parentheses is taken as the name; with no closing one it runs to the end.
    // Otherwise the first word serves: "Quits the application" gives "Quits".
    const std::size_t open = prompt.find('(');
    if (open != std::string::npos) {
      const std::size_t close = prompt.find(')', open + 1);
      return cut(prompt.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
    }
    return cut(prompt.substr(0, prompt.find(' ')));
  }
  return "Not Defined";
}

CTipWnd::CTipWnd(const QString& text, const QFont& font, int boxStyle)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), text_(text), boxStyle_(boxStyle) {
  setObjectName(QStringLiteral("CTipWnd"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  // close() also frees the window, so whoever holds it must drop the pointer or use one that
  // clears itself.
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(font);
  const QFontMetrics fm(font);
  // Style 2 needs more room for its bevel. The extra "1" in the measured text below adds a margin
  // at the sides.
  const int add = boxStyle == 2 ? 8 : 2;
  resize(fm.horizontalAdvance(text + QStringLiteral("1")) + add, fm.height() + add + fm.height() / 4);
}

void CTipWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // One pixel smaller, since a drawn outline would otherwise fall outside the widget at the right
  // and bottom.
  const QRect r = rect().adjusted(0, 0, -1, -1);
  if (boxStyle_ == 2) {
    p.fillRect(rect(), QColor(192, 192, 192));
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(1, 1, -1, -1));
    p.setPen(Qt::white);
    p.drawLine(r.left() + 2, r.top() + 2, r.right() - 2, r.top() + 2);
    p.drawLine(r.left() + 2, r.top() + 2, r.left() + 2, r.bottom() - 2);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(r.right() - 2, r.top() + 2, r.right() - 2, r.bottom() - 2);
    p.drawLine(r.left() + 2, r.bottom() - 2, r.right() - 2, r.bottom() - 2);
  } else {
    p.setPen(Qt::black);
    p.setBrush(QColor(255, 255, 128));
    if (boxStyle_ == 1)
      p.drawRoundedRect(r, 2.5, 5);
    else
      p.drawRect(r);
  }
  p.setPen(Qt::black);
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

CToolTipBar::CToolTipBar(QWidget* parent, platform::Profile* profile, Clock clock)
    : QToolBar(parent), tracker_(ReadTipSettings(profile)), profile_(profile), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return ui::tickCount(); };
  // An unknown style from the profile becomes the plain box, and that corrected value is what gets
  // saved later.
  if (tracker_.settings().boxStyle < 0 || tracker_.settings().boxStyle > 2) tracker_.settings().boxStyle = 0;
  SetSystemFont(tracker_.settings().systemFont);
}

CToolTipBar::~CToolTipBar() {
  // The tip has no parent widget, so nobody else would delete it.
  if (tip_) delete tip_.data();
  // The profile must outlive the bar, since it is written here.
  WriteTipSettings(profile_, tracker_.settings());
}

void CToolTipBar::SetSystemFont(bool on) {
  tracker_.settings().systemFont = on;
  tipFont_ = QApplication::font();
  if (!on) tipFont_.setFamily(QStringLiteral("Sans Serif"));
  // A little smaller than the application's font, but at least 6 points: 10 gives 8.5. A font set
  // in pixels reports -1 and so gets 6.
  tipFont_.setPointSizeF(std::max(6.0, tipFont_.pointSizeF() - 1.5));
  tipFont_.setWeight(QFont::Normal);
}

bool CToolTipBar::IdlePass(const HoverProbe& probe, const QPoint& cursor) {
  HoverProbe p = probe;
  // A pressed mouse button makes the bar unusable for tips, which hides the current one.
  if (buttonDown_) p.usable = false;
  const TipTracker::Step step = tracker_.Idle(p, clock_());
  if (step.prompt && prompt_) prompt_(step.prompt);
  // Must come before the showing below, which overwrites tip_.
  if (step.hideTip && tip_) {
    tip_->close();
    tip_ = nullptr;
  }
  if (step.showTip) {
    const std::string text =
        TipText(tracker_.current(), table_, menuText_, [](unsigned id) { return ui::loadString(id).toStdString(); });
    tip_ = new CTipWnd(qs(text), tipFont_, tracker_.settings().boxStyle);
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    const int cursorHeight = 32;
    int x = cursor.x();
    int y = cursor.y() + cursorHeight / 2 + 2;
    const int fontHeight = QFontMetrics(tipFont_).height();
    // If the tip would leave the screen at the bottom, it goes above the cursor.
    if (y + fontHeight > screen.bottom())
      y = cursor.y() - fontHeight - (tracker_.settings().boxStyle == 2 ? 10 : 5) -
          (tracker_.settings().systemFont ? 2 : 0);
    x = std::max(0, x);
    y = std::max(0, y);
    // Keeps 6 pixels free at the right: on a 1024 wide screen a tip of 100 starts at 918 at most.
    // The size is known already because CTipWnd sets it in its constructor.
    if (x + tip_->width() > screen.width() - 6) x = screen.width() - tip_->width() - 6;
    tip_->move(x, y);
    tip_->show();
  }
  return step.keepGoing;
}

bool CToolTipBar::IdlePass() {
  HoverProbe probe;
  QWidget* top = window();
  probe.usable = top && top->isEnabled() && !top->isMinimized() && isVisible();
  const QPoint global = QCursor::pos();
  const QPoint local = mapFromGlobal(global);
  probe.inBar = rect().contains(local);
  if (probe.inBar) {
    QAction* a = actionAt(local);
    // An action without this property reads as 0, which the tracker treats as no command.
    if (a && !a->isSeparator()) probe.command = a->property("commandId").toUInt();
    QWidget* under = childAt(local);
    // The parent is tested as well, since the mouse may be over a child of the combo box such as
    // its edit field.
    probe.onBarItself =
        !(under && (qobject_cast<QComboBox*>(under) || qobject_cast<QComboBox*>(under->parentWidget())));
  }
  return IdlePass(probe, global);
}

void CToolTipBar::mousePressEvent(QMouseEvent* e) {
  HoverProbe off;
  off.usable = false;
  // Takes the tip down before the press is handled. No tip can appear from this pass, so the
  // cursor position doesn't matter.
  IdlePass(off, QPoint());
  // Stays set until the release, so idle passes in between show nothing.
  buttonDown_ = true;
  QToolBar::mousePressEvent(e);
}

void CToolTipBar::mouseReleaseEvent(QMouseEvent* e) {
  buttonDown_ = false;
  QToolBar::mouseReleaseEvent(e);
}

// ---- caption window

namespace {
// Holds the living caption windows without owning them; each adds itself when built and removes
// itself when destroyed.
std::set<CCaptionWnd*>& captions() {
  static std::set<CCaptionWnd*> list;
  return list;
}
}  // namespace

// The back pointer is where the owner keeps this window. The constructor doesn't fill it, but the
// destructor clears it, so it must outlive the window.
CCaptionWnd::CCaptionWnd(QWidget* owner, unsigned stringId, CCaptionWnd** backPointer)
    : QWidget(owner), text_(ui::loadString(stringId)), back_(backPointer) {
  setObjectName(QStringLiteral("CCaptionWnd"));
  QFont f = titleFont();
  setFont(f);
  captions().insert(this);
  // Measures the text with the font set above, so it can't come earlier.
  Reposition();
  raise();
  show();
}

CCaptionWnd::~CCaptionWnd() {
  captions().erase(this);
  // Cleared only if it still points here; the owner may have stored a newer caption meanwhile.
  if (back_ && *back_ == this) *back_ = nullptr;
}

int CCaptionWnd::LiveCount() { return int(captions().size()); }

void CCaptionWnd::Reposition() {
  QWidget* owner = parentWidget();
  const int ownerWidth = owner ? owner->width() : 300;
  // The text gets 80 to 260 pixels: an owner 400 wide gives min(340, 260) = 260.
  const int avail = std::max(80, std::min(ownerWidth - 60, 260));
  const QRect r = QFontMetrics(font()).boundingRect(QRect(0, 0, avail - 4, 2000), Qt::TextWordWrap, text_);
  textSize_ = QSize(r.width() + 4, r.height() + 4);
  // Of the 10 extra pixels 6 are for the shadow. The right edge always ends 26 from the owner's,
  // as 36 - 10.
  setGeometry(ownerWidth - textSize_.width() - 36, 20, textSize_.width() + 6 + 4, textSize_.height() + 6 + 4);
}

void CCaptionWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  // These two corners stay in the background colour, which makes the shadow look shifted by 6
  // pixels.
  p.fillRect(0, h - 6, 6, 6, face());
  p.fillRect(w - 6, 0, 6, 6, face());
  p.fillRect(QRect(6, h - 6, w - 6, 6), checkerBrush(Qt::black, face()));
  p.fillRect(QRect(w - 6, 6, 6, h - 12), checkerBrush(Qt::black, face()));
  p.setPen(Qt::black);
  p.setBrush(QColor(255, 255, 128));
  p.drawRect(0, 0, w - 7, h - 7);
  p.drawText(QRect(2, 2, w - 10, h - 10), Qt::TextWordWrap, text_);
}

// ---- pane title bars

CTitleWnd::CTitleWnd(QWidget* parent) : QWidget(parent), font_(titleFont()) {
  setObjectName(QStringLiteral("CTitleWnd"));
}

void CTitleWnd::SetChild(QWidget* child, unsigned stringId) {
  child_ = child;
  if (child) child->setParent(this);
  // Sets the text height, which the layout of the child below depends on.
  SetTitle(ui::loadString(stringId));
  if (child) {
    // setParent hides a widget, so it has to be shown again.
    child->show();
    // The handler doesn't use its event, so it can be called directly to place the child at once.
    resizeEvent(nullptr);
  }
}

void CTitleWnd::SetTitle(const QString& title) {
  title_ = title;
  const QFontMetrics fm(font_);
  textWidth_ = fm.horizontalAdvance(title);
  textHeight_ = fm.height();
  update();
}

void CTitleWnd::resizeEvent(QResizeEvent*) {
  // The title strip is the text height plus 14: with a text of 18 the child starts at 32. The max
  // avoids a negative height in a tiny pane.
  if (child_) child_->setGeometry(0, textHeight_ + 14, width(), std::max(0, height() - textHeight_ - 14));
}

void CTitleWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), face());
  p.setPen(Qt::black);
  p.drawLine(0, textHeight_ + 13, width() - 1, textHeight_ + 13);
  p.drawLine(width() - 1, textHeight_ + 13, width() - 1, 0);
  const QRect strip(QPoint(4, 4), QPoint(width() - 5, textHeight_ + 7));
  p.setPen(shadow());
  p.drawLine(strip.bottomLeft(), strip.topLeft());
  p.drawLine(strip.topLeft(), strip.topRight());
  p.setPen(highlight());
  p.drawLine(strip.topRight(), strip.bottomRight());
  p.drawLine(strip.bottomRight(), strip.bottomLeft());
  const QRect inner = strip.adjusted(1, 1, -1, -1);
  p.setClipRect(inner);
  p.setFont(font_);
  p.setPen(buttonText());
  p.drawText(inner.adjusted(0, 1, 0, 0), Qt::AlignHCenter | Qt::AlignTop, title_);
}

void CTitleWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  // Only the strip above the child counts, by the same height as in resizeEvent.
  if (e->position().y() < textHeight_ + 14 && doubleClick_) doubleClick_();
}

// ---- splash

namespace {

// A packed 24-bit bitmap of the image, as a resource holds it.
std::vector<std::uint8_t> packedDib(const QImage& source) {
  const QImage img = source.convertToFormat(QImage::Format_RGB32);
  // Rows are padded to 4 bytes: 5 pixels take 15 bytes, stored as 16.
  const int w = img.width(), h = img.height(), stride = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> out(40 + std::size_t(stride) * std::size_t(h), 0);
  auto put32 = [&out](std::size_t at, std::uint32_t v) {
    // Writes the lowest byte first whatever the machine's own order.
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, std::uint32_t(w));
  put32(8, std::uint32_t(h));
  // One plane and 24 bits per pixel. Both fields are 16 bits wide, and their high bytes are zero
  // already.
  out[12] = 1;
  out[14] = 24;
  put32(20, std::uint32_t(stride * h));
  for (int y = 0; y < h; ++y) {
    // The format stores the bottom row first, so image row 0 goes last.
    std::uint8_t* row = out.data() + 40 + std::size_t(stride) * std::size_t(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const QRgb c = img.pixel(x, y);
      // Blue comes first in a 24-bit bitmap.
      row[3 * x] = std::uint8_t(qBlue(c));
      row[3 * x + 1] = std::uint8_t(qGreen(c));
      row[3 * x + 2] = std::uint8_t(qRed(c));
    }
  }
  return out;
}

// The splash pictures: a slide frame over a disc with the program's name; 140 and 141 in fewer
// colours.
void addSplashBitmaps() {
  // Number 135 stands for all three, which are added together below, so a second splash draws
  // nothing again.
  if (ProgramBitmaps().Find(135)) return;
  QImage img(336, 398, QImage::Format_RGB32);
  img.fill(QColor(20, 40, 90));
  {
    // The painter ends with this scope, before the image is converted.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(200, 200, 210));
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(QRect(48, 40, 240, 240));
    p.setBrush(QColor(20, 40, 90));
    p.drawEllipse(QRect(153, 145, 30, 30));
    p.setBrush(QColor(250, 250, 245));
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(QRect(120, 170, 170, 120));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 150, 220));
    p.drawRect(QRect(135, 185, 140, 60));
    p.setBrush(QColor(70, 150, 70));
    p.drawPolygon(QPolygon({QPoint(135, 245), QPoint(190, 205), QPoint(275, 245)}));
    p.setPen(Qt::white);
    QFont f = titleFont();
    f.setPixelSize(26);
    p.setFont(f);
    p.drawText(QRect(0, 310, 336, 40), Qt::AlignCenter, QStringLiteral("Halvane Photoforge"));
  }
  ProgramBitmaps().Add(135, packedDib(img));
  // Only the colours are reduced; packedDib still stores 24 bits per pixel.
  ProgramBitmaps().Add(140, packedDib(img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)));
  ProgramBitmaps().Add(141, packedDib(img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)));
}

}  // namespace

CSplashWnd::CSplashWnd(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("CSplashWnd"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* picture = new CPictureCtrl(this);
  picture->setObjectName(QStringLiteral("control_1071"));
  // Adds the pictures to the program's bitmaps, so it must run before LoadBitmap looks for one.
  addSplashBitmaps();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int depth = screen ? screen->depth() : 24;
  // The shift is used only below 8 bits: depth 4 passes 16 colours and gets 140, depth 1 passes 2
  // and gets 141. Depth 24 passes -1 and gets 135, while depth 8 passes -1 too but gets 140.
  picture->LoadBitmap(BitmapFor(depth >= 8 ? -1 : 1 << depth, depth));
  picture->setMinimumSize(336, 398);
  layout->addWidget(picture);
  // Half of 348 by 410, the picture with its margins of 6 on each side, so the window is centred.
  if (screen) move(screen->geometry().center() - QPoint(174, 205));
}

int CSplashWnd::BitmapFor(int colours, int bitsPerPixel) {
  if (colours > 16 || (colours == -1 && bitsPerPixel > 8)) return 135;
  return colours == 2 ? 141 : 140;
}

void CSplashWnd::mousePressEvent(QMouseEvent*) {
  // The parent is enabled before closing, so it can take the input again once the splash is gone.
  if (parentWidget()) parentWidget()->setEnabled(true);
  close();
}

// ---- combo box

CDiscComboBox::CDiscComboBox(QWidget* parent, std::function<void(int)> keyReport)
    : QComboBox(parent), report_(std::move(keyReport)) {
  setObjectName(QStringLiteral("control_1072"));
}

bool CDiscComboBox::event(QEvent* e) {
  // Tab never reaches keyPressEvent: focus moves first.
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab && report_) report_(2);
  return QComboBox::event(e);
}

void CDiscComboBox::hidePopup() {
  // Read before the base class closes the list, since hidePopup can also be called when it isn't
  // open. closedUp then runs only for a real closing, with the list already gone.
  const bool wasOpen = view() && view()->isVisible();
  QComboBox::hidePopup();
  if (wasOpen && closedUp) closedUp();
}

void CDiscComboBox::focusOutEvent(QFocusEvent* e) {
  // The base class goes first, so the callback finds the box with its focus change done.
  QComboBox::focusOutEvent(e);
  if (lostFocus) lostFocus();
}

void CDiscComboBox::keyPressEvent(QKeyEvent* e) {
  if (report_) {
    // Enter reports 2, as Tab does in event(), and Escape 1. The key still goes on to the base
    // class afterwards.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) report_(2);
    if (e->key() == Qt::Key_Escape) report_(1);
  }
  QComboBox::keyPressEvent(e);
}

}  // namespace photocd::app
