#pragma once
// A window made to take no input for a while (a splash window in front of it) and given it back:
// Qt takes the keyboard focus from a widget that is disabled, so the widget that had it in the
// window is kept aside and given it again, and keys go where they went before. UI thread only.
class QWidget;

namespace ui {

void EnableWindow(QWidget* window, bool enable);

}  // namespace ui
