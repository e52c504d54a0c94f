/*
 * These tests build the preference records on a profile, in memory or in the registry, and compare
 * what the getters return with what was stored. The usual path is to fill the profile, clear its
 * write log, construct the records, which loads them, and then check both the getters and the
 * writes that loading or saving caused. A second group calls the temporary-folder and log-file
 * checks directly on real folders made for the test. Service pointers such as the log or the
 * numbered temporary files must be set before the records that use them are built.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <variant>

#include <gtest/gtest.h>

#include "model/preferences/global_preferences.h"
#include "model/preferences/numbered_file_dir.h"
#include "model/preferences/temp_dir.h"
#include "model/preferences/tests/fakes.h"
#include "platform/core/testing/test_env.h"

namespace discforge::preferences {
namespace {

namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;
using testing::FakeVolumes;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string because the pointer from getenv may become invalid once
  // the environment changes. A null value removes the variable, which is a different case from
  // setting it to an empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // A variable that did not exist before is removed again rather than left empty. Scopes may nest:
  // each one restores what it found, so they unwind correctly in reverse order of construction.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name has to outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Stands in for the log and notes the calls that change its state, in order, so that a test can
// compare the whole sequence. Completing a path is a const query and leaves no entry in the list.
struct FakeLog : DiscCreationLogPort {
  std::string tempDir;
  std::vector<std::string> calls;
  void Enable(bool on) override { calls.push_back(on ? "enable" : "disable"); }
  // The name must not be empty, since front() on an empty string is undefined. With tempDir "/t",
  // "run.log" becomes "/t/run.log", while "/x/run.log" is returned as it is.
  std::string MakePathAbsolute(const std::string& name) const override {
    return name.front() == '/' ? name : tempDir + "/" + name;
  }
  void SetFileName(const std::string& full) override { calls.push_back("file " + full); }
};

// Wires up the profile and the volumes only. A test that needs the log or the numbered temporary
// files sets those pointers in services itself, before it builds the records.
class PreferencesTest : public ::testing::Test {
 protected:
  PreferencesTest() {
    services.profile = &profile;
    services.volumes = &volumes;
    log.tempDir = dir.path().string();
  }
  TempDir dir;
  MemoryProfile profile;
  FakeVolumes volumes;
  FakeLog log;
  PreferenceServices services;
  // The trailing slash is deliberate input: a record that takes its path from here is expected to
  // report "/var/tmp".
  ScopedEnv tmpdir{"TMPDIR", "/var/tmp/"};
};

using Value = std::variant<int, std::string>;
// Pairs a label with a getter whose result is packed into one common type, so that numbers and
// strings can be checked in the same loop. Comparing two variants also compares which alternative
// they hold, so the string "0" does not equal the number 0.
struct Observed {
  const char* name;
  std::function<Value(CGlobalPreferences&)> get;
};

// Built once, on the first call, and then shared by reference. A value added here must also be
// added to the expectations of each test that calls expectValues, or that test fails on the
// missing name.
const std::vector<Observed>& observedValues() {
  static const std::vector<Observed> all = {
      {"ShowSplashWindow", [](CGlobalPreferences& g) { return Value(g.GetGeneralPreferences().ShowSplashWindow); }},
      {"ShowDiscWizard", [](CGlobalPreferences& g) { return Value(g.GetGeneralPreferences().ShowDiscWizard); }},
      {"ShowDiscWizardIntro",
       [](CGlobalPreferences& g) { return Value(g.GetGeneralPreferences().ShowDiscWizardIntro); }},
      {"ShowWizardOnFileNew",
       [](CGlobalPreferences& g) { return Value(g.GetGeneralPreferences().ShowWizardOnFileNew); }},
      {"ShowToolTips", [](CGlobalPreferences& g) { return Value(g.GetGeneralPreferences().ShowToolTips); }},
      {"ShowCueCards", [](CGlobalPreferences& g) { return Value(g.GetGeneralPreferences().ShowCueCards); }},
      {"MusicCacheEnabled",
       [](CGlobalPreferences& g) { return Value(g.GetAudioPreferences().GetMusicCacheEnabled()); }},
      {"MusicCacheSizeMB",
       [](CGlobalPreferences& g) { return Value(int(g.GetAudioPreferences().GetMusicCacheSizeMB())); }},
      {"MusicCachePath", [](CGlobalPreferences& g) { return Value(g.GetAudioPreferences().GetMusicCachePath()); }},
      {"DatabasePath", [](CGlobalPreferences& g) { return Value(g.GetAudioPreferences().GetDatabasePath()); }},
      {"UseLogFile", [](CGlobalPreferences& g) { return Value(g.GetDiscCreationPrefs().GetUseLogFile()); }},
      {"LogFileName", [](CGlobalPreferences& g) { return Value(g.GetDiscCreationPrefs().GetLogFileName()); }},
      {"SimulateByDefault", [](CGlobalPreferences& g) { return Value(g.GetDiscCreationPrefs().SimulateByDefault); }},
      {"TempPath", [](CGlobalPreferences& g) { return Value(g.GetDiscCreationPrefs().GetTempPath()); }},
      {"UseWindowsTempPath",
       [](CGlobalPreferences& g) { return Value(g.GetDiscCreationPrefs().GetUseWindowsTempPath()); }},
      {"LimitTempSpace", [](CGlobalPreferences& g) { return Value(g.GetDiscCreationPrefs().LimitTempSpace); }},
      {"TempSpaceLimitInMB",
       [](CGlobalPreferences& g) { return Value(int(g.GetDiscCreationPrefs().TempSpaceLimitInMB)); }},
      {"WritingSpeed", [](CGlobalPreferences& g) { return Value(int(g.GetDiscCreationPrefs().WritingSpeed)); }},
      {"SetupValue", [](CGlobalPreferences& g) { return Value(int(g.GetDiscCreationPrefs().SetupValue)); }},
      {"NumberOfCopies", [](CGlobalPreferences& g) { return Value(int(g.GetDiscCreationPrefs().NumberOfCopies)); }},
      {"ImageFileName", [](CGlobalPreferences& g) { return Value(g.GetDiscCreationPrefs().GetImageFileName()); }},
      {"AllowWriteProtect", [](CGlobalPreferences& g) { return Value(g.GetDiscCreationPrefs().AllowWriteProtect); }},
  };
  return all;
}

// Walks the observed values, not the expected ones, so a value left out of the map is a failure,
// but a name in the map that no getter carries goes unnoticed. The fatal assertion only leaves
// this helper; the calling test carries on.
void expectValues(CGlobalPreferences& g, const std::map<std::string, Value>& want) {
  for (const Observed& o : observedValues()) {
    auto it = want.find(o.name);
    ASSERT_NE(it, want.end()) << o.name;
    EXPECT_EQ(o.get(g), it->second) << o.name;
  }
}

TEST_F(PreferencesTest, EmptyProfileGivesEachReadersOwnDefault) {
  CGlobalPreferences prefs(services);
  expectValues(prefs,
               {
                   {"ShowSplashWindow", 1},       {"ShowDiscWizard", 1},    {"ShowDiscWizardIntro", 1},
                   {"ShowWizardOnFileNew", 1},    {"ShowToolTips", 1},      {"ShowCueCards", 1},
                   {"MusicCacheEnabled", 0},      {"MusicCacheSizeMB", 0},  {"MusicCachePath", ""},
                   {"DatabasePath", ""},          {"UseLogFile", 0},  // 1 after construction, 0 as the loader's default
                   {"LogFileName", "error.log"},  {"SimulateByDefault", 0}, {"TempPath", ""},
                   {"UseWindowsTempPath", 0},     {"LimitTempSpace", 0},    {"TempSpaceLimitInMB", 0},
                   {"WritingSpeed", 2},           {"SetupValue", 1024},     {"NumberOfCopies", 1},
                   {"ImageFileName", "disc.cif"}, {"AllowWriteProtect", 1},
               });
  // Falling back to defaults must not store them in the profile.
  EXPECT_TRUE(profile.writes().empty());
}

TEST_F(PreferencesTest, StoredValuesLoadWhateverTheCaseOfTheirNames) {
  // The log lies in a folder that exists, because a stored name whose file cannot be created is
  // dropped on loading. The other paths below are not created by this test and are still expected
  // to load as stored.
  const std::string logPath = (dir / "burn.log").string();
  struct Stored {
    const char* section;
    const char* entry;
    Value value;
  };
  const Stored stored[] = {
      {"settings", "BSHOWSPLASH", 0},
      {"Disc Wizard", "bLoadOnLaunch", 0},
      {"DISC WIZARD", "bshowinfo", 0},
      {"Disc Wizard", "bLoadOnFileNew", 0},
      {"Settings", "bShowTooltips", 0},
      {"Settings", "bCueCards", 0},
      {"Music Cache", "bEnable", 1},
      {"Music Cache", "MaxMbSize", 300},  // read as "MaxMBsize"
      {"Music Cache", "Path", "/srv/cache"},
      {"CD Database", "Path", "/srv/db/caudiodb.cdb"},
      {"DiscCreationPrefs", "bUseLogfile", 1},
      {"DiscCreationPrefs", "logfileName", logPath},
      {"DiscCreationPrefs", "testMode", 1},
      {"Settings", "TempDir", "/scratch/tmp"},
      {"DiscCreationPrefs", "bLimitTempSpace", 1},
      {"DiscCreationPrefs", "TempSpaceLimitInMB", 650},
  };
  for (const Stored& s : stored) {
    // The alternative held by the variant decides whether the entry is written as a number or as
    // text.
    if (auto* i = std::get_if<int>(&s.value))
      profile.writeInt(s.section, s.entry, *i);
    else
      profile.writeString(s.section, s.entry, std::get<std::string>(s.value));
  }
  // Forgets the writes of the setup, so that the check at the end sees only what loading did.
  profile.clearWrites();

  CGlobalPreferences prefs(services);
  expectValues(prefs, {
                          {"ShowSplashWindow", 0},
                          {"ShowDiscWizard", 0},
                          {"ShowDiscWizardIntro", 0},
                          {"ShowWizardOnFileNew", 0},
                          {"ShowToolTips", 0},
                          {"ShowCueCards", 0},
                          {"MusicCacheEnabled", 1},
                          {"MusicCacheSizeMB", 300},
                          {"MusicCachePath", "/srv/cache"},
                          {"DatabasePath", "/srv/db/caudiodb.cdb"},
                          {"UseLogFile", 1},
                          {"LogFileName", logPath},
                          {"SimulateByDefault", 1},
                          {"TempPath", "/scratch/tmp"},
                          {"UseWindowsTempPath", 0},
                          {"LimitTempSpace", 1},
                          {"TempSpaceLimitInMB", 650},
                          {"WritingSpeed", 2},
                          {"SetupValue", 1024},
                          {"NumberOfCopies", 1},
                          {"ImageFileName", "disc.cif"},
                          {"AllowWriteProtect", 1},
                      });
  EXPECT_FALSE(fs::exists(logPath));  // testing that the log can be made left nothing behind
  EXPECT_TRUE(profile.writes().empty());
}

// Compares the complete list of writes, so a new, missing or moved entry fails the test.
// WritingSpeed, SetupValue, NumberOfCopies, ImageFileName and AllowWriteProtect can be read
// through getters but do not appear, since SaveAll does not store them.
TEST_F(PreferencesTest, SaveAllWritesEveryValueInItsOrder) {
  CGlobalPreferences prefs(services);
  // Values that differ from the defaults show that SaveAll writes the current state of the records
  // and not the defaults.
  prefs.GetGeneralPreferences().ShowCueCards = 0;
  prefs.GetDiscCreationPrefs().TempSpaceLimitInMB = 99;
  ASSERT_EQ(prefs.GetDiscCreationPrefs().SetTempDir(dir.path().string()), 0);
  profile.clearWrites();
  prefs.SaveAll();

  std::vector<std::string> got;
  // Flattens each write to "section/entry=value". Text and numbers look alike in this form, so the
  // comparison covers order and content but not the stored type.
  for (const auto& w : profile.writes())
    got.push_back(w.section + "/" + w.entry + "=" + (w.value.isString ? w.value.text : std::to_string(w.value.number)));
  const std::vector<std::string> want = {
      "Settings/bShowSplash=1",
      "Disc Wizard/bLoadOnLaunch=1",
      "Disc Wizard/bLoadOnFileNew=1",
      "Disc Wizard/bShowInfo=1",
      "Settings/bCueCards=0",
      "Settings/bShowTooltips=1",
      "CD Database/Path=",
      "Music Cache/Path=",
      "Music Cache/MaxMbSize=0",
      "Music Cache/bEnable=0",
      "Settings/TempDir=" + dir.path().string(),
      "Settings/bUseWindowsTempDir=0",
      "DiscCreationPrefs/bLimitTempSpace=0",
      "DiscCreationPrefs/TempSpaceLimitInMB=99",
      "DiscCreationPrefs/logfileName=error.log",
      "DiscCreationPrefs/bUseLogFile=0",
      "DiscCreationPrefs/testMode=0",
  };
  EXPECT_EQ(got, want);
}

// With the flag set, the path comes from TMPDIR, which the fixture sets to "/var/tmp/", and the
// stored "/elsewhere" has no effect.
TEST_F(PreferencesTest, UsingTheUsersTemporaryFolderIgnoresTheStoredOne) {
  profile.writeInt("Settings", "bUseWindowsTempDir", 1);
  profile.writeString("Settings", "TempDir", "/elsewhere");
  CGlobalPreferences prefs(services);
  EXPECT_EQ(prefs.GetDiscCreationPrefs().GetTempPath(), "/var/tmp");
  EXPECT_EQ(prefs.GetDiscCreationPrefs().GetUseWindowsTempPath(), 1);
}

// The parent folders of the log do not exist, so the file cannot be created. Loading then empties
// the name and switches logging off, and here, unlike in a normal load, it writes both changes
// back to the profile.
TEST_F(PreferencesTest, UnwritableStoredLogIsDroppedFromRecordAndProfile) {
  profile.writeInt("DiscCreationPrefs", "bUseLogFile", 1);
  profile.writeString("DiscCreationPrefs", "logfileName", (dir / "no/such/folder/error.log").string());
  profile.clearWrites();
  CGlobalPreferences prefs(services);
  EXPECT_EQ(prefs.GetDiscCreationPrefs().GetLogFileName(), "");
  EXPECT_EQ(prefs.GetDiscCreationPrefs().GetUseLogFile(), 0);
  // The fallbacks "x" and 1 differ from the expected results, so an entry that was merely absent
  // would fail here.
  EXPECT_EQ(profile.getString("DiscCreationPrefs", "logfileName", "x"), "");
  EXPECT_EQ(profile.getInt("DiscCreationPrefs", "bUseLogFile", 1), 0);
}

// First the log port completes "mine.log" against its own folder, which exists, so the name is
// kept.
TEST_F(PreferencesTest, RelativeLogNameGoesIntoTheTemporaryFolder) {
  services.log = &log;
  profile.writeString("DiscCreationPrefs", "logfileName", "mine.log");
  CGlobalPreferences prefs(services);
  EXPECT_EQ(prefs.GetDiscCreationPrefs().GetLogFileName(), (dir / "mine.log").string());

  services.log = nullptr;  // without a log the record completes it against its own temporary path
  profile.writeString("Settings", "TempDir", dir.path().string() + "/sub");
  // The same record is loaded again, so the result depends on LoadAll seeing the log pointer that
  // was just cleared. The name is now completed below ".../sub", cannot be created there and is
  // dropped.
  prefs.LoadAll();
  EXPECT_EQ(prefs.GetDiscCreationPrefs().GetLogFileName(), "");  // .../sub does not exist
}

// The results used here are 0 for accepted, 1 for missing and 2 for a drive type the mask does not
// allow. For a remote folder the bit with value 2 decides: mask 2 accepts it, while mask 5, which
// is 4 + 1, refuses it. A CD-ROM is refused even with mask 7. The root "/" keeps its slash,
// because trimming it would leave an empty path.
TEST(TempDir, CheckTrimsOneSlashAndAppliesTheDriveTypeMask) {
  TempDir dir;
  fs::create_directory(dir / "work");
  MemoryProfile profile;
  FakeVolumes volumes;
  const std::string d = dir.path().string();
  volumes.kinds[d + "/net"] = DriveType::remote;
  volumes.kinds[d + "/cd"] = DriveType::cdrom;
  // The folders really exist, so a result of 2 is due to the drive type and not to a missing
  // folder.
  fs::create_directory(dir / "net");
  fs::create_directory(dir / "cd");
  struct Case {
    std::string path;
    int mask;
    unsigned short result;
    std::string after;
  };
  const Case cases[] = {
      {"", 0, 1, ""},
      {"/", 0, 0, "/"},
      {d + "/work/", 0, 0, d + "/work"},
      {d + "/work", 0, 0, d + "/work"},
      {d + "/missing", 0, 1, d + "/missing"},
      {d + "/net", 0, 2, d + "/net"},
      {d + "/net/", 2, 0, d + "/net"},
      {d + "/net", 5, 2, d + "/net"},
      {d + "/cd", 7, 2, d + "/cd"},
  };
  for (const Case& c : cases) {
    // The mask is not an argument: CheckTempDir takes it from the profile, so each case stores its
    // own before the call.
    profile.writeInt("Settings", "TempFileDriveTypes", c.mask);
    // The check trims the path in place, so it gets a copy, and the copy is compared afterwards.
    std::string p = c.path;
    EXPECT_EQ(CheckTempDir(p, profile, volumes), c.result) << c.path << " mask " << c.mask;
    EXPECT_EQ(p, c.after);
  }
}

TEST(TempDir, CheckAcceptsLongPathsAndRefusesWhatTheFileSystemRefuses) {
  TempDir dir;
  MemoryProfile profile;
  // Taking the path by value gives CheckTempDir a string it may modify and lets the calls below
  // pass temporaries.
  auto check = [&](std::string p) { return CheckTempDir(p, profile, SystemVolumes()); };
  EXPECT_EQ(check(dir.path().string()), kTempDirOk);
  EXPECT_EQ(check("relative-folder-that-is-not-there"), kTempDirMissing);
  // A folder deeper than the old 260-character limit is an ordinary folder.
  fs::path deep = dir.path();
  // Six names of 60 letters plus their separators add 366 characters, so the path passes 260
  // however short the base folder is.
  for (int i = 0; i < 6; ++i) deep /= std::string(60, char('a' + i));
  fs::create_directories(deep);
  ASSERT_GT(deep.string().size(), 260u);
  EXPECT_EQ(check(deep.string()), kTempDirOk);
  // A name longer than the file system allows is refused, not cut.
  EXPECT_EQ(check((dir / std::string(300, 'n')).string()), kTempDirMissing);
  // A file is no folder.
  writeFile(dir / "file", {1});
  EXPECT_EQ(check((dir / "file").string()), kTempDirMissing);
}

// A result of 0 means that the record and the numbered files have both moved; any of the refusals
// below must leave both where they were.
TEST_F(PreferencesTest, SetTempDirMovesTheTemporaryFilesOnlyWhenAccepted) {
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "net");
  volumes.kinds[(dir / "net").string()] = DriveType::remote;
  CNumberedFileDir temp(dir.path().string(), "CDWO", "TMP");
  services.tempFiles = &temp;
  CDiscCreationPrefs prefs(services);

  EXPECT_EQ(prefs.SetTempDir((dir / "a/").string()), 0);
  EXPECT_EQ(prefs.GetTempPath(), (dir / "a").string());
  // The two classes report the same folder differently: the record without a trailing slash, the
  // numbered files with one.
  EXPECT_EQ(temp.GetDirectory(), (dir / "a").string() + "/");
  EXPECT_EQ(prefs.SetTempDir((dir / "a").string()), 0);  // unchanged

  EXPECT_EQ(prefs.SetTempDir((dir / "net").string()), 2);
  EXPECT_EQ(prefs.SetTempDir((dir / "missing").string()), 1);
  EXPECT_EQ(prefs.SetTempDir(""), 1);
  // After three refusals in a row, both objects still point to the last accepted folder.
  EXPECT_EQ(prefs.GetTempPath(), (dir / "a").string());
  EXPECT_EQ(temp.GetDirectory(), (dir / "a").string() + "/");

  // Overrides the fixture's TMPDIR until the end of the test; the fixture's own value returns
  // before the fixture is destroyed.
  ScopedEnv t("TMPDIR", dir.path().c_str());
  prefs.SetUseWindowsTempDir(1, 0);  // the path only
  EXPECT_EQ(prefs.GetTempPath(), dir.path().string());
  EXPECT_EQ(temp.GetDirectory(), (dir / "a").string() + "/");
  // With 1 as the second argument, the numbered files follow the path as well.
  prefs.SetUseWindowsTempDir(1, 1);
  EXPECT_EQ(temp.GetDirectory(), dir.path().string() + "/");
  // Clears the flag alone. The path taken from the environment stays in the record until another
  // one is set.
  prefs.SetUseWindowsTempPathFlag(0);
  EXPECT_EQ(prefs.GetUseWindowsTempPath(), 0);
  EXPECT_EQ(prefs.GetTempPath(), dir.path().string());
}

TEST_F(PreferencesTest, LogFileNameRules) {
  services.log = &log;
  CDiscCreationPrefs prefs(services);
  // Stored after the record was built, so the name enters the record only when a refused name
  // makes it go back to the profile.
  profile.writeString("DiscCreationPrefs", "logfileName", (dir / "stored.log").string());

  prefs.SetUseLogFile(1);
  EXPECT_EQ(prefs.SetLogFileName(""), 0);  // logging on: a name is needed
  prefs.SetUseLogFile(0);
  EXPECT_EQ(prefs.SetLogFileName(""), 1);
  EXPECT_EQ(prefs.GetLogFileName(), "error.log");
  EXPECT_EQ(prefs.SetLogFileName("error.log"), 1);  // unchanged

  // The log port completes the relative name, and the record keeps the full path.
  EXPECT_EQ(prefs.SetLogFileName("run.log"), 1);
  EXPECT_EQ(prefs.GetLogFileName(), (dir / "run.log").string());
  // The folder "gone" does not exist. The record does not keep the previous run.log but takes
  // stored.log from the profile.
  EXPECT_EQ(prefs.SetLogFileName((dir / "gone/run.log").string()), 0);
  EXPECT_EQ(prefs.GetLogFileName(), (dir / "stored.log").string());  // back to the profile's
  // Only the accepted new name reaches the log. The empty, unchanged and refused names cause no
  // "file" call, and neither does the return to stored.log.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"enable", "disable", "file " + (dir / "run.log").string()}));
}

// The probe may have to create a file to find its answer, so the test checks what is on disk
// afterwards as well as the result.
TEST(TempDir, TestCreatableLeavesExistingFilesAndLeavesNoNewOnes) {
  TempDir dir;
  writeFile(dir / "old.log", {'k', 'e', 'e', 'p'});
  ::chmod((dir / "old.log").c_str(), 0644);
  // Taken after the mode is set and before the probe. Comparing seconds and nanoseconds would
  // expose a rewrite that put the same bytes back.
  struct stat before {};
  ::stat((dir / "old.log").c_str(), &before);
  EXPECT_EQ(CDiscCreationPrefs::TestCreatable((dir / "old.log").string()), 1);
  struct stat after {};
  ::stat((dir / "old.log").c_str(), &after);
  EXPECT_EQ(readFile(dir / "old.log"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

  EXPECT_EQ(CDiscCreationPrefs::TestCreatable((dir / "new.log").string()), 1);
  EXPECT_FALSE(fs::exists(dir / "new.log"));
  EXPECT_EQ(CDiscCreationPrefs::TestCreatable((dir / "none/new.log").string()), 0);
  EXPECT_EQ(CDiscCreationPrefs::TestCreatable(dir.path().string()), 0);  // a folder
  EXPECT_EQ(CDiscCreationPrefs::TestCreatable(""), 0);
  ::mkfifo((dir / "pipe").c_str(), 0600);
  // Opening a pipe for writing normally blocks until a reader opens it, and there is no reader
  // here.
  EXPECT_EQ(CDiscCreationPrefs::TestCreatable((dir / "pipe").string()), 0);  // and does not hang
}

// TMPDIR comes first, then TEMP, then "/tmp". The inner blocks undo their settings, so no case
// sees the variables of the one before.
TEST(TempDir, UsersTemporaryFolderComesFromTheEnvironment) {
  {
    ScopedEnv a("TMPDIR", "/data/tmp/"), b("TEMP", "/other");
    EXPECT_EQ(GetWindowsTempDir(), "/data/tmp");
  }
  {
    // An empty TMPDIR counts as not set, so the search moves on to TEMP.
    ScopedEnv a("TMPDIR", ""), b("TEMP", "/other");
    EXPECT_EQ(GetWindowsTempDir(), "/other");
  }
  {
    ScopedEnv a("TMPDIR", nullptr), b("TEMP", nullptr);
    EXPECT_EQ(GetWindowsTempDir(), "/tmp");
  }
  // The root stays "/" although other paths lose their trailing slash.
  ScopedEnv a("TMPDIR", "/");
  EXPECT_EQ(GetWindowsTempDir(), "/");
}

}  // namespace
}  // namespace discforge::preferences

namespace discforge::preferences {
namespace {

class RegistryPreferencesTest : public platform::testing::HomeFixture {};

// Checks the registry store by itself first and then saves and reloads the records through it.
// Section and entry names are found regardless of case, as in the memory profile.
TEST_F(RegistryPreferencesTest, RecordsGoThroughTheUsersProductKey) {
  RegistryProfileStore profile;
  ASSERT_TRUE(profile.writeInt("DiscCreationPrefs", "bUseLogfile", 1));
  ASSERT_TRUE(profile.writeString("Music Cache", "Path", "/srv/cache"));
  EXPECT_EQ(profile.getInt("DISCCREATIONPREFS", "bUseLogFile", 0), 1);
  EXPECT_EQ(profile.getInt("Music Cache", "Path", 7), 7);  // a string is no number
  EXPECT_TRUE(profile.has("music cache", "PATH"));
  EXPECT_TRUE(profile.erase("Music Cache", "path"));
  EXPECT_FALSE(profile.has("Music Cache", "Path"));

  PreferenceServices services;
  services.profile = &profile;
  {
    // The block ends the first set of records before the second is built, so the values can only
    // come back through the registry.
    CGlobalPreferences prefs(services);
    prefs.GetGeneralPreferences().ShowToolTips = 0;
    prefs.GetDiscCreationPrefs().SimulateByDefault = 1;
    (void)prefs.GetAudioPreferences().SetMusicCacheSize(640, true, false);
    prefs.SaveAll();
  }
  // Another reader of the same hive, as the next start of the program would be.
  RegistryProfileStore next;
  services.profile = &next;
  CGlobalPreferences again(services);
  EXPECT_EQ(again.GetGeneralPreferences().ShowToolTips, 0);
  EXPECT_EQ(again.GetDiscCreationPrefs().SimulateByDefault, 1);
  EXPECT_EQ(again.GetAudioPreferences().GetMusicCacheSizeMB(), 640u);
  // Reads the entry without the records in between. The fallback 1 differs from the saved 0, so a
  // missing entry would show.
  EXPECT_EQ(next.getInt("Settings", "bShowTooltips", 1), 0);
}

// Saving the default priority levels deletes their section first: every value of it goes, other
// sections stay.
TEST_F(RegistryPreferencesTest, EraseSectionTakesEveryValueOfTheSectionOnly) {
  RegistryProfileStore registry;
  MemoryProfile memory;
  // Both stores run the same script, which keeps the memory profile a faithful substitute for the
  // registry in this respect. The casts give the list the single element type it needs.
  for (ProfileStore* profile : {static_cast<ProfileStore*>(&registry), static_cast<ProfileStore*>(&memory)}) {
    ASSERT_TRUE(profile->writeString("Default Priority Levels", "Priority1", "00008000 A"));
    ASSERT_TRUE(profile->writeString("Default Priority Levels", "Priority3", "000000ff C"));
    // This section's name begins with the name of the one to be erased, so deleting by prefix
    // would take it too.
    ASSERT_TRUE(profile->writeString("Default Priority Levels Extra", "Priority1", "kept"));
    ASSERT_TRUE(profile->writeInt("Settings", "bCueCards", 0));
    EXPECT_TRUE(profile->eraseSection("default priority levels"));
    EXPECT_FALSE(profile->has("Default Priority Levels", "Priority1"));
    EXPECT_FALSE(profile->has("Default Priority Levels", "Priority3"));
    EXPECT_EQ(profile->getString("Default Priority Levels Extra", "Priority1", ""), "kept");
    EXPECT_EQ(profile->getInt("Settings", "bCueCards", 1), 0);
  }
}

}  // namespace
}  // namespace discforge::preferences
