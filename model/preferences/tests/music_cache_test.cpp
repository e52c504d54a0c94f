/*
 * Checks the music cache at two levels: one entry's information file, byte by byte and through
 * damaged or failed writes, and the whole cache over a temporary folder. The fixture puts the
 * settings in a memory profile and the files on disk first; a cache reads both when it is
 * constructed, so a test prepares them before that. From there the tests follow entries through
 * scanning, size accounting, eviction, lookup, relocation and reopening. Results are checked both
 * in the cache's own list and by what is left in the folder.
 */
#include "model/preferences/music_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "model/preferences/tests/fakes.h"
#include "model/preferences/tests/wave_files.h"
#include "platform/core/atomic_file.h"
#include "platform/core/testing/test_env.h"

namespace discforge::preferences {
namespace {

namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;
using testing::FakeVolumes;
using testing::writeCdWave;

constexpr std::uint64_t kMiB = 1048576;

// The names come back in a sorted set, so a comparison does not depend on the order in which the
// system lists the folder.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Builds the expected length prefix independently of the encoder under test. Below 255 it is one
// byte; below 65534 it is FF and two bytes, so 300 (0x012C) gives FF 2C 01; anything longer is FF
// FF FF and four bytes, so 70000 (0x00011170) gives FF FF FF 70 11 01 00. The values 65534 and
// 65535 take the long form too, which keeps FF FF free as its marker.
std::vector<std::uint8_t> lengthForm(std::size_t n) {
  if (n < 0xFF) return {std::uint8_t(n)};
  if (n < 0xFFFE) return {0xFF, std::uint8_t(n), std::uint8_t(n >> 8)};
  return {0xFF, 0xFF, 0xFF, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
}

// The information file byte by byte: each text in the length form its size calls for, the
// signature, the track byte, the locked byte and the time, all little-endian.
TEST(MusicCacheInfo, BytesAsStoredAndReadBack) {
  struct Case {
    std::size_t artistLength;
    int lockState;
    std::uint8_t lockedByte;
  };
  // One artist length for each form of the prefix, paired with one lock state each. State 2
  // expects a stored 0, since only state 1 is written as locked.
  const Case cases[] = {{5, 0, 0}, {300, 1, 1}, {70000, 2, 0}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.artistLength);
    const std::string artist(c.artistLength, 'a');
    const fs::path wav = dir / "CDMC0001.WAV", mcd = dir / "CDMC0001.MCD";
    // The file of the previous round would otherwise be loaded by the new entry.
    fs::remove(mcd);
    {
      CMusicCacheEntry entry(wav.string(), mcd.string());
      entry.SetArtist(artist);
      entry.SetTitle("Disc");
      entry.SetTrackTitle("");
      entry.SetSignature(0x11223344);
      entry.SetTrackNumber(7);
      entry.SetLockState(c.lockState);
      entry.SetLastUse(0x5A6B7C8D);  // saves
    }
    std::vector<std::uint8_t> want = lengthForm(artist.size());
    want.insert(want.end(), artist.begin(), artist.end());
    // The title is 4 and "Disc", the empty track title is a lone 0, and the signature 0x11223344
    // follows low byte first as 44 33 22 11.
    const std::vector<std::uint8_t> rest = {4,    'D',  'i', 's',          'c',  0,    0x44, 0x33,
                                            0x22, 0x11, 7,   c.lockedByte, 0x8D, 0x7C, 0x6B, 0x5A};
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(readFile(mcd), want);

    CMusicCacheEntry back(wav.string(), mcd.string());
    EXPECT_EQ(back.GetArtist(), artist);
    EXPECT_EQ(back.GetDiscTitle(), "Disc");
    EXPECT_EQ(back.GetTrackName(), "");
    EXPECT_EQ(back.GetDiscSignature(), 0x11223344u);
    EXPECT_EQ(back.GetTrackNumber(), 7);
    EXPECT_EQ(back.GetLockState(), c.lockState == 1 ? 1 : 0);  // in use is stored as free
    EXPECT_EQ(back.GetLastUse(), std::time_t{0x5A6B7C8D});
    // Loading fills the fields without marking the entry as changed.
    EXPECT_FALSE(back.IsModified());
  }
}

// Outside data: a cut, over-long or empty file leaves the entry empty.
TEST(MusicCacheInfo, DamagedFileLeavesEntryEmpty) {
  TempDir dir;
  MusicCacheInfo info{"Artist", "Title", "Track", 42, 3, 1, 1000};
  const std::vector<std::uint8_t> good = EncodeMusicCacheInfo(info);
  // The second case claims a text of 0x7FFFFFFF bytes, about 2 GB, with nothing behind the prefix.
  // The length has to be checked against what the file holds before it is used.
  std::vector<std::vector<std::uint8_t>> damaged = {{}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}};
  // The encoded form is 7 + 6 + 6 bytes of text and 10 of numbers, 29 in all, so the cuts run 1,
  // 4, 7 up to 28. The last one lacks a single byte of the time, and even then the texts already
  // read must not remain in the entry.
  for (std::size_t cut = 1; cut < good.size(); cut += 3) damaged.emplace_back(good.begin(), good.begin() + cut);
  for (const auto& bytes : damaged) {
    writeFile(dir / "CDMC0002.MCD", bytes);
    CMusicCacheEntry entry((dir / "CDMC0002.WAV").string(), (dir / "CDMC0002.MCD").string());
    EXPECT_EQ(entry.GetArtist(), "");
    EXPECT_EQ(entry.GetDiscSignature(), 0u);
    EXPECT_EQ(entry.GetLockState(), 0);
  }
}

// Writing goes to a temporary file renamed over the old one: a failed write keeps the old file.
TEST(MusicCacheInfo, FailedSaveKeepsOldFile) {
  TempDir dir;
  const fs::path mcd = dir / "CDMC0003.MCD";
  CMusicCacheEntry entry((dir / "CDMC0003.WAV").string(), mcd.string());
  entry.SetArtist("Old");
  ASSERT_TRUE(entry.SaveInfo());
  const auto before = readFile(mcd);
  // The hook makes the commit step fail after the new contents were prepared. It is static and
  // outlives this test, so it is cleared before the remaining checks.
  platform::AtomicFile::setCommitHook([](const fs::path&) { return platform::Result::ioError("hook", EIO); });
  entry.SetArtist("New");
  EXPECT_FALSE(entry.SaveInfo());
  platform::AtomicFile::setCommitHook(nullptr);
  EXPECT_EQ(readFile(mcd), before);
  // No temporary file may be left beside the old one.
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"CDMC0003.MCD"}));
}

