#pragma once
// discdup's wizard copying onto the simulated recorder with discforge as the document server of the
// test's own session bus (this program again, "--serve"): one root for both programs, the bus's.
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/discdup/app/discforge_link.h"
#include "apps/discdup/app/tests/app_fixture.h"
#include "apps/discdup/app/tests/bus_harness.h"
#include "apps/discforge/automation/tests/serve_discforge.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "platform/automation/dispatch_driver.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_file.h"

namespace discdup::app::testing {

// discforge's side: with "layout_files" in the bus root, a layout of the files it names (one a
// line), for an image.
inline int ServeDiscforgeWithLayout() {
  return discforge::automation::testing::ServeDiscforge(
      busRoot() / "discforge.log", [](discforge::shell::CCDWriterApp& app) {
        std::ifstream list(busRoot() / "layout_files");
        if (!list) return true;
        std::vector<std::string> files;
        for (std::string line; std::getline(list, line);) files.push_back(line);
        app.document()->CreateDefaultFileSystem();
        app.mainFrame()->executeCommand(32799);
        return app.mainFrame()->dataView()->AddFiles(files, false, nullptr, false) == int(files.size());
      });
}

class CopyFixture : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    useBusRoot();
    work = busRoot() / ("work_" + std::to_string(++runs));
    std::filesystem::create_directories(work);
    services = {};
    services.pause = [](unsigned) {};
    InstallServedDiscforge(DISCFORGE_PROGRAM);
  }
  void TearDown() override {
    if (storage) StopDrives();
    AppFixture::TearDown();
  }
  void startStorage() {
    ASSERT_TRUE(StartDrives());
    storage = true;
  }
  static std::filesystem::path discOf(const std::string& drive) {
    return platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey(drive).getString("discFile");
  }
  // The wizard from its first page to Finish onto a blank disc: CD to CD (straight, or through the
  // hard disk), or from `image`.
  RunOutcome copy(const std::string& image = {}, bool throughDisk = false) {
    const std::filesystem::path blank = work / ("blank" + std::to_string(++blanks) + ".disc");
    scsi::DiscFile disc;
    EXPECT_TRUE(scsi::DiscFile::createBlank(blank, scsi::DiscDescription{}.capacity, disc).isOk());
    EXPECT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
    return run({}, [&](CDiscdup& s) {
      s.OnNext();
      s.sourcePage().findChild<QRadioButton*>(image.empty() ? "control_1011" : "control_1000")->click();
      s.OnNext();
      if (!image.empty()) s.imagePage().findChild<QLineEdit*>("control_1003")->setText(QString::fromStdString(image));
      s.OnNext();
      ASSERT_EQ(s.GetActiveIndex(), kPageDevice) << ::testing::PrintToString(messages->shownIds());
      QApplication::processEvents();
      ASSERT_FALSE(s.closedItself()) << ::testing::PrintToString(messages->shownIds());
      if (throughDisk) s.devicePage().findChild<QRadioButton*>("control_1008")->click();
      s.OnNext();
      s.OnNext();
      s.OnFinish();
      EXPECT_TRUE(s.closedItself());
    });
  }

  // The image discforge writes, asked through its automation as a client does (the file system
  // ready first), of a layout holding one file PART.BIN of `size` bytes: work/Layout.cif.
  void writeImageOfOneFile(std::size_t size, std::filesystem::path& image) {
    namespace pa = platform::automation;
    const std::filesystem::path src = work / "src";
    image = work / "Layout.cif";
    std::filesystem::create_directories(src);
    std::vector<std::uint8_t> content(size);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 7 + 3);
    platform::testing::writeFile(src / "PART.BIN", content);
    std::ofstream(busRoot() / "layout_files") << (src / "PART.BIN").string() << "\n";
    pa::CDispatchDriver doc;
    std::string why;
    ASSERT_TRUE(doc.CreateDispatch(kDiscforgeProgId, &why)) << why;
    std::filesystem::remove(busRoot() / "layout_files");
    doc.Invoke(doc.GetIDOfName("IsOptimizerDone"), pa::DISPATCH_METHOD, {pa::WireValue::Int32(60000)});
    ASSERT_TRUE(doc.Invoke(doc.GetIDOfName("CreateImage"), pa::DISPATCH_METHOD,
                           {pa::WireValue::String(image.string()), pa::WireValue::Empty()})
                    .integer);
  }

  std::filesystem::path work;
  bool storage = false;
  int blanks = 0;
  static inline int runs = 0;
};

}  // namespace discdup::app::testing
