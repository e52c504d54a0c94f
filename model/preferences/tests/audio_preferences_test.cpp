/*
 * Checks how CAudioPreferences loads, changes, copies and saves its settings, using a fake cache,
 * prompts and volumes plus real folders in a temporary directory. The fixture joins these in one
 * PreferenceServices, which the tests hand to the object under test. The resizing and moving tests
 * set up the cache and the prompt answer, call a setter, then compare the result code, the prompts
 * shown and the calls that reached the cache. Those logs are lists of short strings, so their
 * order is checked too.
 */
#include "model/preferences/audio_preferences.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "model/preferences/tests/fakes.h"
#include "platform/core/testing/test_env.h"

namespace discforge::preferences {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using testing::FakeVolumes;

constexpr std::uint64_t kMB = 1048576;

// A music cache of entries with sizes and lock states (0 free, 1 user-locked, 2 in use).
struct FakeCache : MusicCachePort {
  struct Entry {
    std::uint64_t bytes;
    int lock;
  };
  std::vector<Entry> entries;
  std::uint32_t maxMB = 100;
  std::string path;
  bool enabled = false;
  bool freeSpaceWorks = true;
  bool relocateWorks = true;
  std::vector<std::string> calls;

  void SetEnabled(bool e) override { enabled = e; }
  std::uint32_t GetMaxSizeMB() const override { return maxMB; }
  void SetMaxSizeMB(std::uint32_t mb) override { maxMB = mb; }
  // Class 0 counts every entry, class 1 the user-locked ones and class 2 both kinds of lock. With
  // 30 MB free and 30 MB plus one byte in use, the three answers are 60 MB plus one byte, 0, and
  // 30 MB plus one byte.
  std::uint64_t GetUsedBytesOfClass(int cls) const override {
    std::uint64_t sum = 0;
    for (const Entry& e : entries)
      if (cls == 0 || (cls == 1 && e.lock == 1) || (cls == 2 && e.lock != 0)) sum += e.bytes;
    return sum;
  }
  unsigned GetEntryCount() const override { return static_cast<unsigned>(entries.size()); }
  unsigned GetLockedCount() const override {
    return static_cast<unsigned>(
        std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.lock == 1; }));
  }
  // Only records the request in whole megabytes and leaves the entries alone; success comes from
  // the flag. The suffix makes a request that may discard entries in use differ from the plain one
  // the tests expect.
  bool FreeSpace(std::uint64_t bytes, bool allowInUse) override {
    calls.push_back("free " + std::to_string(bytes / kMB) + (allowInUse ? " in-use" : ""));
    return freeSpaceWorks;
  }
  std::string GetPath() const override { return path; }
  // The call is recorded before the failure check, so a failed attempt still shows up in the log.
  // Success empties the cache, as the prompts warn the user, and takes the new path; failure
  // changes neither.
  bool Relocate(const std::string& p) override {
    calls.push_back("relocate " + p);
    if (!relocateWorks) return false;
    entries.clear();
    path = p;
    return true;
  }
};

struct FakePrompts : MusicCachePrompts {
  int answer = 2;                  // No
  std::vector<std::string> shown;  // "warning 156", "question 154", "message 152 beep"
  std::string lastText;
  void ShowMusicCacheWarning(int id, const std::string& text) override {
    shown.push_back("warning " + std::to_string(id));
    lastText = text;
  }
  int AskMusicCacheQuestion(int id, const std::string& text) override {
    shown.push_back("question " + std::to_string(id));
    lastText = text;
    return answer;
  }
  void ShowMessage(int id, const std::string& text, bool beep) override {
    shown.push_back("message " + std::to_string(id) + (beep ? " beep" : ""));
    lastText = text;
  }
};

class AudioPreferencesTest : public ::testing::Test {
 protected:
  // The services hold pointers to the members declared below, which outlive each test body. The
  // two folders are made on disk because a move to a missing folder is expected to be refused.
  AudioPreferencesTest() {
    services.profile = &profile;
    services.volumes = &volumes;
    services.musicCache = &cache;
    services.prompts = &prompts;
    fs::create_directory(dir / "cache");
    fs::create_directory(dir / "new");
    cache.path = (dir / "cache").string();
  }
  TempDir dir;
  MemoryProfile profile;
  FakeVolumes volumes;
  FakeCache cache;
  FakePrompts prompts;
  PreferenceServices services;
};

