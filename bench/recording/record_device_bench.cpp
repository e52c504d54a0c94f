// Records an ISO image as one Mode 1 track onto the simulated recorder of the "devices" key and
// fixates it, as the recording side drives a recorder: CDriverDevice over libburnerdrv (loaded by
// bare name, its commands through aspilink), the track written by TrackWriteRun on a writer thread
// while the main thread waits on its queue, trackio and the writer driver cdrkern on the
// kernel's port. With --output the same disc is made by the recorder output (CRecorderOutput) from a disc
// model of one data track, its steps dispatched as the progress dialog would.
// Usage: recording_device_bench [--output] IMAGE DISC-FILE [RING-KIB]; prints the seconds the
// track and fixation took. Run under a fresh DISCFORGE_HOME (the "devices" key is seeded there).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/common/sesn_attributes.h"
#include "model/common/track_attributes.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/sesn_descriptor.h"
#include "model/recording/driver_device.h"
#include "model/recording/recorder_output.h"
#include "model/recording/recording_run.h"
#include "model/recording/source_list.h"
#include "model/recording/track_write_run.h"
#include "platform/core/handle_table.h"
#include "platform/core/registry.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/portkern.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/recorder_drive.h"
#include "plugins/cdrkern/testing/writer_stand.h"

namespace {

// The progress window's queue, pumped by the main thread.
class Queue {
 public:
  void post(std::function<void()> f) {
    std::scoped_lock guard(m_);
    calls_.push_back(std::move(f));
    cv_.notify_all();
  }
  void pumpUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> f;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !calls_.empty(); });
        f = std::move(calls_.front());
        calls_.pop_front();
      }
      f();
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> calls_;
};

// The image as the one piece of a data track.
class ImageSource : public engine::TrackResource {
 public:
  ImageSource(std::string file, std::uint32_t bytes) : file_(std::move(file)), bytes_(bytes) {}
  std::uint16_t WriteToRecorder(engine::PieceSink& sink, engine::ProgressWindow*, device::CErrorList*) override {
    engine::SourceDescriptor piece;
    piece.SetFileName(file_);
    piece.end = piece.padTo = bytes_;
    return sink.AddSource(piece) ? 1 : 0;
  }
  std::uint32_t GetLengthInBlocks() const override { return bytes_ / 2048; }

 private:
  std::string file_;
  std::uint32_t bytes_;
};

