#pragma once
// A QImage as the insert's packed DIB: what the window side hands the model (the directory-tree
// snapshot, pictures dropped or pasted as images). Header only, so dfjewel stays free of Qt.
#include <QImage>

#include "model/jewel/jewel_dib.h"

namespace discforge::jewel {

// A 24-bit DIB of the image, bottom row first; null for a null image or when memory is short.
inline HDIB DibFromBitmap(const QImage& image) {
  if (image.isNull()) return nullptr;
  const QImage argb = image.convertToFormat(QImage::Format_RGB32);  // 0xffRRGGBB, rows of whole pixels
  if (argb.isNull()) return nullptr;
  return DibFromPixels(reinterpret_cast<const std::uint32_t*>(argb.constBits()), argb.width(), argb.height(),
                       static_cast<std::int32_t>(argb.bytesPerLine() / 4));
}

}  // namespace discforge::jewel
