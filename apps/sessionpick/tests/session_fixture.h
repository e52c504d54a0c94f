#pragma once
// Simulated CD-ROM drives behind the CD-ROM driver for sessionpick's tests: a disc of two sessions
// made by genisoimage (-C/-M) and appended with platform/scsi's disc tool, labelled ALPHA and
// BRAVO; the driver back-end with the session selections it sends; messages as they are shown.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "apps/sessionpick/core/session_list.h"
#include "model/cdrom/tests/kernel_fixture.h"

namespace sessionpick::testing {

using platform::testing::runChecked;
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
    runChecked(
        {genisoimage, "-quiet", "-V", "ALPHA", "-o", (dir() / "s1.iso").string(), tree("one", "FIRST.TXT").string()});
    const auto disc = dir() / "ms.disc";
    EXPECT_TRUE(scsi::loadIso(dir() / "s1.iso", disc).isOk());
    scsi::DiscFile f;
    EXPECT_TRUE(scsi::DiscFile::open(disc, f).isOk());
    const std::string msinfo = scsi::multisessionInfo(f.description());
    next_ = static_cast<std::uint32_t>(std::stoul(msinfo.substr(msinfo.find(',') + 1)));
    runChecked({genisoimage, "-quiet", "-V", "BRAVO", "-o", (dir() / "s2.iso").string(), "-C", msinfo, "-M",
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
    const std::string out = runChecked(
        {platform::testing::findTool("isoinfo"), "-d", "-debug", "-i", disc.string(), "-T", std::to_string(start)});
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
    return runChecked({platform::testing::findTool("isoinfo"), "-i", path.string(), "-l", "-T", std::to_string(next_)});
  }
  std::uint32_t blocks(const std::string& iso) const {
    return static_cast<std::uint32_t>(std::filesystem::file_size(dir() / iso) / 2048);
  }
  bool dumpBlock(std::fstream& out, std::uint32_t b) {
    nt::DeviceObject* cls = nt::findDevice("\\Device\\CdRom0");
    Bytes buf(2048);
    platform::Event done(platform::Event::Reset::manual);
    nt::IoStatusBlock iosb;
    nt::Irp* irp =
        nt::IoBuildSynchronousFsdRequest(nt::IRP_MJ_READ, cls, buf.data(), 2048, std::uint64_t(b) * 2048, &done, &iosb);
    if (!irp || !nt::NT_SUCCESS(nt::callAndWait(cls, irp, done, iosb))) return false;
    out.seekp(std::streamoff(b) * 2048);
    out.write(reinterpret_cast<const char*>(buf.data()), 2048);
    return true;
  }

  std::vector<std::pair<int, std::string>> messages;
  Report report = [this](int id, const std::string& drive) { messages.emplace_back(id, drive); };
  std::uint32_t next_ = 0;
};

}  // namespace sessionpick::testing
