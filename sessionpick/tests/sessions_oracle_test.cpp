// The sessions of discs behind the CD-ROM driver on simulated drives: a two-session disc made by
// genisoimage (-C/-M) lists the labels and creation dates isoinfo reports and presents the chosen
// session's files; discs that cannot be listed give their message and leave the session the
// driver presented before.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "cdrom/tests/kernel_fixture.h"
#include "sessionpick/core/session_list.h"

namespace sessionpick {
namespace {

using cdrom::testing::run;
using Bytes = std::vector<std::uint8_t>;

struct Selected {
  std::uint32_t length, flags, start;
};

// The driver back-end with every session selection it sends noted.
class NotingCd : public cdrom::cWinNTcd {
 public:
  int SelectSessionRequest(std::uint32_t length, std::uint32_t flags, std::uint32_t start) override {
    selected.push_back({length, flags, start});
    return cWinNTcd::SelectSessionRequest(length, flags, start);
  }
  std::vector<Selected> selected;
};

class SessionsOnDrive : public cdrom::testing::KernelDrive {
 protected:
  std::filesystem::path tree(const std::string& name, const std::string& file) {
    const auto d = dir() / name;
    std::filesystem::create_directories(d);
    platform::testing::writeFile(d / file, Bytes{'x', '\n'});
    return d;
  }
  // Two sessions labelled ALPHA and BRAVO; next_ is the second one's start.
  std::filesystem::path twoSessions() {
    const std::string genisoimage = platform::testing::findTool("genisoimage");
    EXPECT_FALSE(genisoimage.empty());
    run({genisoimage, "-quiet", "-V", "ALPHA", "-o", (dir() / "s1.iso").string(), tree("one", "FIRST.TXT").string()});
    const auto disc = dir() / "ms.disc";
    EXPECT_TRUE(scsi::loadIso(dir() / "s1.iso", disc).isOk());
    scsi::DiscFile f;
    EXPECT_TRUE(scsi::DiscFile::open(disc, f).isOk());
    const std::string msinfo = scsi::multisessionInfo(f.description());
    next_ = static_cast<std::uint32_t>(std::stoul(msinfo.substr(msinfo.find(',') + 1)));
    run({genisoimage, "-quiet", "-V", "BRAVO", "-o", (dir() / "s2.iso").string(), "-C", msinfo, "-M",
         (dir() / "s1.iso").string(), tree("two", "SECOND.TXT").string()});
    EXPECT_TRUE(scsi::appendIsoSession(disc, dir() / "s2.iso").isOk());
    return disc;
  }
  // The disc's blocks as the two images fill them, in one sparse file.
  std::filesystem::path flatImage() {
    const auto path = dir() / "flat.iso";
    std::ofstream out(path, std::ios::binary);
    for (const auto& [iso, at] : {std::pair<const char*, std::uint32_t>{"s1.iso", 0}, {"s2.iso", next_}}) {
      const Bytes b = platform::testing::readFile(dir() / iso);
      out.seekp(std::streamoff(at) * 2048);
      out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    return path;
  }
  // "MM-DD-YY hh:mm" from isoinfo's creation date of the session starting at `start`.
  static std::string isoinfoDate(const std::filesystem::path& disc, std::uint32_t start) {
    const std::string out = run({platform::testing::findTool("isoinfo"), "-d", "-debug", "-i", disc.string(), "-T",
                                 std::to_string(start)});
    std::smatch m;
    const std::regex date(R"(Creation Date:\s+\d\d(\d\d) (\d\d) (\d\d) (\d\d):(\d\d))");
    EXPECT_TRUE(std::regex_search(out, m, date)) << out;
    return m.size() < 6 ? "" : m[2].str() + "-" + m[3].str() + "-" + m[1].str() + " " + m[4].str() + ":" + m[5].str();
  }
  // isoinfo's listing of the blocks read through the class device while a session is presented.
  std::string listing() {
    const auto path = dir() / "DUMP";
    {
      std::fstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
      const std::uint32_t ends[][2] = {{0, blocks("s1.iso")}, {next_, blocks("s2.iso")}};
      for (const auto& e : ends)
        for (std::uint32_t b = e[0]; b < e[0] + e[1]; ++b) EXPECT_TRUE(dumpBlock(out, b));
    }
    return run({platform::testing::findTool("isoinfo"), "-i", path.string(), "-l", "-T", std::to_string(next_)});
  }
  std::uint32_t blocks(const std::string& iso) const {
    return static_cast<std::uint32_t>(std::filesystem::file_size(dir() / iso) / 2048);
  }
  bool dumpBlock(std::fstream& out, std::uint32_t b) {
    nt::DeviceObject* cls = nt::findDevice("\\Device\\CdRom0");
    Bytes buf(2048);
    platform::Event done(platform::Event::Reset::manual);
    nt::IoStatusBlock iosb;
    nt::Irp* irp = nt::IoBuildSynchronousFsdRequest(nt::IRP_MJ_READ, cls, buf.data(), 2048,
                                                    std::uint64_t(b) * 2048, &done, &iosb);
    if (!irp || !nt::NT_SUCCESS(nt::callAndWait(cls, irp, done, iosb))) return false;
    out.seekp(std::streamoff(b) * 2048);
    out.write(reinterpret_cast<const char*>(buf.data()), 2048);
    return true;
  }

  std::vector<std::pair<int, std::string>> messages;
  Report report = [this](int id, const std::string& drive) { messages.emplace_back(id, drive); };
  std::uint32_t next_ = 0;
};

TEST_F(SessionsOnDrive, TwoSessionsListAsIsoinfoReportsThemAndChangeSelectsTheFirst) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  addRDrive(twoSessions());
  ASSERT_TRUE(start());
  NotingCd cd;
  ASSERT_TRUE(cd.IsAvailable());
  const DriveChoice drives = ChooseDrive(cd, "sim:R2", report);
  ASSERT_EQ(drives.names, std::vector<std::string>{"sim:R2"});
  ASSERT_EQ(drives.current, 0);

