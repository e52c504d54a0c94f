/*
 * Plays audio sources one after another in a small tool window that shows name, time and progress.
 * Sources enter a queue in CPreviewPanel; StartNext takes the front one, and its end is noticed
 * either by a notification from the player or, for CD sources, by the timer. Both paths drop the
 * source and call StartNext again, and an empty queue closes the window. Two globals track the
 * current panel and frame; they are cleared as soon as closing begins, because the widgets are
 * deleted later from the event loop. CCDDisp keeps only drawing state and asks the panel for
 * everything else at each paint.
 */
#include "apps/discforge/audioview/preview_wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <mutex>

#include "apps/discforge/dataview/path_display.h"
#include "model/engine/audio_resource.h"
#include "model/engine/cd_resource.h"
#include "model/engine/track_descriptor.h"
#include "platform/core/disc_time.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/window_timer.h"

namespace discforge::audioview {

namespace {

constexpr unsigned kTimerId = 5;
constexpr unsigned kTimerMs = 500;
const QColor kCyan(0, 255, 255);
const QColor kDarkCyan(0, 128, 128);

CPreviewPanel* g_panel = nullptr;
CMiniPreviewWnd* g_frame = nullptr;

// Dialog units of the panel's template in pixels.
int dluX(int x) { return x * 3 / 2; }
// Integer division rounds down: 43 units become 43 * 13 / 8 = 69 pixels.
int dluY(int y) { return y * 13 / 8; }

// Pixel sizes of one strip. LayoutFor's boxes are four digits and a colon wide, 4 * 22 + 11 = 99
// and 4 * 26 + 13 = 117, so its numbers must change together with the table below.
struct StripMetrics {
  int cell, colon, height;
};
constexpr StripMetrics kStrips[3] = {{14, 7, 20}, {22, 11, 29}, {26, 13, 37}};

// Seven segments a..g of each digit.
constexpr unsigned kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Bit 0 is the top bar; the next bits go clockwise down the right side, along the bottom and up
// the left, and bit 6 is the middle. Digit 1 is 0x06, so bits 1 and 2 light the two right-hand
// bars. The digit must be 0 to 9, as it indexes the table directly.
void drawSegmentDigit(QPainter& p, const QRect& cell, int digit) {
  const int t = std::max(2, cell.height() / 10);
  const int l = cell.left() + t / 2 + 1, r = cell.right() - t / 2 - 1;
  const int top = cell.top() + 1, bottom = cell.bottom() - 1, mid = (top + bottom) / 2;
  const unsigned m = kSegments[digit];
  auto h = [&](int y) { p.fillRect(QRect(l + t, y - t / 2, r - l - 2 * t + 1, t), kCyan); };
  auto v = [&](int x, int y0, int y1) { p.fillRect(QRect(x - t / 2, y0 + t / 2, t, y1 - y0 - t + 1), kCyan); };
  if (m & 0x01) h(top + t / 2);
  if (m & 0x02) v(r, top, mid);
  if (m & 0x04) v(r, mid, bottom);
  if (m & 0x08) h(bottom - t / 2);
  if (m & 0x10) v(l, mid, bottom);
  if (m & 0x20) v(l, top, mid);
  if (m & 0x40) h(mid);
}

// Cell 0 stays blank, cells 1 to 10 hold the digits 0 to 9, and cell 11 holds the colon in its
// left part. DrawDigits computes its source cells from this order.
QPixmap makeDigitStrip(const StripMetrics& s) {
  QPixmap strip(12 * s.cell, s.height);
  strip.fill(Qt::black);
  QPainter p(&strip);
  for (int d = 0; d < 10; ++d) drawSegmentDigit(p, QRect((d + 1) * s.cell, 0, s.cell, s.height), d);
  const int dot = std::max(2, s.height / 9);
  const int cx = 11 * s.cell + s.colon / 2 - dot / 2;
  p.fillRect(QRect(cx, s.height / 3 - dot / 2, dot, dot), kCyan);
  p.fillRect(QRect(cx, s.height * 2 / 3 - dot / 2, dot, dot), kCyan);
  return strip;
}

QPixmap makeStateIcons() {
  QPixmap icons(48, 24);
  icons.fill(Qt::black);
  QPainter p(&icons);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath play;
  play.moveTo(6, 4);
  play.lineTo(20, 12);
  play.lineTo(6, 20);
  play.closeSubpath();
  p.fillPath(play, kCyan);
  p.fillRect(QRect(24 + 6, 5, 4, 14), kCyan);
  p.fillRect(QRect(24 + 14, 5, 4, 14), kCyan);
  return icons;
}

// 0 a disc, 1 a file, 2 a sound wave, 3 a CD read head.
QPixmap makeKindIcons() {
  QPixmap icons(64, 16);
  icons.fill(Qt::black);
  QPainter p(&icons);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kCyan, 1.5));
  p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
  p.drawEllipse(QPointF(8, 8), 1.5, 1.5);
  QPainterPath page;
  page.moveTo(16 + 3.5, 1.5);
  page.lineTo(16 + 9.5, 1.5);
  page.lineTo(16 + 12.5, 4.5);
  page.lineTo(16 + 12.5, 14.5);
  page.lineTo(16 + 3.5, 14.5);
  page.closeSubpath();
  p.drawPath(page);
  QPainterPath wave;
  wave.moveTo(32 + 1, 8);
  for (int x = 1; x <= 15; ++x) wave.lineTo(32 + x, 8 + ((x % 4 < 2) ? -4 : 4) * ((x % 2) ? 1 : 0.4));
  p.drawPath(wave);
  p.drawRect(QRectF(48 + 2.5, 5.5, 11, 5));
  p.fillRect(QRectF(48 + 6, 7, 4, 2), kCyan);
  return icons;
}

