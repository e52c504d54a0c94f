#pragma once
// The picture window and bitmap loading live with the wizard framework, which the companion
// programs share; the shell uses them under its own names.
#include "ui/wizard/picture_wnd.h"

namespace discforge::shell {

using wizard::bitmapResource;
using wizard::ColorMapping;
using wizard::CPictureWnd;
using wizard::LoadRemappedBitmap;

}  // namespace discforge::shell