struct CacheFixture : ::testing::Test {
  TempDir dir;
  FakeVolumes volumes;
  MemoryProfile profile;

  // Gives an enabled cache of 10 MB in the temporary folder. Tests that need another setting
  // overwrite it before they construct the cache.
  void SetUp() override {
    profile.writeString("Music Cache", "Path", dir.path().string());
    profile.writeInt("Music Cache", "bEnable", 1);
    profile.writeInt("Music Cache", "MaxMBsize", 10);
  }
  // An entry on disk: its WAV of `blocks` and its information file.
  void addFiles(int number, std::uint32_t blocks, std::uint32_t signature, int track, bool locked,
                std::uint32_t lastUse) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "CDMC%04d.", number);
    writeCdWave(dir / (std::string(stem) + "WAV"), blocks);
    // The lock byte can only say free or locked by the user; a test that needs an entry in use
    // sets that on the loaded entry.
    MusicCacheInfo info{"A", "T", "N", signature, std::uint8_t(track), std::uint8_t(locked), lastUse};
    writeFile(dir / (std::string(stem) + "MCD"), EncodeMusicCacheInfo(info));
  }
};

TEST_F(CacheFixture, ScanTakesNumberedInfoFilesOnly) {
  addFiles(4, 10, 1, 1, false, 100);
  // A valid information file whose name has no number, so it is the name that rules it out.
  writeFile(dir / "CDMCX.MCD", EncodeMusicCacheInfo({}));
  writeCdWave(dir / "CDMC0009.WAV", 10);  // no information file
  CMusicCache cache(true, profile, volumes);
  ASSERT_TRUE(cache.IsOpen());
  ASSERT_EQ(cache.GetEntryCount(), 1u);
  EXPECT_EQ(cache.GetEntry(0)->GetWavePath(), (dir / "CDMC0004.WAV").string());
  EXPECT_EQ(cache.GetEntry(0)->Wave().GetLength(), 10u);
  // Number 4 is taken; new names skip it (and the stray WAV's 9, which is on disk).
  std::vector<std::string> made;
  for (int i = 0; i < 5; ++i) made.push_back(fs::path(cache.CreateEntry()->GetWavePath()).filename().string());
  EXPECT_EQ(made,
            (std::vector<std::string>{"CDMC0000.WAV", "CDMC0001.WAV", "CDMC0002.WAV", "CDMC0003.WAV", "CDMC0005.WAV"}));
}

