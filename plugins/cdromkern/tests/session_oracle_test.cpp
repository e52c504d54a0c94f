// A disc of two sessions made by genisoimage (-C/-M) and appended with platform/scsi's disc tool:
// the session starts the driver reports, and the files isoinfo lists in blocks read through the
// class device while one session or the other is presented.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/core/testing/checked_run.h"
#include "plugins/cdromkern/tests/frame.h"

namespace cdromkern::testing {
namespace {

using kio::get32;
using kio::put32;
using platform::testing::runChecked;
using platform::testing::runTool;

// Blocks 16 up to the terminator, counted.
std::uint32_t descriptorCount(const Bytes& iso) {
  for (std::uint32_t k = 0; (16 + k + 1) * 2048 <= iso.size(); ++k)
    if (iso[(16 + k) * 2048] == 255) return k + 1;
  return 0;
}

class TwoSessions : public Frame {
 protected:
  void SetUp() override {
    Frame::SetUp();
    REQUIRE_TOOL(genisoimage, "genisoimage");
    const std::filesystem::path d = dir_->path();
    std::filesystem::create_directories(d / "one");
    std::filesystem::create_directories(d / "two");
    platform::testing::writeFile(d / "one" / "FIRST.TXT", Bytes{'1', '\n'});
    platform::testing::writeFile(d / "two" / "SECOND.TXT", Bytes{'2', '\n'});
    runChecked({genisoimage, "-quiet", "-o", (d / "s1.iso").string(), (d / "one").string()});
    ASSERT_TRUE(scsi::loadIso(d / "s1.iso", d / "ms.disc").isOk());
    scsi::DiscFile f;
    ASSERT_TRUE(scsi::DiscFile::open(d / "ms.disc", f).isOk());
    msinfo_ = scsi::multisessionInfo(f.description());
    ASSERT_FALSE(msinfo_.empty());
    next_ = static_cast<std::uint32_t>(std::stoul(msinfo_.substr(msinfo_.find(',') + 1)));
    runChecked({genisoimage, "-quiet", "-o", (d / "s2.iso").string(), "-C", msinfo_, "-M", (d / "s1.iso").string(),
                (d / "two").string()});
    ASSERT_TRUE(scsi::appendIsoSession(d / "ms.disc", d / "s2.iso").isOk());
    s1_ = platform::testing::readFile(d / "s1.iso");
    s2_ = platform::testing::readFile(d / "s2.iso");
    enumDev("HALVANE_SIM_FAMILY_R", 'R');
    addDrive("cdrom-R", 0, 2, true, 2, d / "ms.disc");
    ASSERT_TRUE(start());
    ask(0x8A, 8);
  }

  Bytes discInfo(std::uint8_t session, bool sessionBit) {
    Bytes out;
    EXPECT_EQ(ask(0x0B, 32, 0, &out,
                  [&](std::uint8_t* p) {
                    p[18] = session;
                    p[28] = sessionBit ? 4 : 0;
                  }),
              0u);
    return out;
  }

  // Reads [first, first + count) through "\Device\CdRom0" into the dump at the same offsets, a
  // block a request: the filter remaps a command's first block.
  bool dump(std::fstream& out, std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t b = first; b < first + count; ++b)
      if (!dumpBlocks(out, b, 1)) return false;
    return true;
  }
  bool dumpBlocks(std::fstream& out, std::uint32_t first, std::uint32_t count) {
    nt::DeviceObject* cls = nt::findDevice("\\Device\\CdRom0");
    Bytes buf(std::size_t(count) * 2048);
    platform::Event done(platform::Event::Reset::manual);
    nt::IoStatusBlock iosb;
    nt::Irp* irp = nt::IoBuildSynchronousFsdRequest(nt::IRP_MJ_READ, cls, buf.data(), count * 2048,
                                                    std::uint64_t(first) * 2048, &done, &iosb);
    if (!irp || !nt::NT_SUCCESS(nt::callAndWait(cls, irp, done, iosb))) return false;
    out.seekp(std::streamoff(first) * 2048);
    out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    return true;
  }
  std::string listing() {
    const auto path = *dir_ / "DUMP";
    {
      std::fstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
      EXPECT_TRUE(dump(out, 0, static_cast<std::uint32_t>(s1_.size() / 2048)));
      EXPECT_TRUE(dump(out, next_, static_cast<std::uint32_t>(s2_.size() / 2048)));
    }
    return runChecked({platform::testing::findTool("isoinfo"), "-i", path.string(), "-l", "-T", std::to_string(next_)});
  }
  void select(std::uint32_t start, std::uint32_t count) {
    ASSERT_EQ(ask(0x83, 32, 0, nullptr,
                  [&](std::uint8_t* p) {
                    put32(p + 20, start);
                    put32(p + 24, count);
                  }),
              0u);
  }

