// A user's multisession disc: a first session of data recorded with the disc left open, a second
// one appended through the Data Files view's Import Session, both judged by isoinfo at their
// session starts; then, in the CD-ROM drive, sessionpick's dialog presents the first session and
// the blocks read through the CD-ROM class device hold its files, as isoinfo reads them.
#include "apps/discforge/shell/tests/recording_app_fixture.h"

#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "apps/discforge/recording_ui/fsgen_dialogs.h"
#include "apps/sessionpick/app/session_dlg.h"
#include "model/cdrom/cdrom_driver.h"
#include "model/engine/sesn_descriptor.h"
#include "platform/core/testing/checked_run.h"
#include "platform/ntkernel/ntkernel.h"
#include "platform/ntkernel/scsiport.h"
#include "ui/core/testing/ui_testing.h"

namespace discforge::shell::testing {

constexpr const char* kBusVariable = "E2E_MULTISESSION_ROOT";

namespace {

using platform::testing::readFile;
using platform::testing::runChecked;
using platform::testing::writeFile;

Bytes seeded(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * (seed * 2 + 11) + seed);
  return b;
}

class MultisessionDisc : public RecordingAppTest {
 protected:
  void addFiles(const std::vector<fs::path>& files) {
    app->document()->CreateDefaultFileSystem();
    app->mainFrame()->executeCommand(32799);
    std::vector<std::string> paths;
    for (const fs::path& f : files) paths.push_back(f.string());
    ASSERT_EQ(app->mainFrame()->dataView()->AddFiles(paths, false, nullptr, false), int(files.size()));
  }
  fs::path source(const std::string& name, std::size_t size, unsigned seed) {
    const fs::path p = home() / "src" / name;
    fs::create_directories(p.parent_path());
    writeFile(p, seeded(size, seed));
    return p;
  }
  // What isoinfo extracts of `file` ("/NAME.EXT;1") in the session starting at `start`.
  static Bytes extract(const fs::path& image, std::uint32_t start, const std::string& file) {
    const fs::path out = image.parent_path() / "extracted";
    std::string text;
    // isoinfo writes the file to stdout; the shell-free runner captures both streams, so a
    // python3 wrapper keeps stdout apart.
    EXPECT_EQ(platform::testing::runTool({"/usr/bin/python3", "-c",
                                          "import subprocess,sys\n"
                                          "r=subprocess.run(sys.argv[1:-1],stdout=open(sys.argv[-1],'wb'))\n"
                                          "sys.exit(r.returncode)",
                                          platform::testing::findTool("isoinfo"), "-i", image.string(), "-T",
                                          std::to_string(start), "-x", file, out.string()},
                                         &text),
              0)
        << text;
    return readFile(out);
  }
  // One block through the CD-ROM class device; a changed session's unit attention is met once.
  static bool readBlock(nt::DeviceObject* cls, std::uint32_t b, Bytes& into) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      platform::Event done(platform::Event::Reset::manual);
      nt::IoStatusBlock iosb;
      nt::Irp* irp = nt::IoBuildSynchronousFsdRequest(nt::IRP_MJ_READ, cls, into.data() + std::size_t(b) * 2048, 2048,
                                                      std::uint64_t(b) * 2048, &done, &iosb);
      if (irp && nt::NT_SUCCESS(nt::callAndWait(cls, irp, done, iosb))) return true;
    }
    return false;
  }
};