TEST_F(CacheFixture, WithoutProfileNothingIsScannedAndCacheIsOff) {
  addFiles(1, 10, 1, 1, false, 100);
  // With false as the first argument the settings in the profile are not applied, although they
  // name a folder with a valid entry and enable the cache.
  CMusicCache cache(false, profile, volumes);
  EXPECT_TRUE(cache.IsOpen());
  EXPECT_EQ(cache.GetEntryCount(), 0u);
  EXPECT_FALSE(cache.IsEnabled());
  EXPECT_EQ(cache.GetMaxSizeMB(), 0u);
  EXPECT_EQ(cache.CreateEntry(), nullptr);
}

TEST_F(CacheFixture, MissingFolderClosesAndDisables) {
  profile.writeString("Music Cache", "Path", (dir / "gone").string());
  CMusicCache cache(true, profile, volumes);
  EXPECT_FALSE(cache.IsOpen());
  // The profile still says enabled; the missing folder overrides it.
  EXPECT_FALSE(cache.IsEnabled());
  EXPECT_EQ(cache.GetFreeBytes(1), 0u);
}

TEST_F(CacheFixture, SizeAboveLimitIsCappedAndWrittenBack) {
  profile.writeInt("Music Cache", "MaxMBsize", 5000);
  CMusicCache cache(true, profile, volumes);
  // The cap of 4095 MB is 4293918720 bytes; one more would be exactly 2^32, which no longer fits
  // in 32 bits.
  EXPECT_EQ(cache.GetMaxSizeMB(), 4095u);
  EXPECT_EQ(cache.GetMaxBytes(), 4095u * kMiB);
  EXPECT_EQ(profile.getInt("Music Cache", "MaxMBsize", 0), 4095);
}

// Three entries of about 3 MB in a 10 MB cache: the oldest free one, one locked by the user, one
// in use (newest).
TEST_F(CacheFixture, FreeSpaceDiscardsOldestFreeEntryOnly) {
  // The division rounds down and the 1 brings it above 3 MiB again. Three such entries take a
  // little over 9 of the 10 MiB, so less than 1 MiB is free at the start.
  const std::uint32_t blocks = 3 * kMiB / kCacheBlockBytes + 1;
  addFiles(1, blocks, 1, 1, false, 1000);
  addFiles(2, blocks, 2, 1, true, 2000);
  addFiles(3, blocks, 3, 1, false, 3000);
  CMusicCache cache(true, profile, volumes);
  ASSERT_EQ(cache.GetEntryCount(), 3u);
  // The state in use is not kept on disk, so it can only be set after the scan.
  cache.GetEntry(2)->SetLockState(engine::MusicCacheEntry::kInUse);
  const auto all = filesIn(dir.path());

  EXPECT_FALSE(cache.FreeSpace(12 * kMiB, true));  // more than the limit: nothing discarded
  EXPECT_EQ(cache.GetEntryCount(), 3u);
  EXPECT_EQ(filesIn(dir.path()), all);

  // Entry 1 is enough: without it a little over 6 MiB is used and just under 4 is free, which
  // covers the 3 asked for. The others move down one index.
  EXPECT_TRUE(cache.FreeSpace(3 * kMiB, false));
  ASSERT_EQ(cache.GetEntryCount(), 2u);
  EXPECT_EQ(cache.GetEntry(0)->GetDiscSignature(), 2u);
  EXPECT_EQ(cache.GetEntry(1)->GetDiscSignature(), 3u);
  EXPECT_FALSE(fs::exists(dir / "CDMC0001.WAV"));
  EXPECT_FALSE(fs::exists(dir / "CDMC0001.MCD"));

  // Only the locked one and the one in use are left: without in-use entries nothing can go, and
  // even with them the locked one stays.
  EXPECT_FALSE(cache.FreeSpace(7 * kMiB - kMiB / 2, false));
  EXPECT_EQ(cache.GetEntryCount(), 2u);
  // This asks for 6.5 MiB while just under 4 is free. Dropping the entry in use raises that to
  // just under 7, so the request fits. The refused call before it discarded nothing.
  EXPECT_TRUE(cache.FreeSpace(7 * kMiB - kMiB / 2, true));
  ASSERT_EQ(cache.GetEntryCount(), 1u);
  EXPECT_EQ(cache.GetEntry(0)->GetLockState(), engine::MusicCacheEntry::kLockedByUser);
  // 8 MiB is below the limit of 10, but the locked entry keeps a little over 3, so at most just
  // under 7 can be had.
  EXPECT_FALSE(cache.FreeSpace(8 * kMiB, true));
  EXPECT_EQ(cache.GetEntryCount(), 1u);
}

