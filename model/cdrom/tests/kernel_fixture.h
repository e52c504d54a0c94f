#pragma once
// The access classes over the real CD-ROM driver: simulated drives of family 'R' behind the
// kernel's SCSI port, discs made from outside tools' files, cdromkern started through its first
// link, and the process's drive lists forgotten between tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "model/cdrom/cdrom_driver.h"
#include "platform/core/testing/checked_run.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/faults.h"
#include "plugins/cdromkern/tests/frame.h"

namespace cdrom::testing {

using Bytes = std::vector<std::uint8_t>;
using platform::testing::readFile;
using platform::testing::runChecked;
using platform::testing::runTool;
using platform::testing::writeFile;

class KernelDrive : public cdromkern::testing::Frame {
 protected:
  void SetUp() override {
    Frame::SetUp();
    ForgetDriveLists();
    enumDev("HALVANE_SIM_FAMILY_R", 'R');
  }
  void TearDown() override {
    Frame::TearDown();
    ForgetDriveLists();
  }

  // A family 'R' drive at (0, target) holding `disc`, with a fault script.
  void addRDrive(const std::filesystem::path& disc, int target = 2, const std::string& faults = {}) {
    scsi::DiscFile f;
    ASSERT_TRUE(scsi::DiscFile::open(disc, f).isOk());
    std::vector<scsi::Fault> script;
    ASSERT_TRUE(scsi::parseFaultScript(faults, script).isOk());
    scsi::Personality p = *scsi::findPersonality("cdrom-R");
    scsi::DeviceInfo info;
    info.name = "sim:R" + std::to_string(target);
    info.address.adapter = 0;
    info.address.target = target;
    info.peripheralType = p.peripheralType;
    drives_.push_back(std::make_unique<cdromkern::testing::Logged>(
        std::make_unique<scsi::SimulatedCdrom>(info, p, std::move(f), std::move(script))));
    cdroms_.push_back(drives_.back().get());
  }

  std::filesystem::path dir() const { return dir_->path(); }

  // Raw 16-bit stereo audio of `seconds` from sox: a sine on the left, another on the right.
  std::filesystem::path soxTrack(const std::string& name, double seconds, int left, int right) {
    const std::string sox = platform::testing::findTool("sox");
    EXPECT_FALSE(sox.empty()) << "outside tool 'sox' is not installed";
    const auto path = dir() / name;
    runChecked({sox,     "-n",
                "-r",    "44100",
                "-c",    "2",
                "-b",    "16",
                "-e",    "signed-integer",
                "-L",    "-t",
                "raw",   path.string(),
                "synth", std::to_string(seconds),
                "sine",  std::to_string(left),
                "sine",  std::to_string(right)});
    return path;
  }
  std::filesystem::path isoOf(const std::string& name, std::size_t bytes) {
    const std::string genisoimage = platform::testing::findTool("genisoimage");
    EXPECT_FALSE(genisoimage.empty()) << "outside tool 'genisoimage' is not installed";
    const auto tree = dir() / (name + ".d");
    std::filesystem::create_directories(tree);
    Bytes data(bytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 7);
    writeFile(tree / "DATA.BIN", data);
    const auto iso = dir() / (name + ".iso");
    runChecked({genisoimage, "-quiet", "-o", iso.string(), tree.string()});
    return iso;
  }
  // Two audio tracks from sox: `firstSeconds` whole seconds, then 172 blocks.
  std::filesystem::path twoTrackAudioDisc(const std::string& name, int firstSeconds) {
    Bytes bin = readFile(soxTrack(name + "1.raw", firstSeconds, 440, 660));
    const Bytes two = readFile(soxTrack(name + "2.raw", 172.0 / 75, 300, 500));
    bin.insert(bin.end(), two.begin(), two.end());
    writeFile(dir() / (name + ".bin"), bin);
    char cue[256];
    std::snprintf(cue, sizeof cue,
                  "FILE \"%s.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                  "    INDEX 01 00:%02d:00\n",
                  name.c_str(), firstSeconds);
    return discFromCue(name, cue);
  }
  // `n` audio blocks from logical block `lsn` of the disc a CUE file describes, as cd-read reads them.
  Bytes cdReadAudio(const std::filesystem::path& cue, std::uint32_t lsn, std::uint32_t n) {
    const std::string tool = platform::testing::findTool("cd-read");
    EXPECT_FALSE(tool.empty()) << "outside tool 'cd-read' is not installed";
    const auto out = dir() / "cd-read.out";
    runChecked({tool, "--no-header", "--cue-file=" + cue.string(), "--mode=audio", "--start=" + std::to_string(lsn),
                "--number=" + std::to_string(n), "--output-file=" + out.string()});
    return readFile(out);
  }
  std::filesystem::path discFromCue(const std::string& name, const std::string& cue) {
    std::ofstream(dir() / (name + ".cue")) << cue;
    const auto disc = dir() / (name + ".disc");
    EXPECT_TRUE(scsi::loadCue(dir() / (name + ".cue"), disc).isOk());
    return disc;
  }
};

}  // namespace cdrom::testing