// A one-pixel checkerboard: even rows start at x 0 and odd rows at x 1. The even tile size lets it
// repeat as a brush without a seam.
QPixmap makePattern() {
  QPixmap pattern(8, 8);
  pattern.fill(Qt::black);
  QPainter p(&pattern);
  for (int y = 0; y < 8; ++y)
    for (int x = (y & 1); x < 8; x += 2) p.fillRect(x, y, 1, 1, kDarkCyan);
  return pattern;
}

}  // namespace

// ---- CCDDisp

CCDDisp::CCDDisp(CPreviewPanel* panel, QWidget* parent) : QWidget(parent), panel_(panel) {
  setObjectName(QStringLiteral("1069"));
  // Qt need not erase the widget first, because paintEvent covers all of it; this avoids flicker
  // on the regular updates.
  setAttribute(Qt::WA_OpaquePaintEvent);
  pattern_ = makePattern();
}

// Mode 1 is the one that needs the images, so entering it builds them; Render enters it if nothing
// did so earlier.
void CCDDisp::SetMode(int mode) {
  mode_ = mode;
  if (mode_ == 1) RefreshGdiObjects();
}

void CCDDisp::RefreshGdiObjects() {
  for (int i = 0; i < 3; ++i) digits_[i] = makeDigitStrip(kStrips[i]);
  stateIcons_ = makeStateIcons();
  kindIcons_ = makeKindIcons();
  pattern_ = makePattern();
  const int heights[3] = {20, 36, 55};
  for (int i = 0; i < 3; ++i) {
    fonts_[i] = QApplication::font();
    fonts_[i].setPixelSize(heights[i]);
  }
  update();
}

