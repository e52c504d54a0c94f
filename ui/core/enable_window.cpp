/*
 * Disables a window while remembering its focus widget in a dynamic property, and hands the focus
 * back on enabling.
 */
#include "ui/core/enable_window.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace ui {

namespace {
constexpr char kKeptFocus[] = "dfKeptFocus";
}

void EnableWindow(QWidget* window, bool enable) {
  if (!window || window->isEnabled() == enable) return;
  if (!enable) {
    if (QWidget* focus = window->focusWidget())
      window->setProperty(kKeptFocus, QVariant::fromValue(QPointer<QWidget>(focus)));
    window->setEnabled(false);
    return;
  }
  // Enabling comes first: children of a disabled window count as disabled, so the isEnabled test
  // below would fail.
  window->setEnabled(true);
  const auto kept = window->property(kKeptFocus).value<QPointer<QWidget>>();
  window->setProperty(kKeptFocus, QVariant());
  if (kept && kept->window() == window && kept->isEnabled() && !window->focusWidget())
    kept->setFocus(Qt::OtherFocusReason);
}

}  // namespace ui
