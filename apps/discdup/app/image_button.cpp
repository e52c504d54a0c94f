/*
 * Stores the requested edge type and flags and reduces them to the base class's yes or no: 2 with
 * 15 gives true.
 */
#include "apps/discdup/app/image_button.h"

namespace discdup::app {

CImageButton::CImageButton(QWidget* parent) : CPictureWnd(parent) { setObjectName(QStringLiteral("control_1002")); }

void CImageButton::SetEdge(int edgeType, int edgeFlags) {
  edgeType_ = edgeType;
  edgeFlags_ = edgeFlags;
  CPictureWnd::SetEdge(edgeType == kEdgeSunkenOuter && edgeFlags == kEdgeAllSides);
}

}  // namespace discdup::app
