#pragma once
// The surface a media resource shows its pictures on and the window it tells when a play ends:
// the import sheet's preview, the playback window and the simulator implement it.
#include "apps/vcdforge/model/dib.h"

namespace vcdforge {

// How a play ended, as the window is told.
enum PlayEnd : int {
  kPlayEndSuccessful = 1,
  kPlayEndAborted = 4,
};

class MediaWindow {
 public:
  virtual ~MediaWindow() = default;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  // Hides the window, moves it to (x, y) with the client size given and shows it again.
  virtual void Place(int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}
  // Draws a picture over the whole client area (`stretch`), or unscaled at the top left. During
  // a play this is called on the player's thread: a window hands the picture to its own thread.
  virtual void ShowPicture(const CDib& picture, bool stretch) = 0;
  // The play ended (kPlayEndSuccessful) or was stopped (kPlayEndAborted); may come from the
  // player's thread, and must not close or delete the resource there.
  virtual void PlayEnded(int /*code*/) {}
};

}  // namespace vcdforge
