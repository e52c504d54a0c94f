#pragma once
// imagekit: one picture in memory (`Image`), its readers (BMP, GIF, JPEG/JFIF, JPEG in TIFF, MIC),
// its writers (BMP, GIF, JPEG, PCX, MIC) and its conversions between sizes, depths and palettes.
//
// Threads: the library keeps no coder state between calls; every load, write and conversion works
// on its own state, so different images may be handled on different threads at once. One Image is
// not shared between threads without the caller's lock.
//
// Failures are negative status codes (below). Constructors report nothing: a picture that could
// not be loaded or converted is left empty (`width` 0, `pixels` null).
#include <cstddef>
#include <cstdint>
#include <vector>

#define IMAGEKIT_API __attribute__((visibility("default")))

namespace imagekit {

// Image flags.
constexpr std::uint16_t IMG_YCBCR = 0x01;     // triplets and palette hold Y, Cb, Cr
constexpr std::uint16_t IMG_PALETTE = 0x02;   // pixels are palette indexes
constexpr std::uint16_t IMG_GRAY = 0x04;      // with IMG_PALETTE: gray ramp palette
constexpr std::uint16_t IMG_CUBE236 = 0x08;   // with IMG_PALETTE: the fixed 236-colour palette
constexpr std::uint16_t IMG_BOTTOMUP = 0x10;  // bottom row stored first
constexpr std::uint16_t IMG_BGR = 0x20;       // triplets stored blue, green, red
constexpr std::uint16_t IMG_BORROWED = 0x40;  // pixel memory belongs to somebody else

// Status codes of readers and writers; 0 is success.
constexpr int kImgOk = 0;
constexpr int kImgErrNoMemory = -1;      // JPEG writer's 24-bit copy or codec memory not had
constexpr int kImgErrOpenRead = -2;      // picture file not opened for reading
constexpr int kImgErrShortHeader = -3;   // file shorter than its first header
constexpr int kImgErrNoPixels = -5;      // pixel memory not had (or the picture is too large)
constexpr int kImgErrWrite = -7;         // the output could not be written completely
constexpr int kImgErrOpenWrite = -8;     // output file not opened
constexpr int kImgErrUnsupported = -9;   // JPEG/TIFF stream not recognised or not supported
constexpr int kImgErrBadField = -10;     // a header field has an unsupported value
constexpr int kImgErrBandRows = -11;     // JPEG encoder: rows per band not a multiple of 8
constexpr int kImgErrRead = -12;         // reading failed or the data ended early
constexpr int kImgErrNoImage = -13;      // GIF without image; JPEG description inconsistent
constexpr int kImgErrLzwSize = -14;      // GIF: LZW minimum code size outside 2..11
constexpr int kImgErrScale = -21;        // JPEG writer: scale outside 2..255
constexpr int kImgErrLzwCode = -23;      // GIF: undefined LZW code
constexpr int kImgErrDepth = -27;        // JPEG: depth other than 8 or 24 bits
constexpr int kImgErrPixelFormat = -41;  // JPEG: unsupported pixel format
constexpr int kImgErrGeometry = -42;     // writer: width, height or depth not accepted
constexpr int kImgErrSampling = -48;     // JPEG: sampling factors outside the rules
constexpr int kImgErrRowsMissing = -57;  // JPEG writer: fewer rows than the picture has

// Largest width and height: every file format written here holds them in 16 bits.
constexpr std::uint32_t kMaxDimension = 65535;

// A bitmap information header as a packed device-independent bitmap carries it (40 bytes).
struct BitmapInfoHeader {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;  // positive: bottom row first
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
  std::uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

// An in-memory drawing surface in place of a device context: 0x00RRGGBB pixels, top row first.
struct DrawSurface {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;
  DrawSurface(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t(w) * h) {}
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
};

class tStreamAble;

class IMAGEKIT_API Image {
 public:
  Image();
  Image(std::uint16_t bits, std::uint32_t width, std::uint32_t height, std::uint16_t flags);
  // Over a packed device-independent bitmap of `bytes` bytes (header, colour table, rows). The
  // pixels stay in the caller's memory, which must outlive the image. A bitmap whose header, colour
  // table or rows do not fit in `bytes`, that is compressed or has more than 256 colours gives an
  // empty image.
  Image(void* dib, std::size_t bytes);
  Image(const Image& source);
  Image(const char* path, std::uint16_t flags);
  // Converted copy in another depth (8 or 24), palette or size; 0 in width or height keeps the size.
  Image(Image& source, std::uint16_t flags, std::uint16_t bits, std::uint32_t width, std::uint32_t height);
  // Copy of a rectangle of an 8- or 24-bit image; parts outside the source stay zero.
  Image(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, const Image& source);
  virtual ~Image();
  Image& operator=(const Image&) = delete;

