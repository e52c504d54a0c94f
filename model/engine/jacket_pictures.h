#pragma once
// The CD Plus jacket pictures: the insert's front page as a JPEG and three MPEG stills in
// Form 2 sector files. The program supplies the services below (SetJacketServices); tests fake
// them. User-interface thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// The picture of the insert's front page: 2 x 1220 by 1209 logical units of the jewel-case
// view, one device pixel per unit, one pixel larger each way.
constexpr int kJacketPageWidth = 2 * 1220 + 1;
constexpr int kJacketPageHeight = 1209 + 1;

// Paints the insert's front page (2 x 1220 by 1209 logical units, one pixel larger) as a packed
// device-independent picture: BITMAPINFOHEADER, palette, bits. Empty when it cannot.
class JacketRenderer {
 public:
  virtual ~JacketRenderer() = default;
  virtual std::vector<std::uint8_t> RenderFrontPage() = 0;
};

// The client of the outside MPEG encoding server.
class MpegServer {
 public:
  virtual ~MpegServer() = default;
  // False when the server cannot be reached (the engine then shows message 1397).
  virtual bool Connect() = 0;
  virtual std::int32_t SubmitConversion(std::int32_t kind, const std::string& input, const std::string& output) = 0;
  virtual std::int32_t SubmitScript(const std::string& script, const std::string& output) = 0;
  // "finished", "unknown", "none" or a running state.
  virtual std::string GetJobStatus(std::int32_t job) = 0;
  virtual void Release() = 0;
};

// The progress window: created, stepped by 10 up to 70, destroyed.
class JacketProgress {
 public:
  virtual ~JacketProgress() = default;
  virtual void Create() = 0;
  virtual void Step() = 0;
  virtual void Destroy() = 0;
};

struct JacketServices {
  JacketRenderer* renderer = nullptr;
  MpegServer* server = nullptr;        // nullptr: no server (message 1397)
  JacketProgress* progress = nullptr;  // nullptr: no window
  // The image library's bare name.
  std::string imageLibrary = "imagekit";
  // The longest wait for the server's jobs; a setting ("CD Plus" / "MpegServerTimeout", seconds).
  int timeoutMs = -1;  // -1: the setting, 180 s by default
  int pollMs = 100;
};
void SetJacketServices(const JacketServices& services);
const JacketServices& CurrentJacketServices();

// A 24-bit picture of `width` by `height` as a packed picture (rows bottom-up, padded to 4).
std::vector<std::uint8_t> MakePackedPicture(int width, int height, int bitCount,
                                            const std::vector<std::uint32_t>& palette,
                                            const std::vector<std::uint8_t>& rowsTopDown);
// Writes the packed picture as a BMP file.
bool WriteBmpFile(const std::vector<std::uint8_t>& packed, const std::string& path);

// A one-frame AVI of the packed picture: 'vids' stream, scale 1, rate 30, the header and
// `paletteBytes` of palette as its format, the bits as one key frame, and the index.
bool WriteJacketAvi(const std::vector<std::uint8_t>& packed, std::size_t paletteBytes, const std::string& path);

// 2332-byte units: the subheader {1, 1, submode, coding} twice, then 2324 bytes of the stream
// with the pack's clock reference rewritten. kind 1 N, 2 T, 3 S. A short last piece is
// zero-padded to a whole unit.
bool ConvertMpegStillToSectors(const std::string& source, const std::string& target, int kind);

}  // namespace engine
