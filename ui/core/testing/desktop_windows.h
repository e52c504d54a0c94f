#pragma once
// What a display shows, read from outside as a user's tools read it: the managed windows bottom to
// top (the window manager's _NET_CLIENT_LIST_STACKING through xprop), each with its process, title,
// place (xwininfo) and the frame the manager gave it (_NET_FRAME_EXTENTS), and the screen's pixels
// (ImageMagick). One reader for every test that judges what lies above what.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/core/testing/dialog_runner.h"

namespace ui::testing {

// A managed window as the X server and the window manager have it.
struct DesktopWindow {
  unsigned long id = 0;
  long pid = 0;
  std::string name;
  ScreenBox box;    // the client window, in screen pixels
  ScreenBox frame;  // the window with the frame the window manager drew round it
  bool viewable = false;
  std::string describe() const;
};

// The viewable managed windows of `display` (":N"; empty: this process's DISPLAY), bottom to top.
std::vector<DesktopWindow> stackingList(const std::string& display = {});
// Window `id` of `display` as it stands now (also one the manager does not list).
DesktopWindow desktopWindow(unsigned long id, const std::string& display = {});
// The first window of `windows` titled `name` exactly, or null.
const DesktopWindow* windowNamed(const std::vector<DesktopWindow>& windows, const std::string& name);
// Where window `id` lies in `windows`, the bottom 0; -1 when it is not there.
int stackingPlace(const std::vector<DesktopWindow>& windows, unsigned long id);

// Asks `holds` every 200 ms until it answers true or `timeout` has passed: its last answer. What a
// display shows comes when the program and the window manager get to it; a test waits for it.
bool waitUntil(const std::function<bool()>& holds, std::chrono::seconds timeout = std::chrono::seconds(120));

// The display's picture as the user sees it (ImageMagick's import of the root window) written to
// `file`; false when it could not be taken.
bool screenPicture(const std::string& display, const std::filesystem::path& file);
// How many pixels of exactly `colour` ("#RRGGBB") the picture shows inside `box` (an empty box: the
// whole picture); -1 when ImageMagick could not read it.
int pixelsOfColour(const std::filesystem::path& picture, const std::string& colour, const ScreenBox& box = {});

}  // namespace ui::testing
