#pragma once
// A disc recorded end to end: the recorder class (or the library's exports), trackio and the writer
// driver in front of the simulated recorder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/common/sesn_attributes.h"
#include "model/common/track_attributes.h"
#include "platform/core/handle_table.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/portkern.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/faults.h"
#include "platform/scsi/personality.h"
#include "platform/scsi/recorder_drive.h"
#include "plugins/burnerdrv/recorders.h"
#include "plugins/burnerdrv/tests/ports.h"
#include "plugins/cdrkern/testing/writer_stand.h"

namespace burnerdrv::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// One whole file of a track, from `start` (a WAV's data) padded to whole blocks.
inline Bytes listRecord(const fs::path& file, std::uint32_t start, std::uint32_t blockSize) {
  const std::string name = file.string();
  const auto size = std::uint32_t(fs::file_size(file));
  const std::uint32_t pad = start + (size - start + blockSize - 1) / blockSize * blockSize;
  Bytes r(24 + name.size() + 1, 0);
  put16(r.data(), std::uint16_t(r.size()));
  put32(&r[2], start);
  put32(&r[6], size);
  put32(&r[10], pad);
  std::memcpy(&r[24], name.data(), name.size());
  return r;
}

// Sources made by outside tools, the records that describe a track of them, and the judgement of
// a recorded disc by outside readers.
class RecordingSources : public platform::testing::HomeFixture {
 protected:
  void TearDown() override {
    for (std::uint32_t h : handles_) platform::HandleTable::process().remove(h);
    handles_.clear();
    HomeFixture::TearDown();
  }
  struct TrackRecords {
    common::TrackAttributesRecord track;
    std::uint8_t source[common::TrackWriterSource::kRecordSize] = {};
  };
  struct Track {
    common::TrackAttributes attributes;
    common::TrackWriterSource source;
  };
  // `files` as one track of `type`, each from byte `start` (a WAV's data) padded to whole blocks.
  TrackRecords trackRecords(std::uint32_t type, const std::vector<fs::path>& files, std::uint32_t start = 0) {
    const Track t = track(type, files, start);
    TrackRecords out;
    t.attributes.GetAttributes(&out.track);
    t.source.ToRecord(out.source);
    return out;
  }
  // The same as the objects the recording side holds; the file list lives as long as the test.
  Track track(std::uint32_t type, const std::vector<fs::path>& files, std::uint32_t start = 0) {
    Track out;
    common::TrackAttributes& t = out.attributes;
    t.SetTrackType(type);
    const std::uint32_t blockSize = t.blockSize();
    auto list = std::make_unique<Bytes>();
    std::uint32_t bytes = 0;
    for (const fs::path& f : files) {
      const Bytes r = listRecord(f, start, blockSize);
      list->insert(list->end(), r.begin(), r.end());
      std::uint32_t pad = 0;
      std::memcpy(&pad, &r[10], 4);
      bytes += pad - start;
    }
    handles_.push_back(platform::HandleTable::process().addRange(list->data(), list->size()));
    lists_.push_back(std::move(list));
    common::TrackWriterSource& s = out.source;
    s.speedCode = 4;
    s.trackLength = bytes;
    s.sourceCount = std::uint16_t(files.size());
    s.SetBufferSource(handles_.back());
    return out;
  }
  static common::SesnAttributesRecord sessionRecord() {
    common::SesnAttributes s;
    common::SesnAttributesRecord r;
    s.GetAttributes(&r);
    return r;
  }
  fs::path wave(const std::string& name, const std::string& freq, const std::string& seconds = "1.3") {
    const std::string sox = platform::testing::findTool("sox");
    EXPECT_FALSE(sox.empty()) << "outside tool 'sox' is not installed";
    const fs::path p = home() / name;
    std::string out;
    EXPECT_EQ(platform::testing::runTool(
                  {sox, "-n", "-r", "44100", "-b", "16", "-c", "2", p.string(), "synth", seconds, "sine", freq}, &out),
              0)
        << out;
    return p;
  }
  // An ISO image of two files made by genisoimage; its folder is home()/NAME.d.
  fs::path iso(const std::string& name, const std::vector<std::string>& extra = {}) {
    const std::string genisoimage = platform::testing::findTool("genisoimage");
    EXPECT_FALSE(genisoimage.empty()) << "outside tool 'genisoimage' is not installed";
    const fs::path dir = home() / (name + ".d");
    fs::create_directories(dir / "SUB");
    Bytes a(70000), b(5000);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::uint8_t(i * 13 + name.size());
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7 + 1);
    platform::testing::writeFile(dir / "A.BIN", a);
    platform::testing::writeFile(dir / "SUB" / "B.TXT", b);
    std::vector<std::string> argv = {genisoimage, "-quiet", "-o", (home() / (name + ".iso")).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(dir.string());
    std::string out;
    EXPECT_EQ(platform::testing::runTool(argv, &out), 0) << out;
    return home() / (name + ".iso");
  }