TEST_F(CacheFixture, SizeClassesAndFreeBytes) {
  addFiles(1, 100, 1, 1, false, 1000);
  addFiles(2, 200, 2, 1, true, 2000);
  addFiles(3, 400, 3, 1, false, 3000);
  CMusicCache cache(true, profile, volumes);
  cache.GetEntry(2)->SetLockState(engine::MusicCacheEntry::kInUse);
  // The entries hold 100 free, 200 locked and 400 in use: 700 is their sum, 200 the locked one,
  // and 600 the locked one plus the one in use.
  EXPECT_EQ(cache.GetUsedBytesOfClass(kCacheAllEntries), 700u * kCacheBlockBytes);
  EXPECT_EQ(cache.GetUsedBytesOfClass(kCacheUserLocked), 200u * kCacheBlockBytes);
  EXPECT_EQ(cache.GetUsedBytesOfClass(kCacheLockedOrInUse), 600u * kCacheBlockBytes);
  EXPECT_EQ(cache.GetUsedBytesOfClass(kCacheNone), 0u);
  // Not the same as the class of all entries: the locked 200 blocks are left out, which leaves 100
  // + 400.
  EXPECT_EQ(cache.GetUsedBytes(), 500u * kCacheBlockBytes);
  // The argument chooses what counts as taken: 1 deducts nothing, 3 deducts all 700 blocks, 0 the
  // 600 locked or in use, and 2 only the 200 locked by the user.
  EXPECT_EQ(cache.GetFreeBytes(1), 10 * kMiB);
  EXPECT_EQ(cache.GetFreeBytes(3), 10 * kMiB - 700u * kCacheBlockBytes);
  EXPECT_EQ(cache.GetFreeBytes(0), 10 * kMiB - 600u * kCacheBlockBytes);
  EXPECT_EQ(cache.GetFreeBytes(2), 10 * kMiB - 200u * kCacheBlockBytes);
  cache.SetEnabled(false);
  EXPECT_EQ(cache.GetFreeBytes(1), 0u);
}

TEST_F(CacheFixture, LeastRecentlyUsedOrder) {
  addFiles(1, 10, 1, 1, false, 2000);
  addFiles(2, 10, 2, 1, false, 1000);
  addFiles(3, 10, 3, 1, false, 3000);
  CMusicCache cache(true, profile, volumes);
  // Asks for the order afresh at each call, since touching an entry changes it.
  auto order = [&] {
    std::vector<std::uint32_t> sigs;
    for (CMusicCacheEntry* e : cache.LruOrder()) sigs.push_back(e->GetDiscSignature());
    return sigs;
  };
  // The most recently used comes first: times 3000, 2000 and 1000 belong to signatures 3, 1 and 2.
  // The oldest is therefore at the end.
  EXPECT_EQ(order(), (std::vector<std::uint32_t>{3, 1, 2}));
  EXPECT_EQ(cache.FindOldestEntry(false)->GetDiscSignature(), 2u);
  // Index 1 is file number 2 here, the oldest entry; time 5000 moves it from the end to the front.
  cache.TouchEntry(cache.GetEntry(1), 5000);
  EXPECT_EQ(order(), (std::vector<std::uint32_t>{2, 3, 1}));
  // Touching rewrote the information file.
  CMusicCacheEntry again((dir / "CDMC0002.WAV").string(), (dir / "CDMC0002.MCD").string());
  EXPECT_EQ(again.GetLastUse(), 5000);
}

