// The JPEG codec is not built yet.
#include "imagekit/codecs.h"

namespace imagekit::detail {
int readJpeg(Image&, ByteReader&, std::uint16_t) { return kImgErrUnsupported; }
}  // namespace imagekit::detail

int imagekit::Image::Write_JPEG(const char*, tStreamAble*, std::uint16_t, std::uint16_t) { return kImgErrUnsupported; }
