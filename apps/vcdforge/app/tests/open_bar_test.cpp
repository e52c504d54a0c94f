/*
 * Exercises the drive window's bar on a real folder tree: which folder it opens on, how its folder
 * list navigates, how a simulated drive with a disc appears in it, and what a drag of its files
 * carries. Each test starts from the fixture's CLIPS folder and moves the bar with SetFolder or by
 * emitting itemActivated, as a user's activation would. The last folder passes from one bar to the
 * next only through the profile; bars built with a null profile take no part in that.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <memory>

#include "apps/vcdforge/app/open_bar.h"
#include "apps/vcdforge/app/registration.h"
#include "apps/vcdforge/panes/layout_views.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"

namespace vcdforge::app {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;

class OpenBarTest : public pt::HomeFixture {
 protected:
  void SetUp() override {
    // The base comes first, since the paths below are built on home().
    pt::HomeFixture::SetUp();
    clips = home() / "CLIPS";
    fs::create_directories(clips / "Stills");
    // Created out of order, so that the sorted lists expected later show that the bar does the
    // sorting.
    for (const char* name : {"C.MPG", "A.MPG", "B.MPG", "D.BMP"}) pt::writeFile(clips / name, {1, 2, 3});
    pt::writeFile(clips / ".hidden", {1});
  }
  fs::path clips;
  platform::Profile profile{kProfileKey};
};

// Canonical because the bar reports its folder with symbolic links resolved; comparing with the
// raw path could fail on a linked home.
fs::path userHome() { return fs::canonical(QDir::homePath().toStdString()); }

QStringList texts(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

TEST_F(OpenBarTest, ShowsTheLastFolderAgain) {
  {
    // No entry yet: the user's home folder.
    COpenBar bar(nullptr, &profile);
    EXPECT_EQ(bar.Folder(), userHome());
    ASSERT_TRUE(bar.SetFolder(clips));
    EXPECT_EQ(texts(bar.Folders()), (QStringList{"..", "Stills"}));
    EXPECT_EQ(texts(bar.Files()), (QStringList{"A.MPG", "B.MPG", "C.MPG", "D.BMP"}));
  }
  // Read after the first bar is destroyed, so the check holds whether the entry is written on
  // SetFolder or on destruction.
  EXPECT_EQ(profile.GetProfileString("Drive Window", "DriveViewDir"), fs::canonical(clips).string());
  COpenBar again(nullptr, &profile);
  EXPECT_EQ(again.Folder(), fs::canonical(clips));
  EXPECT_EQ(again.Files()->count(), 4);

  // A folder that went away: back to the home folder.
  ASSERT_TRUE(profile.WriteProfileString("Drive Window", "DriveViewDir", (home() / "gone").string()));
  COpenBar third(nullptr, &profile);
  EXPECT_EQ(third.Folder(), userHome());
}

TEST_F(OpenBarTest, FoldersOpenByActivationAndUnreadableOnesChangeNothing) {
  COpenBar bar(nullptr, nullptr);
  ASSERT_TRUE(bar.SetFolder(clips));
  struct Step {
    const char* item;
    fs::path expected;
  };
  // The steps build on each other: CLIPS to Stills, back to CLIPS, then up to home, where the
  // refusals below must leave the bar.
  for (const Step& s : {Step{"Stills", clips / "Stills"}, Step{"..", clips}, Step{"..", home()}}) {
    // Looked up afresh in each round, because opening a folder changes the list and an earlier
    // item pointer may no longer be valid.
    const auto found = bar.Folders()->findItems(s.item, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << s.item;
    emit bar.Folders()->itemActivated(found[0]);
    EXPECT_EQ(bar.Folder(), fs::canonical(s.expected)) << s.item;
  }
  EXPECT_FALSE(bar.SetFolder(home() / "missing"));
  EXPECT_FALSE(bar.SetFolder(clips / "A.MPG"));
  EXPECT_EQ(bar.Folder(), fs::canonical(home()));
}

// A disc put into the simulated CD-ROM drive as discimg does: the drive is listed by its name
// and opens on the disc's files.
TEST_F(OpenBarTest, ADriveHoldingADiscIsListedByNameAndOpensOnItsFiles) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  ASSERT_TRUE(scsi::seedDevices().isOk());
  COpenBar bar(nullptr, nullptr);
  ASSERT_TRUE(bar.SetFolder(clips));
  EXPECT_EQ(texts(bar.Folders()), (QStringList{"..", "Stills"}));  // blank discs hold no files
  std::string out;
  // -m keeps .hidden out of the image, so the disc holds just the files the bar is expected to
  // list.
  ASSERT_EQ(pt::runTool({genisoimage, "-quiet", "-m", ".hidden", "-o", (home() / "clips.iso").string(), clips.string()},
                        &out),
            0)
      << out;
  ASSERT_TRUE(scsi::loadIso(home() / "clips.iso", home() / "clips.disc").isOk());
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", home() / "clips.disc").isOk());
  // Setting the same folder again rebuilds the list, which now includes the drive, between ".."
  // and the subfolders; hence item(1) below.
  ASSERT_TRUE(bar.SetFolder(clips));
  EXPECT_EQ(texts(bar.Folders()), (QStringList{"..", "sim:CD-ROM", "Stills"}));
  emit bar.Folders()->itemActivated(bar.Folders()->item(1));
  EXPECT_EQ(texts(bar.Files()), (QStringList{"A.MPG", "B.MPG", "C.MPG", "D.BMP"}));
  // Reading through Folder() shows that the drive opens as an ordinary path whose files can be
  // read, not merely as a list of names.
  EXPECT_EQ(pt::readFile(bar.Folder() / "A.MPG"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(OpenBarTest, DragsThreeSelectedFilesAsThreeUris) {
  COpenBar bar(nullptr, nullptr);
  ASSERT_TRUE(bar.SetFolder(clips));
  EXPECT_EQ(bar.SelectedFilesData(), nullptr);
  // Selected as C, A, B but expected as A, B, C: the data follows the list's order, not that of
  // the selection.
  bar.SelectFiles({"C.MPG", "A.MPG", "B.MPG"});
  std::unique_ptr<QMimeData> data(bar.SelectedFilesData());
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->hasFormat("text/uri-list"));
  const fs::path folder = fs::canonical(clips);
  const QList<QUrl> expected{QUrl::fromLocalFile(QString::fromStdString((folder / "A.MPG").string())),
                             QUrl::fromLocalFile(QString::fromStdString((folder / "B.MPG").string())),
                             QUrl::fromLocalFile(QString::fromStdString((folder / "C.MPG").string()))};
  EXPECT_EQ(data->urls(), expected);
  // What the layout's views read from such a drop.
  EXPECT_EQ(panes::DroppedPaths(data.get()),
            (std::vector<std::string>{(folder / "A.MPG").string(), (folder / "B.MPG").string(),
                                      (folder / "C.MPG").string()}));
  // Nothing in the bar takes a drop.
  EXPECT_FALSE(bar.acceptDrops());
  EXPECT_FALSE(bar.Files()->acceptDrops());
  // Qt delivers an item view's drag and drop events to its viewport, so the list's own flag would
  // not be enough.
  EXPECT_FALSE(bar.Files()->viewport()->acceptDrops());
  EXPECT_FALSE(bar.Folders()->viewport()->acceptDrops());
}

}  // namespace
}  // namespace vcdforge::app
