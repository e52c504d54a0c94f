#pragma once
// The property pages' controls carry their dialog ids as object names ("control_<id>").
#include <QString>

namespace vcdforge::panes {

template <typename W>
W* Named(W* w, int id) {
  w->setObjectName(QStringLiteral("control_%1").arg(id));
  return w;
}

}  // namespace vcdforge::panes
