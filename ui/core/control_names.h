#pragma once
// Dialog controls carry their dialog ids as object names ("control_<id>"): code and tests find a
// control by the id the dialog's tables use.
#include <QObject>
#include <QString>

namespace ui {

inline QString ControlName(int id) { return QStringLiteral("control_%1").arg(id); }

template <typename W>
W* NameControl(W* w, int id) {
  w->setObjectName(ControlName(id));
  return w;
}

template <typename W>
W* FindControl(const QObject& parent, int id) {
  return parent.findChild<W*>(ControlName(id));
}

}  // namespace ui
