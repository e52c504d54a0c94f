// The disc-creation setup sheet offscreen: the Disc page's controls for the recorders it is
// offered, the copies check, the Summary page's texts and refresh timer, and the image file
// dialogs' volume checks. PNGs of both pages go to build/screenshots.
#include "apps/discforge/recording_ui/setup_sheet.h"

#include <gtest/gtest.h>

#include "model/device/null_device.h"
#include "model/device/testing/stub_recorder.h"
#include "model/engine/audio_services.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/tests/engine_test_support.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {

// Lets a case set a recorder's capabilities and name directly. The name is the label it is offered
// under, so a test can tell from GetName() which list entry a device was made from.
class CapsRecorder : public device::testing::StubRecorder {
 public:
  CapsRecorder(common::DriveCaps driveCaps, std::string name) {
    caps = driveCaps;
    tocRead = true;
    name_ = std::move(name);
  }
};

struct Offered {
  std::string label;
  bool simulated = false;
  common::DriveCaps caps;
};

// A recorder list fixed at construction. Scan() has nothing to do because the entries are there
// from the start, and an empty vector stands for a machine where no recorder is found.
// DefaultLabel() gives the label to preselect.
class FakeRecorders : public RecorderSource {
 public:
  explicit FakeRecorders(std::vector<Offered> offered, std::string def = {}, bool configured = true)
      : offered_(std::move(offered)), default_(std::move(def)), configured_(configured) {}
  void Scan() override {}
  std::size_t Count() const override { return offered_.size(); }
  std::string Label(std::size_t i) const override { return offered_[i].label; }
  int Kind(std::size_t i) const override { return offered_[i].simulated ? 1 : 0; }
  // Builds a new device on each call and hands its ownership to the caller. A simulated entry
  // becomes a CNullDevice, which ignores the entry's caps.
  std::unique_ptr<device::TargetDevice> Create(std::size_t i) override {
    if (offered_[i].simulated) return std::make_unique<device::CNullDevice>();
    return std::make_unique<CapsRecorder>(offered_[i].caps, offered_[i].label);
  }
  std::string DefaultLabel() override { return default_; }
  bool HasConfiguredRecorder() const override { return configured_; }

 private:
  std::vector<Offered> offered_;
  std::string default_;
  bool configured_;
};

// The mask has one bit per speed while `current` is the speed itself: caps(2, 3, 4) offers 1X and
// 2X and names 4X as the recorder's own speed, and mask 7 adds 4X to the offer. Flag value 2 marks
// a recorder that can simulate; the cases with flags 0 expect the simulation box to be off.
common::DriveCaps caps(std::uint16_t flags, std::uint16_t mask, std::uint16_t current) {
  common::DriveCaps c;
  c.flags = flags;
  c.speedMask = mask;
  c.defaultSpeed = current;
  return c;
}

// Gives a track a length without any audio behind it, which is enough for the sheet because
// nothing here is recorded.
class SizedSource : public engine::TrackResource {
 public:
  explicit SizedSource(std::uint32_t blocks) : blocks_(blocks) {}
  std::uint32_t GetLengthInBlocks() const override { return blocks_; }

 private:
  std::uint32_t blocks_;
};

// Answers volume questions from a table of path prefixes, so the tests need no real CD-ROM, RAM
// disk or network mount.
class FakeVolumes : public engine::VolumeFacts {
 public:
  platform::DriveType GetDriveType(const std::string& path) override {
    // The first matching prefix wins, and rfind with position 0 matches at the start of the path
    // alone. It compares characters, not path components, so "/ram" would also match "/ramp/x". An
    // unlisted path counts as a fixed disk.
    for (const auto& [prefix, type] : types)
      if (path.rfind(prefix, 0) == 0) return type;
    return platform::DriveType::fixed;
  }
  std::string GetRoot(const std::string& path) override {
    // The search starts at 1 to step over the leading slash: "/net/share/disc.cif" finds the slash
    // at 4 and gives "/net/", while "/disc.cif" finds none and gives "/".
    const std::size_t slash = path.find('/', 1);
    return slash == std::string::npos ? "/" : path.substr(0, slash + 1);
  }
  // 2 to the power 33 is 8 GiB, a value that does not fit in 32 bits.
  std::uint64_t GetFreeBytes(const std::string&) override { return std::uint64_t{1} << 33; }
  std::vector<std::pair<std::string, platform::DriveType>> types;
};

class SetupSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<engine::testing::ScopedEnvironment>();
    engine::AudioServices audio;
    // The services hold the fixture's own object by address, so TearDown puts empty services back
    // before volumes_ is destroyed.
    audio.volumes = &volumes_;
    engine::SetAudioServices(audio);
    disc_.AddSession();
    addAudio(4500);
    addAudio(3000);
  }
  void TearDown() override {
    // The factory is static and would otherwise carry this test's recorders into the next one.
    CSetupSheet::SetRecorderSourceFactory(nullptr);
    engine::SetAudioServices({});
    env_.reset();
  }
  void addAudio(std::uint32_t blocks) {
    auto t = std::make_unique<engine::TrackDescriptor>();
    t->SetTrackType(common::kTrackAudio);
    t->AddSource(std::make_unique<SizedSource>(blocks));
    disc_.GetSession(0)->AddTrack(std::move(t));
  }
  // The lambda captures by value, so the list outlives this call and a source can be built from it
  // more than once. Tests call this before sheet().
  void offer(std::vector<Offered> offered, std::string def = {}, bool configured = true) {
    CSetupSheet::SetRecorderSourceFactory([=] { return std::make_unique<FakeRecorders>(offered, def, configured); });
  }
  // Returns a sheet that is initialised and visible but not inside a modal loop. The runner shows
  // the dialog and returns at once, so DoModal() comes back and the test can click the controls
  // itself. The runner is global and is taken out again straight away.
  std::unique_ptr<CSetupSheet> sheet() {
    auto s = std::make_unique<CSetupSheet>(record_, disc_, "Disc creation setup - layout");
    ::ui::CDialog::setModalRunner([](::ui::CDialog& d) {
      d.show();
      return ::ui::IDCANCEL;
    });
    s->DoModal();  // initialises and shows it
    ::ui::CDialog::setModalRunner(nullptr);
    return s;
  }

  std::unique_ptr<engine::testing::ScopedEnvironment> env_;
  FakeVolumes volumes_;
  engine::DiscDescriptor disc_;
  // Must stay above record_, whose initialiser uses it: members are built in declaration order.
  discforge::preferences::PreferenceServices prefServices_;
  discforge::preferences::CDiscCreationPrefs record_{prefServices_};
  ::ui::ScriptedMessageBoxes boxes_;
};

