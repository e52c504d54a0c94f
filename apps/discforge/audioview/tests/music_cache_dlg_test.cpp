// "Music Cache Control" over a cache folder of five entries: the size texts, the list's preview,
// lock and text columns, Delete Selected, Cancel and Done with the entries' information files,
// and the dialog without a cache.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <fstream>

#include <gtest/gtest.h>

#include "apps/discforge/audioview/music_cache_dlg.h"
#include "apps/discforge/audioview/preview_wnd.h"
#include "apps/discforge/shell/shell_strings.h"
#include "formats/media/wave_out.h"
#include "model/engine/cd_resource.h"
#include "model/preferences/music_cache.h"
#include "model/preferences/profile_store.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace discforge::audioview {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads a file whole and in binary mode, so contents can be compared byte for byte; a file that
// cannot be opened gives an empty result.
Bytes readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A CD-quality WAV file of `blocks` blocks.
void writeCachedWave(const fs::path& p, std::uint32_t blocks) {
  // One second is 75 blocks, and 75 * 2352 = 176400 bytes, the unit in which the tests below
  // compute their sizes.
  const std::uint32_t data = blocks * 2352;
  // Writes byte by byte from the low end, so the header is little-endian on any host.
  auto u32 = [](Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  Bytes b{'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data chunk's header make 36.
  u32(b, 36 + data);
  for (char c : std::string("WAVEfmt ")) b.push_back(std::uint8_t(c));
  u32(b, 16);
  // Two 16-bit fields: format 1, which is PCM, and 2 channels. The later group holds 4 bytes per
  // sample frame and 16 bits per sample.
  for (std::uint8_t x : {1, 0, 2, 0}) b.push_back(x);
  u32(b, 44100);
  u32(b, 44100 * 4);
  for (std::uint8_t x : {4, 0, 16, 0}) b.push_back(x);
  for (char c : std::string("data")) b.push_back(std::uint8_t(c));
  u32(b, data);
  // The samples are zeros, so the file is silence of the right length.
  b.resize(b.size() + data, 0);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Each test gets a folder of five entries, "Song 1" to "Song 5", lasting 1 to 5 seconds, the fifth
// locked. The entries are saved by one cache object and read back by another, so the dialog works
// on what the files hold.
class CacheDialogTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ui::setStringTable(&shell::discforgeStrings());
    CMusicCacheDlg::setByteSizeFormatter(nullptr);  // the dialog's own "N bytes"
    // Not the configuration root's "cache": the program keeps its own files there, which a first
    // use in the process makes.
    folder = home() / "music cache";
    fs::create_directories(folder);
    profile.writeInt("Music Cache", "MaxMBsize", 100);
    profile.writeInt("Music Cache", "bEnable", 1);
    profile.writeString("Music Cache", "Path", folder.string());
    // Previews need a sink but no sound: this one discards what it is given.
    media::SetSinkFactory([] { return std::make_unique<media::NullSink>(); });
    {
      // The scope ends this cache before `cache` is made from the same folder, so the two never
      // work on it together.
      preferences::CMusicCache maker(true, profile);
      for (int i = 1; i <= 5; ++i) {
        preferences::CMusicCacheEntry* e = maker.CreateEntry();
        ASSERT_NE(e, nullptr);
        // 75 * i blocks are i seconds, so the five files add up to 15 seconds.
        writeCachedWave(e->GetWavePath(), 75u * std::uint32_t(i));
        e->SetNumber(0x1000 + std::uint32_t(i));
        e->SetFlagByte(std::uint8_t(i));
        e->SetText1("Artist");
        e->SetText2("Disc");
        e->SetText3("Song " + std::to_string(i));
        e->SetLockState(i == 5 ? 1 : 0);
        ASSERT_TRUE(e->SaveInfo());
      }
    }
    // A fresh cache reads the folder as the program would.
    cache = std::make_unique<preferences::CMusicCache>(true, profile);
    ASSERT_EQ(cache->GetEntryCount(), 5u);
  }
  // The preview closes and its deferred deletion is carried out first, while the cache whose file
  // it may be playing is still there.
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    ClosePreviewWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cache.reset();
    media::SetSinkFactory(nullptr);
    HomeFixture::TearDown();
  }
  // Runs the dialog; `act` works on it and answers how it ends.
  void run(preferences::CMusicCache* c, const std::function<int(CMusicCacheDlg&)>& act) {
    // DoModal() calls this instead of waiting for the user, so `act` runs inside it, with the
    // dialog fully set up. The cast throws if another dialog should come up.
    ui::CDialog::setModalRunner([&](ui::CDialog& d) { return act(dynamic_cast<CMusicCacheDlg&>(d)); });
    CMusicCacheDlg dlg(c, &profile);
    dlg.DoModal();
  }
  // Clicks the middle of a row, where `x` picks the column. The height is taken from itemHeight()
  // and scrolling is not counted, so the row has to be in view. Item views receive the mouse on
  // their viewport, hence the target.
  static void click(CCacheEntryListBox* list, int x, int row) {
    const QPoint at(x, row * list->itemHeight() + list->itemHeight() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
  }
  std::vector<std::string> names(CCacheEntryListBox* list) {
    std::vector<std::string> out;
    for (int r = 0; r < list->count(); ++r) out.push_back(list->entryAt(r)->GetTrackName());
    return out;
  }
  // Returns the information files in entry order, so index i of two results means the same entry
  // as long as none was added or deleted in between.
  std::vector<Bytes> infoFiles() {
    std::vector<Bytes> out;
    for (unsigned i = 0; i < cache->GetEntryCount(); ++i) out.push_back(readAll(cache->GetEntry(i)->GetInfoPath()));
    return out;
  }

  preferences::MemoryProfile profile;
  fs::path folder;
  std::unique_ptr<preferences::CMusicCache> cache;
  ui::ScriptedMessageBoxes boxes;
};

TEST_F(CacheDialogTest, ShowsSizesAndEntriesAndTheColumnsActOnClicks) {
  run(cache.get(), [&](CMusicCacheDlg& dlg) {
    dlg.resize(620, 360);
    dlg.show();
    // 100 MB hold 594 seconds of CD audio; the five entries 15 seconds.
    EXPECT_EQ(dlg.sizeText(), QStringLiteral("104857600 bytes (09:54)"));
    // The figure counts audio alone, 15 * 176400 = 2646000 bytes; the files' headers are not in
    // it.
    EXPECT_EQ(dlg.usedText(), QStringLiteral("%1 bytes (00:15)").arg(15 * 176400));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("1110"))->text(), dlg.sizeText());
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("1219"))->text(), QStringLiteral("Enabled"));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("1131"))->text().toStdString(), folder.string());
    CCacheEntryListBox* list = dlg.entryList();
    EXPECT_EQ(names(list), (std::vector<std::string>{"Song 1", "Song 2", "Song 3", "Song 4", "Song 5"}));
    EXPECT_EQ(CCacheEntryListBox::EntryText(*list->entryAt(1)), QStringLiteral("00:02   Song 2 (Artist - Disc)"));
    for (const char* id : {"1133", "1134", "1128"})
      EXPECT_FALSE(dlg.findChild<QPushButton*>(QString::fromLatin1(id))->isEnabled()) << id;

    // x 19 previews the entry's file, x 20 toggles its lock, x 38 selects; only the last selects.
    click(list, 19, 2);
    CPreviewPanel* panel = CPreviewPanel::instance();
    EXPECT_NE(panel, nullptr);
    // The lambda returns a value, so ASSERT_ macros cannot be used in it; the check above reports
    // a missing panel and this keeps it from being dereferenced.
    if (panel) {
      auto* playing = dynamic_cast<engine::CDResource*>(panel->current());
      EXPECT_NE(playing, nullptr);
      if (playing) {
        EXPECT_EQ(playing->GetPreRecordedFile(), list->entryAt(2)->GetWavePath());
        EXPECT_EQ(playing->GetName(), "Song 3");
        EXPECT_EQ(playing->GetArtist(), "Artist");
      }
    }
    EXPECT_TRUE(list->selectedItems().isEmpty());
    click(list, 20, 1);
    // The lock column toggles both ways: entry 1 starts unlocked and becomes 1, entry 4 starts
    // locked and becomes 0.
    EXPECT_EQ(list->entryAt(1)->GetLockState(), 1);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    click(list, 20, 4);
    EXPECT_EQ(list->entryAt(4)->GetLockState(), 0);
    click(list, 38, 3);
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_TRUE(list->item(3)->isSelected());
    EXPECT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("1128"))->isEnabled());
    ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), QStringLiteral("music_cache_control"));
    dlg.OnCancel();
    return ui::IDCANCEL;
  });
  EXPECT_TRUE(boxes.shown().empty());
}

