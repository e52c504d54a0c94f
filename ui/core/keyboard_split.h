#pragma once
// The keyboard split of a two-pane splitter ("S&plit"): the bar takes the keyboard; Left and Right
// (Up and Down for a vertical splitter) move it 16 pixels, 1 with Ctrl; Enter keeps where it is,
// Escape or the focus going elsewhere puts it back where it was. UI thread.
class QSplitter;

namespace ui {

// Starts a keyboard split of `splitter` (a second start while one runs does nothing); it ends by
// itself. Answers whether one runs.
bool StartKeyboardSplit(QSplitter* splitter);
// Whether `splitter` is in a keyboard split now.
bool InKeyboardSplit(const QSplitter* splitter);

}  // namespace ui
