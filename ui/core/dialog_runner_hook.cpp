// With DISCFORGE_DIALOG_RUNNER=<unix socket> in its environment, a program hands every window it
// shows to the dialog runner listening there (ui/core/testing/dialog_runner.h): the window's
// title, class, texts (labels, group boxes' titles, fields) and buttons go out as one JSON line,
// and the runner's answer names the button to press, or closes the window. A button not yet
// enabled (a progress dialog's OK while the run goes on) is pressed once it is, after the window's
// texts of that moment went to the runner too.
// Text fields the answer names by their labels are filled before the press, as typed (the field's
// validator sees the text, its edit handlers run); further presses it
// lists follow one by one, each once no other dialog is in front (a main window driven through
// several menu commands).
// So a test drives the program it ships, under a display, as a user reads and answers it. Every
// program with a QApplication gets it through this library; nothing happens without the variable.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QValidator>
#include <QWidget>

#include <cxxabi.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "ui/core/property_sheet.h"
#include "ui/core/window_check.h"

namespace {

constexpr int kPollMs = 50;
constexpr int kMaxPolls = 100;  // 5 s for a field to show or an item to be enabled

QString plain(QString text) { return text.remove(QLatin1Char('&')); }

QJsonArray box(const QRect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

// The items of a tree, parents before their children (a folder tree, not a listing of files):
// into the window's texts as they are, and into the tree's own list indented two spaces a level.
void treeTexts(const QAbstractItemModel& model, const QModelIndex& parent, QJsonArray& texts, QJsonArray& items,
               int depth = 0) {
  constexpr int kLimit = 200;
  for (int row = 0; row < model.rowCount(parent) && items.size() < kLimit; ++row) {
    const QModelIndex item = model.index(row, 0, parent);
    texts.append(item.data().toString());
    items.append(QString(2 * depth, QLatin1Char(' ')) + item.data().toString());
    treeTexts(model, item, texts, items, depth + 1);
  }
}

// The class a widget was made as, with its namespaces ("discforge::shell::CPrefsDlg"): a class
// without Q_OBJECT of its own has no class name in Qt's meta data.
QString madeAs(const QWidget& w) {
  const char* mangled = typeid(w).name();
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  const QString out = QString::fromLatin1(status == 0 && name ? name : mangled);
  std::free(name);
  return out;
}

class DialogRunnerHook : public QObject {
 public:
  explicit DialogRunnerHook(std::string path) : path_(std::move(path)) {}
  ~DialogRunnerHook() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      const Qt::WindowType t = w->windowType();
      if (w->isWindow() && t != Qt::ToolTip && t != Qt::Popup && t != Qt::SplashScreen && t != Qt::Desktop) {
        // Asked once the window's own show (and a modal loop) has begun.
        QPointer<QWidget> shown(w);
        QTimer::singleShot(0, this, [this, shown] {
          if (shown && shown->isVisible()) report(shown);
        });
      }
    }
    return false;
  }

