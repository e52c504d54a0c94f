/*
 * Checks, without opening a window, the right pane's width for a stored text and the round trip of
 * a window placement through its text.
 */
#include <gtest/gtest.h>

#include "apps/vcdforge/app/frame_placement.h"

namespace vcdforge::app {
namespace {

TEST(FramePlacement, RightPaneWidth) {
  struct Case {
    int client;
    const char* stored;
    int right;
  };
  // With no usable left width the result is a third of the client, at most 250: 600 gives 200,
  // 1024 gives 250. Otherwise the left width is subtracted: 800 - 700 = 100 stands, but 800 - 750
  // = 50 falls back to 250.
  const Case cases[] = {
      {600, "", 200},
      {1024, "", 250},
      {1000, "700,400", 300},
      {1000, "700", 250},
      {1000, "0,400", 250},
      {900, "-5,400", 250},
      {600, "900,400", 200},
      {1000, "junk", 250},
      // What a window maximised on a wide screen stored, read by a narrower window: not a sliver.
      {800, "1270,600", 250},
      {800, "750,600", 250},
      {800, "700,600", 100},
      {1000, "880,400", 120},
  };
  for (const Case& c : cases) EXPECT_EQ(RightPaneWidth(c.client, c.stored), c.right) << c.client << " " << c.stored;
}

TEST(FramePlacement, OnlyTenNumbersMakeAPlacement) {
  const WindowPlacement p{2, 3, -1, -1, -8, -8, 10, 20, 810, 620};
  const std::string text = FormatWindowPos(p);
  EXPECT_EQ(text, "2,3,-1,-1,-8,-8,10,20,810,620");
  EXPECT_EQ(ParseWindowPos(text), p);
  for (const char* bad :
       {"2,3,-1,-1,-8,-8,10,20,810", "", "2,3,-1,-1,-8,-8,10,20,810,620,5", "a,3,-1,-1,-8,-8,10,20,810,620"})
    EXPECT_FALSE(ParseWindowPos(bad)) << bad;
}

}  // namespace
}  // namespace vcdforge::app
