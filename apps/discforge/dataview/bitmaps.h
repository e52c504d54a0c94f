#pragma once
// The view's pictures, drawn for this program: 6003 (tree: open folder, folder, two spare), 6007
// (list: folder, file, imported or locked file, parent folder; 16 x 15), 6029 (sixteen 6 x 15
// family markers in the palette's colours, 0 empty) and 116 (the cue card's 8 x 8 shadow pattern).
// UI thread.
#include <QPixmap>

namespace discforge::dataview {

QPixmap treeImage(int index);
QPixmap listImage(int index);
QPixmap markerImage(int index);  // 0: none
QPixmap shadowPattern();
// The dialogs' item pictures, 32 x 32: 6016 a file, 6017 a directory, 6018 a file already on the
// disc.
QPixmap itemPicture(int id);
// A list row's picture: the marker strip (6 pixels) beside the 16 x 15 image.
QPixmap rowImage(int image, int marker);

}  // namespace discforge::dataview