 private:
  static QJsonObject describe(QWidget* w) {
    QJsonArray texts, buttons, trees, documents, greyed, pages;
    for (QWidget* c : w->findChildren<QWidget*>()) {
      // A window shown over this one (a message parented to it) is reported by itself.
      if (c->window() != w || !c->isVisibleTo(w)) continue;
      // The page of a sheet or wizard the user has in front of them.
      if (auto* page = qobject_cast<ui::CPropertyPage*>(c))
        pages.append(QJsonArray{madeAs(*page), plain(page->caption())});
      if (auto* l = qobject_cast<QLabel*>(c); l && !l->text().isEmpty()) {
        texts.append(l->text());
        if (!l->isEnabled()) greyed.append(l->text());
      }
      if (auto* g = qobject_cast<QGroupBox*>(c); g && !g->title().isEmpty()) {
        texts.append(plain(g->title()));
        if (!g->isEnabled()) greyed.append(plain(g->title()));
      }
      // A read-only field is read as a label is; what a user types into the others is the test's own.
      if (auto* e = qobject_cast<QLineEdit*>(c); e && e->isReadOnly() && !e->text().isEmpty()) texts.append(e->text());
      if (auto* e = qobject_cast<QTextEdit*>(c)) texts.append(e->toPlainText());
      if (auto* e = qobject_cast<QPlainTextEdit*>(c)) texts.append(e->toPlainText());
      if (auto* list = qobject_cast<QListWidget*>(c))
        for (int i = 0; i < list->count(); ++i) {
          // A row that draws itself is read as a screen reader reads it.
          const QString text = list->item(i)->text();
          texts.append(text.isEmpty() ? list->item(i)->data(Qt::AccessibleTextRole).toString() : text);
        }
      if (auto* tree = qobject_cast<QTreeView*>(c); tree && tree->model()) {
        QJsonArray items;
        treeTexts(*tree->model(), tree->rootIndex(), texts, items);
        trees.append(items);
      }
      if (auto* b = qobject_cast<QAbstractButton*>(c); b && !b->text().isEmpty()) {
        buttons.append(plain(b->text()));
        if (!b->isEnabled()) greyed.append(plain(b->text()));
      }
      if (auto* combo = qobject_cast<QComboBox*>(c); combo && !combo->currentText().isEmpty())
        texts.append(combo->currentText());
      if (auto* bar = qobject_cast<QProgressBar*>(c); bar && !bar->text().isEmpty()) texts.append(bar->text());
      if (auto* document = qobject_cast<QMdiSubWindow*>(c))
        documents.append(QJsonObject{{QStringLiteral("title"), document->windowTitle()},
                                     {QStringLiteral("box"), box(document->geometry())}});
    }
    const QScreen* screen = w->screen();
    return QJsonObject{{QStringLiteral("title"), w->windowTitle()},
                       {QStringLiteral("focus"), focusName(w)},
                       {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                       {QStringLiteral("type"), madeAs(*w)},
                       {QStringLiteral("pages"), pages},
                       {QStringLiteral("texts"), texts},
                       {QStringLiteral("buttons"), buttons},
                       {QStringLiteral("greyed"), greyed},
                       {QStringLiteral("faults"), QJsonArray::fromStringList(ui::WindowFaults(*w))},
                       {QStringLiteral("trees"), trees},
                       {QStringLiteral("documents"), documents},
                       {QStringLiteral("window"), qint64(w->winId())},
                       {QStringLiteral("frame"), box(w->frameGeometry())},
                       {QStringLiteral("screen"), box(screen ? screen->availableGeometry() : QRect())},
                       {QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())}};
  }

