#pragma once
// Drags as a test plays them: the view's drag runs through a script that sends the drag events
// itself, and drag events sent to a widget as the platform would.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <functional>

#include "apps/discforge/dataview/drag_drop.h"

namespace discforge::dataview::testing {

struct DropResult {
  bool entered = false;
  bool dropped = false;
  Qt::DropAction action = Qt::IgnoreAction;
};

// Enter and move at `at` (the target's coordinates), then a drop there (or a leave).
inline DropResult sendDrag(QWidget* target, const QMimeData* data, const QPoint& at,
                           Qt::KeyboardModifiers keys = Qt::NoModifier, Qt::MouseButtons buttons = Qt::LeftButton,
                           bool drop = true) {
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  DropResult r;
  QDragEnterEvent enter(at, offered, data, buttons, keys);
  QApplication::sendEvent(target, &enter);
  r.entered = enter.isAccepted();
  QDragMoveEvent move(at, offered, data, buttons, keys);
  QApplication::sendEvent(target, &move);
  if (!drop) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    return r;
  }
  QDropEvent dropped(QPointF(at), offered, data, buttons, keys);
  QApplication::sendEvent(target, &dropped);
  r.dropped = dropped.isAccepted();
  r.action = r.dropped ? dropped.dropAction() : Qt::IgnoreAction;
  return r;
}

// Takes over the drag loop while it lives; `run` plays the drag (none: nothing is dropped).
struct DragScript {
  std::function<Qt::DropAction(QDrag&)> run;
  int runs = 0;
  QByteArray block;
  QPixmap pixmap;
  QPoint hotSpot;
  DragScript() {
    setDragRunner([this](QDrag& drag, Qt::DropActions) {
      ++runs;
      block = drag.mimeData()->data(QString::fromLatin1(kDataViewFormat));
      pixmap = drag.pixmap();
      hotSpot = drag.hotSpot();
      return run ? run(drag) : Qt::IgnoreAction;
    });
  }
  ~DragScript() { setDragRunner(nullptr); }
};

}  // namespace discforge::dataview::testing
