// The view's Add Tracks command in the program: a layout whose first session was imported from a
// disc gives message 190 and no sheet; otherwise the sheet runs over the application's CD player.
#include "view_fixture.h"

#include "apps/discforge/shell/add_tracks_sheet.h"
#include "ui/core/dialog.h"

namespace discforge::audioview::testing {
namespace {

// A file system imported from an earlier session of a disc.
class ImportedFileSystem : public engine::SessionFileSystem {
 public:
  void Serialize(platform::CArchive&) override {}
  void SetSerializePropertyContainerFlag(int) override {}
  // This is the answer that sets the class apart: the session counts as imported. The other
  // overrides do nothing or return fixed numbers.
  bool IsFSysImported() const override { return true; }
  std::uint32_t GetDataMode() const override { return 1; }
  void SetDataMode(std::uint32_t) override {}
  void SetVolumeLabel(const std::string&) override {}
  std::uint32_t EstimateFileSysSize() const override { return 0; }
  std::uint32_t GetTotalFileCount() const override { return 0; }
  std::uint32_t GetTotalSizeBlocks() const override { return 0; }
  void SetFileSizeLimit(std::uint32_t) override {}
  std::uint32_t GetFileBlocksRemMedia() const override { return 0; }
  std::uint32_t GetFileSizeUnderLimit() const override { return 0; }
  std::uint32_t GetMinTempSpace() const override { return 0; }
  void SetFamilyIsOKToUpdate(int) override {}
  void SetVBTPrefsPtr(layoutdb::CVBTPrefs*) override {}
};

class AddTracksCommand : public AudioViewTest {
 protected:
  void TearDown() override {
    // The runner is shared by all dialogs and the test's lambda holds references to the test's
    // locals, which are gone by now, so it is removed before the fixture is torn down.
    ui::CDialog::setModalRunner(nullptr);
    AudioViewTest::TearDown();
  }
};

TEST_F(AddTracksCommand, ImportedSessionRefusesAndOtherwiseTheSheetRuns) {
  ui::ScriptedMessageBoxes boxes;
  std::vector<QString> sheets;
  // Takes the place of the modal loop, so the sheet can be inspected while the command is still
  // inside its modal call.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto* sheet = dynamic_cast<shell::CEasyDupSheet*>(&d);
    EXPECT_NE(sheet, nullptr);
    if (sheet) {
      sheets.push_back(sheet->windowTitle());
      EXPECT_EQ(sheet->player(), app->cdPlayer());
      EXPECT_TRUE(doc->addTracksSheetOpen());
      EXPECT_EQ(sheet->GetPageCount(), 3);
      sheet->OnCancel();
    }
    return int(ui::IDCANCEL);
  });
  frame->executeCommand(32777);
  EXPECT_EQ(sheets, std::vector<QString>{"Add Tracks"});
  // The flag spans the modal run: true inside the runner, false once the command has returned.
  EXPECT_FALSE(doc->addTracksSheetOpen());
  EXPECT_TRUE(boxes.shownIds().empty());

  // From here the first session answers as imported, so the same command must take the refusing
  // path.
  doc->disc().GetFirstSession()->SetFileSystem(std::make_unique<ImportedFileSystem>());
  view->OnAddTracks();
  // Still one title from the first run, so the runner was not called again.
  EXPECT_EQ(sheets.size(), 1u);
  // Stops here on a mismatch, because the next lines index the first box.
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{190});
  EXPECT_EQ(boxes.shown()[0].flags, unsigned(ui::MB_ICONSTOP));
  EXPECT_EQ(boxes.shown()[0].text,
            "Audio tracks cannot be added because the layout contains data imported from another session.");
  doc->disc().GetFirstSession()->ReleaseFileSystem();
}

}  // namespace
}  // namespace discforge::audioview::testing