// Works from the bottom up: the progress bar, the name line above it, and the digits centred in
// what is left. With a height of 69 and text 15 high, textTop is 42 and available is 41. largeTop
// is then 3, too close to the edge, so the medium digits are used with their top at 6.
CCDDisp::Layout CCDDisp::LayoutFor(QSize size, int textHeight) {
  const int L = 0, T = 0, R = size.width(), B = size.height();
  const int x0 = L + 1, y0 = T + 1, w = R - L - 2;
  Layout out;
  const int textBottom = B - 12;
  const int textTop = textBottom - textHeight;
  out.name = QRect(QPoint(x0, textTop), QPoint(R - 2 - 1, textBottom - 1));
  const int available = textTop - y0;
  const int largeTop = std::max((available - 37) / 2, y0 + 2);
  QSize box;
  int top;
  // The large digits need at least 4 pixels above them, which takes an available height of 47 or
  // more.
  if (largeTop - y0 > 3) {
    out.digitSize = kLarge;
    box = QSize(117, 37);
    top = largeTop;
  } else {
    out.digitSize = kMedium;
    box = QSize(99, 29);
    top = std::max((available - 29) / 2, y0 + 2);
  }
  out.digits = QRect(QPoint(std::max((w - box.width()) / 2, x0), top), box);
  out.bar = QRect(QPoint(x0 + 4, B - 8), QPoint(x0 + w - 6 - 1, B - 4 - 1));
  return out;
}

// Copies cells from the prepared strip and stops at the right edge of the box. Characters other
// than digits, space and colon are skipped and take no width.
void CCDDisp::DrawDigits(QPainter& p, const QString& text, const QRect& box, DigitSize size) const {
  const StripMetrics& s = kStrips[size];
  // Clears with the painter's background brush, so the caller must set it first; drawInto makes it
  // black.
  p.fillRect(box, p.background());
  p.save();
  p.setClipRect(box);
  int x = box.left();
  const int h = std::min(s.height, box.height());
  for (QChar c : text) {
    if (x > box.right()) break;
    int cell = -1, width = s.cell;
    if (c.isDigit()) {
      // Shifted by one because cell 0 is the blank: the character 7 comes from cell 8.
      cell = c.digitValue() + 1;
    } else if (c == QLatin1Char(' ')) {
      cell = 0;
    } else if (c == QLatin1Char(':')) {
      cell = 11;
      width = s.colon;
    }
    if (cell < 0) continue;
    p.drawPixmap(QRect(x, box.top(), width, h), digits_[size], QRect(cell * s.cell, 0, width, h));
    x += width;
  }
  p.restore();
}

