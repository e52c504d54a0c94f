/*
 * Keeps one action per command id and shows the route's answer for it in menus, tool bar and
 * status panes. Refreshes go through updateCommand, which asks the route and hands the state to
 * apply; a triggered action takes the same path before it is announced and run. Building a menu, a
 * tool bar or the key table creates missing actions, while an update only finds existing ones.
 */
#include "ui/core/command_bars.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>

#include "ui/core/strings.h"

namespace ui {

MenuItemDef separator() { return MenuItemDef{}; }

CommandBars::CommandBars(QMainWindow* window, CommandRoute& route) : QObject(window), window_(window), route_(route) {
  // A filter on the application sees the events of whichever widget has the focus; eventFilter
  // narrows them to this window.
  if (qApp) qApp->installEventFilter(this);
}

bool CommandBars::eventFilter(QObject* watched, QEvent* event) {
  // Qt asks the widget with the focus whether it keeps a key before it looks for a shortcut: the
  // command the key runs is brought up to date then, as a menu's items are when it opens.
  if (event->type() != QEvent::ShortcutOverride) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || w->window() != window_) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == 0 || key->key() == Qt::Key_unknown) return false;
  const QKeySequence pressed(key->keyCombination());
  // The ids are gathered first, so no update handler runs inside the loop over actions_, which a
  // handler's call to action() would change.
  std::vector<unsigned> ids;
  for (const auto& [id, a] : actions_)
    for (const QKeySequence& k : a->shortcuts())
      if (k.matches(pressed) == QKeySequence::ExactMatch) ids.push_back(id);
  for (unsigned id : ids) updateCommand(id);
  // The key is only looked at: false lets Qt carry on with its own shortcut handling.
  return false;
}