  // The disc in `discPath` exported as BIN/CUE and read by outside tools: track 1 the image of
  // `isoName` ("isoinfo -l", the files extracted by xorriso equal to its folder's), then the audio
  // tracks of `waves` (their samples, padded with silence to whole blocks); with `second` set, one
  // more data track: the image of "two" made at that block, read as the disc's last session.
  void judgeDisc(const fs::path& discPath, const std::string& isoName, const std::vector<fs::path>& waves,
                 std::int32_t second = 0) {
    REQUIRE_TOOL(bchunk, "bchunk");
    REQUIRE_TOOL(isoinfo, "isoinfo");
    REQUIRE_TOOL(cdinfo, "cd-info");
    REQUIRE_TOOL(xorriso, "xorriso");
    using platform::testing::readFile;
    using platform::testing::runTool;
    scsi::DiscFile done;
    ASSERT_TRUE(scsi::DiscFile::open(discPath, done).isOk());
    const fs::path bin = home() / "out.bin", cue = home() / "out.cue";
    ASSERT_TRUE(scsi::exportBinCue(done, bin, cue).isOk());
    std::string out;
    ASSERT_EQ(runTool({cdinfo, "--no-header", "--cue-file", cue.string()}, &out), 0) << out;
    const std::size_t tracks = 1 + waves.size() + (second ? 1 : 0);
    for (std::size_t i = 1; i <= tracks; ++i) {
      const bool audio = i > 1 && i <= 1 + waves.size();
      char row[16];
      std::snprintf(row, sizeof row, "%3zu: ", i);
      const std::size_t at = out.find(row);
      ASSERT_NE(at, std::string::npos) << row << out;
      const std::string line = out.substr(at, out.find('\n', at) - at);
      EXPECT_NE(line.find(audio ? "audio" : "data"), std::string::npos) << line;
    }
    const fs::path cwd = fs::current_path();
    fs::current_path(home());
    ASSERT_EQ(runTool({bchunk, "-w", bin.string(), cue.string(), "track"}, &out), 0) << out;
    fs::current_path(cwd);
    std::string listing;
    ASSERT_EQ(runTool({isoinfo, "-l", "-i", (home() / "track01.iso").string()}, &listing), 0);
    EXPECT_NE(listing.find("A.BIN"), std::string::npos) << listing;
    const fs::path x = home() / "x";
    ASSERT_EQ(
        runTool({xorriso, "-osirrox", "on", "-indev", (home() / "track01.iso").string(), "-extract", "/", x.string()},
                &out),
        0)
        << out;
    const fs::path src = home() / (isoName + ".d");
    EXPECT_EQ(readFile(x / "A.BIN"), readFile(src / "A.BIN"));
    EXPECT_EQ(readFile(x / "SUB" / "B.TXT"), readFile(src / "SUB" / "B.TXT"));
    for (std::size_t i = 0; i < waves.size(); ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "track%02zu.wav", i + 2);
      const Bytes got = readFile(home() / name), want = readFile(waves[i]);
      ASSERT_GE(got.size(), want.size()) << name;
      EXPECT_TRUE(std::equal(want.begin() + 44, want.end(), got.begin() + 44)) << name;
    }
    if (!second) return;
    // The second session's track where it lies on the disc, read as the disc's last session.
    char name[32];  // room for any size_t, which the compiler cannot rule out
    std::snprintf(name, sizeof name, "track%02zu.iso", tracks);
    Bytes disc(std::size_t(second) * 2048, 0);
    const Bytes track = readFile(home() / name);
    ASSERT_FALSE(track.empty()) << name;
    disc.insert(disc.end(), track.begin(), track.end());
    platform::testing::writeFile(home() / "disc.iso", disc);
    ASSERT_EQ(runTool({isoinfo, "-l", "-T", std::to_string(second), "-i", (home() / "disc.iso").string()}, &listing), 0)
        << listing;
    EXPECT_NE(listing.find("A.BIN"), std::string::npos) << listing;
    EXPECT_NE(listing.find("B.TXT"), std::string::npos) << listing;
  }

  std::vector<std::unique_ptr<Bytes>> lists_;
  std::vector<std::uint32_t> handles_;
};