  // The control that has the keyboard focus, by the label that names it (without "&"), else by
  // its class; empty while the focus is in another window. A field's own parts (a spin box's line,
  // an editable list's line) stand for the field.
  static QString focusName(QWidget* w) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || focused->window() != w) return {};
    for (QWidget* part = focused; part && part != w; part = part->parentWidget())
      for (auto* l : w->findChildren<QLabel*>())
        if (l->window() == w && l->buddy() == part) return plain(l->text());
    return QString::fromLatin1(focused->metaObject()->className());
  }

  void report(QWidget* w) {
    QJsonObject ask = describe(w);
    ask.insert(QStringLiteral("event"), QStringLiteral("shown"));
    const QJsonObject answer = exchange(ask);
    for (const QJsonValue& pair : answer.value(QStringLiteral("choose")).toArray())
      choose(w, pair.toArray().at(0).toString(), pair.toArray().at(1).toString());
    if (answer.value(QStringLiteral("leave")).toBool()) return;
    const QString press = answer.value(QStringLiteral("press")).toString();
    if (press.isEmpty()) {
      close(w);
      return;
    }
    QList<std::pair<QString, QString>> fills;
    for (const QJsonValue& pair : answer.value(QStringLiteral("fill")).toArray())
      fills.append({pair.toArray().at(0).toString(), pair.toArray().at(1).toString()});
    QStringList then;
    for (const QJsonValue& next : answer.value(QStringLiteral("then")).toArray()) then.append(next.toString());
    fillThenPress(QPointer<QWidget>(w), fills, press, then, answer.value(QStringLiteral("until")).toString(),
                  answer.value(QStringLiteral("focus")).toString());
  }

  // The text field a label names ("Play time:", without "&"), or null. A radio button or check box
  // labels the field that follows it ("Use specific date:" and its date).
  static QLineEdit* labelledField(QWidget* w, const QString& label) {
    for (auto* l : w->findChildren<QLabel*>())
      if (l->window() == w && plain(l->text()) == label) {
        if (auto* edit = qobject_cast<QLineEdit*>(l->buddy())) return edit;
        // A spin box takes what is typed into its own line, as a user types a number there.
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(l->buddy())) return spin->findChild<QLineEdit*>();
      }
    for (auto* b : w->findChildren<QAbstractButton*>())
      if (b->window() == w && plain(b->text()) == label)
        if (auto* edit = qobject_cast<QLineEdit*>(b->nextInFocusChain())) return edit;
    return nullptr;
  }

  // The text as a user types it: the field's validator makes of it what typing would (capitals),
  // and what follows an edit by the user follows.
  static void typeInto(QLineEdit* edit, const QString& text) {
    QString typed = text;
    if (const QValidator* v = edit->validator()) {
      int at = int(typed.size());
      if (v->validate(typed, at) == QValidator::Invalid) typed = text;
    }
    edit->setText(typed);
    emit edit->textEdited(edit->text());
  }

  // Each field gets its text once it shows and takes input (a page may show it only after it has
  // read its file), then the press.
  void fillThenPress(QPointer<QWidget> w, QList<std::pair<QString, QString>> fills, const QString& press,
                     const QStringList& then, const QString& until, const QString& focus = {}, int polls = 0) {
    if (!w || !w->isVisible()) return;
    while (!fills.isEmpty()) {
      QLineEdit* edit = labelledField(w, fills.front().first);
      if (!edit || !edit->isVisibleTo(w) || !edit->isEnabled()) {
        if (polls < kMaxPolls) {
          QTimer::singleShot(kPollMs, this, [this, w, fills, press, then, until, focus, polls] {
            fillThenPress(w, fills, press, then, until, focus, polls + 1);
          });
          return;
        }
        QJsonObject missing = describe(w);
        missing.insert(QStringLiteral("event"), QStringLiteral("no field"));
        missing.insert(QStringLiteral("press"), fills.front().first);
        exchange(missing);
        close(w);
        return;
      }
      // A user's keys reach a window once it is the active one, into the field clicked first: a
      // file dialog still loading its folder puts the selected file's name into a field that has
      // no focus, over what was typed before.
      if (!w->isActiveWindow() && polls < kMaxPolls) {
        QTimer::singleShot(kPollMs, this, [this, w, fills, press, then, until, focus, polls] {
          fillThenPress(w, fills, press, then, until, focus, polls + 1);
        });
        return;
      }
      edit->setFocus(Qt::MouseFocusReason);
      typeInto(edit, fills.front().second);
      fills.removeFirst();
    }
    if (press.isEmpty())
      pressNext(w, then);
    else
      pressWhenEnabled(w, press, then, until, focus);
  }

  // The next of the presses a window was given, once no other dialog is in front of it (what the
  // last press opened has been answered).
  void pressNext(QPointer<QWidget> w, const QStringList& then) {
    if (then.isEmpty()) return;
    QTimer::singleShot(kPollMs, this, [this, w, then] {
      if (!w || !w->isVisible()) return;
      if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != w) return pressNext(w, then);
      pressWhenEnabled(w, then.front(), then.mid(1));
    });
  }

  // The drop-down list (or tab row) showing `from` shows `to` instead, as a user's pick from it.
  // A left click on the middle of the row `index` shows, as the window system gives it; false when
  // the row cannot be shown (a list on a page not chosen).
  static bool clickRow(QAbstractItemView& view, const QModelIndex& index) {
    view.scrollTo(index);
    const QRect row = view.visualRect(index);
    QWidget* port = view.viewport();
    if (!view.isVisible() || row.isEmpty() || !port->rect().contains(row.center())) return false;
    const QPointF at = row.center(), global = port->mapToGlobal(row.center());
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port, &release);
    return true;
  }

  void choose(QWidget* w, const QString& from, const QString& to) {
    for (auto* tabs : w->findChildren<QTabBar*>()) {
      if (tabs->window() != w || !tabs->isVisibleTo(w) || plain(tabs->tabText(tabs->currentIndex())) != from) continue;
      for (int i = 0; i < tabs->count(); ++i)
        if (plain(tabs->tabText(i)) == to) {
          tabs->setCurrentIndex(i);
          return;
        }
    }
    for (auto* combo : w->findChildren<QComboBox*>()) {
      if (combo->window() != w || !combo->isVisibleTo(w) || combo->currentText() != from) continue;
      const int index = combo->findText(to);
      if (index < 0) break;
      combo->setCurrentIndex(index);
      emit combo->activated(index);
      return;
    }
    // A list whose selected entry reads `from`: the user clicks the entry `to`.
    // An empty `from` names a list with no entry chosen yet (or one that reads nothing).
    for (auto* list : w->findChildren<QListWidget*>()) {
      if (list->window() != w || !list->isVisibleTo(w)) continue;
      const QListWidgetItem* current = list->currentItem();
      if ((current ? current->text() : QString()) != from) continue;
      const QList<QListWidgetItem*> found = list->findItems(to, Qt::MatchExactly);
      if (found.isEmpty()) continue;
      // A plain click: the list takes the focus (a dialog's default button may act on it) and
      // the entry alone is selected, in the order a click makes (the row current, then selected).
      list->setFocus(Qt::MouseFocusReason);
      if (clickRow(*list, list->indexFromItem(found.front()))) return;
      list->clearSelection();
      list->setCurrentItem(found.front());
      emit list->itemClicked(found.front());
      return;
    }
    // A tree (a folder tree, a listing of files) whose current item reads `from` (or none, for an
    // empty `from`): the user clicks the item `to`, found at any depth.
    for (auto* tree : w->findChildren<QTreeWidget*>()) {
      if (tree->window() != w || !tree->isVisibleTo(w)) continue;
      const QTreeWidgetItem* current = tree->currentItem();
      if ((current ? current->text(0) : QString()) != from) continue;
      const QList<QTreeWidgetItem*> found = tree->findItems(to, Qt::MatchExactly | Qt::MatchRecursive);
      if (found.isEmpty()) continue;
      tree->setFocus(Qt::MouseFocusReason);
      tree->clearSelection();
      tree->setCurrentItem(found.front());
      emit tree->itemClicked(found.front(), 0);
      return;
    }
    QJsonObject missing = describe(w);
    missing.insert(QStringLiteral("event"), QStringLiteral("no choice"));
    missing.insert(QStringLiteral("press"), from + QStringLiteral(" -> ") + to);
    exchange(missing);
  }

  static void close(QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w))
      d->reject();
    else
      w->close();
  }

  // The window's shown button of that text. Where several share it, "Properties... #2" names the
  // second of them as a user reads the window: top to bottom, then left to right.
  static QAbstractButton* button(QWidget* w, const QString& name) {
    auto named = [w](const QString& text) {
      QList<QAbstractButton*> found;
      for (auto* b : w->findChildren<QAbstractButton*>())
        if (b->window() == w && b->isVisibleTo(w) && plain(b->text()) == text) found.append(b);
      return found;
    };
    if (QList<QAbstractButton*> found = named(name); !found.isEmpty()) return found.front();
    const qsizetype hash = name.lastIndexOf(QStringLiteral(" #"));
    bool ok = false;
    const int nth = hash < 0 ? 0 : name.mid(hash + 2).toInt(&ok);
    if (!ok || nth < 1) return nullptr;
    QList<QAbstractButton*> found = named(name.left(hash));
    std::stable_sort(found.begin(), found.end(), [w](QAbstractButton* a, QAbstractButton* b) {
      const QPoint pa = a->mapTo(w, QPoint(0, 0)), pb = b->mapTo(w, QPoint(0, 0));
      return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return nth <= found.size() ? found[nth - 1] : nullptr;
  }

  // "Edit > Undo": the item of the window's menu bar, by its texts without "&" and shortcut.
  static QAction* menuItem(QWidget* w, const QString& path) {
    QMenuBar* bar = w->findChild<QMenuBar*>();
    if (!bar) return nullptr;
    QList<QAction*> actions = bar->actions();
    QAction* found = nullptr;
    for (const QString& step : path.split(QStringLiteral(" > "))) {
      found = nullptr;
      for (QAction* a : actions)
        if (plain(a->text()).section(QLatin1Char('\t'), 0, 0) == step) found = a;
      if (!found) return nullptr;
      // Opened as a user opens it: its items' update handlers run.
      if (QMenu* menu = found->menu()) emit menu->aboutToShow();
      actions = found->menu() ? found->menu()->actions() : QList<QAction*>{};
    }
    return found;
  }

  // Whether the window's title or one of its texts holds `text`.
  static bool shows(QWidget* w, const QString& text) {
    const QJsonObject d = describe(w);
    if (d.value(QStringLiteral("title")).toString().contains(text)) return true;
    for (const QJsonValue& t : d.value(QStringLiteral("texts")).toArray())
      if (t.toString().contains(text)) return true;
    return false;
  }

  // The button is pressed once it is enabled and, with `until`, once the window shows that text (a
  // progress bar's "100%"), as a user waits to see it.
  void pressWhenEnabled(QPointer<QWidget> w, const QString& name, const QStringList& then = {},
                        const QString& until = {}, const QString& focus = {}) {
    if (!w || !w->isVisible()) return;
    if (name.contains(QStringLiteral(" > "))) {
      chooseMenuItem(w, name, then);
      return;
    }
    // Steps on a page the window shows only later (a wizard's): "from => to" is a choice, as
    // `choose` makes one; "label := text" fills a field, as `fill` does.
    if (const qsizetype arrow = name.indexOf(QStringLiteral(" => ")); arrow >= 0) {
      choose(w, name.left(arrow), name.mid(arrow + 4));
      pressNext(w, then);
      return;
    }
    if (const qsizetype assign = name.indexOf(QStringLiteral(" := ")); assign >= 0) {
      fillThenPress(w, {{name.left(assign), name.mid(assign + 4)}}, QString(), then, QString());
      return;
    }
    // A button a window shows only once it says so (a progress dialog's "View errors" at its end)
    // is looked for once the text shows, as a user looks for it then.
    if (!until.isEmpty() && !shows(w, until)) {
      QTimer::singleShot(kPollMs, this,
                         [this, w, name, then, until, focus] { pressWhenEnabled(w, name, then, until, focus); });
      return;
    }
    QAbstractButton* b = button(w, name);
    if (!b) {
      QJsonObject missing = describe(w);
      missing.insert(QStringLiteral("event"), QStringLiteral("no button"));
      missing.insert(QStringLiteral("press"), name);
      exchange(missing);
      close(w);
      return;
    }
    if (!b->isEnabled() || (!focus.isEmpty() && focusName(w) != focus)) {
      QTimer::singleShot(kPollMs, this,
                         [this, w, name, then, until, focus] { pressWhenEnabled(w, name, then, until, focus); });
      return;
    }
    QJsonObject pressing = describe(w);
    pressing.insert(QStringLiteral("event"), QStringLiteral("pressing"));
    pressing.insert(QStringLiteral("press"), name);
    exchange(pressing);
    // The window may have gone while the runner read it.
    if (w && w->isVisible() && b->isEnabled()) b->click();
    pressNext(w, then);
  }

  // A menu item is chosen once its window takes input and no other dialog is in front of it (the
  // user cannot reach the menu bar before) and the program has enabled it (its idle update may
  // come later). A window that has just become free is looked at once more after the calls already
  // queued have run: the one that enabled it may have queued the dialog that comes next (a wizard
  // offered as a splash window ends), and a user never reaches the menu between the two.
  void chooseMenuItem(QPointer<QWidget> w, const QString& path, const QStringList& then, int polls = 0,
                      bool settled = false) {
    if (!w || !w->isVisible()) return;
    if (QWidget* modal = QApplication::activeModalWidget(); (modal && modal != w) || !w->isEnabled()) {
      QTimer::singleShot(kPollMs, this, [this, w, path, then] { chooseMenuItem(w, path, then); });
      return;
    }
    if (!settled) {
      QMetaObject::invokeMethod(
          this, [this, w, path, then, polls] { chooseMenuItem(w, path, then, polls, true); }, Qt::QueuedConnection);
      return;
    }
    QAction* item = menuItem(w, path);
    if (item && !item->isEnabled() && polls < kMaxPolls) {
      QTimer::singleShot(kPollMs, this, [this, w, path, then, polls] { chooseMenuItem(w, path, then, polls + 1); });
      return;
    }
    QJsonObject report = describe(w);
    const bool enabled = item && item->isEnabled();
    report.insert(QStringLiteral("event"), enabled ? QStringLiteral("pressing") : QStringLiteral("no button"));
    report.insert(QStringLiteral("press"), path);
    exchange(report);
    if (enabled && item->isEnabled()) item->trigger();
    if (enabled) pressNext(w, then);
  }

  // One line out, one line back; an empty answer when the runner cannot be reached.
  QJsonObject exchange(const QJsonObject& message) {
    if (fd_ < 0 && !connectRunner()) return {};
    QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    line.append('\n');
    for (qsizetype done = 0; done < line.size();) {
      const ssize_t n = ::write(fd_, line.constData() + done, std::size_t(line.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return lost(message);
      done += n;
    }
    QByteArray reply;
    char c = 0;
    while (true) {
      const ssize_t n = ::read(fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return lost(message);
      if (c == '\n') break;
      reply.append(c);
    }
    return QJsonDocument::fromJson(reply).object();
  }

  QJsonObject lost(const QJsonObject& message) {
    std::fprintf(stderr, "dialog runner: %s went away; window \"%s\" left to itself\n", path_.c_str(),
                 message.value(QStringLiteral("title")).toString().toStdString().c_str());
    ::close(fd_);
    fd_ = -1;
    return {};
  }

  bool connectRunner() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    std::fprintf(stderr, "dialog runner: %s cannot be reached: %s\n", path_.c_str(), std::strerror(errno));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }

  std::string path_;
  int fd_ = -1;
};

void installDialogRunnerHook() {
  const char* path = std::getenv("DISCFORGE_DIALOG_RUNNER");
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!path || !*path || !app) return;
  auto* hook = new DialogRunnerHook(path);
  hook->setParent(app);
  app->installEventFilter(hook);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installDialogRunnerHook)
