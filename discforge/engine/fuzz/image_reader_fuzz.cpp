// Feeds arbitrary bytes to the disc image reader as an image file: it must refuse what it cannot
// read without touching memory it does not own, and a disc it accepts must deliver pieces that
// lie inside the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "discforge/engine/disc_descriptor.h"
#include "discforge/engine/disc_image_file.h"
#include "discforge/engine/engine_env.h"

namespace {

class QuietSink : public engine::MessageSink {
 public:
  void Show(int, const std::string&) override {}
};

class CheckingSink : public engine::PieceSink {
 public:
  explicit CheckingSink(std::uint64_t fileSize) : fileSize_(fileSize) {}
  bool AddSource(const engine::SourceDescriptor& p) override {
    if (p.start > p.end || p.end > p.padTo || p.end > fileSize_) std::abort();
    return true;
  }
  bool WasMemoryFailure() const override { return false; }

 private:
  std::uint64_t fileSize_;
};

std::string scratchPath() {
  char templ[] = "/tmp/image_reader_fuzz.XXXXXX";
  const int fd = ::mkstemp(templ);
  if (fd >= 0) ::close(fd);
  return templ;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QuietSink quiet;
  static const bool installed = [] {
    engine::SetEnvironment({nullptr, &quiet, nullptr});
    return true;
  }();
  (void)installed;
  static const std::string path = scratchPath();

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  engine::CDiscImageFile image(path);
  engine::DiscDescriptor disc;
  if (image.ReadDisc(disc)) {
    CheckingSink sink(size);
    for (int s = 0; s < disc.GetSessionCount(); ++s)
      for (int t = 0; t < disc.GetSession(s)->GetTrackCount(); ++t)
        for (int i = 0; i < disc.GetSession(s)->GetTrack(t)->GetSourceCount(); ++i)
          disc.GetSession(s)->GetTrack(t)->GetSourceAt(i)->WriteToRecorder(sink, nullptr, nullptr);
  }
  return 0;
}
