// "CD Recorder Setup" over the simulated bus with the real busscan, and the "Recorder Properties"
// sheet's configuration page against the registry hive; PNGs of both go to build/screenshots.
#include "apps/discforge/recording_ui/recorder_setup.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "apps/discforge/recording_ui/recorder_check.h"
#include "apps/discforge/recording_ui/setup_strings.h"
#include "model/device/null_device.h"
#include "platform/core/dynlib.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/core/volume.h"
#include "platform/scsi/devices.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_check.h"

namespace recording::ui {
namespace {

platform::RegistryKey devices() { return platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey); }
platform::RegistryKey recorderKey(const std::string& drive) {
  return platform::RegistryKey(platform::Hive::localMachine, std::string(platform::kDiscforgeProductKey)).subKey(drive);
}
std::map<std::string, std::uint32_t> dwords(const platform::RegistryKey& key) {
  std::map<std::string, std::uint32_t> out;
  for (const auto& v : key.values()) out[v.name] = key.getDword(v.name, 0);
  return out;
}

// The lines of the HKEY_LOCAL_MACHINE hive file.
std::multiset<std::string> hiveLines() {
  std::multiset<std::string> out;
  std::ifstream in(platform::hiveFile(platform::Hive::localMachine));
  for (std::string line; std::getline(in, line);) out.insert(line);
  return out;
}
std::multiset<std::string> minus(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
  std::multiset<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

// Runs `dlg` modally; `body` sees every dialog the run opens (the setup dialog and its sheets).
int runWith(::ui::CDialog& dlg, const std::function<int(::ui::CDialog&)>& body) {
  ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) { return body(d); });
  const int result = dlg.DoModal();
  ::ui::CDialog::setModalRunner(nullptr);
  return result;
}

QStringList labels(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

class RecorderSetupTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(scsi::seedDevices().isOk());
    ASSERT_TRUE(devices().setString("nullDevice", "Null Device").isOk());
  }
  static std::string simulatedLabel() {
    return "Simulated Recorder - han:" + std::to_string(scsi::kSimulatedAdapter) + " id:0 lun:0";
  }
  ::ui::ScriptedMessageBoxes boxes;
};

