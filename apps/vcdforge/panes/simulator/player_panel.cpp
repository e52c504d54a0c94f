/*
 * Shows the remote control of the layout player: a display with title, time and progress, six
 * image buttons and a number pad. Clicks go to the LayoutPlayer, and afterwards refreshButtons
 * copies its button states to the widgets and has the display drawn again. The dialog is also that
 * player's host: it places the playback window, asks for discs, shows errors and posts the end of
 * an item to the event loop. A 500 ms timer polls the player and repaints. CMiniPreviewWnd wraps
 * the dialog in a window of its own that closes when the player stops.
 */
#include "apps/vcdforge/panes/simulator/player_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/core/message_box.h"
#include "ui/core/window_timer.h"

namespace vcdforge::panes {

namespace {

// The six buttons: control id and image in the strip.
constexpr int kButtonIds[6] = {1045, 1047, 1049, 1052, 1054, 1055};
// The digit buttons 1 .. 9, "10+" and "0".
constexpr int kDigitIds[9] = {1062, 1066, 1065, 1056, 1057, 1058, 1059, 1060, 1061};
// These two sit in numbers_ behind the nine digits, at indexes 9 and 10.
constexpr int kTenPlusId = 1063;
constexpr int kZeroId = 1064;
constexpr unsigned kTimerId = 5;

QFont displayFont(int pixels, bool bold = false) {
  QFont f("Sans Serif");
  f.setStyleHint(QFont::SansSerif);
  // Sized in pixels and not in points, because paintEvent lays out its bands in pixels.
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

}  // namespace

// Keeps a reference to the dialog and asks its player for everything it paints, so the dialog must
// outlive the display.
CCDDisp::CCDDisp(CLayoutPlayerDlg& dlg, QWidget* parent) : QWidget(parent), dlg_(dlg) {
  setObjectName("control_1067");
  setMinimumSize(220, 110);
}

void CCDDisp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPalette pal = palette();
  QRect r = rect();
  p.fillRect(r, Qt::black);
  p.setPen(pal.color(QPalette::WindowText));
  p.drawRect(r.adjusted(1, 1, -2, -2));
  p.setPen(pal.color(QPalette::Dark));
  p.drawLine(2, 2, r.right() - 2, 2);
  p.drawLine(2, 2, 2, r.bottom() - 2);
  p.setPen(pal.color(QPalette::Light));
  p.drawLine(r.right() - 2, 2, r.right() - 2, r.bottom() - 2);
  p.drawLine(2, r.bottom() - 2, r.right() - 2, r.bottom() - 2);
  const QColor cyan(0, 255, 255);
  LayoutPlayer& player = dlg_.Player();
  // The title is kept between repaints and looked up again once refreshButtons has emptied it.
  if (title_.isEmpty()) title_ = QString::fromStdString(player.GetTitleText());
  p.setPen(cyan);
  p.setFont(displayFont(14));
  QFontMetrics fm(p.font());
  // Placed just above the progress bar. At a height of 110 the bar begins at 97, and the title
  // band ends at 96.
  QRect titleBand(4, r.bottom() - 12 - fm.height(), r.width() - 8, fm.height());
  // A title too long for the band is cut at its right end and gets an ellipsis.
  p.drawText(titleBand, Qt::AlignHCenter | Qt::AlignVCenter, fm.elidedText(title_, Qt::ElideRight, titleBand.width()));
  // The time in large digits, centred above the title.
  p.setFont(displayFont(titleBand.top() - 8 > 44 ? 40 : 30, true));
  QRect timeBox(4, 4, r.width() - 8, titleBand.top() - 4);
  p.drawText(timeBox, Qt::AlignCenter, QString::fromStdString(player.GetTimeText()));
  // State: a triangle playing, two bars paused.
  QRect icon(r.right() - 28, 3, 24, 24);
  // Without a current item no state icon is drawn.
  if (player.CurrentResource()) {
    p.setBrush(cyan);
    p.setPen(Qt::NoPen);
    if (player.Paused()) {
      p.drawRect(icon.left() + 5, icon.top() + 5, 5, 14);
      p.drawRect(icon.left() + 14, icon.top() + 5, 5, 14);
    } else {
      QPainterPath tri;
      tri.moveTo(icon.left() + 6, icon.top() + 4);
      tri.lineTo(icon.left() + 20, icon.top() + 12);
      tri.lineTo(icon.left() + 6, icon.top() + 20);
      tri.closeSubpath();
      p.drawPath(tri);
    }
  }
  // Not a mere query: this poll can find that the item has ended. The host posts that message
  // instead of handling it at once, so the item does not change in the middle of painting.
  int percent = player.GetProgress(false);
  QRect bar(4, r.bottom() - 8 - 4, r.width() - 4 - 6, 4);
  p.fillRect(bar, QBrush(cyan, Qt::Dense5Pattern));
  // An item checked late can report more than 100 percent, and the clamp keeps the filled part
  // inside the bar.
  p.fillRect(QRect(bar.topLeft(), QSize(bar.width() * std::clamp(percent, 0, 100) / 100, bar.height())), cyan);
}

CLayoutPlayerDlg* CLayoutPlayerDlg::current_ = nullptr;

CLayoutPlayerDlg* CLayoutPlayerDlg::Current() { return current_; }

CLayoutPlayerDlg::CLayoutPlayerDlg(CReelfxDoc& doc, MediaWindow* playback, QWidget* parent,
                                   const platform::Clock* clock)
    : QWidget(parent), doc_(doc), playback_(playback), player_(doc, *this, clock) {
  // The dialog built last is the one Current returns.
  current_ = this;
  setObjectName("player_111");
  setWindowTitle(QStringLiteral("MPEG Playback"));
  auto* box = new QVBoxLayout(this);
  display_ = new CCDDisp(*this, this);
  box->addWidget(display_);
  auto* row = new QHBoxLayout;
  // In the same order as kButtonIds and the cells of the image strip; all three have to change
  // together.
  std::function<void()> actions[6] = {[this] { player_.Play(); },
                                      [this] { player_.Pause(); },
                                      [this] { player_.StopPlayer(); },
                                      [this] { player_.Navigate(kLinkReturn); },
                                      [this] { player_.Navigate(kLinkPrevious); },
                                      [this] { player_.Navigate(kLinkNext); }};
  for (int i = 0; i < 6; ++i) {
    buttons_[i] = new CToolButton(this);
    buttons_[i]->setObjectName(QStringLiteral("control_%1").arg(kButtonIds[i]));
    buttons_[i]->setFixedSize(30, 24);
    // Copied into the handler, since the array is gone when the constructor returns.
    auto action = actions[i];
    connect(buttons_[i], &QAbstractButton::clicked, this, [this, action] {
      action();
      // Still valid after an action that stopped the player: closing the preview window deletes it
      // later, from the event loop, and not during this handler.
      refreshButtons();
    });
    row->addWidget(buttons_[i]);
  }
  box->addLayout(row);
  auto* grid = new QGridLayout;
  for (int d = 1; d <= 9; ++d) {
    auto* b = new QPushButton(QString::number(d), this);
    b->setObjectName(QStringLiteral("control_%1").arg(kDigitIds[d - 1]));
    b->setFont(displayFont(16));
    connect(b, &QPushButton::clicked, this, [this, d] {
      player_.Digit(d);
      refreshButtons();
    });
    numbers_[d - 1] = b;
    // Three to a row: digit 5 goes to row 1, column 1, both counted from 0.
    grid->addWidget(b, (d - 1) / 3, (d - 1) % 3);
  }
  auto* tenPlus = new QPushButton(QStringLiteral("10+"), this);
  tenPlus->setObjectName(QStringLiteral("control_%1").arg(kTenPlusId));
  auto* zero = new QPushButton(QStringLiteral("0"), this);
  zero->setObjectName(QStringLiteral("control_%1").arg(kZeroId));
  for (QPushButton* b : {tenPlus, zero}) b->setFont(displayFont(16));
  // Needs no refresh, because it just begins a number and leaves the list and its links as they
  // are.
  connect(tenPlus, &QPushButton::clicked, this, [this] { player_.TenPlus(); });
  connect(zero, &QPushButton::clicked, this, [this] {
    player_.Digit(0);
    refreshButtons();
  });
  numbers_[9] = tenPlus;
  numbers_[10] = zero;
  grid->addWidget(tenPlus, 3, 0);
  grid->addWidget(zero, 3, 1);
  box->addLayout(grid);
  reloadButtons();
  // Has to come after the display and all the buttons exist, since it uses them without a test.
  refreshButtons();
  ui::windowTimers().set(this, kTimerId, 500, [this] { tick(); });
}

CLayoutPlayerDlg::~CLayoutPlayerDlg() {
  // A newer dialog may have taken the place already, and its entry must stay.
  if (current_ == this) current_ = nullptr;
  ui::windowTimers().kill(this, kTimerId);
  // Stops the resource directly. Going through StopPlayer would call Stopped and the close handler
  // while the dialog is being destroyed.
  if (CVideoResource* r = player_.CurrentResource()) r->StopPlayback();
}

// Gives null for an unknown number. refreshButtons uses the result untested, so the numbers it
// passes must stay in kButtonIds.
CToolButton* CLayoutPlayerDlg::Button(int id) const {
  for (int i = 0; i < 6; ++i)
    if (kButtonIds[i] == id) return buttons_[i];
  return nullptr;
}

QPushButton* CLayoutPlayerDlg::NumberButton(int id) const {
  return findChild<QPushButton*>(QStringLiteral("control_%1").arg(id));
}

// Draws the six images side by side in cells of 16 x 15 pixels on the current button colour.
QPixmap CLayoutPlayerDlg::ButtonStrip() {
  ++stripLoads_;
  QPixmap strip(6 * 16, 15);
  QColor face = palette().color(QPalette::Button);
  strip.fill(face);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  // Points are given relative to their cell and moved right by 16 for each one: x 4 in cell 5
  // becomes 84. The rectangles below carry that offset in their own numbers, such as 80 + 11.
  auto poly = [&](int cell, std::initializer_list<QPointF> pts) {
    QPolygonF g;
    for (QPointF q : pts) g << q + QPointF(cell * 16, 0);
    p.drawPolygon(g);
  };
  poly(0, {{4, 2}, {13, 7.5}, {4, 13}});  // Play
  p.drawRect(QRectF(16 + 4, 3, 3, 9));    // Pause
  p.drawRect(QRectF(16 + 9, 3, 3, 9));
  p.drawRect(QRectF(32 + 4, 3, 9, 9));  // Stop
  poly(3, {{2, 6}, {7, 2}, {7, 10}});   // Ret: an arrow back
  p.drawRect(QRectF(48 + 7, 5, 6, 2.5));
  p.drawRect(QRectF(48 + 11, 5, 2.5, 7));
  poly(4, {{12, 2}, {5, 7.5}, {12, 13}});  // Prev
  p.drawRect(QRectF(64 + 3, 2, 2, 11));
  poly(5, {{4, 2}, {11, 7.5}, {4, 13}});  // Next
  p.drawRect(QRectF(80 + 11, 2, 2, 11));
  return strip;
}

void CLayoutPlayerDlg::reloadButtons() {
  QPixmap strip = ButtonStrip();
  for (int i = 0; i < 6; ++i) buttons_[i]->SetImage(strip, i);
}

// Copies the player's button states to the widgets. It is called after whatever may have changed
// the item or list, as the player itself does not report such changes.
void CLayoutPlayerDlg::refreshButtons() {
  const PlayerButtons& b = player_.Buttons();
  Button(1054)->setEnabled(b.prev);
  Button(1055)->setEnabled(b.next);
  Button(1052)->setEnabled(b.ret);
  for (int d = 1; d <= 9; ++d) numbers_[d - 1]->setEnabled(b.digit[d]);
  numbers_[9]->setEnabled(b.tenPlus);
  numbers_[10]->setEnabled(b.zero);
  // Empties the stored title, so the next paint asks for that of the new item.
  display_->SetTitle({});
  display_->update();
}

void CLayoutPlayerDlg::PlayLayout(int listIndex, bool stopFirst) {
  player_.PlayLayout(listIndex, stopFirst);
  refreshButtons();
}

void CLayoutPlayerDlg::PlayItem(CVideoResource* resource, int outputFormat) {
  player_.PlayItem(resource, outputFormat);
  refreshButtons();
}

void CLayoutPlayerDlg::tick() {
  // Polls even when the display is hidden and does not paint, so the end of an item is still
  // noticed.
  player_.OnTimer();
  display_->update();
}

void CLayoutPlayerDlg::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // A change of the system colours: the images are drawn again in the new face colour.
  if (e->type() == QEvent::PaletteChange) reloadButtons();
}

void CLayoutPlayerDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Escape and both Enter keys stop the player and are used up here; other keys go on to the
    // base class.
    player_.StopPlayer();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool CLayoutPlayerDlg::SourceAvailable(CVideoResource& resource) {
  return doc_.CheckSourceDisk(resource.sourcePath, resource.sourceVolume) == kDiskPresent;
}

int CLayoutPlayerDlg::Play(CVideoResource& resource, int width, int height) {
  // The window gets its size before the resource starts in it. Without a playback window the
  // resource is played with a null one.
  if (playback_) playback_->Place(0, 0, width, height);
  return resource.Play(nullptr, playback_, width, height);
}

void CLayoutPlayerDlg::ShowError(const std::string& text) {
  ui::AfxMessageBox(QString::fromStdString(text), ui::MB_ICONEXCLAMATION);
}

void CLayoutPlayerDlg::PostItemFinished() {
  // Runs once control is back in the event loop, after the poll or paint that found the end. Tied
  // to this dialog, the call is dropped if the dialog is destroyed first.
  QTimer::singleShot(0, this, [this] {
    player_.OnItemFinished();
    refreshButtons();
  });
}

void CLayoutPlayerDlg::Stopped() {
  // Ends the polling before the dialog is hidden. The close handler comes last, as it may shut the
  // window that owns this dialog.
  ui::windowTimers().kill(this, kTimerId);
  hide();
  if (closed_) closed_();
}

CMiniPreviewWnd::CMiniPreviewWnd(CReelfxDoc& doc, MediaWindow* playback, QWidget* owner, CLayoutPlayerDlg* player)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      player_(player ? player : new CLayoutPlayerDlg(doc, playback)) {
  setObjectName("mini_preview");
  setWindowTitle(QStringLiteral("MPEG Playback"));
  // Closing deletes the window and with it the player as its child, whose destructor ends a
  // playback still running.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  // Takes over a player handed in as well as one created here. A change of parent hides a widget,
  // hence the show call below.
  player_->setParent(this);
  box->addWidget(player_);
  player_->show();
  // The player's own size, the frame added around it.
  resize(player_->sizeHint());
  // The window goes with its player: closing is deferred, the player may be inside a handler.
  player_->SetClosed([this] { close(); });
}

}  // namespace vcdforge::panes
