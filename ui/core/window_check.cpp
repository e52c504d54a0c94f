#include "ui/core/window_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QWidget>

#include <algorithm>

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

// ---- Alt keys: a literal '&', and a label that names a field without one

// Labels whose own dialog gives them no Alt key, by a class of the window (or of its page) and the
// label's text. Tab and a click still reach their fields.
struct Letterless {
  const char* owner;
  const char* text;
};
constexpr Letterless kLetterless[] = {
    {"", ""},
};

bool excusedLetterless(const QLabel& label) {
  const QString text = label.text().trimmed();
  for (const Letterless& l : kLetterless) {
    if (text != QLatin1String(l.text)) continue;
    for (const QObject* o = &label; o; o = o->parent()) {
      if (QLatin1String(o->metaObject()->className()) == QLatin1String(l.owner)) return true;
      if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) break;
    }
  }
  return false;
}

// A control a label names: one that takes what the user types or picks.
bool isField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) ||
         (qobject_cast<const QAbstractItemView*>(w) && !qobject_cast<const QHeaderView*>(w));
}

// The field a label stands for: its buddy, or the field made right after it ("Name:" and its box).
const QWidget* namedField(const QLabel& label) {
  if (label.buddy()) return label.buddy();
  if (!label.text().trimmed().endsWith(QLatin1Char(':')) || label.text().contains(QLatin1Char('\n'))) return nullptr;
  const QWidget* next = label.nextInFocusChain();
  // A field's own parts (a spin box's line, a combo box's view) follow it, not a label.
  return next && next != &label && next->window() == label.window() && isField(next) ? next : nullptr;
}

// A text that means an Alt key where nothing takes it: an '&' that begins a word ("&Find...").
// "R&D" and "Tom & Jerry" are the text's own.
bool meansAltKey(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    if (text[i + 1].isLetterOrNumber() && (i == 0 || text[i - 1].isSpace())) return true;
  }
  return false;
}

void altKeyFaults(const QWidget& c, QStringList& faults) {
  if (auto* label = qobject_cast<const QLabel*>(&c); label && !isRich(*label) && !showsData(*label)) {
    if (!hasAltKey(label->text()) && namedField(*label) && !excusedLetterless(*label))
      faults.append(QStringLiteral("label \"%1\" names a field but has no Alt key").arg(label->text()));
    return;
  }
  // Texts drawn as they stand: a drop-down list's entries, a list's rows, a column's title.
  QStringList drawn;
  if (auto* combo = qobject_cast<const QComboBox*>(&c); combo && !combo->isEditable())
    for (int i = 0; i < combo->count(); ++i) drawn.append(combo->itemText(i));
  if (auto* header = qobject_cast<const QHeaderView*>(&c); header && header->model())
    for (int i = 0; i < header->count(); ++i)
      drawn.append(header->model()->headerData(i, header->orientation()).toString());
  if (auto* view = qobject_cast<const QAbstractItemView*>(&c);
      view && !qobject_cast<const QHeaderView*>(&c) && view->model() && view->model()->columnCount() > 0)
    for (int row = 0; row < std::min(view->model()->rowCount(), 200); ++row)
      drawn.append(view->model()->index(row, 0).data().toString());
  for (const QString& text : drawn)
    if (meansAltKey(text)) faults.append(QStringLiteral("\"%1\" shows its '&'").arg(text));
}

// A dialog's title is drawn by the window manager, as it stands.
void titleFaults(const QWidget& window, QStringList& faults) {
  if (qobject_cast<const QDialog*>(&window) && meansAltKey(window.windowTitle()))
    faults.append(QStringLiteral("title \"%1\" shows its '&'").arg(window.windowTitle()));
}

}  // namespace

QStringList WindowFaults(const QWidget& part) {
  QStringList faults;
  const QWidget* window = part.window();
  for (const QWidget* c : part.findChildren<QWidget*>()) {
    if (c->window() != window || !reachable(*c, *window)) continue;
    altKeyFaults(*c, faults);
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
  if (&part == window) titleFaults(*window, faults);
  return faults;
}

}  // namespace ui
