// Where a window opens on a screen: moved in from any edge, shrunk to the screen where its least
// size allows, its frame counted.
#include <gtest/gtest.h>

#include "ui/core/window_placement.h"

namespace ui {
namespace {

TEST(WindowPlacement, FramesAreKeptWhollyOnTheScreen) {
  const QRect screen(0, 0, 1400, 1000);
  struct Case {
    const char* what;
    QRect frame;
    QMargins margins;
    QSize minimum;
    QRect want;  // without the frame
  } cases[] = {
      {"on the screen stays", {100, 100, 600, 400}, {}, {}, {100, 100, 600, 400}},
      {"below the bottom edge moves up", {300, 800, 500, 400}, {}, {}, {300, 600, 500, 400}},
      {"past the right and bottom edges", {1200, 900, 760, 560}, {}, {}, {640, 440, 760, 560}},
      {"above and left of the screen", {-50, -20, 300, 200}, {}, {}, {0, 0, 300, 200}},
      {"the frame counts", {1000, 800, 410, 230}, {5, 25, 5, 5}, {}, {995, 795, 400, 200}},
      {"too tall shrinks", {200, 100, 500, 1300}, {}, {100, 100}, {200, 0, 500, 1000}},
      {"too tall for its least size keeps its top in view",
       {200, 300, 500, 1300},
       {},
       {100, 1200},
       {200, 0, 500, 1200}},
  };
  for (const Case& c : cases) EXPECT_EQ(OnScreenGeometry(c.frame, c.margins, c.minimum, screen), c.want) << c.what;
  // A screen elsewhere in the desktop.
  EXPECT_EQ(OnScreenGeometry({1300, 0, 400, 300}, {}, {}, QRect(1400, 0, 1024, 768)), QRect(1400, 0, 400, 300));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// A remembered placement's title bar is brought back onto the screen, from whichever side it left;
// one that shows enough of it stays where it was.
TEST(WindowPlacement, ATitleBarIsBroughtBackOntoTheScreen) {
  const QRect screen(0, 0, 1280, 1024);
  struct Case {
    const char* what;
    QRect frame;
    QPoint want;
  } cases[] = {
      {"on the screen stays", {40, 30, 760, 560}, {40, 30}},
      {"at the top edge stays", {0, 0, 760, 560}, {0, 0}},
      {"above the top edge comes down", {100, -300, 760, 560}, {100, 0}},
      {"just below the bottom edge comes up", {100, 1020, 760, 560}, {100, 992}},
      {"far left keeps a grip's width in view", {-900, 50, 760, 560}, {-660, 50}},
      {"far right keeps a grip's width in view", {1250, 50, 760, 560}, {1180, 50}},
      {"half off the left stays", {-300, 50, 760, 560}, {-300, 50}},
  };
  for (const Case& c : cases) EXPECT_EQ(TitleBarOnScreen(c.frame, 32, 100, screen), c.want) << c.what;
  // On a screen that is not the first: the same rule in that screen's area.
  EXPECT_EQ(TitleBarOnScreen({1300, -50, 400, 300}, 32, 100, QRect(1280, 0, 1024, 768)), QPoint(1300, 0));
}

TEST(WindowPlacement, OnlyTenNumbersMakeAPlacement) {
  const SavedPlacement p{2, 3, -1, -1, -8, -8, 10, 20, 810, 620};
  EXPECT_EQ(FormatWindowPos(p), "2,3,-1,-1,-8,-8,10,20,810,620");
  EXPECT_EQ(ParseWindowPos("2,3,-1,-1,-8,-8,10,20,810,620"), p);
  for (const char* bad : {"2,3,-1,-1,-8,-8,10,20,810", "", "2,3,-1,-1,-8,-8,10,20,810,620,5",
                          "a,3,-1,-1,-8,-8,10,20,810,620", "0,1,-1,-1,-1,-1,10,20,800,x"})
    EXPECT_FALSE(ParseWindowPos(bad)) << bad;
}

}  // namespace
}  // namespace ui