TEST_F(RecorderSetupTest, ListsDefaultsAndModes) {
  // "SimulateTwoSpeed" decides whether the simulated recorder is offered.
  for (int simulate : {0, 1}) {
    SCOPED_TRACE(simulate);
    CRecorderSetupDlg dlg(setupText(1368), false);
    ASSERT_TRUE(dlg.IsScannerReady());
    dlg.SetSimulateTwoSpeed(simulate);
    runWith(dlg, [&](::ui::CDialog&) {
      const QStringList expected = simulate ? QStringList{"Null Device", QString::fromStdString(simulatedLabel())}
                                            : QStringList{QString::fromStdString(simulatedLabel())};
      EXPECT_EQ(labels(dlg.list()), expected);
      EXPECT_TRUE(dlg.okButton()->isEnabled());
      EXPECT_EQ(dlg.windowTitle(), "CD Recorder Setup");
      EXPECT_EQ(dlg.defaultText(), setupText(1362));
      EXPECT_EQ(dlg.list()->selectedItems().size(), 0);
      EXPECT_FALSE(dlg.propertiesButton()->isEnabled());
      return int(::ui::IDCANCEL);
    });
  }

  // A double click stores the default at once: cancelling afterwards keeps it.
  {
    CRecorderSetupDlg dlg(setupText(1368), false);
    dlg.SetSimulateTwoSpeed(0);
    const int result = runWith(dlg, [&](::ui::CDialog&) {
      dlg.OnDoubleClick(0);
      EXPECT_EQ(dlg.defaultLabel()->text().toStdString(), simulatedLabel());
      dlg.OnCancel();
      return int(::ui::IDCANCEL);
    });
    EXPECT_EQ(result, ::ui::IDCANCEL);
    EXPECT_EQ(devices().getString("default"), std::to_string(scsi::kSimulatedAdapter) + ",0,0");
    EXPECT_EQ(dlg.chosenEntry(), nullptr);
  }
  // The stored default is selected the next time, and OK hands it back.
  {
    CRecorderSetupDlg dlg(setupText(1367), true);
    dlg.SetSimulateTwoSpeed(1);
    const int result = runWith(dlg, [&](::ui::CDialog&) {
      EXPECT_EQ(dlg.windowTitle(), "Select Recorder");
      EXPECT_EQ(dlg.list()->currentRow(), 1);
      EXPECT_TRUE(dlg.propertiesButton()->isEnabled());
      ::ui::testing::saveScreenshot(::ui::testing::grabImage(&dlg), "recorder_setup");
      dlg.OnOK();
      return int(::ui::IDCANCEL);
    });
    EXPECT_EQ(result, ::ui::IDOK);
    ASSERT_NE(dlg.chosenEntry(), nullptr);
    EXPECT_EQ(dlg.chosenEntry()->GetLabel(), simulatedLabel());
  }
  // A default recorder that is no longer offered is named but not selected.
  ASSERT_TRUE(devices().setString("default", "nullDevice").isOk());
  {
    CRecorderSetupDlg dlg(setupText(1368), false);
    dlg.SetSimulateTwoSpeed(0);
    runWith(dlg, [&](::ui::CDialog&) {
      EXPECT_EQ(dlg.defaultLabel()->text(), "Null Device");
      EXPECT_EQ(labels(dlg.list()), QStringList{QString::fromStdString(simulatedLabel())});
      EXPECT_EQ(dlg.list()->selectedItems().size(), 0);
      EXPECT_FALSE(dlg.propertiesButton()->isEnabled());
      dlg.OnOK();  // nothing chosen: the dialog stays
      return int(::ui::IDCANCEL);
    });
    EXPECT_EQ(dlg.chosenEntry(), nullptr);
  }
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(RecorderSetupTest, NoRecorderFound) {
  // No description names the simulated recorder: 1184 while one is configured, else 1259.
  struct Case {
    const char* scsi1;
    const char* nullDevice;
    unsigned message, flags;
  } cases[] = {
      {"Other,NOBODY,NOTHING,D,L,75", "", 1184, ::ui::MB_ICONINFORMATION},
      {"", "", 1259, ::ui::MB_ICONSTOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(devices().setString("scsi1", c.scsi1).isOk());
    ASSERT_TRUE(devices().setString("nullDevice", c.nullDevice).isOk());
    boxes.clear();
    CRecorderSetupDlg dlg(setupText(1368), false);
    dlg.SetSimulateTwoSpeed(1);
    runWith(dlg, [&](::ui::CDialog&) {
      EXPECT_EQ(dlg.list()->count(), 0);
      EXPECT_FALSE(dlg.okButton()->isEnabled());
      return int(::ui::IDCANCEL);
    });
    ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{c.message});
    EXPECT_EQ(boxes.shown()[0].flags, c.flags);
  }
}

// With two recorders on the bus the recorder test asks which one to test, in the setup dialog's
// choosing form, and makes none the default on its own; without an answer nothing is tested.
TEST_F(RecorderSetupTest, TheRecorderTestAsksWhichOfTwoRecorders) {
  const platform::testing::TempDir temp;
  platform::RegistryKey second = devices().subKey("Recorder2");
  ASSERT_TRUE(second.setString("kind", "recorder").isOk());
  ASSERT_TRUE(second.setString("discFile", (temp.path() / "second.disc").string()).isOk());
  ASSERT_TRUE(devices().setString("drive3", "sim:Recorder2").isOk());
  ASSERT_TRUE(platform::RegistryKey(platform::Hive::currentUser,
                                    std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
                  .subKey(platform::volumeRoot(temp.path()).string())
                  .setDword("Rate", 102400)
                  .isOk());
  SystemTestEnv env;
  env.tempDir = temp.path().string();
  env.profile = [](const std::string&, const std::string& entry, int def) {
    return entry == "TestFileSizeInMB" ? 1 : def;
  };
  setSystemTestLog([](const std::string&, bool) {});
  QStringList asked, offered;
  ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) {
    if (auto* setup = dynamic_cast<CRecorderSetupDlg*>(&d)) {
      const auto* prompt = setup->findChild<QLabel*>("ctl_2244");
      asked << setup->windowTitle() + ": " + (prompt ? prompt->text() : QString());
      offered = labels(setup->list());
    }
    return int(::ui::IDCANCEL);
  });
  CRecorderTest test(env);
  (void)test.Run(1);
  ::ui::CDialog::setModalRunner(nullptr);
  setSystemTestLog({});
  EXPECT_EQ(asked, QStringList{"Select Recorder: Select the recorder to be tested from the list below"});
  EXPECT_EQ(offered.size(), 2) << offered.join(", ").toStdString();
  EXPECT_FALSE(offered.contains("Null Device"));
  EXPECT_EQ(devices().getString("default"), "");
}

