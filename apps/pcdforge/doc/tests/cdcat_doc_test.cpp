// The document against a recording fake discforge: the calls connecting makes, in order; the
// exit status when discforge cannot be had; adding, renaming and removing images mirrored into
// "\HALVANE"; emptying the layout; the undo record across New and Open, and undoing a removal.
#include "apps/pcdforge/doc/cdcat_doc.h"

#include <gtest/gtest.h>

#include "apps/pcdforge/doc/doc_strings.h"
#include "apps/pcdforge/doc/tests/fake_discforge.h"
#include "apps/pcdforge/layout/tests/fake_source.h"
#include "platform/core/testing/test_env.h"

namespace photocd {
namespace {

using testing::DiscforgeLog;
using testing::FakeDocUi;
using testing::FakeSource;

// doc is declared last and so destroyed first, while the ui and source it works with still exist.
// It stays null until connect(), which lets a test change the fake's answers before connecting or
// build a document of its own.
struct Fixture {
  std::shared_ptr<DiscforgeLog> log = std::make_shared<DiscforgeLog>();
  FakeDocUi ui;
  FakeSource source{CSourceDisc::photoCd, "PCD0042", "PHOTO.CD", 7, "/media/cd/"};
  std::unique_ptr<CCdcatDoc> doc;

  Fixture() {
    testing::AnswerAsDiscforge(*log);
    // The two numbers differ per image, so a recorded call shows which image it came from: image 2
    // appears as 2000, 102.
    for (int i = 1; i <= 9; ++i)
      source.add({"IMG000" + std::to_string(i) + ".PCD", "title " + std::to_string(i), 1000u * i, 100 + i});
  }
  // Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper, not the
  // calling test. The log is cleared last, so tests see just the calls they cause themselves.
  void connect() {
    doc = std::make_unique<CCdcatDoc>(ui, testing::FakeChannels(log));
    ASSERT_EQ(doc->Connect(), 0);
    doc->OnNewDocument();
    log->calls.clear();
  }
  // n counts from 1 in the source. Flag 1 marks the first image of a batch and 2 the last, so 3 is
  // a batch of one.
  void add(int n, int flags = 3) { doc->AddSourceImage(source, n, -1, flags); }
};

TEST(CdcatDoc, ConnectingPreparesDiscforgeInOrder) {
  Fixture f;
  // With Joliet as the default type, the expected calls still have to switch discforge to ISO9660.
  f.log->answers["doc.28.2"] = autoclient::WireValue::String("Joliet");
  CCdcatDoc doc(f.ui, testing::FakeChannels(f.log));
  ASSERT_EQ(doc.Connect(), 0);
  EXPECT_TRUE(f.ui.messages.empty());
  // An entry is the path of member ids that led to the object: doc.28.7.11 is member 11 of what
  // doc.28.7 returned. The "released" entries pin lifetimes as well as calls. doc.26 and doc.26.14
  // have none here, because the document holds on to them after connecting.
  const std::vector<std::string> expected = {
      "doc.26()",                                                                    // GetDataObject
      "doc.29(TRUE)",                                                                // DisableExit
      "doc.26.14()",                                                                 // GetPriorities
      "doc.26.12(\"\\HALVANE\")",                                                    // SetCurrentDir1
      "doc.4()",                                                                     // EstimateFreeSpace
      "doc.28()",                                                                    // GetFileSystems
      "doc.28.2()",                                                                  // GetDefaultFileSystemType
      "doc.28.5(\"ISO9660\")",                                                       // SetCurrentFileSystemType
      "doc.28.7(\"ISO9660\")",                                                       // Item
      "doc.28.7.11 get()",                                                           // FileSystemType
      "doc.28.7.11 put(short 2)",                                                    // long names
      "doc.28.7.7 put(\"\x1b Created by Halvane Photoforge, Version 2.0, 1995.\")",  // Preparer
      "doc.28.7 released",
      "doc.28 released",
      "doc.32()",               // GetGlobalPreferences
      "doc.32.3()",             // GetGeneralPreferences
      "doc.32.3.2 put(FALSE)",  // ShowDiscWizard
      "doc.32.3.3 put(FALSE)",  // ShowDiscWizardIntro
      "doc.32.3.6 put(FALSE)",  // ShowWizardOnFileNew
      "doc.32.3 released",
      "doc.32.4()",               // GetOptimizationPreferences
      "doc.32.4.1 put(short 1)",  // Preference
      "doc.32.4.4 put(TRUE)",     // MinimizeDiskSwapping
      "doc.32.4 released",
      "doc.32 released",
  };
  EXPECT_EQ(f.log->calls, expected);
  EXPECT_EQ(doc.DiscCapacity(), 100000);
}

// Only whole sectors of 2048 bytes count, so 12287 bytes give 5. Both 2047 and 0 come to no sector
// and take the default, while -4096 stays negative as -2 and so still tells that the layout is too
// big.
TEST(CdcatDoc, DiscCapacityIsTheFreeSpaceInSectorsOrTheDefault) {
  const struct {
    std::int32_t free;
    std::int32_t sectors;
  } cases[] = {{2048 * 5 + 2047, 5}, {2047, kDefaultDiscCapacity}, {0, kDefaultDiscCapacity}, {-4096, -2}};
  for (const auto& c : cases) {
    // The capacity is checked right after Connect, so each case needs a fresh fixture with its
    // answer set beforehand.
    Fixture f;
    f.log->answers["doc.4"] = autoclient::WireValue::Int32(c.free);
    CCdcatDoc doc(f.ui, testing::FakeChannels(f.log));
    ASSERT_EQ(doc.Connect(), 0);
    EXPECT_EQ(doc.DiscCapacity(), c.sectors) << c.free;
  }
}

TEST(CdcatDoc, WithoutDiscforgeMessage17EndsTheProgramWithAFailure) {
  {
    Fixture f;
    CCdcatDoc doc(f.ui, testing::FakeChannels(f.log, false));
    EXPECT_NE(doc.Connect(), 0);
    ASSERT_EQ(f.ui.ids(), std::vector<unsigned>{17});
    // 0x80080005 is COM's CO_E_SERVER_EXEC_FAILURE. Matching up to the closing bracket also proves
    // that the placeholder was replaced as a whole.
    EXPECT_NE(f.ui.messages[0].text.find("(automation error code 0x80080005)."), std::string::npos);
  }
  {
    // A discforge that hands out no data object is no use either.
    Fixture f;
    // The call itself succeeds and only the returned path is null, so Connect has to check the
    // object as well as catch errors.
    f.log->answers["doc.26"] = autoclient::WireValue::Path(platform::automation::kNullObjectPath);
    CCdcatDoc doc(f.ui, testing::FakeChannels(f.log));
    EXPECT_NE(doc.Connect(), 0);
    EXPECT_EQ(f.ui.ids(), std::vector<unsigned>{17});
  }
  {
    // A failing preparation only shows 18.
    Fixture f;
    // failAt names one call by its logged text. This one comes after the data object was obtained,
    // which is why Connect still returns 0.
    f.log->failAt = "doc.29(TRUE)";
    CCdcatDoc doc(f.ui, testing::FakeChannels(f.log));
    EXPECT_EQ(doc.Connect(), 0);
    EXPECT_EQ(f.ui.ids(), std::vector<unsigned>{18});
  }
}

TEST(CdcatDoc, AnAddedImageBecomesAProtectedFileOfHalvane) {
  Fixture f;
  f.connect();
  // The image number counts from 1 in the source, while the result is the 0-based place in the
  // layout, or -1 for an image already there.
  EXPECT_EQ(f.doc->AddSourceImage(f.source, 2, -1, 3), 0);
  // The order matters: the directory is made current before the file is added, and the file is
  // protected through a lookup by name, which can only work once it has been added.
  const std::vector<std::string> expected = {
      "doc.26.12(\"\\HALVANE\")",
      "doc.26.14.3(0)",  // ItemByPriorityID: the normal priority
      "doc.26.16(\"/media/cd/PHOTO_CD/IMAGES/IMG0002.PCD\", \"IMG0002.PCD\", /doc.26.14.3, \"PHOTOCD\", "
      "\"Kodak PhotoCD PHOTO.CD\", 2000, 102, FALSE)",
      "doc.26.14.3 released",
      "doc.26.6(\"\\HALVANE\")",
      "doc.26.6.3(\"IMG0002.PCD\")",
      "doc.26.6.3.15(TRUE)",  // SetNonDeletable
      "doc.26.6.3 released",
      "doc.26.6 released",
  };
  EXPECT_EQ(f.log->calls, expected);
  EXPECT_TRUE(f.doc->IsModified());
  EXPECT_EQ(f.ui.paused, 0);

  // Already there: nothing but the current directory.
  f.log->calls.clear();
  EXPECT_EQ(f.doc->AddSourceImage(f.source, 2, -1, 3), -1);
  EXPECT_EQ(f.log->calls, std::vector<std::string>{"doc.26.12(\"\\HALVANE\")"});

  // A file discforge refuses stays in the layout, with message 16.
  f.log->answers["doc.26.16"] = autoclient::WireValue::Boolean(false);
  EXPECT_EQ(f.doc->AddSourceImage(f.source, 3, -1, 3), 1);
  EXPECT_EQ(f.ui.ids(), std::vector<unsigned>{16});
  // With no file added there is nothing to protect, so "\HALVANE" must not be looked up.
  EXPECT_TRUE(f.log->matching("doc.26.6").empty());
}

TEST(CdcatDoc, DiscforgeErrorsWhileAddingShow18AndLinkFailures28WithTheStatus) {
  Fixture f;
  f.connect();
  f.log->failAt = "doc.26.12(\"\\HALVANE\")";
  f.doc->AddSourceImage(f.source, 1, -1, 3);
  f.log->failAt.clear();
  // failAt stands for an error discforge itself reports, linkFailAt for a broken connection. Only
  // the second has a status to show, here 0x800706BE, the failed remote procedure call.
  f.log->linkFailAt = "doc.26.12(\"\\HALVANE\")";
  f.doc->AddSourceImage(f.source, 2, -1, 3);
  ASSERT_EQ(f.ui.ids(), (std::vector<unsigned>{18, 28}));
  EXPECT_NE(f.ui.messages[1].text.find("(error 0x800706BE)."), std::string::npos);
  // Neither failure takes the image back out of the layout.
  EXPECT_EQ(f.doc->Layout().ImageCount(), 2);
  EXPECT_EQ(f.ui.paused, 0);  // polling restarted on every path
}

TEST(CdcatDoc, RenamesAndRemovalsFollowInDiscforge) {
  Fixture f;
  f.connect();
  for (int n = 1; n <= 4; ++n) f.add(n);
  f.log->calls.clear();

  // The typed name has neither capitals throughout nor an extension; the document supplies both.
  // Index 1 counts from 0 and so means IMG0002.PCD.
  std::string typed = "Harbour";
  EXPECT_TRUE(f.doc->RenameImage(typed, 1));
  EXPECT_EQ(f.doc->Layout().Image(1).newName, "HARBOUR.PCD");
  EXPECT_EQ(
      f.log->matching("doc.26.6"),
      (std::vector<std::string>{"doc.26.6(\"\\HALVANE\")", "doc.26.6.3(\"IMG0002.PCD\")",
                                "doc.26.6.3.1 put(\"HARBOUR.PCD\")", "doc.26.6.3 released", "doc.26.6 released"}));

  f.log->calls.clear();
  // The range 1 to 2 is inclusive and counts layout places from 0, whereas marks is indexed by the
  // source's image number. Places 1 and 2 hold source images 2 and 3, so those two marks are
  // cleared and marks[1] stays.
  std::vector<std::uint8_t> marks(10, 1);
  EXPECT_EQ(f.doc->RemoveLayoutImages(1, 2, &marks), 2);
  // Discforge knows the first file by its new name, so the removal must use HARBOUR.PCD and not
  // the source's file name. One file list serves the whole range.
  EXPECT_EQ(f.log->calls, (std::vector<std::string>{"doc.26.6(\"\\HALVANE\")", "doc.26.6.4(\"HARBOUR.PCD\")",
                                                    "doc.26.6.4(\"IMG0003.PCD\")", "doc.26.6 released"}));
  EXPECT_EQ(marks[2], 0);
  EXPECT_EQ(marks[3], 0);
  EXPECT_EQ(marks[1], 1);

  // Rename All goes through discforge's rename as well.
  f.log->calls.clear();
  // Source images 1 and 4 are left. The numbering follows their places in the layout, hence
  // TRIP001 and TRIP002.
  f.doc->RenameAll("TRIP");
  EXPECT_EQ(f.log->matching("doc.26.6.3.1 put"),
            (std::vector<std::string>{"doc.26.6.3.1 put(\"TRIP001.PCD\")", "doc.26.6.3.1 put(\"TRIP002.PCD\")"}));
}

TEST(CdcatDoc, EmptyingTalksToDiscforgeOnlyWhenImagesWent) {
  Fixture f;
  f.connect();
  f.doc->DeleteContents();
  EXPECT_TRUE(f.log->calls.empty());
  f.add(1);
  f.log->calls.clear();
  f.doc->DeleteContents();
  // The priorities object held since connecting is given back before doc.30 starts the new layout,
  // and is fetched again afterwards.
  EXPECT_EQ(f.log->calls, (std::vector<std::string>{"doc.26.14 released", "doc.30(TRUE)", "doc.26.14()"}));
  // discforge's own error is shown with its own text.
  f.add(1);
  f.log->failAt = "doc.30(TRUE)";
  f.doc->DeleteContents();
  ASSERT_EQ(f.ui.ids(), std::vector<unsigned>{18});
  // The id is still 18, but the text is the one the error carried, not the table's.
  EXPECT_EQ(f.ui.messages[0].text, "discforge failed");
}

TEST(CdcatDoc, MarkingModifiedAppendsOneStar) {
  Fixture f;
  f.connect();
  f.doc->SetTitle("trip.pcl");
  f.doc->SetModifiedFlag();
  // The second call finds the star already there and must not add another.
  f.doc->SetModifiedFlag();
  EXPECT_EQ(f.doc->Title(), "trip.pcl*");
}

TEST(CdcatDoc, NewAndOpenDropThePendingUndoRecordButRemoveAllKeepsItsSnapshot) {
  platform::testing::TempDir dir;
  Fixture f;
  f.connect();
  for (int n = 1; n <= 3; ++n) f.add(n);
  // Saved up front so that there is a layout of three images to open further down.
  ASSERT_TRUE(f.doc->OnSaveDocument(dir / "trip.pcl").isOk());

  // The record is set directly, without an edit behind it, since only its dropping is tested here.
  f.doc->SetUndo(CLayoutUndo::Added(0, 0));
  ASSERT_TRUE(f.doc->CanUndo());
  f.doc->OnNewDocument();
  EXPECT_FALSE(f.doc->CanUndo());
  // Without a record, undo must do nothing, not even select images.
  f.doc->OnEditUndo();
  EXPECT_TRUE(f.ui.events.empty());

  f.doc->SetUndo(CLayoutUndo::Appended(0));
  ASSERT_TRUE(f.doc->OnOpenDocument(dir / "trip.pcl"));
  EXPECT_FALSE(f.doc->CanUndo());
  EXPECT_EQ(f.doc->Layout().ImageCount(), 3);
  EXPECT_FALSE(f.doc->IsModified());

  // Remove All: a new discforge layout; undoing it puts the images back into discforge too.
  f.log->calls.clear();
  // This starts a new discforge layout just as emptying does, yet the undo record has to survive
  // it.
  f.doc->RemoveAllImages();
  EXPECT_EQ(f.doc->Layout().ImageCount(), 0);
  EXPECT_EQ(f.log->matching("doc.30"), std::vector<std::string>{"doc.30(TRUE)"});
  ASSERT_TRUE(f.doc->CanUndo());
  f.log->calls.clear();
  f.doc->OnEditUndo();
  EXPECT_EQ(f.doc->Layout().ImageCount(), 3);
  EXPECT_EQ(f.log->matching("doc.26.16(").size(), 3u);
  // Undoing uses up the record, so a second undo has nothing to work on.
  EXPECT_FALSE(f.doc->CanUndo());
}

TEST(CdcatDoc, UndoingARemovalPutsTheFilesBackIntoHalvane) {
  Fixture f;
  f.connect();
  for (int n = 1; n <= 5; ++n) f.add(n);
  // The record is made from the layout while places 1 and 2 are still filled; after the removal
  // those images could no longer be taken from it.
  f.doc->SetUndo(CLayoutUndo::Removed(f.doc->Layout(), 1, 2));
  f.doc->RemoveLayoutImages(1, 2, nullptr);
  f.log->calls.clear();
  f.doc->OnEditUndo();
  EXPECT_EQ(f.doc->Layout().ImageCount(), 5);
  // The event counts from 1, so places 1 and 2 come back as 2-3.
  EXPECT_EQ(f.ui.events, std::vector<std::string>{"select 2-3"});
  const auto added = f.log->matching("doc.26.16(");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_NE(added[0].find("\"IMG0002.PCD\""), std::string::npos);
  EXPECT_NE(added[1].find("\"IMG0003.PCD\""), std::string::npos);
  // Files put back by undo must be protected again, just like newly added ones.
  EXPECT_EQ(f.log->matching("doc.26.6.3.15(TRUE)").size(), 2u);
}

TEST(CdcatDoc, LongNamesTurnedOffRenameEveryImage8Dot3InANewLayout) {
  Fixture f;
  f.connect();
  FakeSource folder{CSourceDisc::pcdFolder, "", "PICS", 0, "/home/u/"};
  folder.add({"My Holiday Picture.pcd", "", 10, 1});
  folder.add({"My Holiday Pier.pcd", "", 10, 1});
  f.doc->AddSourceImage(folder, 1, -1, 3);
  f.doc->AddSourceImage(folder, 2, -1, 3);
  // While long names are on, the name is only put into capitals; spaces and length stay.
  EXPECT_EQ(f.doc->Layout().Image(0).newName, "MY HOLIDAY PICTURE.PCD");
  f.log->calls.clear();
  f.ui.longNames = false;
  f.log->answers["doc.28.7.11"] = autoclient::WireValue::Int16(2);  // as connecting left it
  f.doc->RebuildDiscforgeLayout();
  // Spaces become underscores and the stem is cut to eight characters: "MY HOLIDAY PICTURE" gives
  // MY_HOLID. The second picture would give the same, so its stem is cut to six to make room for
  // "~1".
  EXPECT_EQ(f.doc->Layout().Image(0).newName, "MY_HOLID.PCD");
  EXPECT_EQ(f.doc->Layout().Image(1).newName, "MY_HOL~1.PCD");
  EXPECT_EQ(f.log->matching("doc.30"), std::vector<std::string>{"doc.30(TRUE)"});
  EXPECT_EQ(f.log->matching("doc.28.7.11 put"), std::vector<std::string>{"doc.28.7.11 put(short 0)"});
  const auto added = f.log->matching("doc.26.16(");
  // The files are added under their short names, so the renaming has to come before the adding.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_NE(added[0].find("\"MY_HOLID.PCD\""), std::string::npos);
  EXPECT_NE(added[1].find("\"MY_HOL~1.PCD\""), std::string::npos);
  // A folder source's key and value.
  EXPECT_NE(added[0].find("\"PICS\", \"PCD File PICS\""), std::string::npos) << added[0];
}

TEST(CdcatDoc, SortingBySourceNeedsTwoDiscs) {
  Fixture f;
  f.connect();
  // Added in reverse, so that sorting by name has something to change.
  f.add(3);
  f.add(1);
  platform::testing::TempDir dir;
  ASSERT_TRUE(f.doc->OnSaveDocument(dir / "x.pcl").isOk());  // clears the modified flag
  // The result is true when the sort was turned down, here because all images come from one disc.
  // The layout then stays unmodified, whereas the sort by name returns false and marks it
  // modified.
  EXPECT_TRUE(f.doc->SortLayout(kSortBySource));
  EXPECT_FALSE(f.doc->IsModified());
  EXPECT_FALSE(f.doc->SortLayout(kSortByName));
  EXPECT_TRUE(f.doc->IsModified());
  EXPECT_EQ(f.doc->Layout().Image(0).fileName, "IMG0001.PCD");
}

}  // namespace
}  // namespace photocd
