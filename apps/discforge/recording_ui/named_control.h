#pragma once
// A control named by its dialog id, as tests and the dialog runner find it.
#include <QString>

namespace recording::ui {

template <class W>
W* named(W* w, unsigned id) {
  w->setObjectName(QStringLiteral("ctl_%1").arg(id));
  return w;
}

}  // namespace recording::ui
