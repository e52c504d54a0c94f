#pragma once
// Windows open wholly on their screen (window_placement.cpp checks every window a program shows).
#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>

class QWidget;

namespace ui {

// A main window's remembered placement, "Settings"/"WindowPos" of each program:
// "flags,show,minX,minY,maxX,maxY,left,top,right,bottom", the last four the window's inside (without
// the frame a window manager draws), so a placement taken back gives the same window again.
struct SavedPlacement {
  unsigned flags = 0;  // 2: restore to maximised
  unsigned showCommand = 1;
  int minX = -1, minY = -1, maxX = -1, maxY = -1;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const SavedPlacement&) const = default;
};
// Only a text of all ten numbers is a placement.
std::optional<SavedPlacement> ParseWindowPos(const std::string& text);
std::string FormatWindowPos(const SavedPlacement& p);
// Puts `window` (not yet shown) where `windowPos` says, maximised when stored so; a placement that
// would not lie on a screen with the frame it will get (above the top edge, beyond a side, taller
// or wider than the screen) is moved, and shrunk as far as the window's least size allows, onto the
// screen nearest to its title bar. False, and nothing changed, when the text is no placement of a
// window with a size: the caller's default stays and the window manager places it.
bool RestoreWindowPlacement(QWidget& window, const std::string& windowPos);
// The placement of `window` as it stands (its normal place when maximised), for "WindowPos".
std::string WindowPlacementText(const QWidget& window);
// Where a frame at `frame` is moved so that its title bar (`titleHeight` high) lies within
// `available` with at least `grip` pixels of it across: unchanged when it already does.
QPoint TitleBarOnScreen(const QRect& frame, int titleHeight, int grip, const QRect& available);

// The window's geometry (without its frame) that puts `frame` (with the window manager's
// `margins`) inside `available`: moved in, and shrunk no further than `minimum` allows when larger.
QRect OnScreenGeometry(const QRect& frame, const QMargins& margins, const QSize& minimum, const QRect& available);
// Moves and, where needed, shrinks a window so that it lies on the screen under its centre, with
// its frame; a window not framed yet is reckoned with the title bar and border it will get.
void KeepOnScreen(QWidget& window);
// Whether a window manager has framed `window` (its frame is larger than its inside).
bool HasFrame(const QWidget& window);

}  // namespace ui
