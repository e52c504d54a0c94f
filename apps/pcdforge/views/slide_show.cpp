/*
 * Steps through a run of pictures in one dialog and asks for a common base name in another. The
 * owner of the show hands over each picture through a pending slot and sets how many are left;
 * takePending moves the picture into the current slot, which the inner frame paints. A window
 * timer advances the show once the delay has passed or the user has asked for the next picture.
 * Titles, the remaining count and the first picture belong in place before the dialog initialises,
 * since the layout and the choice of mode depend on them.
 */
#include "apps/pcdforge/views/slide_show.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/views/view_frame.h"
#include "ui/core/clock.h"
#include "ui/core/control_names.h"
#include "ui/core/window_timer.h"

namespace photocd {

using ui::NameControl;

namespace {
// The window metrics the layout is measured in.
constexpr int kCxSize = 18, kCySize = 18, kCyCaption = 19, kCxFrame = 4;
}  // namespace

// Looks up the owner's picture at paint time, so changing pictures takes only a new current_ and
// an update(). Before the first picture just the frame is drawn.
class CSlideShowDlg::Picture : public QFrame {
 public:
  explicit Picture(CSlideShowDlg* owner) : QFrame(owner), owner_(owner) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    if (!owner_->current_) return;
    QPainter p(this);
    owner_->current_->DrawThumbnailCell(p, 0, 0, width(), height(), 3, false);
  }

 private:
  CSlideShowDlg* owner_;
};

CSlideShowDlg::CSlideShowDlg(bool automatic, int delaySeconds, QWidget* parent)
    : CDialog(parent, 115), automatic_(automatic), delaySeconds_(delaySeconds) {
  setWindowTitle("View Selected Image");
  picture_ = NameControl(new Picture(this), 1034);
  name_ = NameControl(new QLabel("Name: filename.pcd", this), 1031);
  button_ = NameControl(new QPushButton("Cancel", this), 1);
  connect(button_, &QPushButton::clicked, this, [this] { OnOK(); });
}

// The timer callback captures this, so it must not outlive the dialog.
CSlideShowDlg::~CSlideShowDlg() { ui::windowTimers().kill(this, kTimer); }

// Counted from the square side that OnInitDialog derives, not from the picture box: 18 of slack
// plus 36 makes the width 54, and 18 plus 73 makes the height 91, or 109 on Windows 95.
QSize CSlideShowDlg::GetFrameExtra() { return {3 * kCxSize, kCyCaption + kCySize * (IsWindows95() ? 5 : 4)}; }

bool CSlideShowDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  setWindowTitle(title_);
  // With no size preset, the longer side of the first picture gives a square box, so portrait and
  // landscape both fit: 768 by 512 becomes 786 by 786 with the slack.
  if (pictureWidth_ == 0 && pending_) {
    const int side = std::max(pending_->Width(), pending_->Height());
    pictureWidth_ = side, pictureHeight_ = side;
    pictureWidth_ += kCxSize, pictureHeight_ += kCySize;
  }
  const int w95 = IsWindows95() ? kCySize : 0;
  resize(pictureWidth_ + 2 * kCxSize, 2 * kCySize + pictureHeight_ + kCyCaption + w95 + kCySize);
  picture_->setGeometry(kCxSize - kCxFrame, 2 * kCySize + w95, pictureWidth_, pictureHeight_);
  const QSize b = button_->sizeHint();
  button_->setGeometry(width() - kCxFrame - kCxSize - b.width(), (2 * kCySize + w95 - b.height()) / 2, b.width(),
                       b.height());
  name_->setGeometry(picture_->x(), (2 * kCySize + w95 - kCySize) / 2, button_->x() - 1 - picture_->x(), kCySize);
  // The count still includes the waiting picture, so this test must come before takePending lowers
  // it. A single picture turns automatic mode off and keeps the Cancel caption.
  if (remaining_ < 2) automatic_ = false;
  if (!automatic_ && remaining_ >= 2) button_->setText(ViewString(64));
  takePending();
  ui::windowTimers().set(this, kTimer, kTimerPeriod, [this] { OnTimer(); });
  return true;
}

