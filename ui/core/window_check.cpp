#include "ui/core/window_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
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

// Labels that name a field without an Alt key and stay so, by a class of the window (or of its
// page) and the label's text. Tab and a click still reach their fields.
struct Letterless {
  const char* owner;
  const char* text;
};
constexpr Letterless kLetterless[] = {
    // Qt's own dialogs: their texts are Qt's, not the program's.
    {"QFileDialog", "Look in:"},         {"QFileDialog", "Files of type:"}, {"QFileDialog", "Directory:"},
    {"QPageSetupDialog", "Page size:"},  {"QPageSetupDialog", "Width:"},    {"QPageSetupDialog", "Height:"},
    {"QPageSetupDialog", "Page order:"},
};

bool excusedLetterless(const QLabel& label) {
  const QString text = label.text().trimmed();
  for (const Letterless& l : kLetterless) {
    if (text != QLatin1String(l.text)) continue;
    for (const QObject* o = &label; o; o = o->parent()) {
      if (o->inherits(l.owner)) return true;
      if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) break;
    }
  }
  return false;
}

// A control a label names: one that takes what the user types or picks.
bool isField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
         (qobject_cast<const QAbstractItemView*>(w) && !qobject_cast<const QHeaderView*>(w));
}

// The layout that holds `w` among its items, searched from `top` down.
const QLayout* holding(const QLayout* top, const QWidget* w) {
  if (!top) return nullptr;
  if (top->indexOf(w) >= 0) return top;
  for (int i = 0; i < top->count(); ++i)
    if (const QLayout* found = holding(top->itemAt(i)->layout(), w)) return found;
  return nullptr;
}

// The first widget of a layout item, looking into nested layouts.
const QWidget* firstWidget(QLayoutItem* item) {
  if (!item) return nullptr;
  if (item->widget()) return item->widget();
  if (const QLayout* l = item->layout())
    for (int i = 0; i < l->count(); ++i)
      if (const QWidget* w = firstWidget(l->itemAt(i))) return w;
  return nullptr;
}

// A caption: one short line ending in a colon ("Name:"); a value shown beside a field is none.
bool isCaption(const QString& text) {
  const QString t = text.trimmed();
  return t.size() > 1 && t.size() <= 48 && !t.contains(QLatin1Char('\n')) && t.endsWith(QLatin1Char(':'));
}

// The field a label stands for: its buddy, or the field that follows a caption, in the tab order
// or in its layout (a caption over its box).
const QWidget* namedField(const QLabel& label) {
  // A form's caption has its value (a label) as buddy: that is no field.
  if (const QWidget* buddy = label.buddy())
    return isField(buddy) || (buddy->focusPolicy() & Qt::TabFocus) ? buddy : nullptr;
  if (!isCaption(label.text())) return nullptr;
  const QWidget* next = label.nextInFocusChain();
  if (next && next != &label && next->window() == label.window() && isField(next)) return next;
  const QWidget* parent = label.parentWidget();
  if (const QLayout* l = holding(parent ? parent->layout() : nullptr, &label)) {
    const QWidget* after = firstWidget(l->itemAt(l->indexOf(&label) + 1));
    if (after && isField(after)) return after;
  }
  return nullptr;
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

// The letter a text gives Alt ("&Name:" gives n); none for "&&" or an '&' before a blank.
QChar altLetter(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    if (!text[i + 1].isSpace()) return text[i + 1].toLower();
  }
  return {};
}

// The pages of stacks (a sheet's tabs, a wizard's pages) a control lies on, outermost first: two
// controls are seen together when one's pages begin with the other's.
QList<const QWidget*> pagesOf(const QWidget& c, const QWidget& window) {
  QList<const QWidget*> pages;
  for (const QWidget* w = &c; w && w != &window; w = w->parentWidget())
    if (qobject_cast<const QStackedWidget*>(w->parentWidget())) pages.prepend(w);
  return pages;
}

// Letters a dialog gives two of its controls on purpose, by the dialog's class and their texts.
struct SharedLetter {
  const char* owner;
  const char* first;
  const char* second;
};
constexpr SharedLetter kSharedLetters[] = {
    // The priority editor's Move Down and Save As Defaults both answer Alt+D, as they always did.
    {"discforge::dataview::CNewPriorityDlg", "Move &Down", "Save As &Defaults"},
    {"discforge::dataview::CPriorityProperty", "Move &Down", "Save As &Defaults"},
    // The item properties' Hidden box and Help, and discdup's reader and Retest Speed, likewise.
    {"discforge::dataview::CDirPropertiesDlg", "&Hidden Directory", "&Help"},
    {"discforge::dataview::CFilePropertiesDlg", "&Hidden File", "&Help"},
    {"discdup::app::CDiscdup", "CD-ROM &Reader:", "&Retest Speed"},
};

bool sharedOnPurpose(const QWidget& window, const QString& a, const QString& b) {
  for (const SharedLetter& s : kSharedLetters)
    if (window.inherits(s.owner) && ((a == QLatin1String(s.first) && b == QLatin1String(s.second)) ||
                                     (a == QLatin1String(s.second) && b == QLatin1String(s.first))))
      return true;
  return false;
}

// Two controls one page shows on the same Alt letter: Alt reaches the first alone.
void sharedLetterFaults(const QWidget& window, const QList<const QWidget*>& controls, QStringList& faults) {
  struct Keyed {
    QChar letter;
    QString text;
    QList<const QWidget*> pages;
  };
  QList<Keyed> keyed;
  for (const QWidget* c : controls) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(c); label && label->buddy() && !isRich(*label) && !showsData(*label))
      text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(c);
             button && !qobject_cast<QToolBar*>(c->parentWidget()))
      text = button->text();
    const QChar letter = altLetter(text);
    if (letter.isNull()) continue;
    const QList<const QWidget*> pages = pagesOf(*c, window);
    for (const Keyed& k : keyed) {
      const qsizetype n = std::min(k.pages.size(), pages.size());
      if (k.letter == letter && k.pages.mid(0, n) == pages.mid(0, n) && !sharedOnPurpose(window, k.text, text)) {
        faults.append(QStringLiteral("\"%1\" and \"%2\" share Alt+%3").arg(k.text, text, letter.toUpper()));
        break;
      }
    }
    keyed.append({letter, text, pages});
  }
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
  QList<const QWidget*> shown;
  for (const QWidget* c : part.findChildren<QWidget*>()) {
    if (c->window() != window || !reachable(*c, *window)) continue;
    shown.append(c);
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
  sharedLetterFaults(*window, shown, faults);
  if (&part == window) titleFaults(*window, faults);
  return faults;
}

}  // namespace ui
