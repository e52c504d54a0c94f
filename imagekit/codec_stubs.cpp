// GIF and JPEG codecs are not built yet.
#include "imagekit/codecs.h"

namespace imagekit::detail {
int readGif(Image&, ByteReader&, std::uint16_t) { return kImgErrUnsupported; }
int readJpeg(Image&, ByteReader&, std::uint16_t) { return kImgErrUnsupported; }
int writeGif(const Image&, tStreamAble&) { return kImgErrUnsupported; }
}  // namespace imagekit::detail

int imagekit::Image::Write_JPEG(const char*, tStreamAble*, std::uint16_t, std::uint16_t) { return kImgErrUnsupported; }
