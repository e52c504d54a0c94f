// The Disc Properties sheet over a layout bound to the real generators: the General page's file
// system and CD Plus rules with their messages, the Disc Optimizer page's enabling, Apply and
// "&Save as default"; a PNG of each page goes to build/screenshots.
#include "apps/discforge/recording_ui/disc_properties.h"

#include <gtest/gtest.h>

#include "model/database/database.h"
#include "model/database/host_services.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/file_system.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {

// Opens the Disc Properties sheet over a one-session layout, acts on its pages while the modal
// loop is replaced by a callback, and checks the messages, the widgets and what reaches the disc.
// The worker handed to the sheet only logs its calls, so their order can be compared. Installed
// file systems and the default name are global binding state, set up anew for each test. A
// generator has to be bound to the session before files are added or the sheet is opened.
class CountingWorker : public DiscWorkerControl {
 public:
  void StopThread() override { events.push_back("stop"); }
  void ResetReadyEvent() override { events.push_back("reset ready"); }
  void EnableGeneration(bool enable) override { events.push_back(enable ? "enable" : "disable"); }
  std::vector<std::string> events;
};

// The order matters: with no default stored, the page names the first entry, ISO9660, as the
// default.
const std::vector<fsgen::InstalledFileSystem> kFileSystems{{"ISO9660", "isogen"}, {"JOLIET", "joliet"}};

class DiscPropertiesTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // Clears whatever an earlier test in the same process left in the global binding before this
    // one is configured.
    engine::FileSystemBinding::Reset();
    engine::FileSystemBinding::SetInstalledFileSystems(kFileSystems);
    engine::FileSystemBinding::SetDefaultFileSystemName("ISO9660");
    disc_.AppendSession(std::make_unique<engine::SesnDescriptor>());
  }
  void TearDown() override {
    // The disc is a member and outlives TearDown, so its sessions are removed while the binding
    // they were set up with still stands.
    disc_.RemoveAllSessions();
    engine::FileSystemBinding::Reset();
    HomeFixture::TearDown();
  }
  engine::SesnDescriptor& first() { return *disc_.GetFirstSession(); }
  // Works on whichever session is first at the moment, so it must be called again after the
  // sessions are replaced. Callers check the result for null.
  fsgen::FileSystem* bind(const std::string& name) {
    return engine::GeneratorFileSystem::Of(first()).InitializeFileSystemByName(1, name);
  }
  // The size is only stated in the record: no 5000-byte file exists, and the source path is just
  // the home folder. The ASSERT requires a void function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop on a failure.
  void addFile() {
    layoutdb::Database* db = engine::GeneratorFileSystem::Of(first()).GetDatabase();
    layoutdb::FileParams p;
    p.name = "A.TXT";
    p.size = 5000;
    p.sourcePath = home().string();
    layoutdb::FNode* f = nullptr;
    ASSERT_TRUE(db->GetRootNode()->AddFile(&p, 0, &f, nullptr));
  }
  // Runs the sheet; `body` acts on it before it closes with Cancel.
  void runSheet(const std::function<void(CDiscPropertiesSheet&)>& body, int page = 0) {
    CDiscPropertiesSheet sheet(disc_, kFileSystems, worker_, nullptr, page);
    ::ui::CDialog::setModalRunner([&](::ui::CDialog&) {
      body(sheet);
      // Returned even when the body has called OnOK. Those tests look at what the handler wrote,
      // not at the result of DoModal.
      return int(::ui::IDCANCEL);
    });
    sheet.DoModal();
    ::ui::CDialog::setModalRunner(nullptr);
  }
  // Setting the index from code does not send the signal Qt keeps for a choice made by the user,
  // so the handler is called by hand. The name must be in the list, as findText gives -1 otherwise
  // and the selection is cleared.
  static void choose(CDiscGeneralPage& page, const char* name) {
    page.fileSystemList()->setCurrentIndex(page.fileSystemList()->findText(name));
    page.OnFileSystemSelected();
  }
  // toggle() changes the box without emitting clicked, so the handler is called afterwards and
  // finds the new state, as after a real click.
  static void clickCdPlus(CDiscGeneralPage& page) {
    page.cdPlusBox()->toggle();
    page.OnCdPlusClicked();
  }

  engine::DiscDescriptor disc_;
  CountingWorker worker_;
  ::ui::ScriptedMessageBoxes boxes_;
};