void CCDDisp::drawInto(QPainter& p, const QRect& item) {
  // R and B lie one past the last pixel, unlike QRect's own right() and bottom(), hence the extra
  // -1 in the rectangles below.
  const int L = item.left(), T = item.top(), R = item.left() + item.width(), B = item.top() + item.height();
  const int x0 = L + 1, y0 = T + 1, w = R - L - 2, h = B - T - 2;
  const QPalette& pal = palette();
  // A sunken black panel.
  p.setPen(pal.color(QPalette::WindowText));
  p.drawRect(QRect(L, T, R - L - 1, B - T - 1));
  p.fillRect(QRect(x0, y0, w, h), Qt::black);
  p.setPen(pal.color(QPalette::Dark));
  p.drawLine(x0, y0, x0 + w - 1, y0);
  p.drawLine(x0, y0, x0, y0 + h - 1);
  p.setPen(pal.color(QPalette::Light));
  p.drawLine(x0 + w - 1, y0, x0 + w - 1, y0 + h - 1);
  p.drawLine(x0, y0 + h - 1, x0 + w - 1, y0 + h - 1);

  p.setBackground(Qt::black);
  p.setBackgroundMode(Qt::OpaqueMode);
  const QFont nameFont = QApplication::font();
  p.setFont(nameFont);
  const QFontMetrics fm(nameFont);
  // The name is fetched and fitted only while the stored one is empty. The panel calls ClearName
  // whenever the source changes, so the next paint fetches the new one.
  if (name_.isEmpty() && panel_) {
    QString fitted;
    dataview::CompactPathForWindow(this, panel_->NameText(), fitted, 0);
    name_ = fitted;
  }
  Layout layout = LayoutFor(item.size(), fm.height());
  layout.name.translate(L, T);
  layout.digits.translate(L, T);
  layout.bar.translate(L, T);
  // Centres the name, but a name wider than the panel starts at the left edge so that its
  // beginning stays visible.
  const int left = std::max((w - fm.horizontalAdvance(name_)) / 2, x0);
  QRect nameRect(QPoint(L + left, layout.name.top()), layout.name.bottomRight());
  p.fillRect(nameRect, Qt::black);
  p.setPen(kCyan);
  p.save();
  p.setClipRect(nameRect);
  p.drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, name_);
  p.restore();

  DrawDigits(p, panel_ ? panel_->TimeText() : QStringLiteral("00:00"), layout.digits, layout.digitSize);

  const bool paused = panel_ && panel_->paused();
  // The strip's left half is the play sign and its right half, from x 24, the pause sign.
  p.drawPixmap(QPoint(R - 28, y0 + 3), stateIcons_, QRect(paused ? 24 : 0, 0, 24, 24));
  const int kind = panel_ ? panel_->Kind() : -1;
  if (kind == 0 || kind == 1) {
    // Kind 0 shows the file above the sound wave and kind 1 the read head above the disc; with no
    // source the kind is -1 and no icon is drawn.
    const int first = kind == 0 ? 1 : 3, second = kind == 0 ? 2 : 0;
    p.drawPixmap(QPoint(x0 + 4, y0 + 3), kindIcons_, QRect(first * 16, 0, 16, 16));
    p.drawPixmap(QPoint(x0 + 4, y0 + 22), kindIcons_, QRect(second * 16, 0, 16, 16));
  }

  const int percent = panel_ ? int(panel_->Percent()) : 0;
  const QRect& bar = layout.bar;
  // The percentage is capped at 100 so the fill cannot run past the bar. A bar 160 pixels wide at
  // 25 percent is filled for 40, and the pattern covers the remaining 120.
  const int filled = int(std::int64_t(bar.width()) * std::min(percent, 100) / 100);
  p.fillRect(QRect(bar.left(), bar.top(), filled, bar.height()), kCyan);
  if (filled < bar.width())
    p.fillRect(QRect(bar.left() + filled, bar.top(), bar.width() - filled, bar.height()), QBrush(pattern_));
}

// Draws into an image instead of the widget, so a half-finished picture never reaches the screen,
// then cuts the margin off again.
QImage CCDDisp::Render() {
  if (mode_ != 1) SetMode(1);
  // A margin around the item, as the drawing may spill over its edge.
  QImage image(size() + QSize(16, 16), QImage::Format_RGB32);
  image.fill(palette().color(QPalette::Window));
  {
    QPainter p(&image);
    drawInto(p, QRect(QPoint(0, 0), size()));
  }
  return image.copy(QRect(QPoint(0, 0), size()));
}

void CCDDisp::paintEvent(QPaintEvent*) {
  const QImage image = Render();
  QPainter p(this);
  p.drawImage(0, 0, image);
}

// ---- CPreviewPanel

// Lets the wave player's thread reach the panel while it lives.
struct CPreviewPanel::Token {
  // Guards the panel pointer, which the destructor clears while a player's callback may be reading
  // it.
  std::mutex mutex;
  CPreviewPanel* panel = nullptr;
};

