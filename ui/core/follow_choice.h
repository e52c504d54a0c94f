#pragma once
// Controls whose state follows what a list or tree has chosen (a Properties button greyed until a
// row is chosen). A view tells its owner about a choice in several ways, in an order of its own: a
// click makes the row current before it selects it, a key selects it as it makes it current, a
// program may do either alone. `FollowChoice` runs the owner's computation after each of them, so
// the controls show the choice however it was made; the computation is kept with the view so that
// the window check (window_check.h) can run it again and find a control whose state has drifted
// from it. UI thread.
#include <functional>

class QAbstractItemView;

namespace ui {

// Runs `update` (which sets the window's controls from the view's current choice, and does nothing
// else) whenever the choice changes: the selection or the current row, by a click, a key, a double
// click or the program (the view's model is set before the call; an owner that fills the view anew
// runs `update` itself once filled). Also keeps it for the window check, as `KeepChoiceUpdate` does.
void FollowChoice(QAbstractItemView& view, std::function<void()> update);
// Only keeps `update` for the window check: for an owner that wires the view's signals itself.
void KeepChoiceUpdate(QAbstractItemView& view, std::function<void()> update);

// The computation kept for `view`, or an empty function.
std::function<void()> KeptChoiceUpdate(const QAbstractItemView& view);

}  // namespace ui