TEST_F(AudioPreferencesTest, OversizedCacheSizeIsCutTo4095AndWrittenBack) {
  struct Case {
    int stored;
    std::uint32_t loaded;
    bool writtenBack;
  };
  // The limit is 4095, and only a value cut to it is written back. 65536 + 12 loads as 12 with no
  // write, which fits a value kept to its low 16 bits before the check; 70000 leaves 4464 that
  // way, still too large, so it becomes 4095.
  const Case cases[] = {
      {0, 0, false}, {4095, 4095, false}, {5000, 4095, true}, {70000, 4095, true}, {65536 + 12, 12, false}};
  for (const Case& c : cases) {
    profile.writeInt("Music Cache", "MaxMBsize", c.stored);
    // Forgets the write that seeded the profile, so the count below covers only what Load writes.
    profile.clearWrites();
    CAudioPreferences prefs(services);
    prefs.Load();
    EXPECT_EQ(prefs.GetMusicCacheSizeMB(), c.loaded) << c.stored;
    EXPECT_EQ(profile.writes().size(), c.writtenBack ? 1u : 0u) << c.stored;
    if (c.writtenBack) {
      EXPECT_EQ(profile.getInt("Music Cache", "maxmbsize", 0), 4095);
    }
  }
}

TEST_F(AudioPreferencesTest, ResizingChecksLockedAndUsedEntries) {
  struct Case {
    const char* what;
    std::vector<FakeCache::Entry> entries;
    std::uint32_t newMB;
    bool quiet, force;
    int answer;
    bool freeWorks;
    unsigned short result;
    std::uint32_t sizeAfter;
    std::vector<std::string> shown;
    std::vector<std::string> calls;
  };
  // The extra byte tests rounding up: 60 MB plus one byte counts as 61, and the locked part as 31.
  // So 61 fits without a question, 30 is refused as below the locked part, and 40 lies between and
  // asks. The amount then freed is the old maximum less the new one, 100 - 40 = 60.
  const std::vector<FakeCache::Entry> two = {{30 * kMB, 0}, {30 * kMB + 1, 2}};  // 61 MB used, 31 locked
  const Case cases[] = {
      {"grow never asks", two, 200, false, false, 1, true, 0, 200, {}, {}},
      {"same size", two, 100, false, false, 1, true, 0, 100, {}, {}},
      {"room left", two, 61, false, false, 1, true, 0, 61, {}, {}},
      {"below locked", two, 30, false, false, 1, true, 1, 100, {"warning 156"}, {}},
      {"below locked, quiet", two, 30, true, true, 1, true, 1, 100, {}, {}},
      {"user agrees", two, 40, false, false, 1, true, 0, 40, {"question 157"}, {"free 60"}},
      {"user refuses", two, 40, false, false, 2, true, 2, 100, {"question 157"}, {}},
      {"discarding fails", two, 40, false, false, 1, false, 3, 100, {"question 157", "message 158"}, {"free 60"}},
      {"quiet takes it as is", two, 40, true, false, 2, true, 0, 40, {}, {}},
      {"quiet and forced", two, 40, true, true, 2, true, 0, 40, {}, {"free 60"}},
      {"one entry", {{50 * kMB, 0}}, 10, false, false, 1, true, 0, 10, {"question 159"}, {"free 90"}},
  };
  for (const Case& c : cases) {
    cache.entries = c.entries;
    cache.maxMB = 100;
    cache.freeSpaceWorks = c.freeWorks;
    cache.calls.clear();
    prompts.shown.clear();
    prompts.answer = c.answer;
    // Made afresh after the cache is reset: a refused resize must answer 100 here although nothing
    // was loaded, so the object has to take its size from the running cache.
    CAudioPreferences prefs(services);
    EXPECT_EQ(prefs.SetMusicCacheSize(c.newMB, c.quiet, c.force), c.result) << c.what;
    EXPECT_EQ(prefs.GetMusicCacheSizeMB(), c.sizeAfter) << c.what;
    EXPECT_EQ(cache.maxMB, c.sizeAfter) << c.what;
    EXPECT_EQ(prompts.shown, c.shown) << c.what;
    EXPECT_EQ(cache.calls, c.calls) << c.what;
  }
}

TEST_F(AudioPreferencesTest, MessagesCarryTheirNumbers) {
  // 33 MB are used and 30 of them locked, so 20 falls below the locked part and brings the
  // warning, while 31 clears it but not the total and brings the question. The default answer is
  // no, so the size is not changed between the calls.
  cache.entries = {{30 * kMB, 1}, {2 * kMB, 0}, {kMB, 0}};
  CAudioPreferences prefs(services);
  (void)prefs.SetMusicCacheSize(20, false, false);
  EXPECT_EQ(prompts.lastText,
            "The maximum size of the Music Cache can not be changed to 20 MB as there are currently 30 MB of locked "
            "Music Cache entries.\n\nPlease either remove or unlock these entries, or choose a larger size for the "
            "Music Cache.");
  (void)prefs.SetMusicCacheSize(31, false, false);
  EXPECT_EQ(prompts.lastText,
            "There are currently 3 entries in the Music Cache. Resizing the Music Cache to 31 MB will force some or "
            "all of these entries to be discarded.\n\nAre you sure you want to resize the Music Cache?");
  cache.entries[1].lock = 1;
  (void)prefs.SetMusicCachePath((dir / "new").string(), false, false);
  EXPECT_EQ(prompts.lastText,
            "The Music Cache cannot be moved to a new location if there are locked Music Cache entries. Currently 2 "
            "entries are locked.\n\nPlease remove or unlock these entries before attempting to relocate the Music "
            "Cache.");
}

