// The log every registration writes, read back by python3's configparser as an outside judge.
#include "platform/core/removal_log.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/core/paths.h"
#include "platform/core/testing/test_env.h"

namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RemovalRecord;

// The sections and names configparser sees, as "section|name" lines in file order.
std::string configparserView(const fs::path& log) {
  // `strict=True` makes a repeated section or name an error, so every caller also tests for
  // duplicates. With "=" as the sole delimiter a ":" stays part of a name, and `optionxform=str`
  // keeps upper and lower case. `read` skips a file it can't open, so a log that isn't there gives
  // an empty view and exit code 0.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None,delimiters=('=',),strict=True)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "for s in c.sections():\n"
      "  for k in c[s]: print(s+'|'+k+'|'+c[s][k])\n";
  std::string out;
  int rc = platform::testing::runTool({"/usr/bin/python3", "-c", script, log.string()}, &out);
  // EXPECT, as ASSERT needs a function returning void; on failure the callers still compare
  // whatever was printed.
  EXPECT_EQ(rc, 0) << out;
  return out;
}

class RemovalLogTest : public platform::testing::HomeFixture {};

TEST_F(RemovalLogTest, RecordsMergeOnceEachAndReadBack) {
  const fs::path log = platform::removalLogPath();
  EXPECT_EQ(log, platform::dataRoot() / "remover.log");
  RemovalRecord a;
  a.section = "discforge";
  a.program = "/opt/halvane/bin/discforge";
  a.selfRegistering = true;
  a.files = {"/home/u/.local/share/applications/halvane-discforge.desktop",
             "/home/u/.local/share/applications/halvane-discforge-record.desktop"};
  a.keys = {{Hive::localMachine,
             "SOFTWARE\\Halvane Corp\\Halvane Discforge\\Installable File Systems\\ISO9660",
             {"DllName", "FileSystemName"}}};
  ASSERT_TRUE(platform::RecordRemoval(a));
  RemovalRecord b;
  b.section = "discdup";
  b.program = "/other/place/discdup";  // DstDir stays the first program's folder
  b.selfRegistering = true;
  b.files = {"/home/u/.local/share/applications/halvane-discdup.desktop"};
  // The trailing "/" is dropped on writing: the expected text lists this folder as
  // ".../dbus-1/services".
  b.directories = {"/home/u/.local/share/dbus-1/services/"};
  // An empty value name means the key's default value, which the log writes as "Default".
  b.keys = {{Hive::currentUser, "Software\\Halvane Corp\\Tonewright 1.0", {""}}};
  ASSERT_TRUE(platform::RecordRemoval(b));
  ASSERT_TRUE(platform::RecordRemoval(a));  // a second registration adds nothing

  // Sections stand in the order they were first created, not grouped by record: discdup's names
  // join the "Sections", "Directories", "Self_Registry" and "Registry Keys" that the first record
  // opened, and only its own "Section:" and "Key:" sections come at the end. The applications
  // folder is derived from the files' paths and listed once, though three files lie in it.
  const std::string expected =
      "Uninstall|DstDir|/opt/halvane/bin\n"
      "Sections|discforge|\n"
      "Sections|discdup|\n"
      "Section:discforge|/home/u/.local/share/applications/halvane-discforge.desktop|\n"
      "Section:discforge|/home/u/.local/share/applications/halvane-discforge-record.desktop|\n"
      "Directories|/home/u/.local/share/applications|\n"
      "Directories|/home/u/.local/share/dbus-1/services|\n"
      "Self_Registry|discforge|\n"
      "Self_Registry|discdup|\n"
      "Registry Keys|HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Corp\\Halvane Discforge\\Installable File "
      "Systems\\ISO9660|\n"
      "Registry Keys|HKEY_CURRENT_USER\\Software\\Halvane Corp\\Tonewright 1.0|\n"
      "Key:HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Corp\\Halvane Discforge\\Installable File Systems\\ISO9660|DllName|\n"
      "Key:HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Corp\\Halvane Discforge\\Installable File Systems\\ISO9660|"
      "FileSystemName|\n"
      "Section:discdup|/home/u/.local/share/applications/halvane-discdup.desktop|\n"
      "Key:HKEY_CURRENT_USER\\Software\\Halvane Corp\\Tonewright 1.0|Default|\n";
  EXPECT_EQ(configparserView(log), expected);
}