TEST_F(SetupSheetTest, TheDiscPageFollowsTheChosenRecorder) {
  struct Case {
    const char* what;
    Offered recorder;
    int testMode;
    std::uint16_t generationSpeed;
    bool disableAudioWriteProtect;
    // The expected state of the page; the members above it are the inputs.
    bool speedsOn, simulateOn, simulateChecked, createAfterOn, writeProtectOn;
    QString speed;
  };
  // R2 shows how the controls depend on each other: a checked simulation turns "create after" on
  // and write protection off. R3 shows a generation speed of 2 winning over the recorder's own 4X.
  // The speed texts count 150 KB/sec for 1X, so 4X reads 600.
  const Case cases[] = {
      {"the simulated recorder", {"Null Device", true, {}}, 0, 0, false, false, false, false, false, false, ""},
      {"no simulation whatever the test mode",
       {"R1", false, caps(0, 7, 4)},
       1,
       0,
       false,
       true,
       false,
       false,
       false,
       true,
       "4X  600KB/sec"},
      {"the test mode pre-checks a simulation",
       {"R2", false, caps(2, 7, 4)},
       1,
       0,
       false,
       true,
       true,
       true,
       true,
       false,
       "4X  600KB/sec"},
      {"a generation started for 2X",
       {"R3", false, caps(2, 15, 4)},
       0,
       2,
       false,
       true,
       true,
       false,
       false,
       true,
       "2X  300KB/sec"},
      {"an audio disc the recorder will not protect",
       {"R4", false, caps(2, 7, 2)},
       0,
       0,
       true,
       true,
       true,
       false,
       false,
       false,
       "2X  300KB/sec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    record_.SimulateByDefault = c.testMode;
    record_.PreferredSpeed = c.generationSpeed;
    record_.WriteProtect = 1;
    record_.AllowWriteProtect = 1;
    // The profile outlives a single case, so it is emptied before the optional entry is set. That
    // entry's key starts with the recorder's label, as in "R4/DisableAudioWriteProtect", and it
    // overrides the record's permission to write-protect.
    env_->profile.values.clear();
    if (c.disableAudioWriteProtect) env_->profile.values[c.recorder.label + "/DisableAudioWriteProtect"] = 1;
    offer({c.recorder});
    auto s = sheet();
    CDiscPage& page = *s->discPage();
    EXPECT_TRUE(s->IsUsable());
    EXPECT_EQ(page.speeds()->isEnabled(), c.speedsOn);
    EXPECT_EQ(page.simulate()->isEnabled(), c.simulateOn);
    EXPECT_EQ(page.simulate()->isChecked(), c.simulateChecked);
    EXPECT_EQ(page.createAfter()->isEnabled(), c.createAfterOn);
    EXPECT_EQ(page.writeProtect()->isEnabled(), c.writeProtectOn);
    EXPECT_EQ(page.speeds()->currentText(), c.speed);
  }
  EXPECT_TRUE(boxes_.shown().empty());
}

// The speed chosen last is preselected while the recorder offers it (the driver puts the recorder
// back to its own speed after each recording); otherwise the recorder's own speed.
TEST_F(SetupSheetTest, TheSpeedChosenLastIsPreselectedAgain) {
  struct Case {
    const char* what;
    // Goes into WritingSpeed; 0 stands for no earlier choice.
    std::uint16_t last;
    common::DriveCaps caps;
    QString speed;
  } cases[] = {
      {"2X kept where the recorder's own 4X is not offered", 2, caps(2, 3, 4), "2X  300KB/sec"},
      {"1X kept below the recorder's 4X", 1, caps(2, 7, 4), "1X  150KB/sec"},
      {"a speed not offered gives the recorder's own", 4, caps(2, 3, 2), "2X  300KB/sec"},
      {"none chosen yet", 0, caps(2, 7, 4), "4X  600KB/sec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    record_.WritingSpeed = c.last;
    // A generation speed would preselect a speed as well, as R3 shows in the test above, so it is
    // cleared to leave the decision to WritingSpeed and the recorder.
    record_.PreferredSpeed = 0;
    offer({{"R", false, c.caps}});
    auto s = sheet();
    EXPECT_EQ(s->discPage()->speeds()->currentText(), c.speed);
  }
}

// The list preselects the recorder chosen last; "Create disc after successful simulation" forces
// one copy and locks the edit, and "&Create" writes the page into the record.
TEST_F(SetupSheetTest, CreatingWritesTheChoicesIntoTheRecord) {
  offer({{"Null Device", true, {}}, {"Recorder A", false, caps(2, 7, 4)}, {"Recorder B", false, caps(2, 3, 2)}},
        "Recorder B");
  auto s = sheet();
  CDiscPage& page = *s->discPage();
  EXPECT_EQ(page.recorders()->currentText(), "Recorder B");
  page.copies()->setText("5");
  // This recorder can simulate but starts unchecked. The click is what enables "create after",
  // which the next steps need.
  page.simulate()->click();
  ASSERT_TRUE(page.createAfter()->isEnabled());
  page.createAfter()->click();
  EXPECT_EQ(page.copies()->text(), "1");
  EXPECT_FALSE(page.copies()->isEnabled());
  // With a simulation alone this box is off; once a real disc is to follow, write protection
  // matters again.
  EXPECT_TRUE(page.writeProtect()->isEnabled());
  // The first entry is the slowest speed offered, 1X for mask 3, so the record must receive 1 and
  // not the recorder's own 2.
  page.speeds()->setCurrentIndex(0);
  s->createButton()->click();
  EXPECT_EQ(s->result(), ::ui::IDOK);
  EXPECT_EQ(record_.Simulate, 1);
  EXPECT_EQ(record_.CreateDiscAfterSimulation, 1);
  EXPECT_EQ(record_.NumberOfCopies, 1);
  EXPECT_EQ(record_.WritingSpeed, 1);
  // Ownership of the chosen recorder passes from the sheet to the caller.
  std::unique_ptr<device::TargetDevice> device = s->TakeDevice();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->GetName(), "Recorder B");
  // Unchecking the box gives the copies edit back, even after the sheet has ended with IDOK.
  page.createAfter()->click();
  EXPECT_TRUE(page.copies()->isEnabled());
}

TEST_F(SetupSheetTest, CopiesOutsideOneTo999AreRefused) {
  offer({{"Recorder", false, caps(0, 7, 4)}});
  // The program's title, as the program's string table gives it: the refusal's box carries it.
  const ::ui::StringTable program{{57344, "Halvane Discforge"}};
  ::ui::setStringTable(&program);
  for (const char* text : {"0", "1000", "abc", "-3", "999"}) {
    SCOPED_TRACE(text);
    boxes_.clear();
    auto s = sheet();
    s->discPage()->copies()->setText(text);
    // Clears any result left from showing the sheet, so a refused "&Create" can be recognised by
    // the result still being 0.
    s->setResult(0);
    s->createButton()->click();
    const bool accepted = std::string(text) == "999";
    EXPECT_EQ(s->result(), accepted ? ::ui::IDOK : 0);
    EXPECT_EQ(boxes_.shownIds(), accepted ? std::vector<unsigned>{} : std::vector<unsigned>{1293});
    if (!accepted) {
      EXPECT_EQ(boxes_.shown()[0].caption, "Halvane Discforge");
    }
    if (accepted) {
      EXPECT_EQ(record_.NumberOfCopies, 999);
    }
  }
  ::ui::setStringTable(nullptr);
}

TEST_F(SetupSheetTest, NoRecorderMakesTheSheetUnusable) {
  for (const bool configured : {true, false}) {
    SCOPED_TRACE(configured);
    boxes_.clear();
    offer({}, {}, configured);
    auto s = sheet();
    EXPECT_FALSE(s->IsUsable());
    EXPECT_FALSE(s->createButton()->isEnabled());
    // The message depends on whether a recorder has been configured: 1184 if so, 1259 if not. It
    // appears while the sheet is being initialised, before anything is clicked.
    EXPECT_EQ(boxes_.shownIds(), std::vector<unsigned>{configured ? 1184u : 1259u});
  }
}

TEST_F(SetupSheetTest, TheSummaryShowsTheDiscAndRefreshesOnlyWhileShown) {
  offer({{"Recorder", false, caps(2, 7, 4)}});
  struct Case {
    std::uint32_t type;
    const char* text;
    QString tracks;
    bool tracksLabelOn;
  };
  // An audio disc counts its two tracks; a CD Plus leaves the count empty and greys its label.
  for (const Case& c : {Case{3, "Audio", "2", true}, Case{4, "CD Plus", "", false}}) {
    SCOPED_TRACE(c.text);
    disc_.SetDiscType(c.type);
    auto s = sheet();
    CDiscSummary& page = *s->summaryPage();
    EXPECT_FALSE(page.refreshTimer().isActive());
    ASSERT_TRUE(s->SetActivePage(1));
    EXPECT_TRUE(page.refreshTimer().isActive());
    EXPECT_EQ(page.value(2263), c.text);
    EXPECT_EQ(page.value(2264), c.tracks);
    EXPECT_EQ(page.control(2287)->isEnabled(), c.tracksLabelOn);
    // The expectation is taken from the disc and not written as a number, so it follows however
    // the disc counts its blocks.
    EXPECT_EQ(page.value(2265), QString::asprintf("%ld blocks", long(disc_.GetTotalBlocks(false))));
    // No file system: the data-files group is off and empty.
    EXPECT_FALSE(page.control(2276)->isEnabled());
    EXPECT_EQ(page.value(2271), "");
    EXPECT_EQ(page.value(2273), "");
    if (c.type == 3) {
      ::ui::testing::saveScreenshot(::ui::testing::grabImage(s.get()), "setup_sheet_summary");
      ASSERT_TRUE(s->SetActivePage(0));
      ::ui::testing::saveScreenshot(::ui::testing::grabImage(s.get()), "setup_sheet_disc");
    } else {
      ASSERT_TRUE(s->SetActivePage(0));
    }
    // Leaving the page must stop the timer that showing it started.
    EXPECT_FALSE(page.refreshTimer().isActive());
  }
}

TEST_F(SetupSheetTest, TheOptimizerTexts) {
  offer({{"Recorder", false, caps(2, 7, 4)}});
  // Points into disc_, so each case's changes are there when the next sheet is built.
  CVBTPrefs* prefs = disc_.GetPrefs();
  ASSERT_TRUE(prefs);
  struct Case {
    std::int32_t goal, master, swap, postgap;
    const char *goalText, *masterText, *swapText, *postgapText;
  };
  const char* na = "not applicable to current layout.";
  // The goal decides which of two settings applies. Goal 0 shows the master disc choice and marks
  // swapping as not applicable, even with MinimizeSwap at 1; goals 1 and 2 do the reverse, so the
  // second case shows no master text although MasterDisc is 1.
  for (const Case& c : {Case{0, 1, 1, 0, "Preserve normal file order", "yes", na, "no"},
                        Case{1, 1, 0, 1, "maximize disc creation speed.", na, "no", "yes"},
                        Case{2, 0, 1, 0, "maximize usable disc space", na, "yes", "no"}}) {
    SCOPED_TRACE(c.goal);
    prefs->Goal = c.goal;
    prefs->MasterDisc = c.master;
    prefs->MinimizeSwap = c.swap;
    prefs->AddPostgap = c.postgap;
    auto s = sheet();
    ASSERT_TRUE(s->SetActivePage(1));
    CDiscSummary& page = *s->summaryPage();
    EXPECT_EQ(page.value(2267), c.goalText);
    EXPECT_EQ(page.value(2268), c.masterText);
    EXPECT_EQ(page.value(2270), c.swapText);
    EXPECT_EQ(page.value(2269), c.postgapText);
  }
}

// Saving refuses a read-only or RAM volume and asks again; opening from a volume that is not a
// fixed one asks first.
TEST_F(SetupSheetTest, TheImageDialogsCheckTheVolume) {
  volumes_.types = {{"/cdrom", platform::DriveType::cdrom},
                    {"/ram", platform::DriveType::ramdisk},
                    {"/net", platform::DriveType::remote}};
  ::ui::ScriptedFileDialogs files;
  // The answers are used in order: the CD-ROM path is refused with 1312, the RAM path with 1313,
  // and the third is accepted, which makes three dialogs.
  files.answer("/cdrom/disc.cif");
  files.answer("/ram/disc.cif");
  files.answer("/home/disc.cif");
  EXPECT_EQ(AskImageFileToSave("disc.cif"), "/home/disc.cif");
  EXPECT_EQ(boxes_.shownIds(), (std::vector<unsigned>{1312, 1313}));
  ASSERT_EQ(files.shown().size(), 3u);
  EXPECT_TRUE(files.shown()[0].save);
  EXPECT_EQ(files.shown()[0].caption, "Select image file");

  boxes_.clear();
  // One No is scripted for two questions. It sends the user back to the file dialog, and the
  // second question, left to the scripted boxes' default, lets the same path through.
  boxes_.answer(::ui::IDNO);
  files.answer("/net/share/disc.cif");
  files.answer("/net/share/disc.cif");
  EXPECT_EQ(AskImageFileToOpen(""), "/net/share/disc.cif");
  ASSERT_EQ(boxes_.shownIds(), (std::vector<unsigned>{1360, 1360}));
  EXPECT_NE(boxes_.shown()[0].text.indexOf("\"/net/share/disc.cif\""), -1) << boxes_.shown()[0].text.toStdString();
  // The message names the volume without the trailing slash that GetRoot() returns.
  EXPECT_NE(boxes_.shown()[0].text.indexOf("\"/net\""), -1) << boxes_.shown()[0].text.toStdString();
  EXPECT_EQ(AskImageFileToOpen(""), "");  // Cancel
}

}  // namespace
}  // namespace recording::ui