TEST_F(CacheFixture, FindTrackAcceptsOneBlockMore) {
  addFiles(1, 100, 77, 5, false, 1000);
  CMusicCache cache(true, profile, volumes);
  // The stored track has 100 blocks. A request for 100 or 101 finds it; 102 is one too many, and
  // 99 fails because the tolerance goes one way only.
  EXPECT_NE(cache.FindTrack(77, 5, 100), nullptr);
  EXPECT_NE(cache.FindTrack(77, 5, 101), nullptr);
  EXPECT_EQ(cache.FindTrack(77, 5, 102), nullptr);
  EXPECT_EQ(cache.FindTrack(77, 5, 99), nullptr);
  EXPECT_EQ(cache.FindTrack(77, 6, 100), nullptr);
  EXPECT_EQ(cache.FindTrack(78, 5, 100), nullptr);
  // A lookup that merely does not match leaves the entry in place.
  EXPECT_EQ(cache.GetEntryCount(), 1u);
  // A WAV that went away: the entry goes with its information file.
  fs::remove(dir / "CDMC0001.WAV");
  EXPECT_EQ(cache.FindTrack(77, 5, 100), nullptr);
  EXPECT_EQ(cache.GetEntryCount(), 0u);
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

// Relocation deletes the entries' two files and nothing else, and opens the new folder.
TEST_F(CacheFixture, RelocateDeletesOnlyEntryFiles) {
  addFiles(1, 10, 1, 1, false, 1000);
  // The user's lock protects an entry from eviction but not from relocation, so this one's files
  // go as well.
  addFiles(2, 10, 2, 1, true, 2000);
  writeCdWave(dir / "CDMC0007.WAV", 10);  // not an entry
  writeFile(dir / "notes.txt", {'x'});
  writeFile(dir / "CDMCX.MCD", {1});
  TempDir other;
  CMusicCache cache(true, profile, volumes);
  ASSERT_EQ(cache.GetEntryCount(), 2u);
  EXPECT_TRUE(cache.Relocate(other.path().string()));
  EXPECT_EQ(cache.GetEntryCount(), 0u);
  EXPECT_EQ(cache.GetPath(), other.path().string());
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"CDMC0007.WAV", "CDMCX.MCD", "notes.txt"}));
}

TEST_F(CacheFixture, CreatedEntryIsStoredAndFoundAgain) {
  CMusicCache cache(true, profile, volumes);
  // Entries are made through the engine's interface, while the count is read from the cache class;
  // both are the same object.
  engine::MusicCache& engineSide = cache;
  engine::MusicCacheEntry* entry = engineSide.CreateEntry();
  ASSERT_NE(entry, nullptr);
  // The entry only supplies the path. The caller writes the WAV there and then opens it; Open
  // returns 0 on success.
  writeCdWave(entry->GetWavePath(), 50);
  ASSERT_EQ(entry->Wave().Open(entry->GetWavePath()), 0);
  entry->SetSignature(9);
  entry->SetTrackNumber(2);
  entry->SetArtist("Band");
  entry->SetTitle("Album");
  entry->SetTrackTitle("Song");
  ASSERT_TRUE(entry->SaveInfo());
  entry->SetLastUse(4000);
  engineSide.UpdateEntry(entry);
  EXPECT_EQ(cache.GetEntryCount(), 1u);

  // A second cache over the same folder knows only what is on disk, so finding the track shows
  // that the fields and the time were saved.
  CMusicCache reopened(true, profile, volumes);
  ASSERT_EQ(reopened.GetEntryCount(), 1u);
  CMusicCacheEntry* found = reopened.FindTrack(9, 2, 50);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetTrackName(), "Song");
  EXPECT_EQ(found->GetLastUse(), 4000);
  // Removing deletes both files and ends the entry, so found must not be used afterwards.
  reopened.RemoveEntry(found);
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace
}  // namespace discforge::preferences