// Stamps shownAt_ only in automatic mode; zero there means no delay is running.
void CSlideShowDlg::takePending() {
  if (!pending_) return;
  current_ = std::move(pending_);
  --remaining_;
  if (automatic_) shownAt_ = ui::tickCount();
  name_->setText(nameText_);
  picture_->update();
}

void CSlideShowDlg::paintEvent(QPaintEvent* e) {
  takePending();
  CDialog::paintEvent(e);
}

void CSlideShowDlg::ShowNextPicture() {
  shownAt_ = 0;
  nextRequested_ = false;
  setWindowTitle(title_);
  takePending();
  update();
}

// Does not advance by itself: the request stays set until OnTimer finds a picture waiting.
void CSlideShowDlg::OnOK() {
  if (automatic_ || remaining_ <= 0) {
    EndDialog(ui::IDOK);
    return;
  }
  nextRequested_ = true;
}

void CSlideShowDlg::mousePressEvent(QMouseEvent* e) {
  (void)e;
  if (pending_)
    ShowNextPicture();
  else
    OnOK();
}

void CSlideShowDlg::OnTimer() {
  // Each second counts as 995 ticks, so a delay of 3 has passed once more than 2985 have gone by.
  const bool elapsed = shownAt_ != 0 && ui::tickCount() - shownAt_ > static_cast<std::uint32_t>(delaySeconds_) * 995;
  if (elapsed) {
    // A late picture leaves the delay elapsed, so it is shown on the first tick after it arrives.
    if (!pending_) {
      if (automatic_ && remaining_ <= 0) EndDialog(ui::IDOK);
    } else {
      ShowNextPicture();
    }
  } else if (nextRequested_ && pending_) {
    ShowNextPicture();
  }
}

// --- Rename All ------------------------------------------------------------------------------

int CRenameAllDlg::Limit(bool longNames, int imageCount) {
  // "%03d" widens past 999 images: the base gives up what the widest number needs. Long names
  // stop at the 30 characters discforge keeps, ".PCD" included.
  int digits = 3;
  for (int n = imageCount; n >= 1000; n /= 10) ++digits;
  // Up to 999 images leave 23 characters for long names and 5 for short ones; 1200 images need
  // four digits and leave 22 and 4.
  return std::max(1, longNames ? std::min(248, 30 - 4 - digits) : 8 - digits);
}

CRenameAllDlg::CRenameAllDlg(bool longNames, int imageCount, QWidget* parent)
    : CDialog(parent, 116), longNames_(longNames), limit_(Limit(longNames, imageCount)) {
  setWindowTitle("Rename All Images");
  auto* v = new QVBoxLayout(this);
  auto* label = new QLabel("Enter the &base name for all images:", this);
  v->addWidget(label);
  edit_ = NameControl(new QLineEdit(this), 1031);
  label->setBuddy(edit_);
  v->addWidget(edit_);
  exampleLabel_ = NameControl(new QLabel(this), 1032);
  v->addWidget(exampleLabel_);
  auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  NameControl(b->button(QDialogButtonBox::Ok), 1);
  NameControl(b->button(QDialogButtonBox::Cancel), 2);
  connect(b, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(b, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(b);
  connect(edit_, &QLineEdit::textEdited, this, [this] { changed(); });
}

bool CRenameAllDlg::OnInitDialog() { return CDialog::OnInitDialog(); }

void CRenameAllDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(edit_, baseName);
  if (!dx.m_bSaveAndValidate)
    exampleLabel_->setText(example);
  else
    example = exampleLabel_->text();
}

// Reads the typed text, corrects it and writes it back. That does not call this again, because
// textEdited reports only the user's edits.
void CRenameAllDlg::changed() {
  UpdateData(true);
  if (!longNames_) baseName = baseName.toUpper();
  if (baseName.size() > limit_) {
    baseName.truncate(limit_);
    ViewMessage(61716, ui::MB_ICONEXCLAMATION, {QString::number(limit_)});
  }
  example = baseName.isEmpty() ? QString() : ViewString(35).replace("%s", baseName);
  UpdateData(false);
  edit_->setCursorPosition(static_cast<int>(edit_->text().size()));
}

}  // namespace photocd
