/*
 * Checks the main window through its real Qt widgets: how wide the panes come out, what a saved
 * layout shows in them, and which stored placements are accepted. The pane tests size the frame,
 * pass the same width to `OnCreateClient`, then show it and process events, because widths are
 * final only after Qt has laid the window out. The profile carries state from one frame to the
 * next: closing a frame stores its sizes, and a later frame reads them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include "platform/core/testing/test_env.h"
#include "platform/ui/testing/ui_testing.h"
#include "vcdforge/app/main_frame.h"
#include "vcdforge/panes/menu_view.h"
#include "vcdforge/panes/pi_view.h"
#include "vcdforge/panes/seq_view.h"
#include "vcdforge/panes/tab_window.h"
#include "vcdforge/panes/tests/pane_fixture.h"

namespace vcdforge::app {
namespace {

using panes::testing::Layout;

class MainFrameTest : public platform::testing::HomeFixture {};

TEST_F(MainFrameTest, RightPaneFollowsTheStoredLeftPane) {
  struct Case {
    int client;
    const char* stored;  // nullptr: none
    int right;
  };
  // A stored left width of 700 in a client of 1000 leaves 1000 - 700 = 300 for the right pane; the
  // other two cases check the defaults.
  for (const Case& c : {Case{600, nullptr, 200}, Case{1024, nullptr, 250}, Case{1000, "700,400", 300}}) {
    platform::Profile profile("Software\\Halvane Corp\\Halvane Reelforge");
    (void)profile.DeleteProfileValue("Settings", "LeftPaneSize");
    // The value has just been deleted, so a case without one gets the default whatever ran before
    // it.
    if (c.stored) {
      ASSERT_TRUE(profile.WriteProfileString("Settings", "LeftPaneSize", c.stored));
    }
    Layout l;
    CMainFrame frame(l.views, &profile);
    frame.resize(c.client, 700);
    frame.OnCreateClient(c.client);
    frame.show();
    QApplication::processEvents();
    // The widths below mean something only if the central widget really got the client width.
    ASSERT_EQ(frame.centralWidget()->width(), c.client);
    EXPECT_EQ(frame.rightTabs()->width(), c.right) << c.client;
  }
}

TEST_F(MainFrameTest, OpensALayoutInItsPanes) {
  const std::filesystem::path file = home() / "three.vcl";
  {
    // The source layout is gone before the file is opened, so the items counted below come from
    // the file alone.
    Layout source;
    for (const char* name : {"Intro", "Song", "Credits"}) source.AddItem(name);
    ASSERT_TRUE(source.doc.OnSaveDocument(file));
  }
  platform::Profile profile("Software\\Halvane Corp\\Halvane Reelforge");
  Layout l;
  ASSERT_TRUE(l.doc.OnOpenDocument(file));
  CMainFrame frame(l.views, &profile);
  frame.resize(1024, 700);
  frame.OnCreateClient(1024);
  frame.show();
  QApplication::processEvents();
  EXPECT_EQ(frame.playItemView()->Count(), 3);
  EXPECT_EQ(frame.menuBar()->actions().size(), 6);
  EXPECT_EQ(frame.toolBar()->actions().size(), 11);
  EXPECT_EQ(frame.rightTabs()->Tabs()->count(), 2);
  EXPECT_EQ(frame.rightTabs()->Tabs()->tabText(0), "Menus");
  EXPECT_EQ(frame.rightTabs()->Tabs()->tabText(1), "Sequences");
  platform::ui::testing::saveScreenshot(frame.grab().toImage(), QStringLiteral("vcdforge_main_frame"));

  frame.close();
  const std::string stored = profile.GetProfileString("Settings", "LeftPaneSize");
  // Only the number before the comma is the left pane's width.
  EXPECT_EQ(stored.substr(0, stored.find(',')), std::to_string(frame.leftTabs()->width()));
}

TEST_F(MainFrameTest, APlacementIsTakenOnlyWhole) {
  platform::Profile profile("Software\\Halvane Corp\\Halvane Reelforge");
  Layout l;
  {
    CMainFrame frame(l.views, &profile);
    frame.setGeometry(40, 50, 700, 500);
    frame.close();
  }
  const std::string stored = profile.GetProfileString("Settings", "WindowPos");
  // The last four numbers are edges, not a size: 40 + 700 = 740 and 50 + 500 = 550.
  ASSERT_TRUE(stored.ends_with(",40,50,740,550")) << stored;
  {
    CMainFrame frame(l.views, &profile);
    EXPECT_TRUE(frame.RestorePlacement());
    EXPECT_EQ(frame.geometry(), QRect(40, 50, 700, 500));
  }
  // Nine numbers: the default position stays.
  ASSERT_TRUE(profile.WriteProfileString("Settings", "WindowPos", "0,1,-1,-1,-1,-1,40,50,740"));
  CMainFrame frame(l.views, &profile);
  const QRect before = frame.geometry();
  EXPECT_FALSE(frame.RestorePlacement());
  EXPECT_EQ(frame.geometry(), before);
}

}  // namespace
}  // namespace vcdforge::app