TEST_F(AudioPreferencesTest, MovingTheCacheChecksFolderDriveLocksAndEntries) {
  const std::string cacheDir = (dir / "cache").string(), newDir = (dir / "new").string();
  fs::create_directory(dir / "cd");
  fs::create_directory(dir / "net");
  // A CD-ROM is refused below even with mask 7, while a network folder is refused with mask 0 and
  // accepted with 2.
  volumes.kinds[(dir / "cd").string()] = DriveType::cdrom;
  volumes.kinds[(dir / "net").string()] = DriveType::remote;
  struct Case {
    const char* what;
    std::string path;
    std::vector<FakeCache::Entry> entries;
    int driveMask;
    bool quiet, force;
    int answer;
    bool relocateWorks;
    unsigned short result;
    std::vector<std::string> shown;
    bool relocated;
  };
  const std::vector<FakeCache::Entry> two = {{kMB, 0}, {kMB, 0}};
  const Case cases[] = {
      {"two entries, yes", newDir, two, 0, false, false, 1, true, 0, {"question 154"}, true},
      {"two entries, no", newDir, two, 0, false, false, 2, true, 4, {"question 154"}, false},
      {"one entry, yes", newDir, {{kMB, 0}}, 0, false, false, 1, true, 0, {"question 161"}, true},
      {"quiet, not forced", newDir, two, 0, true, false, 1, true, 4, {}, false},
      {"quiet, forced", newDir, two, 0, true, true, 2, true, 0, {}, true},
      {"empty cache", newDir, {}, 0, false, false, 2, true, 0, {}, true},
      {"one locked", newDir, {{kMB, 1}, {kMB, 0}}, 0, false, false, 1, true, 3, {"warning 162"}, false},
      {"missing folder", (dir / "missing").string(), two, 0, false, false, 1, true, 1, {"message 152 beep"}, false},
      {"same folder", cacheDir, two, 0, false, false, 1, true, 0, {}, false},
      {"same folder, gone", (dir / "gone").string(), two, 0, false, false, 1, true, 1, {"message 152 beep"}, false},
      {"cd-rom", (dir / "cd").string(), {}, 7, false, false, 1, true, 2, {"message 163 beep"}, false},
      {"network refused", (dir / "net").string(), {}, 0, false, false, 1, true, 2, {"message 163 beep"}, false},
      {"network allowed", (dir / "net").string(), {}, 2, false, false, 1, true, 0, {}, true},
      {"relocation fails", newDir, {}, 0, false, false, 1, false, 5, {"warning 155"}, false},
  };
  for (const Case& c : cases) {
    cache.entries = c.entries;
    // The one special case makes the missing folder the cache's current path, and must still
    // answer 1: the folder is checked before an unchanged path is accepted. Wrapping the literal
    // in a std::string compares the text; two bare pointers would compare addresses.
    cache.path = c.what == std::string("same folder, gone") ? c.path : cacheDir;
    cache.relocateWorks = c.relocateWorks;
    cache.calls.clear();
    prompts.shown.clear();
    prompts.answer = c.answer;
    profile.writeInt("music cache", "CacheDriveTypes", c.driveMask);
    const std::string before = cache.path;
    CAudioPreferences prefs(services);
    EXPECT_EQ(prefs.SetMusicCachePath(c.path, c.quiet, c.force), c.result) << c.what;
    EXPECT_EQ(prompts.shown, c.shown) << c.what;
    EXPECT_EQ(!cache.calls.empty() && c.relocateWorks, c.relocated) << c.what;
    // A refusal leaves the record equal to the cache.
    EXPECT_EQ(prefs.GetMusicCachePath(), c.result == 0 ? c.path : before) << c.what;
    if (c.relocated) {
      EXPECT_EQ(cache.path, c.path) << c.what;
    }
  }
}

