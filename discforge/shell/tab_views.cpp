/*
 * Sets up a view that is just an empty background.
 */
#include "discforge/shell/tab_views.h"

#include <QPalette>

#include "discforge/shell/cdwriter_doc.h"

namespace discforge::shell {

namespace {
void blank(QWidget* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  // Auto-fill paints with the Window role, so that role takes the Base color.
  p.setColor(QPalette::Window, p.color(QPalette::Base));
  w->setPalette(p);
}
}  // namespace

CJewelView::CJewelView(QWidget* parent) : CView(parent) { blank(this, "CJewelView"); }

}  // namespace discforge::shell