  std::string msinfo_;
  std::uint32_t next_ = 0;
  Bytes s1_, s2_;
};

TEST_F(TwoSessions, SessionStartsAsTheToolPrintedThem) {
  const Bytes last = discInfo(0xFF, true);
  EXPECT_EQ(last[17], 2);
  EXPECT_EQ(last[28] & 2, 2);
  EXPECT_EQ(get32(last.data() + 20), next_);
  const Bytes first = discInfo(1, true);
  EXPECT_EQ(first[19], 1);
  EXPECT_EQ(get32(first.data() + 20), 0u);
  // Without the session bit: the last session and its descriptor count.
  const Bytes plain = discInfo(0xFF, false);
  EXPECT_EQ(get32(plain.data() + 20), next_);
  EXPECT_EQ(get32(plain.data() + 24), descriptorCount(s2_));
}

// Each session's lead-out from the full TOC, against the disc file and cd-info's reading of the
// disc's BIN/CUE export. One track a session, so a session ends where cd-info's track does, counted
// from the session's start as the "-C" pair gave it.
TEST_F(TwoSessions, LeadOutOfEachSessionEqualsTheDiscFileAndCdInfo) {
  REQUIRE_TOOL(cdInfo, "cd-info");
  const std::filesystem::path d = dir_->path();
  runChecked({std::string(DISCFORGE_BINARY_DIR) + "/bin/discimg", "export", (d / "ms.disc").string(),
              (d / "out.bin").string(), (d / "out.cue").string()});
  const std::string info = runChecked({cdInfo, "--no-header", "--cue-file", (d / "out.cue").string()});
  // "  2: 00:06:21  000321 data ..." up to "170: ...  000496 leadout"
  std::vector<std::uint32_t> lsn;
  const std::regex line(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) (data|audio|leadout))");
  std::istringstream in(info);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line)) lsn.push_back(static_cast<std::uint32_t>(std::stoul(m[2])));
  }
  ASSERT_EQ(lsn.size(), 3u) << info;

  scsi::DiscFile f;
  ASSERT_TRUE(scsi::DiscFile::open(d / "ms.disc", f).isOk());
  ASSERT_EQ(f.description().sessions.size(), 2u);
  const std::uint32_t starts[] = {0, next_};
  for (std::uint8_t s = 1; s <= 2; ++s) {
    const Bytes got = discInfo(s, true);
    ASSERT_EQ(got[28] & 2, 2) << "session " << int(s);
    EXPECT_EQ(got[19], s);
    const std::uint32_t leadOut = got[14] * 4500u + got[13] * 75u + got[12] - 150u;
    EXPECT_EQ(leadOut, f.description().sessions[s - 1u].leadOut) << "session " << int(s);
    EXPECT_EQ(leadOut, starts[s - 1u] + (lsn[s] - lsn[s - 1u])) << "session " << int(s) << "\n" << info;
  }
}

TEST_F(TwoSessions, SelectingASessionPresentsItsFiles) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  std::string files = listing();
  EXPECT_NE(files.find("SECOND.TXT"), std::string::npos) << files;
  select(0, descriptorCount(s1_));
  // The class driver's next command gets one unit attention.
  std::uint8_t sense[18] = {};
  EXPECT_EQ(classSrb(0, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, sense).scsiStatus, 2);
  EXPECT_EQ(sense[2], 6);
  EXPECT_EQ(nt::srbStatus(classSrb(0, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, sense).srbStatus), nt::SRB_STATUS_SUCCESS);
  files = listing();
  EXPECT_NE(files.find("FIRST.TXT"), std::string::npos) << files;
  EXPECT_EQ(files.find("SECOND.TXT"), std::string::npos) << files;
  // Selecting the last session brings its files back.
  select(next_, descriptorCount(s2_));
  classSrb(0, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, sense);
  EXPECT_EQ(get32(unitInfo(0).data() + 116), 0u);
  files = listing();
  EXPECT_NE(files.find("SECOND.TXT"), std::string::npos) << files;
}

}  // namespace
}  // namespace cdromkern::testing