TEST_F(RemovalLogTest, NamesThatWouldNotReadBackLeaveTheLogAsItWas) {
  RemovalRecord good;
  good.section = "s";
  good.files = {"/data/a"};
  // A valid record first, so that `before` holds real content and a refused record can be seen to
  // leave it byte for byte the same.
  ASSERT_TRUE(platform::RecordRemoval(good));
  const auto before = platform::testing::readFile(platform::removalLogPath());
  struct Case {
    const char* name;
    RemovalRecord record;
  };
  // The initialisers follow the record's field order: section, program, selfRegistering, files,
  // directories, keys.
  std::vector<Case> cases;
  // A name ends at the first "=", so this one would read back as "/data/a" with the value "b".
  cases.push_back({"file with =", {"s", {}, false, {"/data/a=b"}, {}, {}}});
  // Written as it is, the rest of the name would become a line of its own and open an
  // "[Uninstall]" section.
  cases.push_back({"file with a line end", {"s", {}, false, {"/data/a\n[Uninstall]"}, {}, {}}});
  cases.push_back({"relative file", {"s", {}, false, {"data/a"}, {}, {}}});
  cases.push_back({"section with ]", {"s]x", {}, false, {"/data/b"}, {}, {}}});
  cases.push_back({"value name with =", {"s", {}, false, {}, {}, {{Hive::currentUser, "Software\\A", {"x=y"}}}}});
  // The log's DstDir is the program's folder, which for this path would be the relative "bin".
  cases.push_back({"relative program", {"s", "bin/discforge", true, {}, {}, {}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(platform::RecordRemoval(c.record));
    EXPECT_EQ(platform::testing::readFile(platform::removalLogPath()), before);
  }
}

// Programs registering at the same moment: the lock keeps every record.
TEST_F(RemovalLogTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 12, kRecords = 4;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      // The call stands left of `&& ok`, so the later records are still written after one has
      // failed.
      for (int r = 0; r < kRecords; ++r) {
        RemovalRecord rec;
        rec.section = "p" + std::to_string(w);
        rec.files = {"/data/f" + std::to_string(w) + "-" + std::to_string(r)};
        ok = platform::RecordRemoval(rec).isOk() && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Waiting starts only after all the children are forked, so that their writes can overlap.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string view = configparserView(platform::removalLogPath());
  for (int w = 0; w < kWriters; ++w)
    for (int r = 0; r < kRecords; ++r) {
      // The separators make the match exact: "Section:p1|" can't be found in "Section:p11|", which
      // a bare prefix would match.
      const std::string line =
          "Section:p" + std::to_string(w) + "|/data/f" + std::to_string(w) + "-" + std::to_string(r) + "|\n";
      EXPECT_NE(view.find(line), std::string::npos) << line;
    }
}

}  // namespace

// Every program's own removal of a file it registered follows the log: a file the log lists goes
// only while it is as written, and one changed since stays and is named; a file the log does not
// list goes when the program's own check says it is its own, and stays unnamed otherwise.
TEST_F(RemovalLogTest, AProgramRemovesOnlyWhatIsStillAsWrittenAndNamesWhatItKeeps) {
  const fs::path folder = home() / "share";
  fs::create_directories(folder);
  struct Case {
    const char* name;
    bool logged;   // listed in the log with its fingerprint
    bool changed;  // bytes added after the log was written
    bool ours;     // the program's own check of the contents
    bool removed, named;
  } cases[] = {
      {"unchanged.desktop", true, false, false, true, false},
      {"changed.desktop", true, true, true, false, true},
      {"unlisted-ours.desktop", false, false, true, true, false},
      {"unlisted-other.desktop", false, false, false, false, false},
  };
  RemovalRecord record;
  record.section = "tester";
  for (const Case& c : cases) {
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // `RecordRemoval` takes the fingerprint; the change below has to come after it.
    std::ofstream(folder / c.name) << "[Desktop Entry]\nName=" << c.name << "\n";
    if (c.logged) record.files.push_back(folder / c.name);
  }
  ASSERT_TRUE(platform::RecordRemoval(record));
  for (const Case& c : cases)
    if (c.changed) std::ofstream(folder / c.name, std::ios::app) << "Name[fr]=mine\n";
  for (const Case& c : cases) {
    std::vector<std::string> kept;
    const bool ours = c.ours;
    // True is returned for kept files too, so it doesn't say that the file went. For listed files
    // the callback's answer is overruled both ways: "unchanged.desktop" goes although it says
    // false, "changed.desktop" stays although it says true.
    EXPECT_TRUE(platform::RemoveWrittenFile(
        folder / c.name, [ours] { return ours; }, &kept))
        << c.name;
    EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    const bool named = kept.size() == 1 && kept[0].find((folder / c.name).string()) != std::string::npos &&
                       kept[0].find("changed since") != std::string::npos;
    EXPECT_EQ(named, c.named) << c.name << ": " << (kept.empty() ? "" : kept[0]);
    // The message reads `kept[0]` only when the expectation fails, which means there is an entry.
    if (!c.named) {
      EXPECT_TRUE(kept.empty()) << c.name << ": " << kept[0];
    }
  }
  // A link where a listed file was is no file the suite wrote: it stays, named.
  fs::create_symlink(folder / "elsewhere", folder / "unchanged.desktop");
  std::vector<std::string> kept;
  EXPECT_TRUE(platform::RemoveWrittenFile(
      folder / "unchanged.desktop", [] { return true; }, &kept));
  // The link's target was never created, so `fs::exists` would follow it and report false;
  // `is_symlink` looks at the link itself.
  EXPECT_TRUE(fs::is_symlink(folder / "unchanged.desktop"));
  EXPECT_EQ(kept.size(), 1u);
}
