// What the disk transfer-rate test stores is what the layout database reads back through the
// program's host: the rates for a file on the tested volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/discforge/recording_ui/system_tests.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/tests/quiet_profile.h"
#include "model/database/database.h"
#include "model/database/fam_iterator.h"
#include "model/database/host_services.h"
#include "model/preferences/profile_store.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"

namespace discforge::shell {
namespace {
namespace fs = std::filesystem;

// Each test gets an application that is fully started on its own profile. The message boxes are a
// member of the fixture, so they are in place before SetUp starts the application and stay until
// after TearDown.
class SystemTestsLink : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    auto profile = discforge::shell::testing::QuietProfile();
    // The expected rates follow from these values: small files run from 4 to 64 KB and are read up
    // to a total of 1 MB, and the large file has 8 MB.
    for (auto [name, v] : {std::pair{"MinSmallFileSizeInKB", 4},
                           {"MaxSmallFileSizeInKB", 64},
                           {"SmallFileTotalInMB", 1},
                           {"TestFileSizeInMB", 8},
                           {"ReadBuffer", 65536}})
      profile->writeInt("Advanced", name, v);
    // The raw pointer has to be taken before std::move hands the store to the application. It owns
    // nothing and is used only while app exists.
    profileView = profile.get();
    app = std::make_unique<CCDWriterApp>(QStringList{"discforge"}, std::move(profile));
    ASSERT_TRUE(app->InitInstance());
  }
  void TearDown() override {
    // The runner is static and would otherwise stay set for the next test.
    ui::CDialog::setModalRunner(nullptr);
    // app is still null when SetUp stopped before creating it.
    if (app) {
      app->document()->SetModifiedFlag(false);
      app->ExitInstance();
      app.reset();
    }
    HomeFixture::TearDown();
  }
  std::unique_ptr<CCDWriterApp> app;
  discforge::preferences::ProfileStore* profileView = nullptr;
  ui::ScriptedMessageBoxes boxes;
};

TEST_F(SystemTestsLink, TheDatabaseReadsTheStoredRates) {
  const platform::testing::TempDir tree;
  // 48 files of 24 KB make 1152 KB, more than the 1 MB wanted. 43 of them are 1032 KB, the first
  // whole number of files to reach 1024 KB, which is where the 1032 below comes from.
  for (int i = 0; i < 48; ++i) {
    std::ofstream out(tree / ("f" + std::to_string(i)), std::ios::binary);
    out << std::string(24 * 1024, 'x');
  }
  {
    // The block closes the stream, so the whole 8 MB are written out before the rate test looks
    // for them.
    std::ofstream big(tree / "big.bin", std::ios::binary);
    big << std::string(8 << 20, 'y');
  }
  recording::ui::SystemTestEnv env;
  env.profile = [this](const std::string& s, const std::string& e, int d) { return profileView->getInt(s, e, d); };
  // A scripted clock makes the rates independent of the real disk. Each call takes one value from
  // the front, and front() needs one to be left, so the clock may be read at most four times.
  std::deque<std::uint32_t> ticks{1000, 1500, 2000, 2900};
  env.tick = [&] {
    const std::uint32_t t = ticks.front();
    ticks.pop_front();
    return t;
  };
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    d.OnOK();
    return int(ui::IDOK);
  });
  ui::ScriptedFileDialogs chooser;
  chooser.answer(QString::fromStdString(tree.path().string()));
  recording::ui::CDiskRateTest test(env);
  ASSERT_EQ(test.Run(1), 1);

  const std::string drive = layoutdb::HostServices::current().volumeRoot((tree / "f0").string());
  int made = 0;
  layoutdb::Database db("LAYOUT.TMP", made, 1);
  ASSERT_EQ(made, 1);
  layoutdb::FamIterator it(&db, 0, 0, 0);
  EXPECT_EQ(it.TransferRate(2048, drive), -1);  // below the smallest small file
  // Small files: 1032 KB/s measured, halved by the database's default safety factor.
  EXPECT_EQ(it.TransferRate(32 * 1024, drive), 1032 * 1024 / 2);
  // This size is above the 64 KB limit for small files, so the large file's rate applies, and it
  // is expected without the halving.
  EXPECT_EQ(it.TransferRate(8 << 20, drive), 8192 * 1024);  // the 8 MB file read in one second
}

}  // namespace
}  // namespace discforge::shell