TEST_F(AudioPreferencesTest, WithoutACacheTheSettersOnlyStore) {
  services.musicCache = nullptr;
  CAudioPreferences prefs(services);
  prefs.SetMusicCacheEnabled(1);
  EXPECT_EQ(prefs.SetMusicCacheSize(12, false, false), 0);
  EXPECT_EQ(prefs.SetMusicCachePath("/no/such", false, false), 0);
  EXPECT_EQ(prefs.GetMusicCacheSizeMB(), 12u);
  EXPECT_EQ(prefs.GetMusicCachePath(), "/no/such");
  EXPECT_TRUE(prompts.shown.empty());

  // The object already exists, yet the next call must reach the cache, so it has to look at the
  // shared services again and not rely on a pointer copied at construction.
  services.musicCache = &cache;
  prefs.SetMusicCacheEnabled(1);
  EXPECT_TRUE(cache.enabled);
  prefs.SetMusicCacheEnabled(0);
  EXPECT_FALSE(cache.enabled);
}

TEST_F(AudioPreferencesTest, DatabasePathNeedsAnExistingFolder) {
  CAudioPreferences prefs(services);
  const std::string good = (dir / "caudiodb.cdb").string();
  EXPECT_EQ(prefs.SetDatabasePath(good), 1);
  EXPECT_EQ(prefs.SetDatabasePath(good), 1);
  EXPECT_EQ(prefs.SetDatabasePath((dir / "missing/caudiodb.cdb").string()), 0);
  EXPECT_EQ(prefs.SetDatabasePath("caudiodb.cdb"), 0);  // no folder at all
  EXPECT_EQ(prefs.GetDatabasePath(), good);
  EXPECT_EQ(prefs.SetDatabasePath(dir.path().string() + "/"), 1);  // a folder itself
  // The folder part here is the root itself, which must not be mistaken for the missing folder
  // part of a bare file name.
  EXPECT_EQ(prefs.SetDatabasePath("/caudiodb.cdb"), 1);
  EXPECT_EQ(prefs.GetDatabasePath(), "/caudiodb.cdb");
}

TEST_F(AudioPreferencesTest, CopyingAppliesValuesThroughTheSetters) {
  // One entry is enough to make a move or a shrink ask, so an empty prompt list after copying
  // shows that neither was attempted.
  cache.entries = {{kMB, 0}};
  CAudioPreferences live(services);
  live.SetMusicCacheEnabled(1);
  ASSERT_EQ(live.SetMusicCacheSize(100, false, false), 0);
  ASSERT_EQ(live.SetMusicCachePath(cache.path, false, false), 0);
  ASSERT_EQ(live.SetDatabasePath((dir / "db.cdb").string()), 1);

  CAudioPreferences copy(live);  // equal to the running cache: nothing to ask
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(copy.GetDatabasePath(), (dir / "db.cdb").string());
  EXPECT_EQ(copy.GetMusicCachePath(), cache.path);

  // The dialog edits the copy: the cache moves at once, and assigning back changes nothing more.
  prompts.answer = 1;
  EXPECT_EQ(copy.SetMusicCachePath((dir / "new").string(), false, false), 0);
  EXPECT_EQ(prompts.shown, std::vector<std::string>{"question 161"});
  live = copy;
  EXPECT_EQ(live.GetMusicCachePath(), (dir / "new").string());
  // The move emptied the fake cache, so a second one would raise no question; only this list, with
  // its single call, shows that the assignment did not move it again.
  EXPECT_EQ(cache.calls, std::vector<std::string>{"relocate " + (dir / "new").string()});
}

TEST_F(AudioPreferencesTest, SaveWritesTheFourValuesInOrder) {
  CAudioPreferences prefs(services);
  // With the cache taken away the setters just store, so the cache folder need not exist. The
  // database folder is still checked, which is why that path uses a real one.
  services.musicCache = nullptr;
  prefs.SetMusicCacheEnabled(1);
  (void)prefs.SetMusicCacheSize(700, true, false);
  (void)prefs.SetMusicCachePath("/srv/cache", true, false);
  ASSERT_EQ(prefs.SetDatabasePath((dir / "caudiodb.cdb").string()), 1);
  prefs.Save();
  std::vector<std::string> got;
  for (const auto& w : profile.writes())
    got.push_back(w.section + "/" + w.entry + "=" + (w.value.isString ? w.value.text : std::to_string(w.value.number)));
  // Comparing the whole list fixes the order and the number of writes, as well as the spelling of
  // the names.
  EXPECT_EQ(got, (std::vector<std::string>{"CD Database/Path=" + (dir / "caudiodb.cdb").string(),
                                           "Music Cache/Path=/srv/cache", "Music Cache/MaxMbSize=700",
                                           "Music Cache/bEnable=1"}));
}

}  // namespace
}  // namespace discforge::preferences
