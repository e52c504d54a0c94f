// Makes an ISO 9660 image of a folder the way discforge would: the folder goes into a layout
// database (names corrected by the generator, as the data view enters them), the isogen plug-in
// (with --joliet the joliet plug-in) is loaded by name and generates the file system on the
// background worker, and the complete image (file-system area and every file at its block) is
// written to the output file.
//
//   isogen_image SOURCE-FOLDER OUTPUT-IMAGE [--joliet] [--mode2] [--block-size 512|1024|2048]
//
// Prints the time of each step and the peak resident memory (generate: until the files are placed;
// write: the rest, the generation's last pass beside the files' copy). Exit status 0 on success; 3 when
// the image was written but sources were left out (each named on standard error with the reason:
// 2 GiB or larger, a dangling link, a link back into the tree...); 1 on failure, 2 on bad usage.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "model/database/database.h"
#include "model/device/target_disc.h"
#include "model/engine/disc_descriptor_base.h"
#include "model/engine/installed_file_systems.h"
#include "model/engine/vbt.h"
#include "platform/core/volume.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/tools/flat_image.h"
#include "plugins/isogen/tools/source_tree.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The disc of a one-session data layout: it takes every generated track.
class ImageDisc : public engine::DiscDescriptorBase {
 public:
  device::CTargetDisc* GetTargetDisc() override { return &target_; }
  void SetCloseDisc(std::uint32_t, int) override {}
  int BeginFileSysTrack(engine::tagTRACK_N_RESOURCE& out, std::uint8_t, const std::string&) override {
    out.track = std::make_unique<engine::TrackDescriptor>();
    out.source = std::make_unique<engine::TrackResource>();
    return 1;
  }
  int AddTrack(engine::tagTRACK_N_RESOURCE& record, engine::DataMode) override {
    tracks.push_back(std::move(record.track));
    record.source.reset();
    return 1;
  }
  std::uint32_t GetTrackBufferSize() override { return 0; }
  void SetTrackBufferSize(std::uint32_t) override {}
  int ReadBlocks(std::uint32_t, std::uint16_t, void*) override { return 0; }
  std::uint32_t GetWriteValue() override { return 0; }
  void SetWriteValue(std::uint32_t) override {}

  std::vector<std::unique_ptr<engine::TrackDescriptor>> tracks;

 private:
  device::CTargetDisc target_;
};

class Owner : public engine::VbtOwner {
 public:
  explicit Owner(std::string image) : image_(std::move(image)) {}
  std::uint16_t GetWritingSpeed() override { return 1; }
  void SetPreparedSpeed(std::uint16_t) override {}
  std::string NewTempFileName() override { return image_; }

 private:
  std::string image_;
};

