#pragma once
// The picture at the left of every wizard page (control 1002): a bitmap of the program's
// resources drawn centred, the bands around it in the button face, and an edge around the picture.
// UI thread.
#include "ui/wizard/picture_wnd.h"

namespace discdup::app {

inline constexpr int kEdgeSunkenOuter = 2;
inline constexpr int kEdgeAllSides = 15;

class CImageButton : public wizard::CPictureWnd {
  Q_OBJECT
 public:
  explicit CImageButton(QWidget* parent = nullptr);
  // The pages use the sunken outer border on all four sides; the frame draws no other edge.
  void SetEdge(int edgeType, int edgeFlags);
  int edgeType() const { return edgeType_; }
  int edgeFlags() const { return edgeFlags_; }

 private:
  int edgeType_ = 0;
  int edgeFlags_ = 0;
};

}  // namespace discdup::app