TEST_F(RecorderSetupTest, WithoutBusscanOkStaysDisabled) {
  const platform::testing::TempDir empty;
  const char* old = std::getenv("DISCFORGE_LIBDIR");
  const std::string kept = old ? old : "";
  setenv("DISCFORGE_LIBDIR", empty.path().c_str(), 1);
  {
    CRecorderSetupDlg dlg(setupText(1368), false);
    EXPECT_FALSE(dlg.IsScannerReady());
    runWith(dlg, [&](::ui::CDialog&) {
      EXPECT_FALSE(dlg.okButton()->isEnabled());
      EXPECT_EQ(dlg.list()->count(), 0);
      dlg.OnOK();
      return int(::ui::IDCANCEL);
    });
    EXPECT_EQ(dlg.chosenEntry(), nullptr);
  }
  if (old)
    setenv("DISCFORGE_LIBDIR", kept.c_str(), 1);
  else
    unsetenv("DISCFORGE_LIBDIR");
}

// A recorder offering what a test asks, under its own drive name.
class OfferedSpeeds : public device::CNullDevice {
 public:
  OfferedSpeeds(std::uint16_t mask, std::uint16_t defaultSpeed) : mask_(mask), default_(defaultSpeed) {}
  const char* GetDriveName() override { return "Test Drive"; }
  void GetDriveCaps(common::DriveCaps& out) override {
    device::CNullDevice::GetDriveCaps(out);
    out.speedMask = mask_;
    out.defaultSpeed = default_;
  }

 private:
  std::uint16_t mask_, default_;
};

// Runs the sheet; `body` drives its page before OK.
void runSheet(device::TargetDevice& device, const std::function<void(CDeviceConfig&)>& body, bool ok = true) {
  CDeviceSheet sheet(&device, setupText(1327));
  runWith(sheet, [&](::ui::CDialog&) {
    body(*sheet.page());
    if (ok)
      sheet.OnOK();
    else
      sheet.OnCancel();
    return ok ? int(::ui::IDOK) : int(::ui::IDCANCEL);
  });
}

TEST_F(RecorderSetupTest, ConfigurationPreselectsStoredSizes) {
  // Stored values (none: the default) and the list entry each preselects; a value above 16 bits
  // is clamped, not cut (70000 would otherwise become 4464 and preselect 4096).
  struct Case {
    const char* name;
    std::optional<std::uint32_t> stored;
    const char* selected;
  } cases[] = {
      {"ReadBuf_1X", 5000, "4096"},    {"ReadBuf_2X", 1000, "2048"},  {"ReadBuf_4X", std::nullopt, "63488"},
      {"ReadBuf_6X", 70000, "63488"},  {"WriteBuf_1X", 0, "2048"},    {"WriteBuf_2X", 63488, "63488"},
      {"WriteBuf_4X", 65535, "63488"}, {"WriteBuf_6X", 6144, "6144"},
  };
  platform::RegistryKey key = recorderKey("Test Drive");
  for (const Case& c : cases) {
    if (c.stored) {
      ASSERT_TRUE(key.setDword(c.name, *c.stored).isOk());
    }
  }
  const auto before = dwords(key);
  OfferedSpeeds device(0x000F, 4);
  runSheet(device, [&](CDeviceConfig& page) {
    for (int row = 0; row < 4; ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(page.readList(row)->currentText(), cases[row].selected);
      EXPECT_EQ(page.writeList(row)->currentText(), cases[4 + row].selected);
      EXPECT_TRUE(page.readList(row)->isEnabled());
    }
    EXPECT_EQ(page.defaultSpeedList()->count(), 4);
    EXPECT_EQ(page.defaultSpeedList()->currentText(), "4X  600KB/sec");
  });
  // Nothing was touched: only the default speed the recorder reported is written back.
  auto after = dwords(key);
  EXPECT_EQ(after["DefaultSpeed"], 4u);
  after.erase("DefaultSpeed");
  EXPECT_EQ(after, before);
}