  SessionLister lister(cd, report);
  ASSERT_TRUE(lister.List(1, drives.names[0]));
  EXPECT_TRUE(messages.empty());
  const auto& s = lister.sessions();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].label, "ALPHA         ");
  EXPECT_EQ(s[1].label, "BRAVO         ");
  const auto flat = flatImage();
  EXPECT_EQ(s[0].date, isoinfoDate(flat, 0));
  EXPECT_EQ(s[1].date, isoinfoDate(flat, next_));
  EXPECT_EQ(+s[0].record.firstDataStart, 0u);
  EXPECT_EQ(+s[1].record.firstDataStart, next_);
  // The driver presented the last session; it is marked and presented again after the reading.
  EXPECT_FALSE(s[0].presented);
  EXPECT_TRUE(s[1].presented);
  EXPECT_EQ(lister.volumeId, "BRAVO         ");
  ASSERT_GE(cd.selected.size(), 2u);
  EXPECT_EQ(cd.selected.front().start, 0u);
  EXPECT_EQ(cd.selected.front().flags, 1u);
  EXPECT_EQ(cd.selected.back().start, next_);
  EXPECT_EQ(cd.selected.back().flags, 0u);

  cd.selected.clear();
  ASSERT_TRUE(lister.Present(0));
  ASSERT_EQ(cd.selected.size(), 1u);
  EXPECT_EQ(cd.selected[0].start, 0u);
  EXPECT_EQ(cd.selected[0].length, +s[0].record.extra);
  EXPECT_TRUE(s[0].presented);
  EXPECT_FALSE(s[1].presented);
  EXPECT_EQ(lister.volumeId, "ALPHA         ");
  // The class driver's next command meets one unit attention; then session 1's files show.
  std::uint8_t sense[18] = {};
  EXPECT_EQ(classSrb(0, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, sense).scsiStatus, 2);
  EXPECT_EQ(sense[2], 6);
  EXPECT_EQ(nt::srbStatus(classSrb(0, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, sense).srbStatus), nt::SRB_STATUS_SUCCESS);
  const std::string files = listing();
  EXPECT_NE(files.find("FIRST.TXT"), std::string::npos) << files;
  EXPECT_EQ(files.find("SECOND.TXT"), std::string::npos) << files;
}

TEST_F(SessionsOnDrive, AnAudioOnlyDiscGivesMessage4AndPresentsTheEarlierSessionAgain) {
  soxTrack("a1.raw", 2, 440, 550);
  addRDrive(discFromCue("audio", "FILE \"a1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
  ASSERT_TRUE(start());
  NotingCd cd;
  ASSERT_TRUE(cd.IsAvailable());
  SessionLister lister(cd, report);
  EXPECT_FALSE(lister.List(1, "sim:R2"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, 4);
  EXPECT_TRUE(lister.sessions().empty());
  ASSERT_GE(cd.selected.size(), 2u);
  EXPECT_EQ(cd.selected.front().start, 0u);
  EXPECT_EQ(cd.selected.back().flags, 0u);
}

}  // namespace
}  // namespace sessionpick