// Deletion takes effect at once: the dialog ends with Cancel and the files are gone all the same,
// unlike lock changes, which wait for Done.
TEST_F(CacheDialogTest, DeleteSelectedRemovesEntriesWithTheirFiles) {
  std::vector<fs::path> gone;
  run(cache.get(), [&](CMusicCacheDlg& dlg) {
    CCacheEntryListBox* list = dlg.entryList();
    for (int r : {1, 3}) {
      // The paths are copied now, since the entries cannot be asked once they are deleted.
      gone.push_back(list->entryAt(r)->GetWavePath());
      gone.push_back(list->entryAt(r)->GetInfoPath());
      list->item(r)->setSelected(true);
    }
    dlg.findChild<QPushButton*>(QStringLiteral("1128"))->click();
    EXPECT_EQ(names(list), (std::vector<std::string>{"Song 1", "Song 3", "Song 5"}));
    EXPECT_FALSE(dlg.findChild<QPushButton*>(QStringLiteral("1128"))->isEnabled());
    // Songs 1, 3 and 5 remain: 1 + 3 + 5 = 9 seconds.
    EXPECT_EQ(dlg.usedText(), QStringLiteral("%1 bytes (00:09)").arg(9 * 176400));
    // Select All and Deselect All drive the buttons too.
    dlg.findChild<QPushButton*>(QStringLiteral("1130"))->click();
    EXPECT_EQ(list->selectedItems().size(), 3);
    EXPECT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("1133"))->isEnabled());
    dlg.findChild<QPushButton*>(QStringLiteral("1129"))->click();
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_FALSE(dlg.findChild<QPushButton*>(QStringLiteral("1134"))->isEnabled());
    dlg.OnCancel();
    return ui::IDCANCEL;
  });
  ASSERT_EQ(gone.size(), 4u);
  for (const fs::path& p : gone) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_EQ(cache->GetEntryCount(), 3u);
  // Three entries with a wave and an information file each leave six files, so nothing else was
  // left behind in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 6);
}