QAction* CommandBars::findAction(unsigned id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QAction* CommandBars::action(unsigned id) {
  if (QAction* a = findAction(id)) return a;
  auto* a = new QAction(window_);
  a->setObjectName(QStringLiteral("cmd_%1").arg(id));
  a->setProperty("commandId", id);
  a->setStatusTip(promptText(id));
  QString tip = toolTipText(id);
  if (!tip.isEmpty()) a->setToolTip(tip);
  a->setShortcutContext(Qt::WindowShortcut);
  connect(a, &QAction::triggered, this, [this, id] { trigger(id); });
  // Added to the window itself, so its keys work even when no menu or button shows the action.
  window_->addAction(a);
  actions_[id] = a;
  return a;
}

void CommandBars::trigger(unsigned id) {
  // Asks for the state afresh, as the shown one may be old. This also undoes the toggle Qt makes
  // on a checkable action before it signals triggered. execute then asks the route once more, so
  // update handlers run twice for one trigger.
  CCmdUI ui = updateCommand(id);
  if (!ui.enabled()) return;
  emit commandRan(id);
  if (runCommands_) route_.execute(id);
}

void CommandBars::apply(QAction* a, const CCmdUI& ui) {
  a->setEnabled(ui.enabled());
  // An action becomes checkable when first checked and stays so; a later unchecked state then
  // clears the mark.
  bool checkable = ui.checked() || a->isCheckable();
  a->setCheckable(checkable);
  if (checkable) {
    // The group holds this action alone, so Qt unchecks no neighbour and the update handlers
    // decide which is marked. ExclusiveOptional allows the group to have nothing checked.
    if (ui.radio() && !a->actionGroup()) {
      auto* g = new QActionGroup(a);
      g->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
      g->addAction(a);
    }
    a->setChecked(ui.checked());
  }
  a->setProperty("radio", ui.radio() && ui.checked());
  if (ui.text()) a->setText(*ui.text());
}

CCmdUI CommandBars::updateCommand(unsigned id) {
  CCmdUI ui(id);
  route_.update(ui);
  if (QAction* a = findAction(id)) apply(a, ui);
  if (auto it = panes_.find(id); it != panes_.end()) {
    QLabel* l = it->second;
    // A disabled pane shows an empty label, so its text is kept in a property and comes back when
    // the pane is enabled again.
    if (ui.text()) l->setProperty("paneText", *ui.text());
    QString text = l->property("paneText").toString();
    l->setEnabled(ui.enabled());
    l->setText(ui.enabled() ? text : QString());
    l->setFrameShape(ui.enabled() ? QFrame::Panel : QFrame::NoFrame);
  }
  return ui;
}

void CommandBars::buildPopup(QMenu* menu, const std::vector<MenuItemDef>& items) {
  for (const auto& it : items) {
    if (it.isSeparator()) {
      menu->addSeparator();
    } else if (it.isPopup()) {
      QMenu* sub = menu->addMenu(QString::fromUtf8(it.text));
      // The text "&File" gives the object name "menu_File".
      sub->setObjectName(QStringLiteral("menu_") + QString::fromUtf8(it.text).remove('&'));
      buildPopup(sub, it.items);
      connect(sub, &QMenu::aboutToShow, this, [this, sub] { updateMenu(sub); });
    } else {
      QAction* a = action(it.id);
      // The action is shared, so an id listed twice shows the text of its last item in both
      // places.
      a->setText(QString::fromUtf8(it.text));
      menu->addAction(a);
    }
  }
}

void CommandBars::setMenu(const MenuDef& menu) {
  auto* bar = new QMenuBar(window_);
  for (const auto& top : menu) {
    if (top.isPopup()) {
      QMenu* m = bar->addMenu(QString::fromUtf8(top.text));
      m->setObjectName(QStringLiteral("menu_") + QString::fromUtf8(top.text).remove('&'));
      buildPopup(m, top.items);
      connect(m, &QMenu::aboutToShow, this, [this, m] { updateMenu(m); });
    } else if (!top.isSeparator()) {
      QAction* a = action(top.id);
      a->setText(QString::fromUtf8(top.text));
      bar->addAction(a);
    }
  }
  window_->setMenuBar(bar);  // deletes the old bar
}

QMenuBar* CommandBars::menuBar() const { return window_->menuBar(); }

QMenu* CommandBars::popup(int index) const {
  const auto acts = menuBar()->actions();
  if (index < 0 || index >= acts.size()) return nullptr;
  return acts[index]->menu();
}

void CommandBars::updateMenu(QMenu* menu) {
  for (QAction* a : menu->actions()) {
    // Separators and submenu entries have no commandId, so the conversion fails and they are
    // skipped; a submenu is updated when it opens itself.
    bool ok = false;
    unsigned id = a->property("commandId").toUInt(&ok);
    if (ok) updateCommand(id);
  }
}

void CommandBars::setToolBar(QToolBar* bar, const std::vector<unsigned>& ids, const QPixmap& strip) {
  toolBar_ = bar;
  toolIds_ = ids;
  bar->clear();
  int image = 0;
  for (unsigned id : ids) {
    if (id == 0) {
      bar->addSeparator();
      continue;
    }
    QAction* a = action(id);
    if (a->text().isEmpty()) a->setText(toolTipText(id));
    // Separators take no image: ids 5, 0, 7 use the strip from x = 0 and x = 16. In a strip 40
    // pixels wide a third button would need 48, so it gets no icon.
    if (!strip.isNull() && (image + 1) * 16 <= strip.width())
      a->setIcon(QIcon(strip.copy(image * 16, 0, 16, std::min(15, strip.height()))));
    ++image;
    bar->addAction(a);
    if (QWidget* w = bar->widgetForAction(a)) w->setObjectName(QStringLiteral("button_%1").arg(id));
  }
  updateToolBar();
}

void CommandBars::setStatusPanes(QStatusBar* bar, const std::vector<unsigned>& ids) {
  statusBar_ = bar;
  for (auto& [id, label] : panes_) {
    bar->removeWidget(label);
    // removeWidget only takes the label off the bar; deleting it is a separate step.
    label->deleteLater();
  }
  panes_.clear();
  paneIds_ = ids;
  for (unsigned id : ids) {
    if (id == 0) continue;
    auto* l = new QLabel(bar);
    l->setObjectName(QStringLiteral("pane_%1").arg(id));
    l->setProperty("commandId", id);
    l->setProperty("paneText", loadString(id));
    l->setText(loadString(id));
    l->setFrameShadow(QFrame::Sunken);
    // Room for the id's own string plus 8 pixels, so the pane does not shrink while it is disabled
    // and blank.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(loadString(id)) + 8);
    bar->addPermanentWidget(l);
    panes_[id] = l;
  }
  updateStatusPanes();
}

QLabel* CommandBars::pane(unsigned id) const {
  auto it = panes_.find(id);
  return it == panes_.end() ? nullptr : it->second;
}

void CommandBars::setAccelerators(const std::vector<AccelDef>& table) {
  for (auto& [id, a] : actions_) a->setShortcuts({});
  // setShortcuts replaces the whole list, so the keys are gathered by id first: two rows for one
  // id give it both keys.
  std::map<unsigned, QList<QKeySequence>> keys;
  for (const auto& e : table) keys[e.id].push_back(e.keys);
  for (auto& [id, list] : keys) action(id)->setShortcuts(list);
}

void CommandBars::updateToolBar() {
  for (unsigned id : toolIds_)
    if (id) updateCommand(id);
}

void CommandBars::updateStatusPanes() {
  for (unsigned id : paneIds_)
    if (id) updateCommand(id);
}

// A menu left open shows what the tool bar shows at the same moment.
void CommandBars::updateShownMenus() {
  auto* bar = qobject_cast<QMenuBar*>(window_->menuWidget());  // menuBar() would make one
  if (!bar) return;
  // The search is recursive, so an open submenu is updated along with the menu it hangs from.
  for (QMenu* m : bar->findChildren<QMenu*>())
    if (m->isVisible()) updateMenu(m);
}

void CommandBars::updateKeyedCommands() {
  std::vector<unsigned> ids;
  for (const auto& [id, a] : actions_)
    if (!a->shortcuts().isEmpty()) ids.push_back(id);
  for (unsigned id : ids) updateCommand(id);
}

void CommandBars::idleUpdate() {
  // An id shown in several places is updated once for each, so its update handler may run several
  // times in one pass.
  updateToolBar();
  updateStatusPanes();
  updateShownMenus();
  updateKeyedCommands();
}

}  // namespace ui
