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