TEST_F(CacheDialogTest, LockChangesAreWrittenByDoneOnly) {
  const std::vector<Bytes> before = infoFiles();
  // Locks entries 0 and 2 and unlocks entry 4, which starts locked, so three entries change and 1
  // and 3 do not. The selection is cleared in between, or the unlock would undo the first two.
  auto changeLocks = [](CMusicCacheDlg& dlg) {
    CCacheEntryListBox* list = dlg.entryList();
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    dlg.OnLock();
    list->clearSelection();
    list->item(4)->setSelected(true);
    dlg.OnUnlock();
  };
  run(cache.get(), [&](CMusicCacheDlg& dlg) {
    changeLocks(dlg);
    dlg.OnCancel();
    return ui::IDCANCEL;
  });
  EXPECT_EQ(infoFiles(), before);

  // Changes nothing itself: the locks set before Cancel are still held by the cache object, and
  // Done writes them to the files now.
  run(cache.get(), [&](CMusicCacheDlg& dlg) {
    dlg.OnOK();
    return ui::IDOK;
  });
  const std::vector<Bytes> after = infoFiles();
  ASSERT_EQ(after.size(), 5u);
  // The untouched entries must keep their bytes exactly, while the three changed ones must differ.
  for (int i : {1, 3}) EXPECT_EQ(after[std::size_t(i)], before[std::size_t(i)]) << i;
  for (int i : {0, 2, 4}) EXPECT_NE(after[std::size_t(i)], before[std::size_t(i)]) << i;
  // What a fresh reading of the folder finds.
  cache = std::make_unique<preferences::CMusicCache>(true, profile);
  std::vector<int> locks;
  for (unsigned i = 0; i < cache->GetEntryCount(); ++i) locks.push_back(cache->GetEntry(i)->GetLockState());
  // Reading the folder anew shows that the right values were written, which the byte comparison
  // above cannot tell.
  EXPECT_EQ(locks, (std::vector<int>{1, 0, 1, 0, 0}));
}

// A null cache gives empty size texts and no rows. A cache that is merely switched off has the
// same status text but still lists its five entries.
TEST_F(CacheDialogTest, WithoutACacheTheStatusReadsDisabled) {
  run(nullptr, [&](CMusicCacheDlg& dlg) {
    EXPECT_EQ(dlg.statusText(), QStringLiteral("Disabled"));
    EXPECT_EQ(dlg.entryList()->count(), 0);
    EXPECT_TRUE(dlg.sizeText().isEmpty());
    EXPECT_TRUE(dlg.usedText().isEmpty());
    ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), QStringLiteral("music_cache_control_disabled"));
    dlg.OnOK();
    return ui::IDOK;
  });
  // A cache that is switched off reads the same.
  cache->SetEnabled(false);
  run(cache.get(), [&](CMusicCacheDlg& dlg) {
    EXPECT_EQ(dlg.statusText(), QStringLiteral("Disabled"));
    EXPECT_EQ(dlg.entryList()->count(), 5);
    dlg.OnCancel();
    return ui::IDCANCEL;
  });
}

}  // namespace
}  // namespace discforge::audioview