// The simulated recorder of the seeded "devices" key, shared as "sim:Recorder": the library's
// commands reach it through aspilink and the track writer through the kernel's port 0.
class SharedRecorderSources : public RecordingSources {
 protected:
  void SetUp() override {
    RecordingSources::SetUp();
    ASSERT_TRUE(scsi::seedDevices().isOk());
    if (!faults_.empty()) {
      ASSERT_TRUE(platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
                      .subKey("Recorder")
                      .setString("faults", faults_)
                      .isOk());
    }
    ASSERT_TRUE(scsi::shareDrive("sim:Recorder", recorder_).isOk());
    const scsi::Address& a = recorder_->info().address;
    // As the kernel's storage start leaves it: port 0 serves the simulated adapter.
    ports_ = ntdoor::registerPortkern(1);
    ports_[0]->attach(std::uint8_t(a.target), std::uint8_t(a.lun), recorder_.get());
    ntdoor::mapAdapterToPort(a.adapter, 0);
    stand_ = std::make_unique<cdrkern::testing::WriterStand>(std::vector<scsi::Transport*>{recorder_.get()});
    ASSERT_TRUE(stand_->started());
  }
  void TearDown() override {
    stand_.reset();
    ntdoor::unregisterPortkern(1);
    if (recorder_) ntdoor::unmapAdapter(recorder_->info().address.adapter);
    recorder_.reset();
    RecordingSources::TearDown();
  }
  const scsi::Address& address() const { return recorder_->info().address; }
  // The disc file the simulated recorder writes.
  static fs::path discFile() {
    return platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
        .subKey("Recorder")
        .getString("discFile");
  }

  std::string faults_;  // the recorder's fault script, set before SetUp
  std::unique_ptr<scsi::Transport> recorder_;
  std::vector<std::shared_ptr<ntdoor::PortkernDevice>> ports_;
  std::unique_ptr<cdrkern::testing::WriterStand> stand_;
};

class RecordingTest : public RecordingSources {
 protected:
  void SetUp() override {
    RecordingSources::SetUp();
    ASSERT_TRUE(scsi::DiscFile::createBlank(home() / "rec.disc", scsi::kBlank74Minutes, disc_).isOk());
    makeRecorder("");
  }
  void TearDown() override {
    drive_.reset();
    stand_.reset();
    ntdoor::unregisterPortkern(1);
    writer_.reset();
    recorder_.reset();
    RecordingSources::TearDown();
  }
  void makeRecorder(const std::string& faults, std::uint32_t bytesPerSecond = 0) {
    drive_.reset();
    stand_.reset();
    ntdoor::unregisterPortkern(1);
    std::vector<scsi::Fault> f;
    ASSERT_TRUE(scsi::parseFaultScript(faults, f, scsi::recorderFaultKinds()));
    scsi::DiscFile disc;
    ASSERT_TRUE(scsi::DiscFile::open(home() / "rec.disc", disc).isOk());
    recorder_ = std::make_unique<scsi::SimulatedRecorder>(scsi::DeviceInfo{}, *scsi::findPersonality("recorder"),
                                                          std::move(disc), f);
    ports_ = ntdoor::registerPortkern(1);
    ports_[0]->attach(1, 0, recorder_.get());
    // The writer driver reaches the recorder through the kernel's port, paced when asked.
    cdrkern::testing::CaptureDrive::Options o;
    o.inner = recorder_.get();
    o.info = recorder_->info();
    o.info.name = "sim:Recorder";
    o.info.address.target = 1;  // where portkern serves it too
    o.bytesPerSecond = bytesPerSecond;
    o.keep = false;
    writer_ = std::make_unique<cdrkern::testing::CaptureDrive>(o);
    stand_ = std::make_unique<cdrkern::testing::WriterStand>(std::vector<scsi::Transport*>{writer_.get()});
    ASSERT_TRUE(stand_->started());
    drive_ = std::make_unique<RCD1000WoDrive>(std::make_unique<TransportPort>(recorder_.get(), nullptr));
    drive_->SetRegistryRoot("SOFTWARE\\Halvane Corp\\Halvane Discforge");
    drive_->SetDeviceSection("devices\\Recorder");
    drive_->Open(0, 1, 0);
  }
  // Writes `files` as one track of `type`; WriteTrackData's answer.
  int writeTrack(std::uint32_t type, const std::vector<fs::path>& files, std::uint32_t pregap,
                 std::uint32_t start = 0) {
    TrackRecords r = trackRecords(type, files, start);
    drive_->SetTrackAttributes(r.track.bytes.data());
    drive_->SetSource(r.source);
    drive_->SetPreGap(pregap);
    return drive_->WriteTrackData();
  }
  int fixate() {
    const common::SesnAttributesRecord r = sessionRecord();
    drive_->SetSessionAttributes(r.bytes.data());
    return drive_->FixateSession(0);
  }
  std::vector<std::string> errorTexts() {
    std::vector<std::string> out;
    for (int i = 0; i < drive_->GetErrorCount(); ++i) {
      std::uint8_t e[347] = {};
      drive_->GetError(i, e, sizeof e);
      out.emplace_back(reinterpret_cast<const char*>(e + 27));
    }
    return out;
  }

  scsi::DiscFile disc_;
  std::unique_ptr<scsi::SimulatedRecorder> recorder_;
  std::vector<std::shared_ptr<ntdoor::PortkernDevice>> ports_;
  std::unique_ptr<cdrkern::testing::CaptureDrive> writer_;
  std::unique_ptr<cdrkern::testing::WriterStand> stand_;
  std::unique_ptr<RCD1000WoDrive> drive_;
};

}  // namespace burnerdrv::testing
