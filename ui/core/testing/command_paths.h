#pragma once
// Where a main window's commands lead from their three paths, as a user meets them: each menu of
// the menu bar opened by its Alt key, its items read as it opens and again after an idle pass
// while it stays open; each tool-bar button after an idle pass; each key pressed into the window's
// focus, the command it announces (CommandBars::commandRan, the commands not run) against what the
// window's route answers at that moment. One text per disagreement; none when the three agree.
#include <QString>

#include <vector>

class QMainWindow;

namespace ui {
class CommandBars;
class CommandRoute;
}  // namespace ui

namespace ui::testing {

std::vector<QString> CommandPathFaults(QMainWindow& window, CommandBars& bars, CommandRoute& route);

}  // namespace ui::testing
