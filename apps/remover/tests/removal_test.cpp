// The removal over hand-made logs in a temporary configuration root: what goes, what stays, what
// is asked, and what a hostile log is refused.
#include "apps/remover/core/removal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>

#include "platform/core/registry.h"
#include "platform/core/removal_log.h"
#include "platform/core/testing/test_env.h"

namespace remover {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegistryKey;

// Rewrites the file if it is already there, in binary so that CR LF and NUL bytes reach the disk
// unchanged. The temporary stream closes at the end of its statement, so the next line of a test
// can already hash or read the bytes.
void put(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every file and folder below `root`, with the files' bytes and the links' targets.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keys are relative to `root` and the map sorts them, so two snapshots compare with == whatever
  // order the directory iterator returns.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string key = p.lexically_relative(root).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be noted as "<dir>" and a changed target would go unnoticed. The iterator itself does not
    // descend into linked folders.
    if (fs::is_symlink(p)) {
      out[key] = "-> " + fs::read_symlink(p).string();
    } else if (fs::is_directory(p)) {
      out[key] = "<dir>";
    } else {
      std::ifstream in(p, std::ios::binary);
      out[key] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

// Plays the user: it records what the removal says and asks, and supplies the answers. The
// callbacks hold a pointer to this object, so it must outlive the prompts made from it.
// Information and errors both land in `told`, in the order they came.
struct Answers {
  std::vector<std::string> asked, told;
  std::vector<bool> replies;  // consumed in order; Yes when none are left
  RemovalPrompts prompts() {
    RemovalPrompts p;
    p.information = [this](const std::string& t) { told.push_back(t); };
    p.error = [this](const std::string& t) { told.push_back(t); };
    p.question = [this](const std::string& title, const std::string& t) {
      // A wrong title fails the test but does not stop the callback, which still has to return an
      // answer.
      EXPECT_EQ(title, "Uninstall");
      asked.push_back(t);
      // A test that sets no replies therefore passes the confirmation and gets a full removal.
      if (replies.empty()) return true;
      bool r = replies.front();
      replies.erase(replies.begin());
      return r;
    };
    return p;
  }
};

// Each test starts with its own folders and an empty `answers`, as the framework builds a new
// fixture object per test. Tests that loop over cases run them all in one fixture, so they must
// reset answers, files and keys themselves.
class RemovalTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    // The base has to be set up first, as home() is used from the next line on.
    HomeFixture::SetUp();
    bin = home() / "bin";
    data = home() / "share";
    outside = home() / "outside";
    fs::create_directories(bin);
    fs::create_directories(data);
    fs::create_directories(outside);
    put(bin / "remover", "self");
    ctx.logPath = home() / "data" / "remover.log";
    ctx.program = bin / "remover";
    ctx.programDir = bin;
    // Files and folders named in a log are judged against these roots and the program folder.
    // `outside` is in none of them, which is what the refusal tests rely on.
    ctx.dataRoots = {data, home() / "data"};
    ctx.applicationsFolder = data / "applications";
    // Long enough not to interfere with the tests whose programs end at once; the timeout test
    // lowers it.
    ctx.unregisterTimeout = std::chrono::seconds(60);
  }
  // A file's line in the log as a registration writes it: its fingerprint after the flags, taken
  // by sha256sum and stat, not by the code under test.
  static std::string written(const fs::path& file, const std::string& flags = "", std::string name = {}) {
    // For a one-byte file with the flags "SHSYSTEM" the line is name=SHSYSTEM sha256:<64 digits>
    // size:1; without flags no blank follows the equals sign.
    std::string out;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(platform::testing::runTool({"sha256sum", file.string()}, &out), 0) << out;
    const std::string size = std::to_string(fs::file_size(file));
    // The name in the log may differ from the path that is hashed, as when a log gives a bare name
    // for a file in the program folder.
    if (name.empty()) name = file.string();
    // sha256sum prints the 64 hexadecimal digits first and the file name after them, so the cut
    // keeps the digest alone.
    return name + "=" + flags + (flags.empty() ? "" : " ") + "sha256:" + out.substr(0, 64) + " size:" + size + "\n";
  }
  void writeLog(const std::string& body, bool withDstDir = true) {
    // DstDir equal to the program folder means that the confirmation is the only general question.
    // The whole log is replaced, so nothing of an earlier one is left.
    put(ctx.logPath, (withDstDir ? "[Uninstall]\nDstDir=" + bin.string() + "\n" : std::string()) + body);
  }
  RemovalOutcome remove() { return RemoveInstallation(ctx, answers.prompts()); }
  // Looks for a part of a line in all the problems, so a test need not know the order in which
  // they were listed.
  static bool anyProblem(const RemovalOutcome& o, const std::string& part) {
    for (const std::string& p : o.problems)
      if (p.find(part) != std::string::npos) return true;
    return false;
  }

  fs::path bin, data, outside;
  RemovalContext ctx;
  Answers answers;
};

TEST_F(RemovalTest, MissingLogTellsAndDeclines) {
  // SetUp creates no log, so this run finds none.
  RemovalOutcome o = remove();
  EXPECT_EQ(o.status, RemovalStatus::declined);
  // Fatal, since the next check indexes the list.
  ASSERT_EQ(answers.told.size(), 1u);
  // The log by the name it has in the data folder.
  EXPECT_EQ(answers.told[0],
            "Uninstall cannot find the file remover.log. Without this file the Halvane Discforge software "
            "cannot be removed from your system. Please consult the documentation for an information how to "
            "uninstall the software.");
  EXPECT_TRUE(answers.asked.empty());
}

TEST_F(RemovalTest, WhatIsNotARemovalLogIsRefusedAndKept) {
  const struct {
    const char* name;
    // A std::string and not a C string: one case holds a NUL byte, which would end a C string
    // early. That case passes its length of 4 for the same reason.
    std::string bytes;
  } cases[] = {
      {"oversized", std::string(platform::kRemovalLogMaxBytes + 1, ';')},
      {"binary", "[Uninstall]\nDstDir=/x\n" + std::string("\x01\x02\0\xff", 4)},
      {"lines before any section", "DstDir=/x\n[Uninstall]\n"},
      {"no section of a removal log", "[Desktop Entry]\nName=x\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(ctx.logPath, c.bytes);
    // All cases share one `answers`; without this the second case would find two messages and fail
    // the size check.
    answers.told.clear();
    RemovalOutcome o = remove();
    EXPECT_EQ(o.status, RemovalStatus::declined);
    ASSERT_EQ(answers.told.size(), 1u);
    EXPECT_EQ(answers.told[0],
              "The file '" + ctx.logPath.string() +
                  "' is not a removal log. Nothing has been removed, and the file has been left as it is.");
    EXPECT_TRUE(answers.asked.empty());
    std::ifstream in(ctx.logPath, std::ios::binary);
    // Compared inside EXPECT_TRUE, so a failure does not print the oversized or binary bytes.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == c.bytes);
  }
  // A log in another case, with a byte-order mark, comments and CR LF line ends is one.
  put(ctx.logPath, "\xEF\xBB\xBF; written by hand\r\n[uninstall]\r\nDstDir=" + bin.string() + "\r\n");
  // No replies are queued, so the confirmation is answered Yes and the run gets as far as
  // removing.
  EXPECT_EQ(remove().status, RemovalStatus::removed);
}

// A missing or different "DstDir" asks whether to go on; the confirmation follows; any No leaves
// every byte of the configuration root as it was.
TEST_F(RemovalTest, QuestionsBeforeAnythingChanges) {
  // `replies` is what the user answers in order, and `questions` how many must have been asked by
  // the end. A No to the first question means the second is never put, hence 1 for "different
  // DstDir, No".
  struct Case {
    const char* name;
    std::string uninstall;  // the [Uninstall] section
    std::vector<bool> replies;
    std::size_t questions;
    RemovalStatus status;
  };
  // Names the program folder with a slash added. It must still count as the same folder, so only
  // the confirmation is asked.
  const std::string same = "[Uninstall]\nDstDir=" + bin.string() + "/\n";
  const std::string other = "[Uninstall]\nDstDir=" + outside.string() + "\n";
  const Case cases[] = {
      {"same folder, trailing slash, No", same, {false}, 1, RemovalStatus::declined},
      {"missing DstDir, No", "", {false}, 1, RemovalStatus::declined},
      {"different DstDir, No", other, {false}, 1, RemovalStatus::declined},
      {"different DstDir, Yes then No", other, {true, false}, 2, RemovalStatus::declined},
      {"different DstDir, Yes, Yes", other, {true, true}, 2, RemovalStatus::removed},
      {"same folder, Yes", same, {true}, 1, RemovalStatus::removed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // File, key and log are made anew in each round, because a round that ends in a removal takes
    // them away.
    put(data / "applications" / "ours.desktop");
    ASSERT_TRUE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Product").setString("v", "1"));
    put(ctx.logPath, c.uninstall + "[Sections]\nmain=\n[Section:main]\n" + written(data / "applications/ours.desktop") +
                         "[Registry Keys]\nHKEY_CURRENT_USER\\Software\\Halvane Corp\\Product=\n"
                         "[Key:HKEY_CURRENT_USER\\Software\\Halvane Corp\\Product]\nv=\n");
    // Must come after the log is written: the snapshot covers all of home(), and the log is part
    // of what a No has to leave alone.
    const auto before = snapshot(home());
    answers = Answers{};
    answers.replies = c.replies;
    RemovalOutcome o = remove();
    EXPECT_EQ(o.status, c.status);
    // Fatal, because asked[0] and asked.back() below need at least one entry.
    ASSERT_EQ(answers.asked.size(), c.questions);
    // True for a missing as well as for a different DstDir: both put the question about the moved
    // software first.
    if (c.uninstall != same) {
      EXPECT_EQ(answers.asked[0].rfind("The Halvane Discforge software has been moved", 0), 0u);
    }
    if (c.status == RemovalStatus::declined) {
      EXPECT_EQ(snapshot(home()), before);
    } else {
      EXPECT_EQ(answers.asked.back(), ConfirmText());
      EXPECT_FALSE(fs::exists(data / "applications" / "ours.desktop"));
      // Checks the parent of the key the log lists. The log names only the lower key, so the
      // parent must have gone because it became empty.
      EXPECT_FALSE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp").exists());
      EXPECT_FALSE(fs::exists(ctx.logPath));
      // The streamed text is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(o.problems.empty()) << o.problems.front();
    }
  }
}

TEST_F(RemovalTest, RegistryValuesAndEmptiedKeys) {
  RegistryKey product(Hive::localMachine, "SOFTWARE\\Halvane Corp\\Halvane Discforge");
  ASSERT_TRUE(product.subKey("Installable File Systems\\ISO9660").setString("DllName", "isogen"));
  ASSERT_TRUE(product.subKey("Installable File Systems\\ISO9660").setString("FileSystemName", "ISO 9660"));
  ASSERT_TRUE(product.subKey("Kept").setString("Listed", "a"));
  ASSERT_TRUE(product.subKey("Kept").setString("Foreign", "b"));
  // The empty name is the key's unnamed value. The log below lists it as "default", and it must go
  // with that entry.
  ASSERT_TRUE(product.subKey("Kept").setString("", "unnamed"));
  ASSERT_TRUE(RegistryKey(Hive::localMachine, "SOFTWARE\\Other").setString("x", "y"));
  // This key is not in the log at all, and it has a subkey. It must still be gone after the
  // removal, with everything below it.
  ASSERT_TRUE(
      RegistryKey(Hive::localMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Halvane Discforge\\Sub")
          .setString("DisplayName", "d"));
  const std::string iso =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Corp\\Halvane Discforge\\Installable File Systems\\ISO9660";
  const std::string kept = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Corp\\Halvane Discforge\\Kept";
  // Three keys are listed. The first loses both its values and goes, the second keeps a value the
  // log does not name, and the third lies in a hive that must be refused.
  writeLog("[Registry Keys]\n" + iso + "=\n" + kept + "=\nHKEY_CLASSES_ROOT\\.wav=\n[Key:" + iso +
           "]\nDllName=\nFileSystemName=\n[Key:" + kept + "]\nListed=\ndefault=\n");
  RemovalOutcome o = remove();
  EXPECT_EQ(o.status, RemovalStatus::removed);
  // Only the child key was listed; the parent is gone because nothing was left in it.
  EXPECT_FALSE(product.subKey("Installable File Systems").exists());
  EXPECT_FALSE(product.subKey("Kept").hasValue("Listed"));
  EXPECT_FALSE(product.subKey("Kept").hasValue(""));
  EXPECT_EQ(product.subKey("Kept").getString("Foreign"), "b");  // a key still holding a value stays
  EXPECT_TRUE(product.exists());                                // and so do its parents
  EXPECT_EQ(RegistryKey(Hive::localMachine, "SOFTWARE\\Other").getString("x"), "y");
  EXPECT_FALSE(
      RegistryKey(Hive::localMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Halvane Discforge")
          .exists());
  // The refused hive is the only complaint: a key that stays because of a value the log does not
  // name is not reported.
  ASSERT_EQ(o.problems.size(), 1u);
  EXPECT_NE(o.problems[0].find("HKEY_CLASSES_ROOT\\.wav"), std::string::npos);
  // Said in the terms of the suite's own settings, which hold only these two hives.
  EXPECT_NE(o.problems[0].find("refused: not a key of the suite's settings (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER)"),
            std::string::npos)
      << o.problems[0];
  EXPECT_EQ(o.problems[0].find("registry"), std::string::npos) << o.problems[0];
}

TEST_F(RemovalTest, FileFlagsAndSharedCounts) {
  // The counts are values under this key, each named by the full path of the file it counts.
  const std::string shared = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  struct Case {
    const char* name;
    const char* flags;
    std::optional<platform::RegValue> count;  // before
    std::vector<bool> replies;                // for the file question
    bool asked;
    bool kept;
    std::optional<std::uint32_t> after;  // the count as REG_DWORD afterwards
  };
  // A count above one drops by one and the file stays without a question: 3 becomes 2, and the
  // text "3" becomes the number 2. A count of 1 drops to 0 whichever way the question is answered.
  // Without a count the question is asked too, but no count is created. OVREMOVE keeps the file
  // and leaves the count at 1, and is recognised in small letters.
  const Case cases[] = {
      {"plain", "", std::nullopt, {}, false, false, std::nullopt},
      {"kept by OVREMOVE", "ovremove,shsystem", platform::RegValue::dword("", 1), {}, false, true, 1},
      {"shared by 3", "SHSYSTEM", platform::RegValue::dword("", 3), {}, false, true, 2},
      {"shared by 3 as text", "SHSYSTEM", platform::RegValue::string("", "3"), {}, false, true, 2},
      {"last user, Yes", "SHSYSTEM", platform::RegValue::dword("", 1), {true}, true, false, 0},
      {"last user, No", "SHSYSTEM", platform::RegValue::dword("", 1), {false}, true, true, 0},
      {"no count, No", "SHSYSTEM", std::nullopt, {false}, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)platform::deleteKeyTree(Hive::localMachine, "SOFTWARE");
    // The file may have gone in the round before, and the whole SOFTWARE tree was just cleared so
    // that no count carries over.
    const fs::path file = bin / "libshared.so";
    put(file);
    if (c.count) {
      platform::RegValue v = *c.count;
      // The values in the table are built with an empty name, as the file's path is known only
      // here.
      v.name = file.string();
      platform::RegKey k;
      ASSERT_TRUE(platform::RegKey::create(Hive::localMachine, shared, k));
      ASSERT_TRUE(k.setValue(v));
    }
    // The log gives the bare name while the count goes by the full path, so the removal has to
    // resolve the name in the program folder before it looks up the count.
    writeLog("[Sections]\nlibs=\n[Section:libs]\n" + written(file, c.flags, "libshared.so"));
    answers = Answers{};
    answers.replies = {true};  // the confirmation
    // The confirmation comes before any file question, so its Yes must be first in the queue.
    answers.replies.insert(answers.replies.end(), c.replies.begin(), c.replies.end());
    RemovalOutcome o = remove();
    EXPECT_EQ(o.status, RemovalStatus::removed);
    EXPECT_EQ(answers.asked.size(), c.asked ? 2u : 1u);
    if (c.asked) {
      EXPECT_EQ(answers.asked[1], SharedFileQuestionText(file.string()));
    }
    EXPECT_EQ(fs::exists(file), c.kept);
    platform::RegKey k;
    platform::RegValue v;
    const bool has = platform::RegKey::open(Hive::localMachine, shared, k) && k.queryValue(file.string(), v);
    // Catches both a count that was lost and one that was created where there was none.
    EXPECT_EQ(has, c.after.has_value());
    if (has && c.after) {
      // Holds for the case that began as text as well: the lowered count is written back as a
      // number.
      EXPECT_EQ(v.type, platform::REG_DWORD);
      std::uint32_t n = 0;
      EXPECT_TRUE(k.queryDword(file.string(), n));
      EXPECT_EQ(n, *c.after);
    }
    EXPECT_TRUE(o.problems.empty());
  }
}

TEST_F(RemovalTest, FoldersGoOnlyWhenEmptyAndNeverPastTheirRoot) {
  put(data / "icons/hicolor/48x48/apps/ours.png");
  put(data / "mime/packages/ours.xml");
  put(data / "mime/packages/theirs.xml");
  fs::create_directories(data / "dbus-1/services");
  // The log lists only the innermost folders. One is emptied by the removal of its file, one still
  // holds another file, one was empty from the start, and the last no longer exists, which is no
  // problem to report.
  writeLog("[Sections]\nm=\n[Section:m]\n" + written(data / "icons/hicolor/48x48/apps/ours.png") +
           written(data / "mime/packages/ours.xml") + "[Directories]\n" + (data / "icons/hicolor/48x48/apps").string() +
           "=\n" + (data / "mime/packages").string() + "=\n" + (data / "dbus-1/services").string() + "=\n" +
           (data / "gone/already").string() + "=\n");
  RemovalOutcome o = remove();
  EXPECT_TRUE(o.problems.empty()) << o.problems.front();
  // Four levels go here, from apps up to icons, as each becomes empty once its child is removed.
  // The climb ends at `data`.
  EXPECT_FALSE(fs::exists(data / "icons"));
  EXPECT_FALSE(fs::exists(data / "dbus-1"));
  EXPECT_TRUE(fs::exists(data / "mime/packages/theirs.xml"));  // a folder still holding a file stays
  EXPECT_TRUE(fs::is_directory(data));                         // the root itself stays
}

// The session bus's .service files of the suite lie in the user's folder beside other programs':
// each goes alone when the log lists it, their folder (which the log lists as each file's) stays
// while other files are in it, and nothing else there may go.
TEST_F(RemovalTest, ServiceFilesGoAloneFromTheBusFolder) {
  // This folder is in neither the program folder nor a data root, so only the names in
  // ctx.loneFiles can make a file here removable.
  const fs::path services = home() / "bus" / "dbus-1" / "services";
  const fs::path ours = services / "Discforge.Document._1.service", theirs = services / "org.other.Thing.service";
  put(ours);
  put(theirs);
  // The second name is allowed but no such file exists. The log lists it all the same, and that
  // must pass without a problem line.
  ctx.loneFiles = {ours, services / "Clipserve.Document.service"};
  writeLog("[Sections]\nm=\n[Section:m]\n" + written(ours) + (services / "Clipserve.Document.service").string() +
           "=\n" + theirs.string() + "=\n[Directories]\n" + services.string() + "=\n");
  const RemovalOutcome o = remove();
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_TRUE(fs::exists(theirs));
  EXPECT_TRUE(fs::is_directory(services));
  // Another program's file is none of the suite's; the folder stays without a word.
  ASSERT_EQ(o.problems.size(), 1u);
  EXPECT_NE(o.problems[0].find("refused"), std::string::npos) << o.problems[0];
  EXPECT_NE(o.problems[0].find("org.other.Thing.service"), std::string::npos) << o.problems[0];
}

TEST_F(RemovalTest, MenuGroups) {
  struct Case {
    const char* name;
    // No value means the XDG folder, a path means that folder, and an empty string means that menu
    // groups are left alone.
    std::optional<std::string> programs;  // the Shell Folders value
    bool removed;
  };
  const Case cases[] = {
      {"XDG applications folder", std::nullopt, true},
      {"named folder", (data / "menus").string(), true},
      {"empty Programs", std::string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the empty value the file is put in the XDG folder, where a removal that wrongly fell
    // back to that folder would delete it.
    const fs::path programs = c.programs && !c.programs->empty() ? fs::path(*c.programs) : ctx.applicationsFolder;
    put(programs / "Halvane" / "Discforge.desktop");
    put(data / "applications" / "Halvane" / "Discforge.desktop");
    // The key is cleared in each round, or the first state, no value at all, could inherit one.
    RegistryKey shell(Hive::currentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    (void)shell.deleteTree();
    if (c.programs) {
      ASSERT_TRUE(shell.setString("Programs", *c.programs));
    }
    // The item is listed without its .desktop ending, while the fingerprint is that of the
    // .desktop file.
    writeLog("[Program Folders]\nHalvane=\n[Folder:Halvane]\n" +
             written(programs / "Halvane" / "Discforge.desktop", "", "Discforge"));
    // The log lies in another folder than `data`, so what happens to the log cannot disturb this
    // comparison.
    const auto before = snapshot(data);
    RemovalOutcome o = remove();
    EXPECT_TRUE(o.problems.empty());
    if (c.removed) {
      EXPECT_FALSE(fs::exists(programs / "Halvane"));
    } else {
      EXPECT_EQ(snapshot(data), before);
    }
    fs::remove_all(data / "applications");
    fs::remove_all(data / "menus");
  }
}

TEST_F(RemovalTest, HostileLogsAreRefusedAndListed) {
  put(outside / "precious", "keep");
  put(outside / "folder/file", "keep");
  put(home() / "victim", "keep");
  fs::create_symlink(outside / "precious", data / "link-to-outside");
  // By its text a path through this link lies under a data root, but it leads outside. The checks
  // have to notice the link and not just compare the beginning of the path.
  fs::create_symlink(outside, data / "linked-folder");
  fs::create_directories(data / "deep/er");
  ASSERT_TRUE(RegistryKey(Hive::localMachine, "Software\\Vendor").setString("v", "1"));
  // Gives the first-level key named by one of the logs something to lose.
  ASSERT_TRUE(RegistryKey(Hive::localMachine, "Software\\Halvane Corp\\Deep").setString("v", "1"));
  // A program that would leave a mark if it were run.
  const fs::path marker = home() / "ran";
  put(outside / "tool", "#!/bin/sh\necho ran > '" + marker.string() + "'\n");
  ::chmod((outside / "tool").c_str(), 0755);
  // The name is bare and lies in the program folder, so only the target of the link gives it away.
  fs::create_symlink(outside / "tool", bin / "linked-tool");
  // These two must exist before the table is built, because written() hashes them there.
  put(data / "x.so");
  put(data / "y.so");
  struct Case {
    const char* name;
    std::string log;
    const char* listed;  // a part of the refusal's line
  };
  // Each log holds one forbidden entry. In "climbing absolute file" the path begins with the data
  // root and still ends at home()/victim. The two tree cases pair the forbidden key with a file
  // that is rightly listed and removed, so that the refusal falls on the key: a single level such
  // as Software, or nothing below the hive, is too much to delete as a tree.
  const Case cases[] = {
      {"climbing file", "[Sections]\ns=\n[Section:s]\n../victim=\n", "../victim"},
      {"climbing absolute file", "[Sections]\ns=\n[Section:s]\n" + data.string() + "/../victim=\n", "victim"},
      {"absolute file outside", "[Sections]\ns=\n[Section:s]\n" + (outside / "precious").string() + "=\n", "precious"},
      {"file through a linked folder",
       "[Sections]\ns=\n[Section:s]\n" + (data / "linked-folder/precious").string() + "=\n", "linked-folder"},
      {"the root as a folder", "[Directories]\n/=\n", "'/'"},
      {"a folder outside", "[Directories]\n" + (outside / "folder").string() + "=\n", "folder"},
      {"a relative folder", "[Directories]\ndeep=\n", "deep"},
      {"a linked folder", "[Directories]\n" + (data / "linked-folder").string() + "=\n", "linked-folder"},
      {"first-level key as a tree",
       "[Sections]\ns=\n[Section:s]\n" + written(data / "x.so") + "[Delete_Roots]\nx.so=HKEY_LOCAL_MACHINE\\Software\n",
       "HKEY_LOCAL_MACHINE\\Software"},
      {"a hive root as a tree",
       "[Sections]\ns=\n[Section:s]\n" + written(data / "y.so") + "[Delete_Roots_NT]\ny.so=HKEY_LOCAL_MACHINE\\\n",
       "HKEY_LOCAL_MACHINE"},
      {"program with a path", "[Self_Registry]\n../outside/tool=\n", "../outside/tool"},
      {"program with shell characters", "[Self_Registry]\ntool;touch x=\n", "tool;touch x"},
      {"absolute program", "[Self_Registry]\n" + (outside / "tool").string() + "=\n", "tool"},
      {"program linked from outside", "[Self_Registry]\nlinked-tool=\n", "linked-tool"},
      {"menu group climbing", "[Program Folders]\n..=\n[Folder:..]\nx=\n", "'..'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier rounds may have removed these files. They are written with the same single byte, so
    // the fingerprints in the table still match.
    put(data / "x.so");
    put(data / "y.so");
    writeLog(c.log);
    const auto before = snapshot(outside);
    RemovalOutcome o = remove();
    // A refused entry does not stop the run: the rest is still removed and the refusal is only
    // listed.
    EXPECT_EQ(o.status, RemovalStatus::removed);
    EXPECT_EQ(snapshot(outside), before);
    EXPECT_TRUE(fs::exists(home() / "victim"));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(RegistryKey(Hive::localMachine, "Software\\Vendor").getString("v"), "1");
    EXPECT_TRUE(RegistryKey(Hive::localMachine, "Software\\Halvane Corp\\Deep").exists());
    EXPECT_TRUE(fs::is_directory(data));
    ASSERT_FALSE(o.problems.empty());
    EXPECT_TRUE(anyProblem(o, c.listed)) << o.problems.front();
    EXPECT_TRUE(anyProblem(o, "refused")) << o.problems.front();
  }
}

// What the suite's registrations did not write, or what changed since, stays whatever the log
// says, and is listed: the log may be stale or another program's. A file that still is what was
// written goes.
TEST_F(RemovalTest, OnlyWhatTheSuiteWroteAndStillIsGoes) {
  put(outside / "precious", "keep");
  struct Case {
    const char* name;
    // Run just before its own case, so the state it builds is not disturbed by the others. It
    // returns the log line because the fingerprint often has to be taken before the file is
    // changed.
    std::function<std::string(const fs::path&)> make;  // makes the file, answers its log line
    bool goes;
    const char* why;
  };
  // "ours" and "OURS" are both 4 bytes long, so only the digest can tell them apart. In the link
  // case the file held "keep" when it was hashed, and so does the link's target: a check that
  // followed the link would find a perfect match, so the link itself has to be noticed.
  const Case cases[] = {
      {"as written",
       [](const fs::path& f) {
         put(f, "ours");
         return written(f);
       },
       true, ""},
      {"no fingerprint",
       [](const fs::path& f) {
         put(f, "theirs");
         return f.string() + "=\n";
       },
       false, "kept: the log does not show that the suite wrote it (an older release's log, or another program's)"},
      {"flags only",
       [](const fs::path& f) {
         put(f, "theirs");
         return f.string() + "=SHSYSTEM\n";
       },
       false, "kept: the log does not show that the suite wrote it (an older release's log, or another program's)"},
      {"changed since",
       [](const fs::path& f) {
         put(f, "ours");
         std::string line = written(f);
         put(f, "a user's own, longer");
         return line;
       },
       false, "kept: changed since the suite wrote it"},
      {"same size, other bytes",
       [](const fs::path& f) {
         put(f, "ours");
         std::string line = written(f);
         put(f, "OURS");
         return line;
       },
       false, "kept: changed since the suite wrote it"},
      {"a link where the file was",
       [&](const fs::path& f) {
         put(f, "keep");
         std::string line = written(f);
         fs::remove(f);
         fs::create_symlink(outside / "precious", f);
         return line;
       },
       false, "refused: a link, not the file the suite wrote"},
      {"a program in the suite's folder",
       [&](const fs::path&) {
         put(bin / "tool", "#!/bin/sh\n");
         return (bin / "tool").string() + "=\n";
       },
       false, "kept: the log does not show that the suite wrote it (an older release's log, or another program's)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = data / "file";
    // Removes a link or file left by the round before. Writing through a leftover link would
    // change the file outside.
    fs::remove(file);
    const std::string line = c.make(file);
    // Taken from the log line and not from `file`, since the last case lists a program in another
    // folder.
    const fs::path named = fs::path(line.substr(0, line.find('=')));
    // symlink_status looks at the link itself, so a link replaced by a file, or removed, would
    // show as a changed type.
    const auto before = fs::symlink_status(named).type();
    writeLog("[Sections]\ns=\n[Section:s]\n" + line);
    const RemovalOutcome o = remove();
    EXPECT_EQ(o.status, RemovalStatus::removed);
    if (c.goes) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(named)));
      EXPECT_TRUE(o.problems.empty()) << o.problems.front();
    } else {
      EXPECT_EQ(fs::symlink_status(named).type(), before);
      ASSERT_EQ(o.problems.size(), 1u);
      // The whole line is compared: the name, a colon and the exact reason.
      EXPECT_EQ(o.problems[0], named.string() + ": " + c.why);
    }
  }
  // Checked once after all the rounds: the target of the link has kept its bytes.
  std::ifstream in(outside / "precious");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST_F(RemovalTest, UnregisteringProgramsRunAndTheirFailuresAreListed) {
  const fs::path marks = home() / "marks";
  auto script = [&](const char* name, const std::string& body) {
    put(bin / name, "#!/bin/sh\n" + body);
    ::chmod((bin / name).c_str(), 0755);
  };
  // Writes each argument followed by a bar, so the expected text proves that the program was
  // started once, by its full path, with exactly one argument.
  script("good", "printf '%s|' \"$0\" \"$@\" >> '" + marks.string() + "'\n");
  script("bad", "exit 3\n");
  // A program of another vendor in the same folder is never started.
  script("other", "printf '%s|' \"$0\" \"$@\" >> '" + marks.string() + "'\n");
  // "other" is left out on purpose, although the log lists it and the file is there.
  ctx.suitePrograms = {"good", "bad", "missing", "remover"};
  writeLog("[Self_Registry]\ngood=\nbad=\nmissing=\nremover=\nother=\n");
  RemovalOutcome o = remove();
  std::ifstream in(marks);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), (bin / "good").string() + "|/UNREGSERVER|");
  // Of the five entries "bad", "missing" and "other" are listed. "good" succeeded, and the
  // remover's own name is passed over without a word.
  ASSERT_EQ(o.problems.size(), 3u);
  EXPECT_TRUE(anyProblem(o, "'other': refused: not one of the suite's programs"));
  EXPECT_TRUE(fs::exists(bin / "other"));
  EXPECT_TRUE(anyProblem(o, "'bad': bad /UNREGSERVER: ended with status 3"));
  EXPECT_TRUE(anyProblem(o, "'missing'"));
}

TEST_F(RemovalTest, AProgramThatDoesNotEndInTimeIsListed) {
  // exec makes the sleep take the place of the shell, so the started process is itself the one
  // that runs past the limit. Five seconds are well over the one second allowed below.
  put(bin / "slow", "#!/bin/sh\nexec sleep 5\n");
  ::chmod((bin / "slow").c_str(), 0755);
  ctx.unregisterTimeout = std::chrono::seconds(1);
  ctx.suitePrograms = {"slow"};
  writeLog("[Self_Registry]\nslow=\n");
  RemovalOutcome o = remove();
  EXPECT_EQ(o.status, RemovalStatus::removed);
  // The slow program costs one line and does not stop the removal.
  ASSERT_EQ(o.problems.size(), 1u);
  EXPECT_EQ(o.problems[0], "'slow': slow /UNREGSERVER: did not end within 1 s");
}

TEST_F(RemovalTest, RemoverItselfWaitsForTheLastPage) {
  // The fingerprint matches, so an ordinary file would be deleted here. The running program is
  // only reported through removeSelf and stays on disk for the caller to deal with.
  writeLog("[Sections]\nprogram=\n[Section:program]\n" + written(bin / "remover", "", "remover"));
  RemovalOutcome o = remove();
  EXPECT_TRUE(o.removeSelf);
  EXPECT_TRUE(fs::exists(bin / "remover"));
  // A log that does not list the remover must not ask for its removal, even though the file is
  // still there.
  writeLog("");
  EXPECT_FALSE(remove().removeSelf);
}

TEST(RemovalRules, KeyPaths) {
  struct Case {
    const char* text;
    std::optional<Hive> hive;
    const char* path;
  };
  // In the second case the hive is recognised in small letters, the slash counts as a separator,
  // and the doubled and the trailing backslash vanish, which leaves Software\A. Anything that does
  // not begin with one of the two full hive names gives no hive and an empty path.
  const Case cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\A", Hive::localMachine, "Software\\A"},
      {"hkey_current_user/Software\\\\A\\", Hive::currentUser, "Software\\A"},
      {"HKEY_CLASSES_ROOT\\.wav", std::nullopt, ""},
      {"HKEY_USERS\\x", std::nullopt, ""},
      {"HKLM\\Software", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RegPath p = ParseRegPath(c.text);
    EXPECT_EQ(p.hive, c.hive);
    EXPECT_EQ(p.path, c.path);
  }
  // The depth counts the names in a path, so a first-level key has depth 1 and the hive itself 0.
  EXPECT_EQ(KeyDepth(""), 0u);
  EXPECT_EQ(KeyDepth("Software"), 1u);
  EXPECT_EQ(KeyDepth("Software\\A"), 2u);
  for (const char* ok : {"discforge", "mpegserver", "lib.so.1", "a_b+c-d"}) EXPECT_TRUE(IsBareProgramName(ok)) << ok;
  // Refused are the empty name, a leading dot or dash, both kinds of slash, blanks and characters
  // a shell would interpret.
  for (const char* bad : {"", ".hidden", "-x", "a/b", "a b", "a;b", "$(x)", "a|b", "`x`", "..", "a\\b"})
    EXPECT_FALSE(IsBareProgramName(bad)) << bad;
}

}  // namespace
}  // namespace remover