// The progress dialog's part: the recording run's deliveries and the writer's hand-backs run on
// the main thread.
class Dialog : public recording::RecordingRunLoop,
               public recording::RecordingRunHandler,
               public recording::RecordingRunObserver {
 public:
  explicit Dialog(recording::CRecorderOutput& out) : out_(out) {}
  void RunOnUiThread(std::function<void()> call) override { queue_.post(std::move(call)); }
  void ScheduleDelivery() override {
    queue_.post([this] { run_->DeliverPending(); });
  }
  bool KeepSkippedTracksOut() override { return true; }
  bool ConfirmStop(unsigned) override { return true; }
  bool Run() {
    recording::RecordingRun run(out_, 1, *this, *this, *this);
    run_ = &run;
    run.Start();
    queue_.pumpUntil([&run] { return run.finished(); });
    run_ = nullptr;
    return run.succeeded();
  }

 private:
  recording::CRecorderOutput& out_;
  Queue queue_;
  recording::RecordingRun* run_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const bool viaOutput = argc > 1 && std::strcmp(argv[1], "--output") == 0;
  if (viaOutput) --argc, ++argv;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s [--output] IMAGE DISC-FILE [RING-KIB]\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path image = argv[1], discPath = fs::absolute(argv[2]);
  std::error_code ec;
  const auto size = fs::file_size(image, ec);
  if (ec || size == 0 || size % 2048 != 0 || size > 0xFFFFFFFFull) {
    std::fprintf(stderr, "%s: not an image of whole 2048-byte blocks\n", argv[1]);
    return 2;
  }
  {
    scsi::DiscFile disc;
    if (!scsi::DiscFile::createBlank(discPath, scsi::kBlank80Minutes, disc).isOk()) {
      std::fprintf(stderr, "cannot create %s\n", argv[2]);
      return 1;
    }
  }
  const char* root = "SOFTWARE\\Halvane Corp\\Halvane Discforge";
  if (!scsi::seedDevices().isOk() || !scsi::insertDisc("sim:Recorder", discPath).isOk()) {
    std::fprintf(stderr, "cannot set up the simulated recorder\n");
    return 1;
  }
  if (argc == 4 && !platform::RegistryKey(platform::Hive::localMachine, std::string(root) + "\\advanced")
                        .setDword("VxdBufSize", std::uint32_t(std::strtoul(argv[3], nullptr, 10))))
    std::fprintf(stderr, "cannot set the ring size\n");
  std::unique_ptr<scsi::Transport> recorder;
  if (!scsi::shareDrive("sim:Recorder", recorder).isOk()) {
    std::fprintf(stderr, "cannot open the simulated recorder\n");
    return 1;
  }
  const scsi::Address a = recorder->info().address;
  auto ports = ntdoor::registerPortkern(1);
  ports[0]->attach(std::uint8_t(a.target), std::uint8_t(a.lun), recorder.get());
  ntdoor::mapAdapterToPort(a.adapter, 0);
  auto stand = std::make_unique<cdrkern::testing::WriterStand>(std::vector<scsi::Transport*>{recorder.get()});
  if (!stand->started()) {
    std::fprintf(stderr, "the writer driver did not start\n");
    return 1;
  }

  int result = 1;
  {
    recording::CDriverDevice device("burnerdrv", "devices\\Recorder", 'K', std::uint8_t(a.adapter),
                                    std::uint8_t(a.target), std::uint8_t(a.lun));
    if (!device.IsValid()) {
      std::fprintf(stderr, "the recorder device is not usable\n");
    } else if (viaOutput) {
      engine::DiscDescriptor disc;
      disc.AddSession();
      auto track = std::make_unique<engine::TrackDescriptor>();
      track->SetTrackType(1);
      track->speed = 8;
      track->AddSource(std::make_unique<ImageSource>(image.string(), std::uint32_t(size)));
      disc.GetFirstSession()->AddTrack(std::move(track));
      const auto t0 = std::chrono::steady_clock::now();
      recording::CRecorderOutput out(&disc, "bench", &device, 1);
      Dialog dialog(out);
      const bool ok = dialog.Run();
      const auto t1 = std::chrono::steady_clock::now();
      if (ok) {
        std::printf("%.3f\n", std::chrono::duration<double>(t1 - t0).count());
        result = 0;
      } else {
        std::fprintf(stderr, "recording failed: result %u\n", out.result);
      }
    } else {
      common::TrackAttributes t;
      t.SetTrackType(1);
      device.SetTrackAttributes(t);
      engine::SourceDescriptor piece(image.string());
      piece.end = piece.padTo = std::uint32_t(size);
      std::vector<std::uint8_t> list;
      recording::PackSourceEntry(piece, list);
      const std::uint32_t handle = platform::HandleTable::process().addRange(list.data(), list.size());
      common::TrackWriterSource s;
      s.speedCode = 8;
      s.trackLength = std::uint32_t(size);
      s.sourceCount = 1;
      s.SetBufferSource(handle);

      Queue queue;
      bool ended = false, written = false;
      const auto t0 = std::chrono::steady_clock::now();
      {
        recording::TrackWriteRun run(
            device, [&queue](std::function<void()> f) { queue.post(std::move(f)); },
            [&](bool ok, bool) {
              ended = true;
              written = ok;
            },
            recording::TrackWriteRun::Options{});
        if (run.Start(s)) queue.pumpUntil([&] { return ended; });
      }
      device.SetSesnAttributes(common::SesnAttributes());
      const bool fixated = written && device.FixateSession(0);
      const auto t1 = std::chrono::steady_clock::now();
      platform::HandleTable::process().remove(handle);
      if (written && fixated) {
        std::printf("%.3f\n", std::chrono::duration<double>(t1 - t0).count());
        result = 0;
      } else {
        std::fprintf(stderr, "recording failed: %d errors\n", device.GetErrorCount());
      }
    }
  }
  stand.reset();
  ntdoor::unregisterPortkern(1);
  ntdoor::unmapAdapter(a.adapter);
  return result;
}
