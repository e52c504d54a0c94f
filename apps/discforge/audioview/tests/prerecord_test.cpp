// The view's copies of CD tracks: Pre-record to WAV file with its one dialog for all names,
// Pre-record to Music Cache, Unlink Pre-recorded WAV file and Edit WAV file, whose opener starts
// from an argument vector.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "apps/discforge/audioview/music_cache_dlg.h"
#include "apps/discforge/audioview/prerecord.h"
#include "apps/discforge/audioview/tests/view_fixture.h"
#include "apps/discforge/audioview/track_properties_dlg.h"
#include "apps/discforge/shell/prefs_dialog.h"
#include "model/engine/disc_signatures.h"
#include "model/preferences/music_cache.h"
#include "platform/core/profile.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/strings.h"

namespace discforge::audioview::testing {
namespace {

// Gives the same drive type for whatever path it is asked about. Fixed is the default, and the
// Edit WAV test changes `type` between commands to choose between messages 188 and 189.
struct FakeVolumes : engine::VolumeFacts {
  platform::DriveType type = platform::DriveType::fixed;
  platform::DriveType GetDriveType(const std::string&) override { return type; }
};

// A CD-quality WAV file of `blocks` blocks.
void writeCdWave(const fs::path& p, std::uint32_t blocks) {
  // A block is 1/75 second of 16-bit stereo at 44,100 Hz: 44100 * 4 / 75 = 2352 bytes. So 150
  // blocks make 352,800 bytes, or two seconds.
  const std::uint32_t data = blocks * 2352;
  std::vector<std::uint8_t> b;
  // Copies exactly four characters and no terminator, so each tag must be four long; that is why
  // "fmt " ends in a space.
  auto text = [&](const char* s) { b.insert(b.end(), s, s + 4); };
  // Writes the low byte first, as RIFF wants, whatever the byte order of the host.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  text("RIFF");
  // The RIFF size leaves out its own first 8 bytes: of the 44 header bytes 36 remain, plus the
  // samples.
  u32(36 + data);
  text("WAVE");
  text("fmt ");
  u32(16);
  // Two 16-bit fields in one write: the low half 1 is PCM, the high half 2 the channel count.
  u32(0x00020001);
  u32(44100);
  u32(44100 * 4);
  // Again two fields: 4 bytes per stereo sample frame in the low half, 16 bits per sample in the
  // high half.
  u32(0x00100004);
  text("data");
  u32(data);
  // The added bytes are zero, so the file is silent but has its full length.
  b.resize(b.size() + data);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Sets up three CD tracks of one disc, with a fake player, fake volumes and a recorded program
// starter in place of the real services. These hooks are global and point into the fixture, so
// TearDown has to take them all out again.
class PreRecordTest : public AudioViewTest {
 protected:
  void SetUp() override {
    AudioViewTest::SetUp();
    // The names given here are what the Music Cache test expects to find as artist and disc title
    // in the entries made by the command.
    engine::RegisterDiscSignature(kSignature, "Band", "Album");
    // The lengths are 1, 2 and 3 seconds in blocks. Track numbers start at 1 here, while the fake
    // player records its copies from 0, so One shows up there as track 0.
    one = addCdTrack("One", 1, 75, kSignature);
    two = addCdTrack("Two", 2, 150, kSignature);
    three = addCdTrack("Three", 3, 225, kSignature);
    install();
    // Keeps each argument vector instead of starting anything, and reports success. The lambda
    // holds `this`, so it must not outlive the test.
    setProgramStarter([this](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return true;
    });
  }
  void TearDown() override {
    setProgramStarter(nullptr);
    setFileRemover(nullptr);
    ui::CDialog::setModalRunner(nullptr);
    // The services hold a plain pointer to the music cache, so they are emptied before the cache
    // itself is destroyed.
    engine::SetAudioServices({});
    musicCache.reset();
    AudioViewTest::TearDown();
  }
  // Replaces the whole set of services. Called without an argument it leaves no music cache;
  // makeCache() calls it again with the one it built, which the fixture goes on owning.
  void install(engine::MusicCache* cache = nullptr) {
    engine::AudioServices s;
    s.player = &player;
    s.cache = cache;
    s.volumes = &volumes;
    engine::SetAudioServices(s);
  }
  // Gives null when source `i` is not a CD source. The tests use the result unchecked, so ask only
  // for sources known to come from a CD.
  engine::CDResource* cdOf(engine::TrackDescriptor* t, int i = 0) {
    return dynamic_cast<engine::CDResource*>(t->GetSourceAt(i));
  }
  std::string prerecordedValue(const std::string& key) {
    return platform::Profile().GetProfileString(engine::CDResource::kPreRecordedSection, key, "<none>");
  }
  // An enabled 100 MB cache in its own folder, the program's music cache.
  preferences::CMusicCache& makeCache() {
    cacheFolder = dir.path() / "cache";
    fs::create_directories(cacheFolder);
    // The settings go in before the cache is constructed from them. They stay in the fixture's
    // profile, so a test can open a second cache on the same folder.
    cacheProfile.writeInt("Music Cache", "MaxMBsize", 100);
    cacheProfile.writeInt("Music Cache", "bEnable", 1);
    cacheProfile.writeString("Music Cache", "Path", cacheFolder.string());
    musicCache = std::make_unique<preferences::CMusicCache>(true, cacheProfile);
    install(musicCache.get());
    return *musicCache;
  }
  // Counts the folder's direct entries, waves and info files alike; subfolders are not entered.
  std::size_t filesIn(const fs::path& folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  // In decimal this is 20480, the first part of the profile keys checked below, such as "20480_1".
  static constexpr std::uint32_t kSignature = 0x5000;
  engine::TrackDescriptor *one = nullptr, *two = nullptr, *three = nullptr;
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  FakeVolumes volumes;
  std::vector<std::vector<std::string>> started;
  preferences::MemoryProfile cacheProfile;
  fs::path cacheFolder;
  std::unique_ptr<preferences::CMusicCache> musicCache;
};

TEST_F(PreRecordTest, ToWaveAsksEveryNameInOneDialogAndLinksTheCopies) {
  const std::string taken = wav("taken.wav");
  // `b` has no extension on purpose: the command is expected to add ".wav" to it.
  const std::string a = (dir.path() / "a.wav").string(), b = (dir.path() / "b").string(),
                    c = (dir.path() / "c.wav").string();
  // Two, then an existing file and a repeated name (both keep the dialog at Two), then Three.
  for (const std::string& answer : {a, taken, a, b, c}) files.answer(QString::fromStdString(answer));
  select({0, 1, 2});
  ASSERT_TRUE(enabled(32778));
  // Cleared after the set-up, so that the check at the end sees only what the command did.
  doc->SetModifiedFlag(false);
  view->SendCommand(32778);

  // Three names take five rounds, because the two refused answers each bring the dialog back for
  // the same track.
  ASSERT_EQ(files.shown().size(), 5u);
  const char* shownNames[] = {"One", "Two", "Two", "Two", "Three"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(files.shown()[i].save);
    EXPECT_EQ(files.shown()[i].caption, QStringLiteral("Pre-record to WAV file - Track name: ") + shownNames[i]);
    EXPECT_EQ(files.shown()[i].filter, QStringLiteral("Sound Files (*.WAV *.wav);;All Files (*)"));
  }
  // In the order of the answers: 164 for the existing file, then 165 for the name already given to
  // One.
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{164, 165}));

  const std::string bWav = b + ".wav";
  EXPECT_EQ(player.copies, (std::vector<std::pair<int, std::string>>{{0, a}, {1, bWav}, {2, c}}));
  // front() and back() need at least one element, hence the ASSERT. The first call must lock and
  // the last must unlock.
  ASSERT_FALSE(player.locks.empty());
  EXPECT_TRUE(player.locks.front());
  EXPECT_FALSE(player.locks.back());
  const std::string paths[] = {a, bWav, c};
  engine::TrackDescriptor* tracks[] = {one, two, three};
  for (int i = 0; i < 3; ++i) {
    engine::CDResource* cd = cdOf(tracks[i]);
    EXPECT_TRUE(cd->IsPreRecorded()) << i;
    EXPECT_EQ(cd->GetPreRecordedFile(), paths[i]);
    // The key is the disc signature in decimal, an underscore and the track number from 1, so Two
    // is under "20480_2".
    EXPECT_EQ(prerecordedValue("20480_" + std::to_string(i + 1)), paths[i]);
  }
  EXPECT_TRUE(doc->IsModified());
  // Every CD source has its copy now.
  EXPECT_FALSE(enabled(32778));
}

TEST_F(PreRecordTest, ToWaveStopsAtAFailedCopyAndCancelCopiesNothing) {
  select({0, 1, 2});
  doc->SetModifiedFlag(false);
  view->SendCommand(32778);  // cancelled at the first name
  EXPECT_TRUE(player.copies.empty());
  EXPECT_FALSE(doc->IsModified());

  for (const char* name : {"1.wav", "2.wav", "3.wav"})
    files.answer(QString::fromStdString((dir.path() / name).string()));
  // Makes the copy of Two fail, after One has succeeded.
  player.failCopy = 1;
  view->SendCommand(32778);
  // The failed attempt is recorded as well: One and Two make 2, and Three is never tried.
  EXPECT_EQ(player.copies.size(), 2u);
  EXPECT_TRUE(cdOf(one)->IsPreRecorded());
  EXPECT_FALSE(cdOf(two)->IsPreRecorded());
  EXPECT_FALSE(cdOf(three)->IsPreRecorded());
  EXPECT_EQ(prerecordedValue("20480_1"), (dir.path() / "1.wav").string());
  EXPECT_EQ(prerecordedValue("20480_2"), "<none>");
  // The lock is released on the failure path too.
  EXPECT_FALSE(player.locks.back());
  // Two and Three still lack a copy, so there is work left for the command.
  EXPECT_TRUE(enabled(32778));
}

TEST_F(PreRecordTest, ToMusicCacheMakesFillsAndLocksEntries) {
  preferences::CMusicCache& cache = makeCache();
  // Two is in the cache already, unlocked.
  preferences::CMusicCacheEntry* cached = cache.CreateEntry();
  ASSERT_NE(cached, nullptr);
  // The wave has Two's length of 150 blocks, because FindTrack() is asked for signature, track
  // number and length together.
  writeCdWave(cached->GetWavePath(), 150);
  // Here the entry's number carries the disc signature and its flag byte the track number, which
  // is how FindTrack() below can find it as track 2.
  cached->SetNumber(kSignature);
  cached->SetFlagByte(2);
  ASSERT_TRUE(cached->SaveInfo());
  ASSERT_EQ(cache.FindTrack(kSignature, 2, 150), cached);

  select({0, 1, 2});
  ASSERT_TRUE(enabled(32809));
  view->SendCommand(32809);
  EXPECT_TRUE(boxes.shown().empty());
  // Only One and Three are copied. Two is found in the cache and just gets its lock.
  EXPECT_EQ(player.copies.size(), 2u);
  ASSERT_EQ(cache.GetEntryCount(), 3u);
  EXPECT_EQ(cached->GetLockState(), 1);
  for (unsigned i = 0; i < 3; ++i) {
    preferences::CMusicCacheEntry* e = cache.GetEntry(i);
    EXPECT_EQ(e->GetLockState(), 1) << i;
    EXPECT_TRUE(fs::exists(e->GetInfoPath())) << i;
  }
  const std::pair<int, std::string> made[] = {{0, "One"}, {2, "Three"}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(player.copies[i].first, made[i].first);
    // Entry 0 is the one made by hand above, so the command's two new entries are 1 and 2.
    preferences::CMusicCacheEntry* e = cache.GetEntry(unsigned(i) + 1);
    EXPECT_EQ(player.copies[i].second, e->GetWavePath());
    EXPECT_EQ(e->GetTrackName(), made[i].second);
    EXPECT_EQ(e->GetTrackNumber(), made[i].first + 1);
    EXPECT_EQ(e->GetDiscSignature(), kSignature);
    EXPECT_EQ(e->GetArtist(), "Band");
    EXPECT_EQ(e->GetDiscTitle(), "Album");
  }
  // The layout keeps its CD sources.
  EXPECT_FALSE(cdOf(one)->IsPreRecorded());
  // The locks are on disk: a fresh reading of the folder finds them.
  preferences::CMusicCache again(true, cacheProfile);
  ASSERT_EQ(again.GetEntryCount(), 3u);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(again.GetEntry(i)->GetLockState(), 1) << i;
}

TEST_F(PreRecordTest, ToMusicCacheFailures) {
  preferences::CMusicCache& cache = makeCache();
  select({0, 1});
  // A failing copy removes its new entry and ends the command.
  player.failCopy = 0;
  view->SendCommand(32809);
  // The failed attempt counts as one, and Two is not tried after it.
  EXPECT_EQ(player.copies.size(), 1u);
  EXPECT_EQ(cache.GetEntryCount(), 0u);
  // Neither a wave nor an info file may stay behind from the removed entry.
  EXPECT_EQ(filesIn(cacheFolder), 0u);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_FALSE(player.locks.back());

  // No room: message 132 with the track's name.
  player.failCopy = -1;
  player.copies.clear();
  // With a limit of 0 MB not even One's 75 blocks (176,400 bytes) fit. The command ends there, so
  // only one message appears although two tracks are selected.
  cache.SetMaxSizeMB(0);
  view->SendCommand(32809);
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{132});
  EXPECT_EQ(boxes.shown()[0].text, ui::formatMessage(132, {QStringLiteral("One")}));
  EXPECT_EQ(boxes.shown()[0].flags, unsigned(ui::MB_ICONEXCLAMATION));
  EXPECT_TRUE(player.copies.empty());
  EXPECT_EQ(cache.GetEntryCount(), 0u);
}

TEST_F(PreRecordTest, UnlinkAsksBeforeDeletingAnExistingCopy) {
  struct Case {
    const char* what;
    bool fileExists;
    int answer;
    bool removerFails;
    std::vector<unsigned> boxes;
    bool fileStays;
  };
  const Case cases[] = {
      {"Yes deletes", true, ui::IDYES, false, {86}, false},
      {"No keeps", true, ui::IDNO, false, {86}, true},
      {"a failed deletion", true, ui::IDYES, true, {86, 88}, true},
      {"a missing file", false, ui::IDYES, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    doc->SetModifiedFlag(false);
    const fs::path copy = dir.path() / "copy one.wav";
    platform::testing::writeSilentWave(copy);
    cdOf(one)->SetPreRecordedFile(copy.string(), nullptr);
    // Removed only after linking, which leaves the source with a link to a file that is gone.
    if (!c.fileExists) fs::remove(copy);
    // An empty remover brings back the real deletion, which the "Yes deletes" case needs to see
    // the file disappear.
    setFileRemover(c.removerFails ? FileRemover([](const std::string&) { return false; }) : FileRemover());
    boxes.answer(c.answer);
    // Two has no copy. It neither disables the command nor brings up a question.
    select({0, 1});
    ASSERT_TRUE(enabled(32797));
    view->SendCommand(32797);
    EXPECT_EQ(boxes.shownIds(), c.boxes);
    if (!c.boxes.empty()) {
      const auto& ask = boxes.shown()[0];
      EXPECT_EQ(ask.text, ui::formatMessage(86, {QStringLiteral("One"), QString::fromStdString(copy.string())}) +
                              ui::loadString(87));
      // The low four bits of the flags hold the button set; icon and default button lie above
      // them.
      EXPECT_EQ(ask.flags & 0xF, unsigned(ui::MB_YESNO));
      EXPECT_EQ(ask.helpId, 86u);
    }
    if (c.boxes.size() > 1) {
      EXPECT_EQ(boxes.shown()[1].text, ui::formatMessage(88, {QString::fromStdString(copy.string())}));
    }
    EXPECT_EQ(fs::exists(copy), c.fileStays);
    // The link goes in all four cases, even after No or a failed deletion: the answer decides only
    // about the file.
    EXPECT_FALSE(cdOf(one)->IsPreRecorded());
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(enabled(32797));
    fs::remove(copy);
  }
}

TEST_F(PreRecordTest, EditWaveStartsTheOpenerWithThePathAsItsOnlyArgument) {
  // A name a shell would take apart.
  engine::TrackDescriptor* w = addTrack("odd name; $(touch x) 'q'");
  const std::string path = dir.path() / "odd name; $(touch x) 'q'.wav";
  // Row 3 is the added track, after the three CD tracks from SetUp().
  select({3});
  ASSERT_TRUE(enabled(32779));
  view->SendCommand(32779);
  // The path must arrive as one unquoted element, with its spaces, semicolon and quotes unchanged.
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", path}}));
  EXPECT_TRUE(boxes.shown().empty());

  // A missing file: 188, or 189 on a removable or CD-ROM volume.
  fs::remove(path);
  struct Case {
    platform::DriveType type;
    unsigned id;
  };
  for (const Case c : {Case{platform::DriveType::fixed, 188}, Case{platform::DriveType::removable, 189},
                       Case{platform::DriveType::cdrom, 189}, Case{platform::DriveType::remote, 188}}) {
    boxes.clear();
    volumes.type = c.type;
    view->SendCommand(32779);
    ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{c.id});
    EXPECT_EQ(boxes.shown()[0].text, ui::formatMessage(c.id, {QString::fromStdString(path)}));
    EXPECT_EQ(boxes.shown()[0].flags, unsigned(ui::MB_ICONSTOP));
  }
  // Still the one start from before: none of the four tries with the missing file reached the
  // opener.
  EXPECT_EQ(started.size(), 1u);
  (void)w;
}

// The program's own starter: the desktop's opener (a stand-in first in PATH) gets one argument,
// and nothing of the name is run.
TEST_F(PreRecordTest, EditWaveSpawnsTheOpenerWithoutAShell) {
  // Null puts back the program's own starter, which SetUp() had replaced with the recording one.
  setProgramStarter(nullptr);
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  const fs::path heard = dir.path() / "heard.txt";
  {
    std::ofstream script(bin / "xdg-open");
    // Writes the argument count and then each argument on its own line. The text goes to a .tmp
    // file that is renamed when complete, so the waiting loop below can't read half of it.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << heard.string() << ".tmp'\nmv '" << heard.string()
           << ".tmp' '" << heard.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Copied into a string, since the pointer from getenv() may not survive the setenv() below.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  addTrack("two words; touch pwned");
  const std::string path = dir.path() / "two words; touch pwned.wav";
  select({3});
  view->SendCommand(32779);
  // The opener runs as a process of its own, so its file may come later than the command's return;
  // the wait ends after 30 seconds at most.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(heard) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::setenv("PATH", oldPath.c_str(), 1);
  // Checked only after PATH is restored, because a failing ASSERT leaves the test at once and
  // later tests would keep the changed PATH.
  ASSERT_TRUE(fs::exists(heard)) << "the opener did not start";
  std::ifstream in(heard);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "1\n" + path + "\n");
  // A shell would have run `touch pwned` in the current folder; the test's folder is checked as
  // well.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST_F(PreRecordTest, EditWaveAsksWhichSourceOfAMergedTrack) {
  engine::TrackDescriptor* w = addTrack("Wave");
  const fs::path copy = dir.path() / "two copy.wav";
  platform::testing::writeSilentWave(copy);
  // With a copy linked, Two's CD source has a file to edit and counts among the sources offered.
  cdOf(two)->SetPreRecordedFile(copy.string(), nullptr);
  doc->MergeTracks(w, two);
  // One (a CD source without a copy) stays out of the offer; so does the merged track alone.
  doc->UpdateAllViews(nullptr, 1);
  const int row = list->count() - 1;
  select({row});
  ASSERT_TRUE(enabled(32779));
  int offered = 0;
  // The runner reads this at each call: 1 chooses the second source, Two's copy, and a negative
  // value cancels.
  int pick = 1;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    // A cast to a reference throws if some other dialog opens, so a wrong one can't pass
    // unnoticed.
    auto& dlg = dynamic_cast<CAudioSourceDlg&>(d);
    offered = dlg.sourceList()->count();
    if (pick < 0) return ui::IDCANCEL;
    dlg.sourceList()->setCurrentRow(pick);
    dlg.OnOK();
    return ui::IDOK;
  });
  view->SendCommand(32779);
  EXPECT_EQ(offered, 2);
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", copy.string()}}));
  pick = -1;
  view->SendCommand(32779);
  // Cancelling starts nothing, so the count stays at the one start from the first choice.
  EXPECT_EQ(started.size(), 1u);
  // A CD track without a copy has nothing to edit.
  select({0});
  EXPECT_FALSE(enabled(32779));
}

TEST_F(PreRecordTest, MusicCacheCommandAndContentsOpenTheControlDialog) {
  int shown = 0;
  // Stands in for the modal loop. Only the cache dialog is counted; another dialog would be
  // answered with OK and show up as a wrong count.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    if (auto* dlg = dynamic_cast<CMusicCacheDlg*>(&d)) {
      ++shown;
      EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Music Cache Control"));
    }
    return ui::IDOK;
  });
  frame->executeCommand(32801);
  EXPECT_EQ(shown, 1);
  // The preferences reach the same dialog through this hook, which must be set before it can be
  // run.
  ASSERT_NE(app->prefsEnvironment().cacheControl, nullptr);
  app->prefsEnvironment().cacheControl->Run(frame);
  EXPECT_EQ(shown, 2);
}

}  // namespace
}  // namespace discforge::audioview::testing