  // Loads a picture file or a picture in memory, returning the reader's status; on failure the
  // image is empty. `name` (may be null) only serves the ".tga" rule of the loader.
  int Load(const char* path, std::uint16_t flags);
  int LoadMemory(const void* data, std::size_t size, std::uint16_t flags, const char* name = nullptr);

  void FillBitmapinfo(BitmapInfoHeader* out, int colorsUsed) const;
  void FillColormapInfo(RgbQuad* out) const;  // 256 entries; rgbReserved is not written

  // Writers: 0 on success or a negative status. With a stream they write there and leave it to the
  // caller; without one they write `path` through a temporary file in the same folder that replaces
  // `path` only when everything was written.
  int Write_BMP(const char* path, tStreamAble* stream);
  int Write_GIF(const char* path, tStreamAble* stream);
  int Write_PCX(const char* path, tStreamAble* stream);
  int Write_MIC(const char* path, tStreamAble* stream);
  int Write_JPEG(const char* path, tStreamAble* stream, std::uint16_t scale, std::uint16_t mode);

  // Row r (0 = top) in memory, whatever the row order.
  std::uint8_t* RowPointer(std::uint32_t row) const {
    const std::uint32_t r = (flags & IMG_BOTTOMUP) ? height - 1 - row : row;
    return pixels + std::size_t(r) * stride;
  }
  bool empty() const { return width == 0 || pixels == nullptr; }
  std::size_t byteSize() const { return std::size_t(height) * stride; }

  // Releases any pixels, stores the geometry and takes height x stride zero-filled bytes (none with
  // IMG_BORROWED); sets the gray ramp or 236-colour palette as the flags ask. 0, or kImgErrNoPixels
  // with the image empty (memory not had, or a size above kMaxDimension or the pixel budget).
  virtual int Allocate(std::uint16_t bits, std::uint32_t width, std::uint32_t height, std::uint16_t flags);
  virtual int FreePixels();
  virtual void Draw(DrawSurface& dc, int x, int y) const;
  virtual void StretchDraw(DrawSurface& dc, int x, int y) const;

  std::uint8_t whiteIndex = 215;
  std::uint8_t blackIndex = 0;
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rowBytes = 0;
  std::uint32_t stride = 0;
  std::uint16_t flags = 0;
  std::uint8_t palette[256][3] = {};
  std::uint8_t* pixels = nullptr;

 private:
  void takeOver(Image& from);
  void copyFrom(const Image& source);
};

// Largest pixel memory one image may take (1 GiB unless changed); process-wide setting, read on
// every Allocate. Fuzzers lower it.
IMAGEKIT_API void setPixelBudget(std::size_t bytes);
IMAGEKIT_API std::size_t pixelBudget();

}  // namespace imagekit

// Plain functions bound by name at run time (dlsym).
extern "C" {
IMAGEKIT_API imagekit::Image* CreateImage(const char* path);
IMAGEKIT_API void DeleteImage(imagekit::Image* image);
// Writes the image as a JFIF file (scale 50, mode 5). kImgErrOpenWrite when an argument is null.
IMAGEKIT_API int WriteJPEG(imagekit::Image* image, const char* path);
}
