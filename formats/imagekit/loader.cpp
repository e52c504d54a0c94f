/*
 * Turns a file or a block of memory into an image and sends images out in four formats. Load reads
 * the whole file into a vector and passes it to LoadMemory, which picks a reader from the first
 * one to three bytes; the name matters just for its suffix. Both drop the old pixels and reset the
 * black and white indices first, so a failed load does not keep the previous picture. The writers
 * hand path, stream and an encoding lambda to withOutput.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/imagekit/codecs.h"
#include "formats/imagekit/stream.h"
#include "platform/core/files.h"

namespace imagekit {

// The status is dropped here, so a caller that needs the reason for a failure calls Load itself.
Image::Image(const char* path, std::uint16_t f) { (void)Load(path, f); }

int Image::Load(const char* path, std::uint16_t f) {
  FreePixels();
  blackIndex = 0;
  whiteIndex = 215;
  if (!path) return kImgErrOpenRead;
  FILE* file = nullptr;
  if (!platform::openRegularStdio(path, "rb", file)) return kImgErrOpenRead;
  std::vector<std::uint8_t> data;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) data.insert(data.end(), buf, buf + n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return kImgErrRead;
  return LoadMemory(data.data(), data.size(), f, path);
}

int Image::LoadMemory(const void* data, std::size_t size, std::uint16_t f, const char* name) {
  FreePixels();
  blackIndex = 0;
  whiteIndex = 215;
  if (!data && size > 0) return kImgErrOpenRead;
  if (name) {
    const std::size_t len = std::strlen(name);
    // Such a name returns 0 without pixels before a byte is examined. A mixed-case suffix such as
    // .Tga goes on to the byte tests.
    if (len >= 4 && (std::strcmp(name + len - 4, ".tga") == 0 || std::strcmp(name + len - 4, ".TGA") == 0)) return 0;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  // A missing byte becomes -1, which equals no byte value, so short input cannot match by
  // accident.
  const int b0 = size > 0 ? p[0] : -1;
  const int b1 = size > 1 ? p[1] : -1;
  const int b2 = size > 2 ? p[2] : -1;
  detail::ByteReader in(p, size);
  // Input that matches no signature keeps this 0 and has no pixels, so 0 alone does not prove that
  // a picture was loaded.
  int status = 0;
  if (b0 == 0x40 || b0 == 0x49 || (b0 == 0xFF && b1 == 0xD8))
    status = detail::readJpeg(*this, in, f);
  else if (b0 == 'B' && b1 == 'M')
    status = detail::readBmp(*this, in, f);
  else if (b0 == 'G' && b1 == 'I' && b2 == 'F')
    status = detail::readGif(*this, in, f);
  else if (b0 == 0x99)
    status = detail::readMic(*this, in, f);
  // A reader can fail after it has allocated, so partly filled pixels are released here.
  if (status < 0) FreePixels();
  return status;
}

int Image::Write_BMP(const char* path, tStreamAble* stream) {
  return detail::withOutput<tHandleStream>(path, stream, [this](tStreamAble& s) { return detail::writeBmp(*this, s); });
}
int Image::Write_GIF(const char* path, tStreamAble* stream) {
  return detail::withOutput<tHandleStream>(path, stream, [this](tStreamAble& s) { return detail::writeGif(*this, s); });
}
int Image::Write_PCX(const char* path, tStreamAble* stream) {
  return detail::withOutput<tFileStream>(path, stream, [this](tStreamAble& s) { return detail::writePcx(*this, s); });
}
int Image::Write_MIC(const char* path, tStreamAble* stream) {
  return detail::withOutput<tFileStream>(path, stream, [this](tStreamAble& s) { return detail::writeMic(*this, s); });
}

}  // namespace imagekit