CPreviewPanel::CPreviewPanel(CMiniPreviewWnd* frame)
    : QWidget(frame), frame_(frame), token_(std::make_shared<Token>()) {
  // The panel registers itself at once, so OpenPreviewWindow finds it and does not create a second
  // one.
  g_panel = this;
  token_->panel = this;
  setObjectName(QStringLiteral("111"));
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  resize(dluX(180), dluY(45));
  display_ = new CCDDisp(this, this);
  display_->setGeometry(dluX(2), dluY(2), dluX(115), dluY(43));
  auto button = [this](int id, const QString& tip, int x, int y, int w, int h) {
    auto* b = new QPushButton(this);
    b->setObjectName(QString::number(id));
    b->setToolTip(tip);
    b->setGeometry(dluX(x), dluY(y), dluX(w), dluY(h));
    return b;
  };
  play_ = button(1030, QStringLiteral("Play"), 120, 2, 39, 21);
  pause_ = button(1031, QStringLiteral("Pause"), 158, 2, 20, 21);
  stop_ = button(1032, QStringLiteral("Stop"), 120, 22, 58, 21);
  // The buttons' faces: play, pause, stop.
  for (int i = 0; i < 3; ++i) {
    QPixmap face(16, 16);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::ButtonText);
    if (i == 0) {
      QPainterPath tri;
      tri.moveTo(4, 2);
      tri.lineTo(13, 8);
      tri.lineTo(4, 14);
      tri.closeSubpath();
      p.fillPath(tri, ink);
    } else if (i == 1) {
      p.fillRect(QRect(4, 3, 3, 10), ink);
      p.fillRect(QRect(9, 3, 3, 10), ink);
    } else {
      p.fillRect(QRect(4, 4, 8, 8), ink);
    }
    // Painting has to end before the icon takes the pixmap.
    p.end();
    (i == 0 ? play_ : i == 1 ? pause_ : stop_)->setIcon(QIcon(face));
  }
  connect(play_, &QPushButton::clicked, this, [this] { OnPlay(); });
  connect(pause_, &QPushButton::clicked, this, [this] { OnPause(); });
  connect(stop_, &QPushButton::clicked, this, [this] { Close(); });
  display_->SetMode(1);
  display_->RefreshGdiObjects();
  // The timer drives both the repainting of time and progress and the check for the end of a CD
  // track.
  ui::windowTimers().set(this, kTimerId, kTimerMs, [this] { OnTimer(); });
}

CPreviewPanel::~CPreviewPanel() {
  shutDown();
  // Waits for a callback that is just posting to this panel; callbacks that come later find null
  // and do nothing. A call already posted is discarded by Qt together with its receiver.
  std::lock_guard lock(token_->mutex);
  token_->panel = nullptr;
}

CPreviewPanel* CPreviewPanel::instance() { return g_panel; }

// Stops playback, empties the queue and ends the timer. It runs both from Destroy and from the
// destructor, and closing_ turns the second run into a no-op.
void CPreviewPanel::shutDown() {
  // Cleared first, so a new preview opened before this widget is really deleted gets a panel of
  // its own.
  if (g_panel == this) g_panel = nullptr;
  if (closing_) return;
  closing_ = true;
  stopCurrent();
  for (Entry& e : queue_)
    if (e.owned) delete e.source;
  queue_.clear();
  ui::windowTimers().kill(this, kTimerId);
}

// Forgets the source without stopping it, for sources that have already ended. It deletes only
// what PlaySource handed over; a track's own sources are merely borrowed.
void CPreviewPanel::dropCurrent() {
  if (owned_) delete current_;
  current_ = nullptr;
  owned_ = false;
}

void CPreviewPanel::stopCurrent() {
  if (!current_) return;
  current_->Stop();
  dropCurrent();
  display_->ClearName();
}

// Stops the current source and takes ownership of the new one. On the early return the unique_ptr
// still deletes the source; after release() the owned flag carries that duty.
void CPreviewPanel::PlaySource(std::unique_ptr<engine::AudioResource> source) {
  if (closing_ || !source) return;
  stopCurrent();
  queue_.push_back({source.release(), true});
  StartNext();
}

// Queues the track's WAV and CD sources without owning them, so they must stay alive until they
// are played or the queue is emptied. With flush set, the current source and the waiting ones are
// removed first; otherwise the new ones go behind them.
void CPreviewPanel::PlayTrackSources(engine::TrackDescriptor* track, bool flush) {
  if (closing_) return;
  if (flush) {
    stopCurrent();
    for (Entry& e : queue_)
      if (e.owned) delete e.source;
    queue_.clear();
  }
  if (track) {
    for (int i = 0; i < track->GetSourceCount(); ++i) {
      engine::TrackResource* s = track->GetSourceAt(i);
      if (dynamic_cast<engine::WAVResource*>(s) || dynamic_cast<engine::CDResource*>(s))
        queue_.push_back({static_cast<engine::AudioResource*>(s), false});
    }
  }
  StartNext();
}

