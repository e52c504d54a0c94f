// image_output_bench: a layout written into a disc image (.cif) by the image output, as the
// program's Create Disc Image does: one data track of a file and the WAV files given as audio
// tracks, driven through the output's steps by a minimal stand-in of the progress dialog.
// Usage: image_output_bench OUT.cif DATA.iso [WAV ...]
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "model/engine/audio_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/sesn_descriptor.h"
#include "model/recording/disc_image_output.h"
#include "model/recording/recording_run.h"

namespace {

class FileTrack : public engine::TrackResource {
 public:
  explicit FileTrack(std::string file) : file_(std::move(file)) {}
  std::uint16_t WriteToImage(engine::CDiscImageFile* image, engine::ProgressWindow* window,
                             device::CErrorList*) override {
    const auto size = std::uint32_t(std::filesystem::file_size(file_));
    return image->CopyFileWithSubheaders(file_, (size + 2047) / 2048 * 2048 - size, window, false) ? 1 : 0;
  }
  std::uint32_t GetLengthInBlocks() const override {
    return std::uint32_t((std::filesystem::file_size(file_) + 2047) / 2048);
  }

 private:
  std::string file_;
};

// The progress dialog's part: the recording run's steps run in order on this thread.
class Loop : public recording::RecordingRunLoop,
             public recording::RecordingRunHandler,
             public recording::RecordingRunObserver {
 public:
  explicit Loop(recording::CDiscImageOutput& o) : o_(o) {}
  void ScheduleDelivery() override {}  // Run delivers while steps are pending
  bool KeepSkippedTracksOut() override { return true; }
  bool ConfirmStop(unsigned) override { return true; }
  int Run() {
    recording::RecordingRun run(o_, 1, *this, *this, *this);
    run.Start();
    while (run.HasPending()) run.DeliverPending();
    return run.succeeded() ? 1 : 0;
  }

 private:
  recording::CDiscImageOutput& o_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT.cif DATA.iso [WAV ...]\n", argv[0]);
    return 2;
  }
  engine::DiscDescriptor disc;
  disc.AddSession();
  auto data = std::make_unique<engine::TrackDescriptor>();
  data->SetTrackType(common::kTrackMode1);
  data->AddSource(std::make_unique<FileTrack>(argv[2]));
  disc.GetSession(0)->AddTrack(std::move(data));
  for (int i = 3; i < argc; ++i) {
    auto t = std::make_unique<engine::TrackDescriptor>();
    t->SetTrackType(common::kTrackAudio);
    auto wav = std::make_unique<engine::WAVResource>();
    wav->SetSourceFile(argv[i]);
    t->AddSource(std::move(wav));
    disc.GetSession(0)->AddTrack(std::move(t));
  }
  recording::CDiscImageOutput output(&disc, "bench", argv[1]);
  Loop loop(output);
  const int ok = loop.Run();
  if (!ok) std::fprintf(stderr, "image not written (result %u)\n", unsigned(output.result));
  return ok ? 0 : 1;
}