TEST_F(MultisessionDisc, ImportedSecondSessionBothReadByIsoinfoAndSessionpickPresentsTheFirst) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  const fs::path first = source("FIRST.TXT", 3000, 1), plan = source("PLAN.DOC", 70000, 2);
  const fs::path second = source("SECOND.TXT", 5000, 3);

  // Session 1, the disc left open for more.
  addFiles({first, plan});
  ASSERT_FALSE(HasFailure());
  closeDisc = 0;
  app->mainFrame()->executeCommand(32771);
  ASSERT_EQ(progressShown, 1);
  ASSERT_TRUE(otherDialogs.empty()) << ::testing::PrintToString(otherDialogs);

  // Session 2 on a new layout holding the first session's files through Import Session.
  stop();
  start();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(ImportSessionIntoNewLayout(), 1);
  ASSERT_TRUE(app->document()->disc().GetFirstSession()->IsFSysImported());
  ASSERT_EQ(app->mainFrame()->dataView()->AddFiles({second.string()}, false, nullptr, false), 1);
  closeDisc = 1;
  app->mainFrame()->executeCommand(32771);
  ASSERT_EQ(progressShown, 2);
  ASSERT_TRUE(otherDialogs.empty()) << ::testing::PrintToString(otherDialogs);
  const fs::path discFile = discOf("Recorder");
  stop();

  // Both sessions at their starts, from the disc's BIN/CUE export.
  std::uint32_t s2 = 0;
  {
    scsi::DiscFile d;
    ASSERT_TRUE(scsi::DiscFile::open(discFile, d).isOk());
    ASSERT_EQ(d.description().sessions.size(), 2u);
    EXPECT_TRUE(d.description().finalized);
    for (const scsi::DiscTrack& t : d.description().tracks)
      if (t.session == d.description().sessions.back().number) {
        s2 = t.start;
        break;
      }
  }
  ASSERT_GT(s2, 0u);
  EXPECT_EQ(exportDisc(discFile), (std::vector<std::string>{"data", "data"}));
  const Bytes t1 = readFile(home() / "out" / "track01.iso"), t2 = readFile(home() / "out" / "track02.iso");
  ASSERT_FALSE(t1.empty() || t2.empty());
  const fs::path flat = home() / "out" / "flat.iso";
  {
    Bytes image(std::size_t(s2) * 2048 + t2.size(), 0);
    std::copy(t1.begin(), t1.end(), image.begin());
    std::copy(t2.begin(), t2.end(), image.begin() + std::ptrdiff_t(s2) * 2048);
    writeFile(flat, image);
  }
  const std::string one = runChecked({isoinfo, "-i", flat.string(), "-l", "-T", "0"});
  EXPECT_NE(one.find("FIRST.TXT;1"), std::string::npos) << one;
  EXPECT_NE(one.find("PLAN.DOC;1"), std::string::npos) << one;
  EXPECT_EQ(one.find("SECOND.TXT"), std::string::npos) << one;
  const std::string two = runChecked({isoinfo, "-i", flat.string(), "-l", "-T", std::to_string(s2)});
  for (const char* name : {"FIRST.TXT;1", "PLAN.DOC;1", "SECOND.TXT;1"})
    EXPECT_NE(two.find(name), std::string::npos) << name << "\n" << two;
  EXPECT_EQ(extract(flat, s2, "/SECOND.TXT;1"), readFile(second));
  EXPECT_EQ(extract(flat, s2, "/PLAN.DOC;1"), readFile(plan));

  // In the CD-ROM drive: sessionpick presents the first session.
  ASSERT_TRUE(scsi::moveDisc("sim:Recorder", "sim:CD-ROM").isOk());
  start();
  ASSERT_FALSE(HasFailure());
  sessionpick::app::InstallSessionpickStrings();
  cdrom::cWinNTcd cd;
  ASSERT_TRUE(cd.IsAvailable());
  {
    sessionpick::app::CSessionSelectorDlg dlg(cd, "sim:CD-ROM");
    ASSERT_TRUE(dlg.Start());
    ASSERT_EQ(dlg.sessionList()->count(), 2);
    EXPECT_EQ(dlg.sessionList()->currentRow(), 1);
    dlg.resize(420, 260);
    ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), "e2e_multisession_sessionpick");
    dlg.sessionList()->setCurrentRow(0);
    dlg.findChild<QPushButton*>("ctl_1005")->click();
    EXPECT_EQ(dlg.sessionList()->currentRow(), 0);
    dlg.findChild<QPushButton*>("ctl_1")->click();
  }
  const std::vector<std::string> drives = nt::cdromClassDriveNames();
  const auto at = std::find(drives.begin(), drives.end(), "sim:CD-ROM");
  ASSERT_NE(at, drives.end()) << ::testing::PrintToString(drives);
  nt::DeviceObject* cls = nt::findDevice("\\Device\\CdRom" + std::to_string(at - drives.begin()));
  ASSERT_NE(cls, nullptr);
  // The blocks a file system reads of the disc, both sessions' ranges, as the class device gives them.
  const auto blocks1 = std::uint32_t(t1.size() / 2048), blocks2 = std::uint32_t(t2.size() / 2048);
  Bytes dump(std::size_t(s2 + blocks2) * 2048, 0);
  for (auto [start, count] : {std::pair{0u, blocks1}, std::pair{s2, blocks2}})
    for (std::uint32_t b = start; b < start + count; ++b) ASSERT_TRUE(readBlock(cls, b, dump)) << b;
  const fs::path read = home() / "out" / "read.iso";
  writeFile(read, dump);
  const std::string presented = runChecked({isoinfo, "-i", read.string(), "-l", "-T", std::to_string(s2)});
  EXPECT_NE(presented.find("FIRST.TXT;1"), std::string::npos) << presented;
  EXPECT_EQ(presented.find("SECOND.TXT"), std::string::npos) << presented;
  EXPECT_EQ(extract(read, s2, "/FIRST.TXT;1"), readFile(first));
}

}  // namespace
}  // namespace discforge::shell::testing

// The test runs again under a session bus of its own with discforge registered.
int main(int argc, char** argv) {
  return discforge::automation::testing::BusTestMain<QApplication>(argc, argv, discforge::shell::testing::kBusVariable,
                                                                   DISCFORGE_PROGRAM, "Discforge.Document.1");
}
