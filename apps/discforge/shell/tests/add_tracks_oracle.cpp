// A layout built on the Add Tracks sheet's three pages, written to a disc image: the CD tracks'
// samples are what cd-read reads from the disc's CUE, the WAV's and the cache entry's are their
// files' data, in track order.
#include "apps/discforge/shell/tests/add_tracks_fixture.h"

#include <algorithm>

#include "apps/discforge/audioview/music_cache_dlg.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/engine_env.h"
#include "model/preferences/music_cache.h"

namespace discforge::shell::testing {
namespace {

using platform::testing::readFile;
using platform::testing::writeFile;

// The progress window of the image writing: it lets everything go on.
class QuietWindow : public engine::ProgressWindow {
 public:
  long Send(engine::ProgressMessage, std::span<const std::uint32_t>) override { return 0; }
};

class AddTracksImage : public AddTracksTest {
 protected:
  // Takes a start sector and a sector count, where sector 0 is the first one of the disc's program
  // area, so callers subtract 150 from the track list's positions.
  Bytes cdRead(std::uint32_t lsn, std::uint32_t n) { return cdReadAudio(cue, lsn, n); }
};

TEST_F(AddTracksImage, LayoutFromTheThreePagesHoldsTheirSamples) {
  start(threeTrackDisc());
  // With the silence search off, a new CD track takes the whole length in the track list. With it
  // on, the measured silence would be cut off and the full-length slices compared below would not
  // be found in the image.
  ASSERT_TRUE(profile.writeInt("Settings", "bSearchForCDSilence", 0));
  ASSERT_TRUE(doc->OnNewDocument());
  const fs::path folder = dir() / "waves";
  fs::create_directories(folder);
  const Bytes wave = cdWave(90, 5);
  writeFile(folder / "song.wav", wave);
  ASSERT_TRUE(profile.writeString("Settings", "WavePath", folder.string()));
  const fs::path cacheFolder = dir() / "cache";
  fs::create_directories(cacheFolder);
  ASSERT_TRUE(profile.writeInt("Music Cache", "MaxMBsize", 100));
  ASSERT_TRUE(profile.writeInt("Music Cache", "bEnable", 1));
  ASSERT_TRUE(profile.writeString("Music Cache", "Path", cacheFolder.string()));
  // A disc already named in the title database is added without the name dialogs, for which this
  // test installs no answers.
  nameDisc("Artist", "Disc");
  const std::uint32_t signature = player->trackList.GetDiscSignature();
  // The whole disc as cd-read reads it, once; each track is its part of that.
  const std::uint32_t end = player->trackList.GetTrackStart(2) + player->trackList.GetTrackLength(2) - 150;
  const Bytes disc = cdRead(0, end);
  // One audio sector holds 2352 bytes. The exact size keeps each slice taken by cdTrack inside the
  // buffer, the last track ending at its very end.
  ASSERT_EQ(disc.size(), std::size_t(end) * 2352);
  // Cuts out the track with zero-based index i. Track list positions count from 150, so a track
  // starting at 225 begins 75 sectors in, at byte 176400.
  auto cdTrack = [&](int i) {
    const std::size_t from = std::size_t(player->trackList.GetTrackStart(i) - 150) * 2352;
    return Bytes(disc.begin() + long(from),
                 disc.begin() + long(from + std::size_t(player->trackList.GetTrackLength(i)) * 2352));
  };
  const std::uint32_t length3 = player->trackList.GetTrackLength(2);
  {
    // The cache holds track 3 of the disc, copied earlier.
    discforge::preferences::CMusicCache maker(true, profile);
    discforge::preferences::CMusicCacheEntry* e = maker.CreateEntry();
    ASSERT_NE(e, nullptr);
    // Made to track 3's length for its WAV header; the samples after those 44 bytes are then
    // replaced by the disc's own.
    Bytes copy = cdWave(length3, 0);
    const Bytes three = cdTrack(2);
    std::copy(three.begin(), three.end(), copy.begin() + 44);
    writeFile(e->GetWavePath(), copy);
    e->SetNumber(signature);
    // The track number as counted from 1, so the track at index 2 is stored as 3.
    e->SetFlagByte(3);
    e->SetText1("Artist");
    e->SetText2("Disc");
    e->SetText3("Track 3");
    ASSERT_TRUE(e->SaveInfo());
  }
  discforge::preferences::CMusicCache cache(true, profile);
  discforge::preferences::SetMusicCache(&cache);

  runSheet([&](CEasyDupSheet& sheet) {
    insert(sheet);
    CTrackListBox& cd = *sheet.cdPage()->listBox();
    ASSERT_EQ(cd.count(), 3);
    // Inserting the disc selects all its tracks. Track 3 is left out here because it is to come
    // from the cache page.
    cd.item(2)->setSelected(false);
    sheet.OnOK();
    ASSERT_TRUE(sheet.SetActivePage(1));
    ASSERT_EQ(sheet.wavePage()->listBox()->count(), 1);
    sheet.wavePage()->listBox()->item(0)->setSelected(true);
    sheet.OnOK();
    ASSERT_TRUE(sheet.SetActivePage(2));
    ASSERT_EQ(sheet.cachePage()->listBox()->count(), 1);
    sheet.cachePage()->listBox()->item(0)->setSelected(true);
    sheet.OnOK();
  });
  EXPECT_TRUE(boxes.shownIds().empty()) << ::testing::PrintToString(boxes.shownIds());
  // Two CD tracks, one WAV and one cache entry. An ASSERT inside the lambda above leaves only the
  // lambda, so this count is what ends the test if a page stopped early.
  ASSERT_EQ(session().GetTrackCount(), 4);

  const fs::path image = dir() / "layout.cif";
  QuietWindow window;
  {
    engine::CDiscImageFile img(image.string());
    ASSERT_TRUE(img.OpenForWrite());
    ASSERT_TRUE(img.WriteHeader(doc->disc()));
    for (int t = 0; t < session().GetTrackCount(); ++t)
      ASSERT_EQ(track(t).WriteToImage(&img, &window, nullptr), engine::kDelivered) << t;
    ASSERT_TRUE(img.Close(true));
  }
  discforge::preferences::SetMusicCache(nullptr);
  const Bytes written = readFile(image);
  std::vector<Bytes> expected;
  for (int i = 0; i < 2; ++i) expected.push_back(cdTrack(i));
  // Only the samples are expected in the image, so the 44-byte WAV header is skipped.
  expected.emplace_back(wave.begin() + 44, wave.end());
  expected.push_back(cdTrack(2));
  auto at = written.begin();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // An empty sequence would be found at once at any position and prove nothing.
    ASSERT_FALSE(expected[i].empty());
    const auto found = std::search(at, written.end(), expected[i].begin(), expected[i].end());
    ASSERT_NE(found, written.end()) << "track " << i + 1 << " is not in the image in its place";
    // The next search starts behind this match, which enforces the track order while allowing
    // other bytes before and between the tracks.
    at = found + long(expected[i].size());
  }
}

}  // namespace
}  // namespace discforge::shell::testing
