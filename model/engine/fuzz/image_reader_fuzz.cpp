// The disc image reader against hostile files. An input starting with 'R' is the whole file;
// any other input is a list of edits (4-byte groups: 16-bit offset, value, mode) applied to a
// small valid image made here, so that most runs get past the header into the records. The
// reader must refuse what it cannot read without touching memory it does not own, and a disc it
// accepts must deliver pieces that lie inside the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/engine_env.h"
#include "platform/core/testing/fuzz_scratch.h"

namespace {

using engine::DiscDescriptor;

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

// Writes one plain block of its bytes into the image.
class BytesSource : public engine::TrackResource {
 public:
  BytesSource(std::vector<std::uint8_t> b, std::uint32_t blocks, bool runs)
      : bytes_(std::move(b)), blocks_(blocks), runs_(runs) {}
  std::uint16_t WriteToImage(engine::CDiscImageFile* image, engine::ProgressWindow*, device::CErrorList*) override {
    std::uint32_t written = 0;
    if (!image->WriteBlock(bytes_.data(), static_cast<std::uint32_t>(bytes_.size()), written)) return 0;
    if (runs_ &&
        (!image->AddFormTransition(engine::kMode2Form1, 0) || !image->AddFormTransition(engine::kMode2Form1, 100)))
      return 0;
    return 1;
  }
  std::uint32_t GetLengthInBlocks() const override { return blocks_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t blocks_;
  bool runs_;
};

// A private folder for the files the reader opens, gone when the process ends; each file in it
// is removed as soon as its run is over.
std::string scratchPath(const char* what) {
  static const platform::testing::ScratchFolder dir("image_reader_fuzz");
  if (!dir.ok()) std::abort();
  return (dir / what).string();
}

std::vector<std::uint8_t> readAll(const std::string& path) {
  std::vector<std::uint8_t> out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

// A two-session image with an audio track, a named data track with form runs and a small one.
std::vector<std::uint8_t> seedImage() {
  const std::string path = scratchPath("seed");
  {
    DiscDescriptor disc;
    disc.SetDiscName("Seed");
    disc.SetArtistName("Fuzz");
    for (int s = 0; s < 2; ++s) {
      auto session = std::make_unique<engine::SesnDescriptor>();
      for (int t = 0; t < 2; ++t) {
        auto track = std::make_unique<engine::TrackDescriptor>();
        track->SetTrackType(s == 0 && t == 0 ? 0 : 2);
        if (t == 1) track->SetName("Track");
        const std::uint32_t bs = s == 0 && t == 0 ? 2352 : 2048;
        track->AddSource(
            std::make_unique<BytesSource>(std::vector<std::uint8_t>(bs, std::uint8_t(s * 2 + t)), 1, t == 1));
        session->AddTrack(std::move(track));
      }
      disc.AppendSession(std::move(session));
    }
    engine::CDiscImageFile image(path);
    image.OpenForWrite();
    image.WriteHeader(disc);
    for (int s = 0; s < disc.GetSessionCount(); ++s)
      for (int t = 0; t < disc.GetSession(s)->GetTrackCount(); ++t)
        disc.GetSession(s)->GetTrack(t)->WriteToImage(&image, nullptr, nullptr);
    image.Close(true);
  }
  std::vector<std::uint8_t> bytes = readAll(path);
  ::unlink(path.c_str());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QuietSink quiet;
  static const std::vector<std::uint8_t> seed = [] {
    engine::SetEnvironment({nullptr, &quiet, nullptr});
    return seedImage();
  }();
  static const std::string path = scratchPath("input");

  std::vector<std::uint8_t> file;
  if (size > 0 && data[0] == 'R') {
    file.assign(data + 1, data + size);
  } else {
    file = seed;
    for (std::size_t i = 0; i + 4 <= size && !file.empty(); i += 4) {
      const std::size_t at = (data[i] | data[i + 1] << 8) % file.size();
      switch (data[i + 3] % 4) {
        case 0: file[at] = data[i + 2]; break;
        case 1: file[at] = static_cast<std::uint8_t>(file[at] + data[i + 2]); break;
        case 2: file.resize(at); break;
        default:
          if (at + 1 < file.size()) file[at + 1] = data[i + 2];
          file[at] = 0;
          break;
      }
    }
  }
  struct Removed {
    const std::string& path;
    ~Removed() { ::unlink(path.c_str()); }
  } removed{path};
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

  engine::CDiscImageFile image(path);
  DiscDescriptor disc;
  if (image.ReadDisc(disc)) {
    CheckingSink sink(file.size());
    for (int s = 0; s < disc.GetSessionCount(); ++s)
      for (int t = 0; t < disc.GetSession(s)->GetTrackCount(); ++t)
        for (int i = 0; i < disc.GetSession(s)->GetTrack(t)->GetSourceCount(); ++i)
          disc.GetSession(s)->GetTrack(t)->GetSourceAt(i)->WriteToRecorder(sink, nullptr, nullptr);
  }
  return 0;
}
