#pragma once
// The picture window and bitmap loading live with the wizard framework, which the companion
// programs share; the shell uses them under its own names.
#include "ui/wizard/picture_wnd.h"

namespace discforge::shell {

using common::wizard::bitmapResource;
using common::wizard::ColorMapping;
using common::wizard::CPictureWnd;
using common::wizard::LoadRemappedBitmap;

}  // namespace discforge::shell
