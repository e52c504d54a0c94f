#pragma once
// Internal: the readers the loader dispatches to, and the writers' bodies. Each reader works on the
// whole file in memory, positioned at its start, and returns a status.
#include <cstdint>

#include "formats/imagekit/image.h"
#include "formats/imagekit/io.h"

namespace imagekit::detail {

int readBmp(Image& img, ByteReader& in, std::uint16_t flags);
int readGif(Image& img, ByteReader& in, std::uint16_t flags);
int readMic(Image& img, ByteReader& in, std::uint16_t flags);
int readJpeg(Image& img, ByteReader& in, std::uint16_t flags);

int writeBmp(const Image& img, tStreamAble& out);
int writeGif(const Image& img, tStreamAble& out);
int writePcx(const Image& img, tStreamAble& out);
int writeMic(const Image& img, tStreamAble& out);

}  // namespace imagekit::detail
