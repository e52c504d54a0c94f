/*
 * Builds the common frame of the wizard pages and turns button presses into dialog results. A page
 * is constructed with flags for its buttons, then InitPage must run before exec to create the
 * buttons, picture and the derived page's own controls. Presses go through PressButton, where the
 * page's OnButton and OnNext may refuse; otherwise the dialog ends with the button's id as its
 * result. Escape and closing the window take the same way as Exit. Controls are found again by
 * object name, which holds their id as a number.
 */
#include "apps/remover/app/setup_page.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

namespace remover::app {

namespace {
constexpr int kClientWidth = 520;
constexpr int kClientHeight = 320;
}  // namespace

// The controls wait for InitPage because virtual calls from here would not reach the derived
// page's overrides.
CSetupPage::CSetupPage(unsigned flags, QWidget* owner) : QDialog(owner), flags_(flags) {
  setFixedSize(kClientWidth, kClientHeight);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

CSetupPage::~CSetupPage() = default;

// Call it once for each page, as a second call would add a second set of buttons. The order
// matters: picture_ is set before CreateControls, which may place controls by pictureRight, and
// fonts come last so that labels made there get theirs.
void CSetupPage::InitPage() {
  const int w = width(), h = height();
  const bool finish = flags_ & kFinishButton;
  struct Spec {
    int id, x;
    QString text;
    bool enabled;
  };
  QString mainText = finish ? QStringLiteral("&Finish") : QStringLiteral("&Next >");
  // A text from the page replaces "&Finish" as well as "&Next >".
  if (!GetNextText().isEmpty()) mainText = GetNextText();
  // At a width of 520 the buttons start at 279, 354 and 437. Each is 75 wide, so Back and the main
  // button touch, and Exit stands 8 pixels apart from them and from the edge.
  const Spec specs[] = {{kBackButton, w - 241, QStringLiteral("< &Back"), bool(flags_ & kBackEnabled)},
                        {kMainButton, w - 166, mainText, bool(flags_ & (kNextButton | kFinishButton))},
                        {kExitButton, w - 83, QStringLiteral("E&xit"), bool(flags_ & kExitEnabled)}};
  QFont normal = font();
  normal.setPointSize(8);
  QFont bold = normal;
  bold.setBold(true);
  for (const Spec& s : specs) {
    auto* b = new QPushButton(s.text, this);
    b->setObjectName(QString::number(s.id));
    b->setGeometry(s.x, h - 33, 75, 23);
    b->setEnabled(s.enabled);
    b->setFont(s.id == kMainButton && finish ? bold : normal);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then follow
    // the focus instead of staying with the main button.
    b->setAutoDefault(false);
    if (s.id == kMainButton) b->setDefault(true);
    const int id = s.id;
    connect(b, &QPushButton::clicked, this, [this, id] { PressButton(id); });
  }
  if (!GetCaption().isEmpty()) setWindowTitle(GetCaption());
  picture_ = GetPicture();
  if (!picture_.isNull()) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QString::number(kPictureButton));
    panel->setGeometry(7, 9, picture_.width() + 2, picture_.height() + 2);
    panel->setFrameShape(QFrame::Box);
    panel->setLineWidth(1);
    panel->setStyleSheet(QStringLiteral("QLabel { border: 1px solid black; }"));
    panel->setPixmap(picture_);
  }
  CreateControls();
  // Titles 1100 to 1109 in the large face, every other control in the normal one.
  QFont title(QStringLiteral("Liberation Serif"), 32, QFont::Bold);
  for (QLabel* label : findChildren<QLabel*>()) {
    bool ok = false;
    const int id = label->objectName().toInt(&ok);
    if (ok && id >= 1100 && id <= 1109)
      label->setFont(title);
    else if (label->objectName() != QString::number(kPictureButton))
      label->setFont(normal);
  }
  if (QPushButton* main = button(kMainButton); main && main->isEnabled()) main->setFocus();
}

// Null until InitPage has created the buttons; PressButton and exitPressed then do nothing.
QPushButton* CSetupPage::button(int id) const {
  return findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// The sum is the picture, its 1 pixel border on both sides, the panel's left offset of 7 and a gap
// of 14. Without a picture the controls start at 12.
int CSetupPage::pictureRight() const { return picture_.isNull() ? 12 : picture_.width() + 2 + 7 + 14; }

void CSetupPage::PressButton(int id) {
  QPushButton* b = button(id);
  if (!b || !b->isEnabled()) return;
  if (id == kExitButton) {
    exitPressed();
    return;
  }
  // OnNext may run message boxes with their own event loop. A second press arriving meanwhile is
  // dropped by the enabled test above.
  if (id == kMainButton) b->setEnabled(false);  // the removal may take a while
  // OnNext is asked only for the main button, and only after OnButton has agreed.
  bool accepted = OnButton(id) && (id != kMainButton || OnNext());
  if (!accepted) {
    if (QPushButton* main = button(kMainButton)) main->setEnabled(true);
    return;
  }
  done(id);
}

void CSetupPage::exitPressed() {
  QPushButton* exit = button(kExitButton);
  if (!exit || !exit->isEnabled()) return;
  done(kExitButton);
}

// QDialog calls this on Escape. The base version would end the page with Rejected, whereas here
// the caller gets kExitButton, or the page stays open when Exit is disabled.
void CSetupPage::reject() { exitPressed(); }

void CSetupPage::closeEvent(QCloseEvent* event) {
  // The event is ignored so that the page closes only through done.
  event->ignore();
  exitPressed();
}

void CSetupPage::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  // The rule lies 10 pixels above the buttons, which start at height - 33. A dark line with a
  // light one below it looks engraved.
  const int y = height() - 43;
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(8, y, width() - 8, y);
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(8, y + 1, width() - 8, y + 1);
}

QPixmap RemoverPicture() {
  QPixmap pm(120, 250);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, 0, pm.height());
  ground.setColorAt(0, QColor(0, 40, 120));
  ground.setColorAt(1, QColor(0, 120, 200));
  // A new QPixmap has undefined content, so the ground has to cover all of it before the disc is
  // drawn.
  p.fillRect(pm.rect(), ground);
  const QPointF centre(60, 110);
  QRadialGradient disc(centre, 48);
  disc.setColorAt(0, QColor(240, 240, 250));
  disc.setColorAt(0.6, QColor(180, 200, 230));
  disc.setColorAt(1, QColor(220, 190, 240));
  p.setBrush(disc);
  p.setPen(QPen(QColor(90, 90, 110), 1));
  p.drawEllipse(centre, 48, 48);
  p.setBrush(QColor(0, 60, 150));
  p.drawEllipse(centre, 9, 9);
  return pm;
}

}  // namespace remover::app
