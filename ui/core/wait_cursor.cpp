/*
 * Each scope pushes a cursor on Qt's override stack and pops it at its end.
 */
#include "ui/core/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace ui {

namespace {
int openScopes = 0;
}

CWaitCursor::CWaitCursor() {
  ++openScopes;
  if (qGuiApp) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

CWaitCursor::~CWaitCursor() {
  --openScopes;
  if (qGuiApp) QGuiApplication::restoreOverrideCursor();
}

void CWaitCursor::Restore() {
  // Changes the top entry without pushing, so one pop per scope still balances.
  if (qGuiApp) QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
}

int CWaitCursor::depth() { return openScopes; }

}  // namespace ui
