#pragma once
// The disc wizard on the real application: a scripted run of the Disc Wizard command and helpers
// that walk its pages and size the layout. Shared by the wizard's GUI and oracle tests.
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>

#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_wizard.h"
#include "apps/discforge/shell/disc_wizard_pages.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/tests/quiet_profile.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/family.h"
#include "model/database/node.h"
#include "model/engine/audio_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/file_sys_data_resource.h"
#include "model/engine/file_system.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/vbt.h"
#include "model/preferences/profile_store.h"
#include "model/preferences/volume_info.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace discforge::shell::testing {

namespace fs = std::filesystem;

// Volume facts the test decides.
class FixedVolumes : public discforge::preferences::VolumeProbe {
 public:
  discforge::preferences::DriveType type = discforge::preferences::DriveType::fixed;
  discforge::preferences::DriveType driveType(const std::string&) const override { return type; }
  std::string rootOf(const std::string&) const override { return "/"; }
  std::uint64_t freeBytes(const std::string&) const override { return 1ull << 34; }
};

template <class Page>
Page* page(CDiscWizShell& w, int index) {
  return static_cast<Page*>(w.GetPage(index));
}

inline void saveShot(QWidget* w, const QString& name) { ui::testing::saveScreenshot(ui::testing::grabImage(w), name); }

// A small valid disc image file: one audio track of a silent WAV file.
inline void writeDiscImage(const fs::path& p) {
  const fs::path wave = p.parent_path() / "silence.wav";
  platform::testing::writeSilentWave(wave);
  engine::DiscDescriptor disc;
  auto session = std::make_unique<engine::SesnDescriptor>();
  auto track = std::make_unique<engine::TrackDescriptor>();
  track->SetTrackType(0);
  auto source = std::make_unique<engine::WAVResource>();
  source->SetSourceFile(wave.string());
  track->AddSource(std::move(source));
  session->AddTrack(std::move(track));
  disc.AppendSession(std::move(session));
  engine::CDiscImageFile cif(p.string());
  ASSERT_TRUE(cif.OpenForWrite());
  ASSERT_TRUE(cif.WriteHeader(disc));
  ASSERT_EQ(disc.GetFirstSession()->GetTrack(0)->WriteToImage(&cif, nullptr, nullptr), engine::kDelivered);
  ASSERT_TRUE(cif.Close(true));
}

class WizardTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    auto profile = QuietProfile();
    app = std::make_unique<CCDWriterApp>(QStringList{"discforge"}, std::move(profile));
    ASSERT_TRUE(app->InitInstance());
    doc = app->document();
    frame = app->mainFrame();
    CDiscWizard::setPrepareHook([this](CDiscWizShell& w) { w.setVolumeProbe(&volumes); });
  }
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    CDiscWizard::setPrepareHook(nullptr);
    if (app) {
      doc->SetModifiedFlag(false);
      app->ExitInstance();
      app.reset();
    }
    HomeFixture::TearDown();
  }

  // Runs the Disc Wizard command; `script` drives the wizard, `dialogs` answers the others.
  int run(std::function<void(CDiscWizShell&)> script) {
    ui::CDialog::setModalRunner([this, script](ui::CDialog& d) {
      if (auto* w = dynamic_cast<CDiscWizShell*>(&d)) {
        script(*w);
        return int(ui::IDCANCEL);
      }
      return dialogs ? dialogs(d) : int(ui::IDCANCEL);
    });
    doc->OnDiscWizard();
    ui::CDialog::setModalRunner(nullptr);
    return doc->lastWizardFinish();
  }

  // From the welcome page to the page after the disc-type list.
  static void choose(CDiscWizShell& w, int gross, int row) {
    w.OnNext();
    page<CDwGrossType>(w, kPageGrossType)->radio(gross)->setChecked(true);
    w.OnNext();
    page<CDwFineTypePage>(w, kPageFineType)->list()->setCurrentRow(row);
    w.OnNext();
  }
  // Data CD-ROM up to the volume page, with the file system chosen.
  static void toVolume(CDiscWizShell& w, int fileSystem) {
    choose(w, 0, 0);
    w.OnNext();  // DataTrans -> FSys
    page<CDwFSysPage>(w, kPageFSys)->radio(fileSystem)->setChecked(true);
    w.OnNext();
    if (fileSystem == 0) w.OnNext();  // FNames (MS-DOS names) -> Vol
  }

  // A data file in the layout's root (no source needed for sizes).
  FNode* addDataFile(const char* name, std::int32_t size, Family* family = nullptr) {
    Database* db = doc->CreateDefaultFileSystem();
    EXPECT_NE(db, nullptr);
    if (!db) return nullptr;
    FileParams p;
    p.name = name;
    p.size = size;
    p.sourcePath = dir.path().string();
    FNode* f = nullptr;
    EXPECT_TRUE(db->GetRootNode()->AddFile(&p, 0, &f, family));
    return f;
  }
  // Grows or shrinks one data file until the layout measures `blocks`.
  void setLayoutBlocks(std::uint32_t blocks) {
    FNode* f = doc->GetDatabase() ? doc->GetDatabase()->GetFile("\\BIG.DAT") : nullptr;
    if (!f) f = addDataFile("BIG.DAT", 2048);
    for (int i = 0; i < 4 && doc->GetDiscSizeBlocks() != blocks; ++i) {
      const std::int64_t delta = std::int64_t(blocks) - doc->GetDiscSizeBlocks();
      f->SetSize(std::int32_t(f->GetSize() + delta * 2048));
    }
    ASSERT_EQ(doc->GetDiscSizeBlocks(), blocks);
  }
  // A file with its folders made.
  void makeFile(const fs::path& p, std::vector<std::uint8_t> bytes) {
    fs::create_directories(p.parent_path());
    platform::testing::writeFile(p, bytes);
  }
  QString path(const char* name) const { return QString::fromStdString((dir.path() / name).string()); }
  std::string spath(const char* name) const { return (dir.path() / name).string(); }

  platform::testing::TempDir dir;
  ui::ScriptedMessageBoxes boxes;
  FixedVolumes volumes;
  std::function<int(ui::CDialog&)> dialogs;
  std::unique_ptr<CCDWriterApp> app;
  CCDWriterDoc* doc = nullptr;
  CMainFrame* frame = nullptr;
};

}  // namespace discforge::shell::testing
