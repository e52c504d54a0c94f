/*
 * Drives a live main window with synthetic keys and collects a text for each disagreement between
 * what its menus, buttons and shortcuts show or do and what they should agree with. The passes run
 * in a fixed order: menus opened by their Alt keys, tool-bar buttons after an idle pass, then
 * shortcuts with the commands switched to announcing only. Between steps the helpers close popups
 * and bring the window back to the front, since a key goes to whatever holds the focus.
 */
#include "ui/core/testing/command_paths.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include <map>
#include <set>

#include "ui/core/command_bars.h"

namespace ui::testing {

namespace {

// 0 stands for an action whose commandId is missing or not a number; the callers skip it.
unsigned commandOf(const QAction* a) {
  bool ok = false;
  const unsigned id = a->property("commandId").toUInt(&ok);
  return ok ? id : 0;
}

QString plainText(const QAction* a) { return a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')); }

// Asks the route with a new CCmdUI, so the answer does not come from what a menu item or button
// shows at the moment.
bool routeEnables(CommandRoute& route, unsigned id) {
  CCmdUI ui(id);
  route.update(ui);
  return ui.enabled();
}

// A doubled ampersand is a literal one and is stepped over as a pair: "Cut && &Paste" gives P. A
// single ampersand at the very end marks nothing.
QChar mnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i)
    if (text[i] == QLatin1Char('&')) {
      if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toUpper();
      ++i;
    }
  return {};
}

// Escape as a user presses it: the menus close, then the menu bar gives the keys back.
void closeMenus(QMenuBar* bar) {
  // Bounded, so a popup that ignores Escape cannot hold the loop for good.
  for (int i = 0; i < 4 && QApplication::activePopupWidget(); ++i)
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  if (bar && bar->hasFocus()) QTest::keyClick(bar, Qt::Key_Escape);
  QApplication::processEvents();
}

// The window in front with the keys, as a user's click on it makes it; a closed popup leaves the
// offscreen platform with no active window.
bool takesInput(QMainWindow& window) {
  if (QApplication::activeWindow() != &window) window.activateWindow();
  return QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 10000);
}

}  // namespace

std::vector<QString> CommandPathFaults(QMainWindow& window, CommandBars& bars, CommandRoute& route) {
  std::vector<QString> faults;
  QMenuBar* bar = bars.menuBar();
  if (!bar) return {QStringLiteral("no menu bar")};
  if (!takesInput(window)) return {QStringLiteral("the window never takes input")};

  // The menus, each opened by its Alt key as a user opens it.
  for (QAction* top : bar->actions()) {
    QMenu* menu = top->menu();
    if (!menu) continue;
    const QString name = plainText(top);
    const QChar key = mnemonic(top->text());
    takesInput(window);
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    if (!key.isNull()) QTest::keyClick(focus, Qt::Key(key.unicode()), Qt::AltModifier);
    if (key.isNull() || !QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) {
      faults.push_back(name + QStringLiteral(": its Alt key opens no menu"));
      closeMenus(bar);
      continue;
    }
    // The states are copied before the idle pass, because that pass can change the very actions
    // they are compared with.
    std::map<QAction*, bool> opened;
    for (QAction* a : menu->actions())
      if (commandOf(a)) opened[a] = a->isEnabled();
    bars.idleUpdate();
    for (const auto& [a, on] : opened) {
      if (a->isEnabled() != on)
        faults.push_back(name + QStringLiteral(" > ") + plainText(a) +
                         (on ? QStringLiteral(": enabled as the menu opens, greyed after an idle pass")
                             : QStringLiteral(": greyed as the menu opens, enabled after an idle pass")));
    }
    closeMenus(bar);
    QApplication::processEvents();
  }

  // The tool bar after an idle pass, against the route's answer.
  bars.idleUpdate();
  for (QToolBar* tb : window.findChildren<QToolBar*>()) {
    for (QAction* a : tb->actions()) {
      const unsigned id = commandOf(a);
      if (!id) continue;
      if (a->isEnabled() != routeEnables(route, id))
        faults.push_back(QStringLiteral("button %1 (%2): shown %3 while the command is %4")
                             .arg(id)
                             .arg(plainText(a), a->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("greyed"),
                                  a->isEnabled() ? QStringLiteral("greyed") : QStringLiteral("enabled")));
    }
  }

  // Each key into the window's focus: the command it announces, none while the command is greyed.
  std::vector<unsigned> announced;
  // The lambda holds the local list by reference, so the connection has to be cut before this
  // function returns.
  const auto connection =
      QObject::connect(&bars, &CommandBars::commandRan, [&](unsigned id) { announced.push_back(id); });
  bars.setRunCommands(false);
  std::set<std::pair<int, unsigned>> pressed;
  for (QAction* a : window.findChildren<QAction*>()) {
    const unsigned id = commandOf(a);
    if (!id) continue;
    for (const QKeySequence& k : a->shortcuts()) {
      // Only the first chord of a sequence is pressed. A key shared by two actions of the same
      // command is pressed once, but the same key under two ids is pressed for both.
      if (k.isEmpty() || !pressed.insert({k[0].toCombined(), id}).second) continue;
      announced.clear();
      takesInput(window);
      // Asked right before the key goes in, as the earlier keys may have changed the command's
      // state.
      const bool enabled = routeEnables(route, id);
      QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
      QTest::keyClick(focus, k[0].key(), k[0].keyboardModifiers());
      QApplication::processEvents();
      closeMenus(bar);
      const QString what = QStringLiteral("%1 (%2)").arg(k.toString(), plainText(a));
      // An enabled command must be announced exactly once; silence, another id or a second
      // announcement counts as a disagreement.
      if (enabled && announced != std::vector<unsigned>{id})
        faults.push_back(what + (announced.empty() ? QStringLiteral(": the command is enabled but the key does nothing")
                                                   : QStringLiteral(": the key runs command %1").arg(announced[0])));
      if (!enabled && !announced.empty())
        faults.push_back(what + QStringLiteral(": the command is greyed but the key runs it"));
    }
  }
  bars.setRunCommands(true);
  QObject::disconnect(connection);
  return faults;
}

}  // namespace ui::testing
