// Records an ISO image as one Mode 1 track onto a blank simulated disc and fixates it, through the
// recorder class, trackio (loaded by name) and the writer driver (cdrkern) on the kernel's port.
// Usage: burnerdrv_record_bench IMAGE DISC-FILE [RING-KIB]; prints the seconds the track and
// fixation took. RING-KIB sets the ring trackio asks for ("advanced"/"VxdBufSize"); without it the
// configuration root's setting or the 2 MiB default stands.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/common/sesn_attributes.h"
#include "model/common/track_attributes.h"
#include "platform/core/handle_table.h"
#include "platform/core/registry.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/portkern.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/personality.h"
#include "platform/scsi/recorder_drive.h"
#include "plugins/burnerdrv/recorders.h"
#include "plugins/burnerdrv/tests/ports.h"
#include "plugins/cdrkern/testing/writer_stand.h"

// The image is checked, a blank disc is made, and one simulated recorder is shared by raw pointer
// between the kernel port, the writer driver's stand and the recorder class. The drive then gets
// its settings in order: registry root, open, track attributes, source, pregap. Only writing,
// session attributes and fixation are timed. Teardown runs from the top layer down: the drive at
// the end of its block, then the stand, then the port, with the recorder outliving them all.
int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s IMAGE DISC-FILE [RING-KIB]\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path image = argv[1], discPath = argv[2];
  std::error_code ec;
  const auto size = fs::file_size(image, ec);
  // The error code is tested first because a failed file_size returns no usable size. The upper
  // bound is there because the size is stored in 32-bit fields below. A file of 5,000 bytes is
  // refused, as 904 bytes remain after two blocks.
  if (ec || size == 0 || size % 2048 != 0 || size > 0xFFFFFFFFull) {
    std::fprintf(stderr, "%s: not an image of whole 2048-byte blocks\n", argv[1]);
    return 2;
  }
  scsi::DiscFile disc;
  if (!scsi::DiscFile::createBlank(discPath, scsi::kBlank80Minutes, disc).isOk()) {
    std::fprintf(stderr, "cannot create %s\n", argv[2]);
    return 1;
  }
  scsi::DeviceInfo info;
  info.name = "sim:Recorder";
  info.address.target = 1;  // where portkern serves it to the recorder class too
  // The disc is moved into the recorder, so the local disc must not be used after this.
  auto recorder = std::make_unique<scsi::SimulatedRecorder>(info, *scsi::findPersonality("recorder"), std::move(disc));
  auto ports = ntdoor::registerPortkern(1);
  ports[0]->attach(1, 0, recorder.get());
  auto stand = std::make_unique<cdrkern::testing::WriterStand>(std::vector<scsi::Transport*>{recorder.get()});
  if (!stand->started()) {
    std::fprintf(stderr, "the writer driver did not start\n");
    return 1;
  }

  // Stays 1 unless both the write and the fixation succeed.
  int result = 1;
  {
    burnerdrv::RCD1000WoDrive drive(std::make_unique<burnerdrv::testing::TransportPort>(recorder.get(), nullptr));
    const char* root = "SOFTWARE\\Halvane Corp\\Halvane Discforge";
    // Written before the drive is given its root and opened, so the new size is in place when the
    // setting is looked up. A failed write is reported and the run goes on.
    if (argc == 4 && !platform::RegistryKey(platform::Hive::localMachine, std::string(root) + "\\advanced")
                          .setDword("VxdBufSize", std::uint32_t(std::strtoul(argv[3], nullptr, 10))))
      std::fprintf(stderr, "cannot set the ring size\n");
    drive.SetRegistryRoot(root);
    drive.Open(0, 1, 0);
    common::TrackAttributes t;
    t.SetTrackType(1);
    common::TrackAttributesRecord tr;
    t.GetAttributes(&tr);
    drive.SetTrackAttributes(tr.bytes.data());

    const std::string name = image.string();
    // A 24-byte header, the path and its terminating zero. The zero fill supplies the terminator
    // and the header bytes not set below.
    std::vector<std::uint8_t> list(24 + name.size() + 1, 0);
    // Stores the low byte first, one byte at a time, so the unaligned offsets 6 and 10 are no
    // problem: 0x12345678 becomes 78 56 34 12.
    auto put32 = [](std::uint8_t* p, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
    };
    // The first byte carries the length of the whole record: a path of 10 characters gives 24 + 10
    // + 1 = 35.
    list[0] = std::uint8_t(list.size());
    put32(&list[6], std::uint32_t(size));
    put32(&list[10], std::uint32_t(size));
    std::memcpy(&list[24], name.data(), name.size());
    // The source record carries a 32-bit handle in place of a pointer to the list. The list must
    // stay alive and unresized until the handle is removed after the recording.
    const std::uint32_t handle = platform::HandleTable::process().addRange(list.data(), list.size());
    common::TrackWriterSource s;
    s.speedCode = 8;
    s.trackLength = std::uint32_t(size);
    s.sourceCount = 1;
    s.SetBufferSource(handle);
    std::uint8_t rec[common::TrackWriterSource::kRecordSize];
    s.ToRecord(rec, handle);
    drive.SetSource(rec);
    // 150 blocks are two seconds at the CD's 75 blocks a second.
    drive.SetPreGap(150);

    const auto t0 = std::chrono::steady_clock::now();
    const int wrote = drive.WriteTrackData();
    common::SesnAttributes session;
    common::SesnAttributesRecord sr;
    session.GetAttributes(&sr);
    drive.SetSessionAttributes(sr.bytes.data());
    // Fixation is tried only after a successful write; otherwise it counts as failed.
    const int fixated = wrote ? drive.FixateSession(0) : 0;
    const auto t1 = std::chrono::steady_clock::now();
    // Removed on success and failure alike, while the list still exists.
    platform::HandleTable::process().remove(handle);
    if (wrote && fixated) {
      std::printf("%.3f\n", std::chrono::duration<double>(t1 - t0).count());
      result = 0;
    } else {
      std::fprintf(stderr, "recording failed: %d errors\n", drive.GetErrorCount());
    }
  }
  stand.reset();
  ntdoor::unregisterPortkern(1);
  return result;
}
