// The document's "C&D Recorder Setup..." and "&Properties" commands open their windows; the
// recorder setup beeps instead when busscan cannot be loaded.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/discforge/recording_ui/disc_properties.h"
#include "apps/discforge/recording_ui/recorder_setup.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/tests/quiet_profile.h"
#include "model/preferences/profile_store.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"

namespace discforge::shell {
namespace {

// Starts a whole application on a quiet profile and stands in for the modal loop, so that each
// menu command runs to its end without a user. Order matters in SetUp: the registry devices and
// the profile entry are in place before InitInstance, and the profile is filled before its
// ownership moves to the application.
class RecordingSetupCommandsTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(scsi::seedDevices().isOk());
    ASSERT_TRUE(platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
                    .setString("nullDevice", "Null Device")
                    .isOk());
    auto profile = discforge::shell::testing::QuietProfile();
    profile->writeInt("Advanced", "SimulateTwoSpeed", 1);
    app = std::make_unique<CCDWriterApp>(QStringList{"discforge"}, std::move(profile));
    ASSERT_TRUE(app->InitInstance());
  }
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    // googletest runs TearDown even after an ASSERT has failed in SetUp, so app may still be null
    // here.
    if (app) {
      app->document()->SetModifiedFlag(false);
      app->ExitInstance();
      app.reset();
    }
    HomeFixture::TearDown();
  }
  // The caption of each dialog the command opens.
  QStringList run(unsigned command) {
    QStringList opened;
    // The runner captures the local list by reference, so it has to be removed before run returns;
    // a dialog opened later would otherwise append to a dead list.
    ui::CDialog::setModalRunner([&](ui::CDialog& d) {
      opened << d.windowTitle();
      if (auto* setup = dynamic_cast<recording::ui::CRecorderSetupDlg*>(&d)) {
        EXPECT_EQ(setup->list()->count(), 2) << "\"Advanced\"/\"SimulateTwoSpeed\" offers the simulated recorder";
      }
      return int(ui::IDCANCEL);
    });
    EXPECT_TRUE(app->mainFrame()->executeCommand(command));
    ui::CDialog::setModalRunner(nullptr);
    return opened;
  }
  std::unique_ptr<CCDWriterApp> app;
  ui::ScriptedMessageBoxes boxes;
};

TEST_F(RecordingSetupCommandsTest, CommandsOpenTheirWindows) {
  boxes.clear();
  EXPECT_EQ(run(32789), QStringList{"CD Recorder Setup"});
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{});
  EXPECT_EQ(run(32773), QStringList{"Disc Properties"});
  EXPECT_EQ(run(32807), QStringList{"System Tests"});
  // Without busscan nothing opens.
  const platform::testing::TempDir empty;
  // The value is copied into a string because the pointer from getenv may not survive the setenv
  // that follows.
  const std::string kept = std::getenv("DISCFORGE_LIBDIR") ? std::getenv("DISCFORGE_LIBDIR") : "";
  setenv("DISCFORGE_LIBDIR", empty.path().c_str(), 1);
  // The command still counts as handled, since run expects true from executeCommand; the empty
  // list shows that no dialog reached the runner.
  EXPECT_EQ(run(32789), QStringList{});
  if (kept.empty())
    unsetenv("DISCFORGE_LIBDIR");
  else
    setenv("DISCFORGE_LIBDIR", kept.c_str(), 1);
}

}  // namespace
}  // namespace discforge::shell
