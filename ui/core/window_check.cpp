#include "ui/core/window_check.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "ui/core/follow_choice.h"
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
  // A frame is the window manager's once the window shows; a dialog a test answers unshown has none.
  if (!qobject_cast<const QDialog*>(&window) || !window.isVisible()) return faults;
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
// reach past the screen is moved back onto it, no further. One left at the screen's corner is named.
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
  // Only the screen's corner is judged: a dialog placed over its owner while the window manager
  // still moves or sizes the owner stands elsewhere for a moment, and its centre proves nothing.
  const auto nearCorner = [&](const QPoint& p) {
    return std::abs(p.x() - available.left()) <= kCentreSlack && std::abs(p.y() - available.top()) <= kCentreSlack;
  };
  if (nearCorner(frame.topLeft()) && !nearCorner(wanted.topLeft()))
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

// ---- Controls that follow a list's choice (follow_choice.h) ----

namespace {

QString choiceControlName(const QWidget& c) {
  if (auto* b = qobject_cast<const QAbstractButton*>(&c); b && !b->text().isEmpty())
    return QString(b->text()).remove(QLatin1Char('&'));
  if (!c.accessibleName().isEmpty()) return c.accessibleName();
  return c.objectName().isEmpty() ? QString::fromLatin1(c.metaObject()->className()) : c.objectName();
}

// Each control the computation kept with a list of the window greys or enables otherwise than the
// window shows it: the state was set by a path the choice took without the computation (a click
// makes a row current before it selects it). The window is put back as it showed.
QStringList choiceDriftFaults(const QWidget& part) {
  QStringList faults;
  QWidget* window = part.window();
  for (QAbstractItemView* view : part.findChildren<QAbstractItemView*>()) {
    if (view->window() != window || !reachable(*view, *window)) continue;
    const std::function<void()> update = KeptChoiceUpdate(*view);
    if (!update) continue;
    // Each control's own state (a greyed parent greys its children without their asking).
    std::vector<std::pair<QPointer<QWidget>, bool>> shown;
    for (QWidget* c : window->findChildren<QWidget*>())
      if (c->window() == window) shown.emplace_back(c, !c->testAttribute(Qt::WA_ForceDisabled));
    update();
    for (auto& [c, was] : shown) {
      if (!c) continue;
      const bool now = !c->testAttribute(Qt::WA_ForceDisabled);
      if (now == was) continue;
      if (reachable(*c, *window))
        faults.append((was ? QStringLiteral("\"%1\" is enabled though the row chosen in its list greys it")
                           : QStringLiteral("\"%1\" is greyed though the row chosen in its list enables it"))
                          .arg(choiceControlName(*c)));
      c->setEnabled(was);
    }
  }
  return faults;
}

}  // namespace

// ---- what a window shows of its own: each page of a sheet its own picture, names for rows

namespace {

// The first picture a page shows (its icon), or a null image.
QImage pagePicture(const QWidget& page) {
  for (const QLabel* label : page.findChildren<QLabel*>())
    if (!label->isHidden() && !label->pixmap().isNull()) return label->pixmap().toImage();
  return {};
}

// A sheet whose pages each show a picture tells them apart by it: two pages with one picture show
// a stand-in where each should have its own.
void pagePictureFaults(const QWidget& part, const QWidget& window, QStringList& faults) {
  for (const QTabWidget* tabs : part.findChildren<QTabWidget*>()) {
    if (tabs->window() != &window || !reachable(*tabs, window)) continue;
    std::vector<std::pair<QString, QImage>> shown;
    for (int i = 0; i < tabs->count(); ++i)
      if (const QWidget* page = tabs->widget(i)) {
        const QImage picture = pagePicture(*page);
        if (!picture.isNull()) shown.emplace_back(tabs->tabText(i), picture);
      }
    for (std::size_t i = 1; i < shown.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (shown[i].second == shown[j].second) {
          faults.append(QStringLiteral("pages \"%1\" and \"%2\" show one picture").arg(shown[j].first, shown[i].first));
          break;
        }
  }
}

// A layout keeps its root as "\"; a row shows the user the layout's name for it.
void rowNameFaults(const QWidget& part, const QWidget& window, QStringList& faults) {
  bool found = false;
  auto check = [&found](const QString& text) { found = found || text.trimmed() == QLatin1String("\\"); };
  for (const QComboBox* combo : part.findChildren<QComboBox*>()) {
    if (combo->window() != &window || !reachable(*combo, window)) continue;
    for (int i = 0; i < combo->count(); ++i) check(combo->itemText(i));
  }
  for (const QAbstractItemView* view : part.findChildren<QAbstractItemView*>()) {
    const QAbstractItemModel* model = view->model();
    // A drop-down list's own view is looked at through its box.
    if (!model || view->window() != &window || !reachable(*view, window)) continue;
    std::vector<QModelIndex> parents{QModelIndex()};
    for (int seen = 0; !parents.empty() && seen < 5000;) {
      const QModelIndex parent = parents.back();
      parents.pop_back();
      for (int r = 0; r < model->rowCount(parent) && seen < 5000; ++r, ++seen) {
        const QModelIndex index = model->index(r, 0, parent);
        check(index.data().toString());
        // Rows a model has yet to fetch (a folder not yet read) are not shown either.
        if (model->hasChildren(index) && !model->canFetchMore(index)) parents.push_back(index);
      }
    }
  }
  if (found) faults.append(QStringLiteral("a row reads \"\\\" where a name belongs"));
}

}  // namespace

// ---- Alt keys: a literal '&', and a label that names a field without one

namespace {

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

// A read-only text box shows a value, as a label does.
bool showsValue(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->isReadOnly();
  if (auto* e = qobject_cast<const QTextEdit*>(w)) return e->isReadOnly();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return e->isReadOnly();
  return false;
}

// A control a label names: one that takes what the user types or picks.
bool isField(const QWidget* w) {
  if (showsValue(w)) return false;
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
    return !showsValue(buddy) && (isField(buddy) || (buddy->focusPolicy() & Qt::TabFocus)) ? buddy : nullptr;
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
  faults += frameAndPlaceFaults(part);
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
  faults += choiceDriftFaults(part);
  pagePictureFaults(part, *window, faults);
  rowNameFaults(part, *window, faults);
  sharedLetterFaults(*window, shown, faults);
  if (&part == window) titleFaults(*window, faults);
  return faults;
}

}  // namespace ui