// Starts the front of the queue when nothing is playing. A running source makes this a no-op, so
// callers may invoke it after each change to the queue.
void CPreviewPanel::StartNext() {
  if (closing_ || current_) return;
  if (queue_.empty()) {
    Close();
    return;
  }
  const Entry next = queue_.front();
  queue_.pop_front();
  // Each attempt gets its own number, which the notification carries back so that OnMciNotify can
  // recognise a late one.
  const unsigned play = ++play_no_;
  // The weak pointer keeps the callback from prolonging the token's life or touching a destroyed
  // panel.
  std::weak_ptr<Token> token = token_;
  const int rc = next.source->Play([token, play](std::uint32_t device) {
    const auto t = token.lock();
    if (!t) return;
    std::lock_guard lock(t->mutex);
    if (CPreviewPanel* panel = t->panel)
      QMetaObject::invokeMethod(
          panel, [panel, device, play] { panel->OnMciNotify(device, play); }, Qt::QueuedConnection);
  });
  if (rc == 0) {
    paused_ = false;
    current_ = next.source;
    owned_ = next.owned;
    display_->ClearName();
    display_->update();
    return;
  }
  // Keeps OnTimer idle while the message box runs its own event loop.
  error_ = true;
  std::string text;
  next.source->GetErrorText(rc, text);
  ui::AfxMessageBox(QString::fromStdString(text), ui::MB_ICONEXCLAMATION);
  if (next.owned) delete next.source;
  // Goes on with the next source, so one bad source does not end the queue. If none is left this
  // closes the window, but the frame is deleted through deleteLater, so error_ can still be
  // written afterwards.
  StartNext();
  error_ = false;
}

void CPreviewPanel::OnMciNotify(std::uint32_t device, unsigned play) {
  // If play 3 was stopped and play 4 has started, a notification for 3 that was still waiting in
  // the event queue is dropped here and does not end play 4.
  if (closing_ || !current_ || play != play_no_) return;
  current_->OnMciNotify(device);
  dropCurrent();
  display_->ClearName();
  StartNext();
}

// Refreshes the display and detects the end of a CD source by polling: when neither drive state
// query holds any more, the source is taken as finished. Other sources rely on OnMciNotify alone.
void CPreviewPanel::OnTimer() {
  if (error_ || !current_ || closing_) return;
  display_->update();
  // Returns before the end check, since a paused drive could otherwise be mistaken for a finished
  // one.
  if (paused_) return;
  auto* cd = dynamic_cast<engine::CDResource*>(current_);
  if (cd && !cd->IsBusyOrDriveState2() && !cd->IsBusyOrDriveState3()) {
    dropCurrent();
    display_->ClearName();
    StartNext();
  }
}

// Only ends a pause. Playback itself begins in StartNext, so with nothing paused the button just
// takes the focus back to the panel.
void CPreviewPanel::OnPlay() {
  if (paused_) {
    if (current_) current_->Resume();
    paused_ = false;
  }
  setFocus();
  display_->update();
}

// Works as a toggle: a second press resumes, just as the Play button does.
void CPreviewPanel::OnPause() {
  if (paused_) {
    if (current_) current_->Resume();
    paused_ = false;
    setFocus();
  } else {
    if (current_) current_->Pause();
    paused_ = true;
    pause_->setFocus();
  }
  display_->update();
}

// Goes through the frame when there is one, because the frame must hide and delete itself too;
// Destroy in turn calls shutDown.
void CPreviewPanel::Close() {
  if (frame_)
    frame_->Destroy();
  else
    shutDown();
}

// Shows 00:00 when nothing is playing; the precision pads both numbers to two digits.
QString CPreviewPanel::TimeText() const {
  const platform::Msf at = platform::Msf::fromBlocks(current_ ? current_->GetPlayPosition() : 0);
  return QString::asprintf("%2.2u:%2.2u", unsigned(at.minute), unsigned(at.second));
}

