/*
 * Builds a private recorder stack for a test and drives it as an application would. makeRecorder
 * puts a simulated recorder on rec.disc, registers it behind a port and a writer device, and opens
 * a drive on top. writeTrack then turns files into a list of source records, hands the drive a
 * handle to that list and starts the write; fixate closes the session. Tracks written in a row
 * share one drive, so the disc fills up until makeRecorder is called again.
 */
#pragma once
// A disc recorded end to end: the recorder class, trackio and the test writer in front of the
// simulated recorder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/sesn_attributes.h"
#include "common/track_attributes.h"
#include "platform/core/handle_table.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/portkern.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/faults.h"
#include "platform/scsi/personality.h"
#include "platform/scsi/recorder_drive.h"
#include "recorder/burnerdrv/recorders.h"
#include "recorder/burnerdrv/tests/ports.h"
#include "recorder/trackio/testing/test_writer.h"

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
  // The end offset after padding, counted from the start of the file. For start 44, size 5000 and
  // 2352-byte blocks, 4956 data bytes round up to three blocks, giving 44 + 7056 = 7100. `start`
  // must not exceed the size, or the unsigned subtraction wraps.
  const std::uint32_t pad = start + (size - start + blockSize - 1) / blockSize * blockSize;
  // A 24-byte head, the name and its terminating zero. The first field holds the record's whole
  // length, so records can follow one another in a list; head bytes not set below stay zero.
  Bytes r(24 + name.size() + 1, 0);
  put16(r.data(), std::uint16_t(r.size()));
  put32(&r[2], start);
  put32(&r[6], size);
  put32(&r[10], pad);
  std::memcpy(&r[24], name.data(), name.size());
  return r;
}

class RecordingTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(scsi::DiscFile::createBlank(home() / "rec.disc", scsi::kBlank74Minutes, disc_).isOk());
    makeRecorder("");
  }
  void TearDown() override {
    // The drive goes first, as it sits on top of the devices and the recorder. The writer holds a
    // plain pointer to the recorder and so goes before it.
    drive_.reset();
    ntdoor::unregisterDevice("CDRKERN0");
    ntdoor::unregisterPortkern(1);
    writer_.reset();
    recorder_.reset();
    for (std::uint32_t h : handles_) platform::HandleTable::process().remove(h);
    HomeFixture::TearDown();
  }
  void makeRecorder(const std::string& faults, std::uint32_t bytesPerSecond = 0) {
    // The old stack is taken down before the new one is registered under the same device name and
    // port number.
    drive_.reset();
    ntdoor::unregisterDevice("CDRKERN0");
    ntdoor::unregisterPortkern(1);
    std::vector<scsi::Fault> f;
    ASSERT_TRUE(scsi::parseFaultScript(faults, f, scsi::recorderFaultKinds()));
    scsi::DiscFile disc;
    // The recorder gets its own DiscFile opened from the path, so it starts with whatever rec.disc
    // holds now. A test that wants a blank disc has to create one before calling this.
    ASSERT_TRUE(scsi::DiscFile::open(home() / "rec.disc", disc).isOk());
    recorder_ = std::make_unique<scsi::SimulatedRecorder>(scsi::DeviceInfo{}, *scsi::findPersonality("recorder"),
                                                          std::move(disc), f);
    ports_ = ntdoor::registerPortkern(1);
    ports_[0]->attach(1, 0, recorder_.get());
    trackio::testing::TestWriter::Options o;
    o.recorder = recorder_.get();
    o.bytesPerSecond = bytesPerSecond;
    o.recorderErrors = true;
    writer_ = std::make_shared<trackio::testing::TestWriter>(o);
    ASSERT_TRUE(ntdoor::registerDevice("CDRKERN0", writer_));
    drive_ = std::make_unique<RCD1000WoDrive>(std::make_unique<TransportPort>(recorder_.get(), nullptr));
    drive_->SetRegistryRoot("SOFTWARE\\Halvane Corp\\Halvane Discforge");
    drive_->SetDeviceSection("devices\\Recorder");
    drive_->Open(0, 1, 0);
  }
  // Writes `files` as one track of `type`; WriteTrackData's answer.
  int writeTrack(std::uint32_t type, const std::vector<fs::path>& files, std::uint32_t pregap,
                 std::uint32_t start = 0) {
    common::TrackAttributes t;
    t.SetTrackType(type);
    common::TrackAttributesRecord tr;
    t.GetAttributes(&tr);
    drive_->SetTrackAttributes(tr.bytes.data());
    const std::uint32_t blockSize = t.blockSize();
    // The drive learns of the list through a handle to its bytes, so these must stay where they
    // are. The vector is filled before its address is taken, and moving the pointer into lists_
    // doesn't move the bytes.
    auto list = std::make_unique<Bytes>();
    std::uint32_t bytes = 0;
    for (const fs::path& f : files) {
      const Bytes r = listRecord(f, start, blockSize);
      list->insert(list->end(), r.begin(), r.end());
      std::uint32_t pad = 0;
      std::memcpy(&pad, &r[10], 4);
      // Counts padded data without the skipped header: 7100 - 44 = 7056 in the example above. The
      // copy out of the record relies on a little-endian host.
      bytes += pad - start;
    }
    handles_.push_back(platform::HandleTable::process().addRange(list->data(), list->size()));
    lists_.push_back(std::move(list));
    common::TrackWriterSource s;
    s.speedCode = 4;
    s.trackLength = bytes;
    s.sourceCount = std::uint16_t(files.size());
    s.SetBufferSource(handles_.back());
    std::uint8_t rec[common::TrackWriterSource::kRecordSize];
    s.ToRecord(rec, handles_.back());
    drive_->SetSource(rec);
    drive_->SetPreGap(pregap);
    return drive_->WriteTrackData();
  }
  int fixate() {
    common::SesnAttributes s;
    common::SesnAttributesRecord r;
    s.GetAttributes(&r);
    drive_->SetSessionAttributes(r.bytes.data());
    return drive_->FixateSession(0);
  }
  fs::path wave(const std::string& name, const std::string& freq) {
    const std::string sox = platform::testing::findTool("sox");
    // A fatal assertion can't be used in a function that returns a value, so a missing tool is
    // recorded and the code runs on.
    EXPECT_FALSE(sox.empty()) << "outside tool 'sox' is not installed";
    const fs::path p = home() / name;
    std::string out;
    // 1.3 seconds of 16-bit stereo at 44100 Hz make 229320 bytes, or 97.5 audio blocks of 2352, so
    // the last block needs padding.
    EXPECT_EQ(platform::testing::runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", p.string(), "synth", "1.3", "sine", freq}, &out),
              0)
        << out;
    return p;
  }
  fs::path iso(const std::string& name, const std::vector<std::string>& extra = {}) {
    const std::string genisoimage = platform::testing::findTool("genisoimage");
    EXPECT_FALSE(genisoimage.empty()) << "outside tool 'genisoimage' is not installed";
    const fs::path dir = home() / (name + ".d");
    fs::create_directories(dir / "SUB");
    Bytes a(70000), b(5000);
    // The pattern depends on the length of the name alone: "one" and "two" get the same A.BIN.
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
  std::vector<std::string> errorTexts() {
    std::vector<std::string> out;
    for (int i = 0; i < drive_->GetErrorCount(); ++i) {
      // Zeroed so that a record left unfilled reads as an empty text; the text starts at byte 27.
      std::uint8_t e[347] = {};
      drive_->GetError(i, e, sizeof e);
      out.emplace_back(reinterpret_cast<const char*>(e + 27));
    }
    return out;
  }

  // Receives the blank disc when it is created; the recorder works on its own DiscFile.
  scsi::DiscFile disc_;
  std::unique_ptr<scsi::SimulatedRecorder> recorder_;
  std::vector<std::shared_ptr<ntdoor::PortkernDevice>> ports_;
  std::shared_ptr<trackio::testing::TestWriter> writer_;
  std::unique_ptr<RCD1000WoDrive> drive_;
  // The bytes behind handles_, kept until after TearDown has removed the handles.
  std::vector<std::unique_ptr<Bytes>> lists_;
  std::vector<std::uint32_t> handles_;
};

}  // namespace burnerdrv::testing
