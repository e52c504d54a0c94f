// CD tracks added through the audio object from a simulated drive holding a mixed disc of sox
// tones: data tracks refused, unknown discs named first, copies judged by soxi; and the insert
// printed through the jewel view object, judged by pdfinfo.
#include <QApplication>

#include "apps/discforge/audioview/master_view.h"
#include "apps/discforge/audioview/tests/view_fixture.h"
#include "apps/discforge/automation/auto_audio.h"
#include "apps/discforge/automation/auto_jewel.h"
#include "apps/discforge/jewelcase/view/tests/pdf_runner.h"
#include "apps/discforge/shell/tab_views.h"
#include "apps/discforge/shell/tests/add_tracks_fixture.h"
#include "auto_invoke.h"
#include "model/audio/cd_player.h"
#include "model/preferences/music_cache.h"

namespace {

using namespace discforge;
using namespace discforge::automation;
using namespace discforge::automation::testing;
namespace fs = std::filesystem;

// A number soxi tells of a file.
long soxi(const char* option, const fs::path& file) {
  // These are EXPECT checks because an ASSERT cannot be used in a function that returns a value.
  // After a failure the function still returns, and atol makes 0 of text that is not a number.
  const std::string tool = platform::testing::findTool("soxi");
  EXPECT_FALSE(tool.empty()) << "outside tool 'soxi' is not installed";
  std::string out;
  EXPECT_EQ(platform::testing::runTool({tool, option, file.string()}, &out), 0) << out;
  return std::atol(out.c_str());
}

// Puts a disc of one data track and four audio tracks into the simulated drive, then attaches a
// master view and its automation object to the document. Pre-recording opens a modal dialog driven
// by a timer, so the fixture also replaces the modal runner; otherwise a copy would wait for a
// user.
class CdTracks : public shell::testing::AddTracksTest {
 protected:
  void SetUp() override {
    AddTracksTest::SetUp();
    // Track 1 data, tracks 2 to 5 one second of tones each.
    (void)isoOf("data", 300000);
    std::string cue = "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    // Each track gets its own tone values, so copies differ: track 3 is made with 600 and 900,
    // track 4 with 800 and 1200. The literal "0" in front of the number holds for single digits
    // only.
    for (int t = 2; t <= 5; ++t) {
      const std::string raw = "a" + std::to_string(t) + ".raw";
      soxTrack(raw, 1.0, 200 * t, 300 * t);
      cue += "FILE \"" + raw + "\" BINARY\n  TRACK 0" + std::to_string(t) + " AUDIO\n" +
             (t == 2 ? "    PREGAP 00:02:00\n" : "") + "    INDEX 01 00:00:00\n";
    }
    start(discFromCue("mixed", cue), false);
    // The tests index this list directly, so a disc read wrongly must stop them here; a fatal
    // failure in SetUp skips the test body.
    ASSERT_EQ(player->trackList.GetSize(), 5);
    view = new audioview::CMasterView;
    doc->AddView(view);
    view->OnInitialUpdate();
    audio = CAutoAudioView::Of(*view, nullptr);
    // "Copying CD Track" runs until its timer stops.
    ui::CDialog::setModalRunner([this](ui::CDialog& d) {
      // The runner ticks the dialog's timer itself until the dialog stops it. The 60 second limit
      // turns a copy that hangs into a failed check instead of a test that never ends.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (timers.isSet(&d, 1) && std::chrono::steady_clock::now() < until) {
        timers.tick(&d, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_FALSE(timers.isSet(&d, 1)) << "the copy did not end";
      // The same value is returned for a finished and a stuck copy, so it says nothing about how
      // the copy went; the check above does.
      return int(ui::IDCANCEL);
    });
  }
  void TearDown() override {
    // The automation object refers to the view, so it is let go before the view is deleted.
    audio = nullptr;
    delete view;
    AddTracksTest::TearDown();
  }
  Ref<CAutoObject> addCd(int number, const std::string& name = {}) {
    return ObjectOf(Call(*audio, "AddCDTrack", {Variant::I2(std::int16_t(number)), Variant::Bstr(name)}));
  }
  std::int32_t addCdError(int number) {
    return ErrorOf(*audio, "AddCDTrack", {Variant::I2(std::int16_t(number)), Variant::Bstr("")});
  }

  audioview::CMasterView* view = nullptr;
  Ref<CAutoAudioView> audio;
};

TEST_F(CdTracks, DataTracksAreRefusedAndUnknownDiscsNamedFirst) {
  // Three different refusals while the disc has no names: track 1 is data (11037), track 2 is
  // audio on an unnamed disc (11039), and 0 and 6 lie outside the disc's tracks 1 to 5 (11033).
  // None of them may leave a track in the document.
  EXPECT_EQ(addCdError(1), 11037);
  EXPECT_EQ(addCdError(2), 11039);
  EXPECT_EQ(addCdError(0), 11033);
  EXPECT_EQ(addCdError(6), 11033);
  EXPECT_EQ(doc->GetTrackCount(), 0);
  // Naming the disc lifts the 11039 refusal, so the additions below succeed.
  EXPECT_TRUE(Call(*audio, "SetPlayerProperties", {Variant::Bstr("Artist"), Variant::Bstr("Album")}).boolVal());

  Ref<CAutoObject> five = addCd(5);
  ASSERT_TRUE(five);
  // CD track 5 sits at index 4 of the track list. As no name was passed, "Track 5" is filled in,
  // both in the list and in the new source.
  EXPECT_EQ(player->trackList.GetTrackName(4), "Track 5");
  EXPECT_EQ(cdSource(0)->GetTrackNumber(), 5);
  EXPECT_EQ(cdSource(0)->GetName(), "Track 5");
  EXPECT_EQ(cdSource(0)->GetDiscSignature(), player->trackList.GetDiscSignature());
  // TrackID is the position in the layout, not the number on the CD: CD track 5 is the first one
  // added, so it answers 1.
  EXPECT_EQ(Call(*five, "TrackID").i2(), 1);
  Ref<CAutoObject> intro = addCd(2, "Intro");
  ASSERT_TRUE(intro);
  // The artist is put in front of the name given, and the newly added track is the one left
  // selected in the list.
  EXPECT_EQ(Call(*intro, "TrackName").bstr(), "Artist - Intro");
  EXPECT_EQ(view->listBox()->selectedRows(), std::vector<int>{1});
  // The names went to the title database: the disc is known now.
  EXPECT_EQ(player->trackList.notInDatabase, 0);
}

TEST_F(CdTracks, PreRecordToWavWritesTheTrackAndRefusesSeveralSources) {
  // The disc has to be named first, or addCd would be refused with 11039.
  nameDisc("Artist", "Album");
  Ref<CAutoObject> song = addCd(3, "Song");
  ASSERT_TRUE(song);
  // The flag is cleared so that the later check shows the pre-recording itself modified the
  // document.
  doc->SetModifiedFlag(false);
  const fs::path wave = dir() / "song.wav";
  EXPECT_TRUE(Call(*song, "PreRecordToWAV", {Variant::Bstr(wave.string())}).boolVal());
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(soxi("-r", wave), 44100);
  EXPECT_EQ(soxi("-b", wave), 16);
  EXPECT_EQ(soxi("-c", wave), 2);
  // A CD block holds 588 stereo samples, so 75 blocks, one second, make 44100. CD track 3 is index
  // 2 in the list.
  EXPECT_EQ(soxi("-s", wave), long(player->trackList.GetTrackLength(2)) * 588);
  EXPECT_TRUE(cdSource(0)->IsPreRecorded());
  // Nothing left to copy: nothing is written.
  const fs::path again = dir() / "again.wav";
  EXPECT_TRUE(Call(*song, "PreRecordToWAV", {Variant::Bstr(again.string())}).boolVal());
  EXPECT_FALSE(fs::exists(again));

  // A track of two CD sources cannot go into one file.
  ASSERT_TRUE(addCd(4));
  ASSERT_TRUE(addCd(5));
  // The layout now holds CD tracks 3, 4 and 5; positions 2 and 3 are merged, which leaves two
  // tracks, the second with two sources.
  EXPECT_TRUE(Call(*audio, "SelItemRange", {Variant::I2(2), Variant::I2(3), Variant::Bool(true)}).boolVal());
  Call(*audio, "MergeSelectedTracks");
  ASSERT_EQ(doc->GetTrackCount(), 2);
  Ref<CAutoObject> merged = ObjectOf(Call(*audio, "Item", {Variant::I2(2)}));
  const fs::path both = dir() / "both.wav";
  EXPECT_FALSE(Call(*merged, "PreRecordToWAV", {Variant::Bstr(both.string())}).boolVal());
  EXPECT_FALSE(fs::exists(both));
  // Split, each source goes into its own file.
  EXPECT_TRUE(Call(*merged, "Split").boolVal());
  EXPECT_EQ(doc->GetTrackCount(), 3);
}

TEST_F(CdTracks, PreRecordToMusicCacheCopiesOnceThenOnlyLocks) {
  nameDisc("Artist", "Album");
  // The cache belongs to this test. Its address goes into a copy of the current services, which is
  // then set as a whole so the other services stay as they were.
  preferences::CMusicCache cache(false, profile);
  fs::create_directories(dir() / "cache");
  ASSERT_TRUE(cache.Open((dir() / "cache").string()));
  cache.SetMaxSizeMB(100);
  engine::AudioServices services = engine::CurrentAudioServices();
  services.cache = &cache;
  engine::SetAudioServices(services);

  Ref<CAutoObject> song = addCd(2);
  ASSERT_TRUE(song);
  // With the cache disabled the call answers false and creates no entry, so the single entry
  // counted later comes from the call after enabling.
  cache.SetEnabled(false);
  EXPECT_FALSE(Call(*song, "PreRecordToMusicCache").boolVal());
  EXPECT_EQ(cache.GetEntryCount(), 0u);
  cache.SetEnabled(true);
  EXPECT_TRUE(Call(*song, "PreRecordToMusicCache").boolVal());
  ASSERT_EQ(cache.GetEntryCount(), 1u);
  preferences::CMusicCacheEntry* entry = cache.GetEntry(0);
  EXPECT_EQ(entry->GetLockState(), engine::MusicCacheEntry::kLockedByUser);
  EXPECT_EQ(soxi("-s", entry->GetWavePath()), long(player->trackList.GetTrackLength(1)) * 588);
  // The write time is noted and the lock cleared before the second call. That call must lock the
  // same entry again without adding another or rewriting its file.
  const auto written = fs::last_write_time(entry->GetWavePath());
  entry->SetLockState(0);
  EXPECT_TRUE(Call(*song, "PreRecordToMusicCache").boolVal());
  EXPECT_EQ(cache.GetEntryCount(), 1u);
  EXPECT_EQ(entry->GetLockState(), engine::MusicCacheEntry::kLockedByUser);
  EXPECT_EQ(fs::last_write_time(entry->GetWavePath()), written);
  // The services hold the address of the local cache, so they are emptied before it goes out of
  // scope.
  engine::SetAudioServices({});
}

// ---- printing the insert

class InsertPrint : public audioview::testing::AudioViewTest {};

TEST_F(InsertPrint, PrintWritesTheInsertPdfInfoReads) {
  auto* jewelView = dynamic_cast<jewel::CJewelView*>(frame->tabViewBar()->view(3));
  ASSERT_NE(jewelView, nullptr);
  Ref<CAutoJewelView> object = CAutoJewelView::Of(*jewelView);
  const fs::path pdf = dir.path() / "insert.pdf";
  // The runner is installed by address and taken out again right after printing, before it is
  // destroyed with the test's other locals.
  jewel::testing::PdfRunner runner(pdf);
  jewel::SetJewelPrintRunner(&runner);
  // Another view is brought to the front first; otherwise the later check on the active view would
  // not show that Print brings the insert's tab forward.
  frame->executeCommand(32795);
  Call(*object, "Print");
  jewel::SetJewelPrintRunner(nullptr);
  EXPECT_EQ(frame->GetActiveView(), jewelView);
  const std::string tool = platform::testing::findTool("pdfinfo");
  ASSERT_FALSE(tool.empty()) << "outside tool 'pdfinfo' is not installed";
  std::string out;
  ASSERT_EQ(platform::testing::runTool({tool, pdf.string()}, &out), 0) << out;
  const std::size_t pages = out.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << out;
  // The 6 skips "Pages:", and atoi passes over the blanks that follow it.
  EXPECT_EQ(std::atoi(out.c_str() + pages + 6), 2) << out;
}

}  // namespace
