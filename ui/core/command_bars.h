#pragma once
// Menus, tool bar buttons, status panes and accelerators over command ids. Each command id has one
// QAction per window (objectName "cmd_<id>", property "commandId"), shared by its menu item, its
// button and its keys, so all show one state and run one handler. Update handlers run before a
// menu opens, at each idle pass for what the window shows (the tool bar, the status panes, the
// menus open) and for the commands that have keys, and again as a key is pressed, so a key acts on
// the state of that moment (see CommandBars::idleUpdate). UI thread only.
#include <QKeySequence>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <map>
#include <vector>

#include "ui/core/command.h"

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;

namespace ui {

// A menu resource: popups hold items; an item with id 0 and no text is a separator.
struct MenuItemDef {
  MenuItemDef() = default;
  MenuItemDef(unsigned id_, const char* text_) : id(id_), text(text_) {}
  MenuItemDef(const char* text_, std::vector<MenuItemDef> items_) : text(text_), items(std::move(items_)) {}
  unsigned id = 0;
  const char* text = nullptr;
  std::vector<MenuItemDef> items;  // non-empty: a popup
  bool isSeparator() const { return id == 0 && text == nullptr && items.empty(); }
  bool isPopup() const { return !items.empty(); }
};
using MenuDef = std::vector<MenuItemDef>;
MenuItemDef separator();

struct AccelDef {
  unsigned id;
  QKeySequence keys;
};

class CommandBars : public QObject {
  Q_OBJECT
 public:
  CommandBars(QMainWindow* window, CommandRoute& route);

  QAction* action(unsigned id);
  QAction* findAction(unsigned id) const;

  // Replaces the window's menu bar with the resource (the old bar is deleted; actions stay).
  void setMenu(const MenuDef& menu);
  QMenuBar* menuBar() const;
  // The popup at `index` of the current menu bar, or null.
  QMenu* popup(int index) const;

  // Tool bar buttons (0 = separator); `strip` holds one 16x15 image per non-separator id, in order.
  void setToolBar(QToolBar* bar, const std::vector<unsigned>& ids, const QPixmap& strip);
  // Status panes (0 = the message pane); the others show the string of their id.
  void setStatusPanes(QStatusBar* bar, const std::vector<unsigned>& ids);
  QLabel* pane(unsigned id) const;
  const std::vector<unsigned>& statusPanes() const { return paneIds_; }
  const std::vector<unsigned>& toolBarIds() const { return toolIds_; }

  // Only the listed commands keep accelerator keys.
  void setAccelerators(const std::vector<AccelDef>& table);

  // Runs the update handler of one command and applies it to its action; answers the state.
  CCmdUI updateCommand(unsigned id);
  void updateMenu(QMenu* menu);
  void updateToolBar();
  void updateStatusPanes();
  // With `run` false a command chosen by its item, button or key is announced (commandRan) but not
  // run: for tests that follow where each path leads.
  void setRunCommands(bool run) { runCommands_ = run; }

  // Tool bar, status panes, the menus shown and the commands with keys; what an idle pass or the
  // frame's refresh timer calls.
  void idleUpdate();

 protected:
  // A key's command is updated before Qt decides whether its action takes the key.
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // Before a command runs (after its update check); for the status-bar prompt and tests.
  void commandRan(unsigned id);

 private:
  void trigger(unsigned id);
  void apply(QAction* a, const CCmdUI& ui);
  void buildPopup(QMenu* menu, const std::vector<MenuItemDef>& items);
  void updateShownMenus();
  void updateKeyedCommands();

  QMainWindow* window_;
  CommandRoute& route_;
  std::map<unsigned, QAction*> actions_;
  std::map<unsigned, QLabel*> panes_;
  std::vector<unsigned> paneIds_;
  std::vector<unsigned> toolIds_;
  QToolBar* toolBar_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  bool runCommands_ = true;
};

}  // namespace ui