TEST_F(DiscPropertiesTest, FileSystemAndCdPlusRules) {
  struct Case {
    const char* name;
    const char* fileSystem;
    bool withFile, imported;
    std::vector<int> answers;  // to the questions, in turn
    std::function<void(CDiscGeneralPage&)> act;
    // Ids of questions and notices together, in the order shown. {208, 254} is a question answered
    // with Yes, followed by the notice that turns CD Plus down.
    std::vector<unsigned> messages;
    const char* selected;
    int cdPlus;
  } cases[] = {
      {"a layout with files keeps its file system",
       "ISO9660",
       true,
       false,
       {},
       [](CDiscGeneralPage& p) { choose(p, "JOLIET"); },
       {252},
       "ISO9660",
       0},
      {"Joliet in an empty layout warns and stays",
       "ISO9660",
       false,
       false,
       {},
       [](CDiscGeneralPage& p) { choose(p, "JOLIET"); },
       {253},
       "JOLIET",
       0},
      {"CD Plus needs ISO 9660 when files are there",
       "JOLIET",
       true,
       false,
       {::ui::IDYES},
       [](CDiscGeneralPage& p) { clickCdPlus(p); },
       {208, 254},
       "JOLIET",
       0},
      {"CD Plus after an imported session",
       "ISO9660",
       false,
       true,
       {},
       [](CDiscGeneralPage& p) { clickCdPlus(p); },
       {258},
       "ISO9660",
       0},
      {"CD Plus asked once per opening",
       "JOLIET",
       false,
       false,
       {::ui::IDNO},
       [](CDiscGeneralPage& p) {
         // The first click uses up the single No and leaves CD Plus off. The second asks nothing,
         // switches it on and moves the selection from JOLIET to ISO9660, which is why 208 is
         // expected only once.
         clickCdPlus(p);
         EXPECT_FALSE(p.cdPlusBox()->isChecked());
         clickCdPlus(p);
       },
       {208},
       "ISO9660",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files, the generator and the import flag belong to the session, so a new one keeps a case
    // from seeing what the previous case set up.
    disc_.RemoveAllSessions();
    disc_.AppendSession(std::make_unique<engine::SesnDescriptor>());
    engine::FileSystemBinding::SetDefaultFileSystemName(c.fileSystem);
    fsgen::FileSystem* generator = bind(c.fileSystem);
    ASSERT_NE(generator, nullptr);
    if (c.withFile) {
      ASSERT_NO_FATAL_FAILURE(addFile());
    }
    if (c.imported) generator->SetFSysImportFlag(1);
    // The boxes are shared by all cases, and ids left from the last one would lengthen the list
    // compared below.
    boxes_.clear();
    for (int a : c.answers) boxes_.answer(a);
    runSheet([&](CDiscPropertiesSheet& sheet) {
      CDiscGeneralPage& page = *sheet.generalPage();
      EXPECT_EQ(page.selectedName(), c.fileSystem);
      c.act(page);
      EXPECT_EQ(boxes_.shownIds(), c.messages);
      // The page's stored choice and the list's visible entry are checked separately, because a
      // refused choice has to be undone in both.
      EXPECT_EQ(page.selectedName(), c.selected);
      EXPECT_EQ(page.fileSystemList()->currentText().toStdString(), c.selected);
      EXPECT_EQ(page.cdPlus(), c.cdPlus);
      EXPECT_EQ(page.cdPlusBox()->isChecked(), c.cdPlus != 0);
      // While CD Plus is on, the file system is fixed and the list is locked. The CD Plus
      // properties button works the other way round.
      EXPECT_EQ(page.fileSystemList()->isEnabled(), c.cdPlus == 0);
      EXPECT_EQ(page.cdPlusPropertiesButton()->isEnabled(), c.cdPlus != 0);
    });
  }
}

// Without a stored default the page names the first installed file system as the default and
// still shows the layout's own (so that "&Properties..." has one to open), and counts a file's
// block-rounded bytes once.
TEST_F(DiscPropertiesTest, ThePageShowsTheLayoutsFileSystemAndItsSize) {
  engine::FileSystemBinding::SetDefaultFileSystemName("");
  ASSERT_NE(bind("JOLIET"), nullptr);
  ASSERT_NO_FATAL_FAILURE(addFile());  // 5000 bytes, three blocks
  runSheet([&](CDiscPropertiesSheet& sheet) {
    CDiscGeneralPage& page = *sheet.generalPage();
    EXPECT_EQ(page.fileSystemList()->currentText().toStdString(), "JOLIET");
    EXPECT_EQ(page.selectedName(), "JOLIET");
    EXPECT_EQ(page.defaultNameText()->text(), "ISO9660");
    // 5000 bytes take three blocks of 2048, 6144 bytes or 6.0 kb. Unrounded it would read 4.9, and
    // counted twice 12.0.
    EXPECT_EQ(page.dataCountText()->text().toStdString(), "1 data files in this disc layout (6.0 kb).");
  });
}

TEST_F(DiscPropertiesTest, ApplyingGeneralSetsTheDiscAndTheContainer) {
  ASSERT_NE(bind("ISO9660"), nullptr);
  disc_.SetDiscName("Old title");
  runSheet([&](CDiscPropertiesSheet& sheet) {
    CDiscGeneralPage& page = *sheet.generalPage();
    EXPECT_EQ(page.titleEdit()->text(), "Old title");
    EXPECT_EQ(page.audioCountText()->text(), "0 audio tracks in this disc layout.");
    // Only the beginning is compared, which leaves open what size an empty layout reports.
    EXPECT_TRUE(page.dataCountText()->text().startsWith("0 data files in this disc layout ("));
    EXPECT_EQ(page.defaultNameText()->text(), "ISO9660");
    ::ui::testing::saveScreenshot(::ui::testing::grabImage(&sheet), "disc_properties_general");
    page.titleEdit()->setText("New title");
    // setText does not emit textEdited, which Qt sends only for typing, so the test emits it to
    // make the page notice the edit.
    emit page.titleEdit()->textEdited("New title");
    page.artistEdit()->setText("Somebody");
    emit page.artistEdit()->textEdited("Somebody");
    boxes_.answer(::ui::IDYES);
    clickCdPlus(page);
    sheet.OnOK();
  });
  EXPECT_EQ(disc_.GetDiscName(), "New title");
  EXPECT_EQ(disc_.GetArtistName(), "Somebody");
  EXPECT_EQ(disc_.GetDiscType(), 4u);
  // The worker must be stopped before generation is disabled, so the order of the events counts as
  // much as their presence.
  EXPECT_EQ(worker_.events, (std::vector<std::string>{"stop", "disable"}));
  fsgen::CFileSystemProperties* container = engine::GeneratorFileSystem::Of(first()).GetFileSystemProperties();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(int(container->GetDataMode()), 2);
  EXPECT_EQ(container->GetLogicalBlockSize(), 2048);
  engine::CSubInfo* us = nullptr;
  EXPECT_TRUE(disc_.LookupSubInfo("US", us));

  // Off again: the type it had before, generation enabled.
  worker_.events.clear();
  runSheet([&](CDiscPropertiesSheet& sheet) {
    CDiscGeneralPage& page = *sheet.generalPage();
    // A new sheet has to read CD Plus back from the disc, since nothing is carried over from the
    // first one.
    EXPECT_EQ(page.cdPlus(), 1);
    clickCdPlus(page);
    sheet.OnOK();
  });
  EXPECT_NE(disc_.GetDiscType(), 4u);
  // Going back only enables generation. No stop is expected this time, unlike on the way in.
  EXPECT_EQ(worker_.events, (std::vector<std::string>{"enable"}));
}

TEST_F(DiscPropertiesTest, OptimizerEnablingApplyAndSaveAsDefault) {
  // Goal -> whether "Create a master disc" and "Minimize source media swap" are enabled.
  struct Case {
    // -1 stands for a page without preferences: it gets a null pointer, no goal is checked and
    // both boxes are disabled.
    int goal;
    bool master, swap;
  } cases[] = {{0, true, false}, {1, false, true}, {2, false, true}, {-1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goal);
    CVBTPrefs prefs;
    prefs.Goal = c.goal;
    CVBTPreferencePage page(c.goal < 0 ? nullptr : &prefs, worker_);
    ::ui::CPropertySheet sheet(QStringLiteral("Disc Properties"));
    sheet.AddPage(&page);
    ::ui::CDialog::setModalRunner([&](::ui::CDialog&) {
      EXPECT_EQ(page.goal(), c.goal);
      for (int g = 0; g < 3; ++g) EXPECT_EQ(page.goalButton(g)->isChecked(), g == c.goal);
      EXPECT_EQ(page.masterDiscBox()->isEnabled(), c.master);
      EXPECT_EQ(page.minimizeSwapBox()->isEnabled(), c.swap);
      return int(::ui::IDCANCEL);
    });
    sheet.DoModal();
    ::ui::CDialog::setModalRunner(nullptr);
    // The sheet is declared after the page and so destroyed first, and Qt deletes the children a
    // widget still has. Without this line it would try to delete a page that lives on the stack.
    page.setParent(nullptr);  // the page is the test's
  }

  // A click on a goal redoes the enabling; Apply stops the worker, copies the values and resets
  // the ready event; "&Save as default" also writes them to "Optimizer".
  // The program's profile as the database library writes it.
  struct RecordingHost : layoutdb::HostServices {
    bool writeProfileInt(const std::string& section, const std::string& entry, int value) override {
      written[section + "/" + entry] = value;
      return true;
    }
    std::map<std::string, int> written;
  } host;
  // A global pointer to a local object, which is why it is set back to null at the end of the
  // test.
  layoutdb::HostServices::set(&host);
  ASSERT_NE(bind("ISO9660"), nullptr);
  // The session's own preferences, not a copy, so the same pointer shows the values both before
  // and after Apply.
  CVBTPrefs* prefs = first().GetPrefs();
  ASSERT_NE(prefs, nullptr);
  prefs->Goal = 0;
  prefs->MasterDisc = 1;
  runSheet(
      [&](CDiscPropertiesSheet& sheet) {
        CVBTPreferencePage& page = *sheet.optimizerPage();
        ::ui::testing::saveScreenshot(::ui::testing::grabImage(&sheet), "disc_properties_optimizer");
        // click() emits the real signal, so no handler has to be called here. Moving from goal 0
        // to 2 swaps which of the two boxes is enabled, as in the table above.
        page.goalButton(2)->click();
        EXPECT_FALSE(page.masterDiscBox()->isEnabled());
        EXPECT_TRUE(page.minimizeSwapBox()->isEnabled());
        page.minimizeSwapBox()->click();
        page.postgapBox()->click();
        EXPECT_EQ(prefs->Goal, 0) << "nothing reaches the preferences before Apply";
        page.saveAsDefaultButton()->click();
      },
      1);
  // The sheet is never closed with OK, so both events come from the save button, which therefore
  // applies the values too.
  EXPECT_EQ(worker_.events, (std::vector<std::string>{"stop", "reset ready"}));
  EXPECT_EQ(prefs->Goal, 2);
  // Disabling the master disc box does not clear it: the 1 from before is kept and also saved as a
  // default.
  EXPECT_EQ(prefs->MasterDisc, 1);
  EXPECT_EQ(prefs->MinimizeSwap, 1);
  EXPECT_EQ(prefs->AddPostgap, 1);
  // The whole map is compared, so an extra entry or another section would fail as well. Being a
  // map, it shows neither the order of the writes nor repeated ones.
  EXPECT_EQ(host.written, (std::map<std::string, int>{{"Optimizer/AddPostgap", 1},
                                                      {"Optimizer/Goal", 2},
                                                      {"Optimizer/MasterDisc", 1},
                                                      {"Optimizer/MinimizeSwap", 1}}));
  layoutdb::HostServices::set(nullptr);
}

}  // namespace
}  // namespace recording::ui