// Nobody is there to answer: every question gets the generator's stop choice.
class Unattended : public engine::VbtQuestions {
 public:
  int Ask(const engine::VbtQuestion& q) override {
    std::fprintf(stderr, "question %d: %s\n", q.id, q.text.c_str());
    return engine::kVbtNoAnswer;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOURCE-FOLDER OUTPUT-IMAGE [--joliet] [--mode2] [--block-size N]\n", argv[0]);
    return 2;
  }
  const fs::path source = fs::absolute(argv[1]);
  const fs::path output = fs::absolute(argv[2]);
  bool joliet = false;
  bool mode2 = false;
  std::uint16_t blockSize = 2048;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--joliet" || arg == "--mode2") {
      (arg == "--joliet" ? joliet : mode2) = true;
      continue;
    }
    if (arg == "--block-size" && i + 1 < argc) {
      const std::string size = argv[++i];
      if (size == "512" || size == "1024" || size == "2048") {
        blockSize = static_cast<std::uint16_t>(std::stoi(size));
        continue;
      }
    }
    std::fprintf(stderr, "unknown option %s\n", argv[i]);
    return 2;
  }
  const char* const libraryName = joliet ? "joliet" : "isogen";
  const auto start = Clock::now();

  std::unique_ptr<fsgen::GeneratorLibrary> library;
  if (const platform::Result r = fsgen::GeneratorLibrary::load(libraryName, library); !r) {
    std::fprintf(stderr, "%s: %s\n", libraryName, r.message().c_str());
    return 1;
  }
  int made = 0;
  auto db = std::make_unique<layoutdb::Database>("IMAGE.TMP", made, 1);
  if (!made) return 1;
  CVBTPrefs prefs;
  prefs.LoadDefaults();
  db->SetVBTPrefsPtr(&prefs);
  fsgen::CFileSystemProperties* container = nullptr;
  std::unique_ptr<fsgen::FileSystem> gen(library->initializeFileSystem()(db.get(), &container, 2048, 18));
  // The Joliet generator derives from isogen's, so the image is written the same way.
  auto* iso = dynamic_cast<fsgen::isogen::IsoFileSys*>(gen.get());
  if (!iso) {
    std::fprintf(stderr, "%s: no generator\n", libraryName);
    return 1;
  }
  if (!joliet) gen->SetFileSysType(fsgen::kFSysIso9660);
  // Mode 2 images are written in Form 1 sectors, always of 2048 data bytes.
  const fsgen::DataMode mode = mode2 ? fsgen::kMode2Form1 : fsgen::kMode1;
  container->SetDataMode(mode);
  layoutdb::Database::SetGlobalDataMode(mode);
  gen->SetLogicalBlockSize(mode2 ? 2048 : blockSize);
  gen->SetVolumeLabelA(source.filename().c_str());

  platform::VolumeInfo volume;
  const std::string label = platform::volumeInfo(source, volume).isOk() ? volume.label : std::string();
  fsgen::isogen::SourceTreeCounts counts;
  auto t = Clock::now();
  if (const platform::Result r = fsgen::isogen::addSourceTree(*gen, db->GetRootNode(), source, label, counts); !r) {
    std::fprintf(stderr, "%s\n", r.message().c_str());
    return 1;
  }
  const double layoutSeconds = since(t);
  // The scan has just looked at every source; the write refuses one that changed since.
  iso->SetSourcesJustRead(true);

  const fs::path fsImage = output.string() + ".fsys";
  Owner owner(fsImage.string());
  ImageDisc disc;
  Unattended questions;
  engine::CVbt worker(&owner);
  worker.SetGenerator(gen.get());
  worker.SetDisc(&disc);
  worker.SetQuestions(&questions);
  t = Clock::now();
  if (!worker.StartThread()) return 1;
  // Waits on the worker's request rather than polling: the generation's own threads keep the
  // processors. `untilTracksReady`: only until the files are placed, when the image's files can
  // be written while the generation writes its file-system area.
  const auto serve = [&](bool untilTracksReady) {
    while (worker.IsThreadRunning() && !(untilTracksReady && worker.IsTracksReady())) {
      if (worker.RequestEvent().Wait(1)) worker.Continue();
      (void)worker.AnswerPendingQuestion();
    }
  };
  serve(true);
  const double generateSeconds = since(t);
  const auto failed = [&] {
    std::fprintf(stderr, "generation failed: %u\n", worker.GetState());
    std::error_code ec;
    fs::remove(fsImage, ec);
    return 1;
  };
  if (!worker.IsThreadRunning() && worker.GetState() != 0) return failed();

  t = Clock::now();
  fsgen::isogen::FlatImageOptions options;
  options.generationEnded = [&] {
    serve(false);
    return worker.GetState() == 0;
  };
  const platform::Result written = fsgen::isogen::writeFlatImage(*iso, output, options);
  serve(false);  // a write that failed early did not wait for the generation
  const double writeSeconds = since(t);
  if (worker.GetState() != 0) return failed();
  std::error_code ec;
  fs::remove(fsImage, ec);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.message().c_str());
    return 1;
  }

  const std::uint32_t blocks = iso->sessionEndBlock();
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("files %ld  directories %ld  left out %zu  bytes %llu  tracks %zu  blocks %u\n", counts.files,
              counts.dirs, counts.leftOut.size(), static_cast<unsigned long long>(counts.bytes), disc.tracks.size(),
              blocks);
  std::printf("layout %.3f s  generate %.3f s  write %.3f s  total %.3f s  peak %ld KiB\n", layoutSeconds,
              generateSeconds, writeSeconds, since(start), usage.ru_maxrss);
  for (const auto& left : counts.leftOut)
    std::fprintf(stderr, "left out: %s: %s\n", left.path.c_str(), left.reason.c_str());
  // The layout, the generator and the library are left to the system: taking 10,000 records
  // apart one by one only delays the exit.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(counts.leftOut.empty() ? 0 : 3);
}
