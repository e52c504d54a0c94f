#pragma once
// The File Ordering view's pictures, drawn for this program. 14008: the tree's eight 16 x 15
// images (family open and closed, subgroup open and closed, normal family open and closed, fixed
// family open and closed); 14013: the list's two 16 x 16 icons side by side (a file at x = 0, a
// file at a fixed location at x = 16). The family markers are the Data Files view's (6029).
// UI thread.
#include <QColor>
#include <QPixmap>

namespace discforge::dataview {

QPixmap orderTreeImage(int index);
// Bitmap 14013 with its blue background replaced by `window`.
QPixmap orderListIcons(const QColor& window);

}  // namespace discforge::dataview

namespace discforge::dataview {

// The File Properties picture: 14020 a file, 14021 a file at a fixed location; its pure red
// background replaced by `face`.
QPixmap orderFilePicture(unsigned id, const QColor& face);

}  // namespace discforge::dataview
