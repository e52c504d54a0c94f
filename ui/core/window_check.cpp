#include "ui/core/window_check.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QMetaMethod>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocument>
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
  faults += choiceDriftFaults(part);
  pagePictureFaults(part, *window, faults);
  rowNameFaults(part, *window, faults);
  return faults;
}

}  // namespace ui
