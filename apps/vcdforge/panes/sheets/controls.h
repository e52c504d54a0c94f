#pragma once
// The property pages' controls carry their dialog ids as object names ("control_<id>").
#include "ui/core/control_names.h"

namespace vcdforge::panes {

template <typename W>
W* Named(W* w, int id) {
  return ui::NameControl(w, id);
}

}  // namespace vcdforge::panes
