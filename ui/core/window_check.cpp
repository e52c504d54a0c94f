#include "ui/core/window_check.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMetaMethod>
#include <QScreen>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

#include "ui/core/help.h"

namespace ui {

namespace {

// Whether a plain text marks a letter for Alt ("&Name:"); "&&" is an ampersand written out.
bool hasAltKey(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    if (!text[i + 1].isSpace()) return true;
  }
  return false;
}

// A label that says it is plain text shows data (a file's name), whose '&' is the name's own.
bool showsData(const QLabel& label) { return label.textFormat() == Qt::PlainText; }

bool isRich(const QLabel& label) {
  return label.textFormat() == Qt::RichText ||
         (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

// QObject keeps who listens to a signal to itself and to classes of its own; this one reads it for
// any object (a pointer to the member, taken through the derived class, is the lawful way).
struct Listeners : QObject {
  static bool connected(const QObject& o, const QMetaMethod& signal) {
    return (o.*(&Listeners::isSignalConnected))(signal);
  }
  static int count(const QObject& o, const char* signal) { return (o.*(&Listeners::receivers))(signal); }
};

// A Help button does something when a press reaches a handler: its own clicked, or, in a button
// box (which itself listens to every button's clicked), the box's help request or a second
// listener of the button's.
bool acts(const QAbstractButton& button) {
  if (button.property(kHelpBoundProperty).toBool()) return true;
  if (auto* box = qobject_cast<QDialogButtonBox*>(button.parentWidget());
      box && box->buttonRole(const_cast<QAbstractButton*>(&button)) != QDialogButtonBox::InvalidRole)
    return Listeners::connected(*box, QMetaMethod::fromSignal(&QDialogButtonBox::helpRequested)) ||
           Listeners::connected(*box, QMetaMethod::fromSignal(&QDialogButtonBox::clicked)) ||
           Listeners::count(button, SIGNAL(clicked(bool))) > 1;
  return Listeners::connected(button, QMetaMethod::fromSignal(&QAbstractButton::clicked)) ||
         Listeners::connected(button, QMetaMethod::fromSignal(&QAbstractButton::released));
}

// Shown in the window, or would be were its page chosen: a sheet's other tabs are pages of a stack
// the user reaches without the window being shown again.
bool reachable(const QWidget& c, const QWidget& window) {
  for (const QWidget* w = &c; w && w != &window; w = w->parentWidget())
    if (w->isHidden() && !qobject_cast<const QStackedWidget*>(w->parentWidget())) return false;
  return true;
}

// ---- Frames and places: a dialog keeps Move and Close, its size, and opens over its owner ----

// The dialogs a user may size: the finder and the priority list, whose lists grow with them, and
// the desktop's own file and print dialogs, which size themselves as the desktop does.
constexpr const char* kSizedByTheUser[] = {"CFindFilesDlg",       "CFilePriorityDlg", "QFileDialog",  "QPrintDialog",
                                           "QPrintPreviewDialog", "QPageSetupDialog", "QColorDialog", "QFontDialog"};

// By class name without its namespace, the window's own class or one it derives from.
bool sizedByTheUser(const QWidget& window) {
  for (const QMetaObject* m = window.metaObject(); m; m = m->superClass()) {
    const QString name = QString::fromLatin1(m->className()).section(QLatin1String("::"), -1);
    if (std::any_of(std::begin(kSizedByTheUser), std::end(kSizedByTheUser),
                    [&](const char* sized) { return name == QLatin1String(sized); }))
      return true;
  }
  return false;
}

// A dialog's frame: no Minimize or Maximize (a plain window without hints of its own gets both),
// and a size of its own unless it is one a user sizes.
QStringList frameFaults(const QWidget& window) {
  QStringList faults;
  if (!qobject_cast<const QDialog*>(&window)) return faults;
  const Qt::WindowFlags flags = window.windowFlags();
  const bool plainWindow = window.windowType() == Qt::Window && !(flags & Qt::CustomizeWindowHint);
  if (plainWindow || flags & Qt::WindowMinimizeButtonHint) faults.append(QStringLiteral("the frame offers Minimize"));
  if (plainWindow || flags & Qt::WindowMaximizeButtonHint) faults.append(QStringLiteral("the frame offers Maximize"));
  if (!sizedByTheUser(window) && window.minimumSize() != window.maximumSize())
    faults.append(QStringLiteral("the frame lets the window be resized"));
  return faults;
}

// How far a dialog's centre may lie from where it was centred: the frame the window manager draws
// and a title bar's height.
constexpr int kCentreSlack = 48;

// A dialog opens centred on its owner while the owner shows, else on the screen; one that would
// reach past the screen is moved back onto it, no further.
QStringList placeFaults(const QWidget& window) {
  QStringList faults;
  if (!qobject_cast<const QDialog*>(&window) || !window.isVisible() || window.windowState() != Qt::WindowNoState)
    return faults;
  const QScreen* screen = window.screen();
  if (!screen) return faults;
  const QRect available = screen->availableGeometry();
  const QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
  const bool overOwner = owner && owner->isVisible() && !owner->isMinimized();
  const QPoint centre = overOwner ? owner->frameGeometry().center() : available.center();
  const QRect frame = window.frameGeometry();
  QRect wanted(QPoint(), frame.size());
  wanted.moveCenter(centre);
  wanted.moveLeft(std::max(available.left(), std::min(wanted.left(), available.right() + 1 - wanted.width())));
  wanted.moveTop(std::max(available.top(), std::min(wanted.top(), available.bottom() + 1 - wanted.height())));
  const QPoint off = frame.center() - wanted.center();
  if (std::abs(off.x()) > kCentreSlack || std::abs(off.y()) > kCentreSlack)
    faults.append(QStringLiteral("opens at %1,%2, not centred on %3 (%4,%5)")
                      .arg(frame.x())
                      .arg(frame.y())
                      .arg(overOwner ? QStringLiteral("its owner") : QStringLiteral("the screen"))
                      .arg(wanted.x())
                      .arg(wanted.y()));
  return faults;
}

QStringList frameAndPlaceFaults(const QWidget& part) {
  // A window without a frame (a splash) is no dialog a user moves or closes.
  if (!part.isWindow() || part.windowFlags() & Qt::FramelessWindowHint) return {};
  return frameFaults(part) + placeFaults(part);
}

}  // namespace

QStringList WindowFaults(const QWidget& part) {
  QStringList faults;
  faults += frameAndPlaceFaults(part);
  const QWidget* window = part.window();
  for (const QWidget* c : part.findChildren<QWidget*>()) {
    if (c->window() != window || !reachable(*c, *window)) continue;
    if (auto* label = qobject_cast<const QLabel*>(c);
        label && !isRich(*label) && !showsData(*label) && hasAltKey(label->text()) && !label->buddy())
      faults.append(QStringLiteral("label \"%1\" has an Alt key but names no field").arg(label->text()));
    // A tool bar's Help is its command's, greyed and enabled by the window's idle update.
    if (auto* button = qobject_cast<const QAbstractButton*>(c); button && !qobject_cast<QToolBar*>(c->parentWidget())) {
      if (QString(button->text()).remove(QLatin1Char('&')).trimmed() != QLatin1String("Help")) continue;
      if (!button->isEnabled())
        faults.append(QStringLiteral("Help is greyed"));
      else if (!acts(*button))
        faults.append(QStringLiteral("Help does nothing"));
    }
  }
  return faults;
}

}  // namespace ui
