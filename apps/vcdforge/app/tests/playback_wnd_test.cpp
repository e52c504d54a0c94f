/*
 * Checks a playback window that is fed from another thread: a picture handed over there is shown
 * only once the window's own thread has processed its events, and pictures still waiting when the
 * window is destroyed are dropped.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <thread>

#include "apps/vcdforge/app/playback_wnd.h"

namespace vcdforge::app {
namespace {

CDib solid(int w, int h, std::uint8_t blue) {
  CDib dib;
  dib.Create(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dib.Row(y)[3 * x] = blue;
  return dib;
}

TEST(PlaybackWnd, PicturesFromAPlayersThreadReachTheWindowsOwn) {
  QWidget owner;
  CPlaybackWnd wnd(&owner);
  EXPECT_EQ(wnd.windowTitle(), "Video CD Layout Playback");
  EXPECT_FALSE(wnd.isVisible());
  wnd.Place(30, 40, 176, 144);
  EXPECT_TRUE(wnd.isVisible());
  EXPECT_EQ(wnd.ClientWidth(), 176);
  EXPECT_EQ(wnd.ClientHeight(), 144);

  const CDib picture = solid(32, 24, 200);
  std::thread player([&] { wnd.ShowPicture(picture, true); });
  player.join();
  EXPECT_TRUE(wnd.Picture().isNull());  // not yet: it waits for the window's thread
  QApplication::processEvents();
  ASSERT_EQ(wnd.Picture().size(), QSize(32, 24));

  (void)wnd.TakeRepainted();
  const QImage shown = wnd.grab().toImage();
  EXPECT_TRUE(wnd.TakeRepainted());
  EXPECT_FALSE(wnd.TakeRepainted());
  // Pixel (170, 140) lies outside a 32 by 24 picture but inside the 176 by 144 window, so an
  // unscaled drawing would miss it.
  EXPECT_EQ(qBlue(shown.pixel(170, 140)), 200);  // stretched over the whole window
}

TEST(PlaybackWnd, APictureForAWindowAlreadyGoneIsDropped) {
  const CDib picture = solid(8, 8, 50);
  for (int i = 0; i < 5; ++i) {
    auto wnd = std::make_unique<CPlaybackWnd>(nullptr);
    std::thread player([&] {
      for (int k = 0; k < 20; ++k) wnd->ShowPicture(picture, false);
    });
    // The join guarantees that no call is still inside the window when it is destroyed.
    player.join();
    wnd.reset();
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace vcdforge::app
