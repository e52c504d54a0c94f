#pragma once
// Windows open wholly on their screen (window_placement.cpp checks every window a program shows).
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace ui {

// The window's geometry (without its frame) that puts `frame` (with the window manager's
// `margins`) inside `available`: moved in, and shrunk no further than `minimum` allows when larger.
QRect OnScreenGeometry(const QRect& frame, const QMargins& margins, const QSize& minimum, const QRect& available);
// Moves and, where needed, shrinks a window so that it lies on the screen under its centre.
void KeepOnScreen(QWidget& window);

}  // namespace ui