QString CPreviewPanel::NameText() const {
  if (!current_) return {};
  const auto* cd = dynamic_cast<const engine::CDResource*>(current_);
  // A CD track goes by its name; a file by its path.
  return QString::fromStdString(cd && !cd->IsPreRecorded() ? cd->GetName() : current_->GetWavePath());
}

// Computes a percentage in 32-bit arithmetic; position 4500 of 18000 gives 25. A length of zero
// gives 0, which avoids the division. The result can exceed 100 if the position lies past the end,
// so drawInto caps it.
std::uint32_t CPreviewPanel::PercentOf(std::uint32_t position, std::uint32_t length) {
  if (length == 0) return 0;
  // 42949672 * 100 is 4294967200 and still fits in 32 bits, while one more would overflow. From
  // there on both values are divided by 256 first, at the cost of a little precision.
  if (position < 42949673u) return position * 100u / length;
  const std::uint32_t parts = length / 256;
  return parts == 0 ? 0 : (position / 256) * 100u / parts;
}

std::uint32_t CPreviewPanel::Percent() const {
  return current_ ? PercentOf(current_->GetPlayPosition(), current_->GetLengthInBlocks()) : 0;
}

int CPreviewPanel::Kind() const { return current_ ? current_->IsFromCD() : -1; }

// ---- CMiniPreviewWnd

CMiniPreviewWnd::CMiniPreviewWnd(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  g_frame = this;
  setObjectName(QStringLiteral("preview"));
  setWindowTitle(ui::loadString(144));
  panel_ = new CPreviewPanel(this);
  panel_->move(0, 0);
  // The panel's size is fixed by its constructor, so it has to exist before the frame can take
  // that size.
  setFixedSize(panel_->size());
}

CMiniPreviewWnd::~CMiniPreviewWnd() {
  // The comparison matters because a new frame may already have registered itself by the time a
  // closed one is deleted.
  if (g_frame == this) g_frame = nullptr;
}

CMiniPreviewWnd* CMiniPreviewWnd::instance() { return g_frame; }

// The common end for Escape, the close button, Stop and an empty queue. The flag makes repeated
// calls harmless, and deleteLater is needed because the call often comes from a button or method
// of the panel inside this frame.
void CMiniPreviewWnd::Destroy() {
  if (destroying_) return;
  destroying_ = true;
  if (g_frame == this) g_frame = nullptr;
  panel_->shutDown();
  hide();
  deleteLater();
}

void CMiniPreviewWnd::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    Destroy();
    return;
  }
  QWidget::keyPressEvent(e);
}

void CMiniPreviewWnd::closeEvent(QCloseEvent* e) {
  // Refuses Qt's own closing, since Destroy hides the window and schedules its deletion itself.
  e->ignore();
  Destroy();
}

// ---- openers

CPreviewPanel* OpenPreviewWindow(QWidget* parent) {
  // There is one preview window at a time; when it is open, the given parent is not used.
  if (CPreviewPanel* panel = CPreviewPanel::instance()) return panel;
  auto* frame = new CMiniPreviewWnd(parent);
  if (parent) {
    const QRect area = parent->window()->geometry();
    // Centres the frame over the parent's top-level window, measured by the frame's fixed size.
    frame->move(area.center() - QPoint(frame->width() / 2, frame->height() / 2));
  }
  if (!frame->isVisible()) frame->show();
  return frame->panel();
}

void PreviewSource(QWidget* parent, std::unique_ptr<engine::AudioResource> source) {
  if (CPreviewPanel* panel = OpenPreviewWindow(parent)) panel->PlaySource(std::move(source));
}

void PreviewTrack(QWidget* parent, engine::TrackDescriptor* track, bool flush) {
  if (CPreviewPanel* panel = OpenPreviewWindow(parent)) panel->PlayTrackSources(track, flush);
}

void ClosePreviewWindow() {
  // Does nothing when no window is open or it is already closing, as Destroy clears the global at
  // once.
  if (CMiniPreviewWnd* frame = CMiniPreviewWnd::instance()) frame->Destroy();
}

}  // namespace discforge::audioview