TEST_F(RecorderSetupTest, ConfigurationWritesOnlyWhatWasChosen) {
  // The simulated recorder offering two speeds: 4X and 6X are not offered.
  ASSERT_TRUE(platform::Profile().WriteProfileInt("Advanced", "SimulateTwoSpeed", 1).isOk());
  device::CNullDevice null;
  null.SetName("Null Device");
  const auto untouched = hiveLines();
  ASSERT_FALSE(untouched.empty());
  runSheet(null, [&](CDeviceConfig& page) {
    EXPECT_EQ(page.firmwareText()->text(), "None");
    EXPECT_EQ(page.driverText()->text(), "No driver attached.");
    EXPECT_EQ(page.deviceText()->text(), "Null Device");
    for (int row = 0; row < 4; ++row) {
      SCOPED_TRACE(row);
      const bool offered = row < 2;
      EXPECT_EQ(page.speedLabel(row)->isEnabled(), offered);
      EXPECT_EQ(page.readList(row)->isEnabled(), offered);
      EXPECT_EQ(page.writeList(row)->isEnabled(), offered);
    }
    ASSERT_EQ(page.defaultSpeedList()->count(), 2);
    EXPECT_EQ(page.defaultSpeedList()->itemText(1), "2X  300KB/sec");
    EXPECT_EQ(page.defaultSpeedList()->currentIndex(), -1);
    ::ui::testing::saveScreenshot(::ui::testing::grabImage(page.sheet()), "recorder_properties");
  });
  // No default speed, nothing chosen: the hive is as it was.
  EXPECT_EQ(hiveLines(), untouched);

  // Choosing 6X and a six-fold write size writes those two values and no others; Cancel writes none.
  platform::RegistryKey key = recorderKey("Test Drive");
  ASSERT_TRUE(key.setDword("ReadBuf_6X", 8192).isOk());
  OfferedSpeeds device(0x000F, 0);
  const auto choose = [](CDeviceConfig& page) {
    page.defaultSpeedList()->setCurrentIndex(page.defaultSpeedList()->findText("6X  900KB/sec"));
    page.writeList(3)->setCurrentIndex(page.writeList(3)->findText("4096"));
  };
  runSheet(device, choose, false);
  EXPECT_EQ(dwords(key), (std::map<std::string, std::uint32_t>{{"ReadBuf_6X", 8192}}));
  const auto before = hiveLines();
  runSheet(device, choose);
  EXPECT_EQ(minus(hiveLines(), before),
            (std::multiset<std::string>{"\"DefaultSpeed\"=dword:00000008", "\"WriteBuf_6X\"=dword:00001000"}));
  EXPECT_TRUE(minus(before, hiveLines()).empty());
  EXPECT_EQ(dwords(key),
            (std::map<std::string, std::uint32_t>{{"ReadBuf_6X", 8192}, {"DefaultSpeed", 8}, {"WriteBuf_6X", 4096}}));
}

// With no default recorder nothing is chosen; a row chosen as a user chooses it (a click, which
// makes the row current before it selects it, a key, a double click) or by the program enables
// Properties, which opens the sheet for that recorder.
TEST_F(RecorderSetupTest, PropertiesFollowsTheRowChosenAndOpensItsSheet) {
  ASSERT_TRUE(platform::Profile().WriteProfileInt("Advanced", "SimulateTwoSpeed", 1).isOk());
  struct Way {
    const char* what;
    std::function<void(QListWidget&)> choose;
  };
  auto rowCentre = [](QListWidget& list) { return list.visualItemRect(list.item(0)).center(); };
  const Way ways[] = {
      {"click", [&](QListWidget& l) { QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, rowCentre(l)); }},
      {"double click", [&](QListWidget& l) { QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, rowCentre(l)); }},
      {"key",
       [](QListWidget& l) {
         l.setFocus();
         QTest::keyClick(&l, Qt::Key_Home);
       }},
      {"the program", [](QListWidget& l) { l.setCurrentRow(0); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    ASSERT_TRUE(devices().setString("default", "").isOk());
    CRecorderSetupDlg dlg(setupText(1368), false);
    dlg.SetSimulateTwoSpeed(1);
    QString sheetCaption, device;
    runWith(dlg, [&](::ui::CDialog& d) {
      if (auto* sheet = dynamic_cast<CDeviceSheet*>(&d)) {
        sheetCaption = sheet->windowTitle();
        device = sheet->page()->deviceText()->text();
        return int(::ui::IDCANCEL);
      }
      dlg.show();
      EXPECT_EQ(dlg.list()->selectedItems().size(), 0);
      EXPECT_FALSE(dlg.propertiesButton()->isEnabled());
      way.choose(*dlg.list());
      EXPECT_EQ(dlg.list()->currentRow(), 0);
      EXPECT_TRUE(dlg.propertiesButton()->isEnabled());
      EXPECT_EQ(::ui::WindowFaults(dlg).filter(QStringLiteral("row chosen")), QStringList());
      dlg.OnProperties();
      return int(::ui::IDCANCEL);
    });
    EXPECT_EQ(sheetCaption, "Recorder Properties");
    EXPECT_EQ(device, "Null Device");
  }
}

TEST(DriverLibraryText, TheInstalledLibraryByItsFullPath) {
  const std::string folder = platform::DynamicLibrary::libraryFolder();
  EXPECT_EQ(DriverLibraryText("burnerdrv").toStdString(), folder + "/libburnerdrv.so");
  EXPECT_EQ(DriverLibraryText("libburnerdrv.so").toStdString(), folder + "/libburnerdrv.so");
  EXPECT_EQ(DriverLibraryText("nosuchdriver"), "LIBNOSUCHDRIVER.SO");
}

}  // namespace
}  // namespace recording::ui
