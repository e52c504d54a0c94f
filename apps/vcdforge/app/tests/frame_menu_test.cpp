/*
 * Checks the frame's menu, accelerator and tool bar tables, and the actions that command bars
 * build from them. The one test flattens the menu tree to text and compares it whole, then
 * installs all three tables on a bare window whose route has no targets. Shortcuts, enabled state
 * and tool buttons are then looked up by command id.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "apps/vcdforge/app/frame_menu.h"

namespace vcdforge::app {
namespace {

using ui::MenuItemDef;

// Writes a popup as its text with its own items in braces, by recursion, and a command as id, text
// and a bar, so that order, nesting, ids and separators all show in one string.
std::string flatten(const std::vector<MenuItemDef>& items) {
  std::string out;
  for (const MenuItemDef& i : items) {
    if (i.isSeparator())
      out += "-|";
    else if (i.isPopup())
      out += std::string(i.text) + "{" + flatten(i.items) + "}";
    else
      out += std::to_string(i.id) + " " + i.text + "|";
  }
  return out;
}

class NoTargets : public ui::CommandRoute {
 public:
  std::vector<ui::CCmdTarget*> commandTargets() override { return {}; }
};

TEST(FrameMenu, MenusIdsAndAccelerators) {
  EXPECT_EQ(flatten(FrameMenu()),
            "&File{57600 &New VCD Layout...\tCtrl+N|57601 &Open VCD Layout...\tCtrl+O|57603 &Save\tCtrl+S|"
            "57604 Save &As...|-|32783 Preferences...|-|57616 Recent File|-|57665 E&xit|}"
            "&Edit{32785 &Add Item...\tIns|32781 &Delete\tDel|-|57635 Cu&t\tCtrl+X|57634 &Copy\tCtrl+C|"
            "57637 &Paste\tCtrl+V|-|32782 Pr&operties...|}"
            "&Playback{32773 VCD Layout|32774 Selected Clip|}"
            "Video &CD{32784 &Validate Layout...|32776 &Create CD from Layout...|"
            "32791 Create Disc &image from Layout...|-|32777 &Properties ...|}"
            "&View{32787 &Options...|-|32771 Dri&ve Window|59392 &Toolbar|59393 &Status Bar|-|32786 Discforge|}"
            "&Help{57666 &Help Topics|-|57664 &About Reelforge...|}");

  QMainWindow window;
  NoTargets route;
  ui::CommandBars bars(&window, route);
  bars.setMenu(FrameMenu());
  bars.setAccelerators(FrameAccelerators());
  EXPECT_EQ(bars.menuBar()->actions().size(), 6);
  auto keys = [&](unsigned id) { return bars.action(id)->shortcuts(); };
  EXPECT_EQ(keys(57634), (QList<QKeySequence>{QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}));
  // List equality checks order too: Shift+Del must come ahead of Ctrl+X, although the menu text
  // names Ctrl+X.
  EXPECT_EQ(keys(57635), (QList<QKeySequence>{QKeySequence("Shift+Del"), QKeySequence("Ctrl+X")}));
  EXPECT_EQ(keys(57637), (QList<QKeySequence>{QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}));
  // 57643 and 57668 stand in no menu, so their actions have to come from the accelerators.
  EXPECT_EQ(keys(57643), (QList<QKeySequence>{QKeySequence("Alt+Backspace"), QKeySequence("Ctrl+Z")}));
  EXPECT_EQ(keys(32785), QList<QKeySequence>{QKeySequence("Ins")});
  EXPECT_EQ(keys(32781), QList<QKeySequence>{QKeySequence("Del")});
  EXPECT_EQ(keys(57668), QList<QKeySequence>{QKeySequence("Shift+F1")});
  EXPECT_TRUE(keys(57604).isEmpty());
  // Without a handler every command is greyed.
  EXPECT_FALSE(bars.updateCommand(32776).enabled());

  auto* tool = new QToolBar(&window);
  // Nine pictures of 16 by 15 pixels, one per button: eleven actions less two separators.
  QPixmap strip(16 * 9, 15);
  strip.fill(Qt::gray);
  bars.setToolBar(tool, FrameToolBar(), strip);
  EXPECT_EQ(tool->actions().size(), 11);
  EXPECT_TRUE(tool->actions()[3]->isSeparator());
  EXPECT_EQ(tool->actions()[0], bars.action(57600));
}

}  // namespace
}  // namespace vcdforge::app
