// The programs' own registrations, then the removal, in temporary configuration and XDG folders:
// python3's configparser reads the log, xdg-mime judges the defaults afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "apps/remover/core/removal.h"
#include "model/common/desktop_registration.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/removal_log.h"
#include "platform/core/testing/test_env.h"

namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegistryKey;
using platform::testing::runTool;

std::set<std::string> filesBelow(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory()) out.insert(it->path().string());
  return out;
}

// section -> names, as configparser reads the log.
std::map<std::string, std::vector<std::string>> configparserView(const fs::path& log) {
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None,delimiters=('=',),strict=True)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "for s in c.sections():\n"
      "  for k in c[s]: print(s+'\\t'+k)\n";
  std::string out;
  EXPECT_EQ(runTool({"/usr/bin/python3", "-c", script, log.string()}, &out), 0) << out;
  std::map<std::string, std::vector<std::string>> view;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) view[line.substr(0, tab)].push_back(line.substr(tab + 1));
  }
  return view;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

extern "C" char** environ;

// Starts a program that keeps running (its window stays open), waits until the removal log holds
// `mark` and `done` (when given) holds, then ends it. False when the mark never came.
bool StartUntilLogged(const fs::path& program, const std::string& mark, const std::function<bool()>& done = {}) {
  std::vector<std::string> args = {program.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(platform::removalLogPath());
    seen = std::string(std::istreambuf_iterator<char>(in), {}).find(mark) != std::string::npos && (!done || done());
    if (!seen && ::waitpid(pid, &status, WNOHANG) == pid) return false;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polling for the mark
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return seen;
}

class RegisterThenRemove : public platform::testing::XdgHomeFixture {};

TEST_F(RegisterThenRemove, EverythingRegisteredIsListedAndGoesAgain) {
  REQUIRE_TOOL(xdgMime, "xdg-mime");
  const fs::path bin = fs::path(DISCFORGE_BINARY_DIR) / "bin";
  // Another program's entry, default and key, which must stay.
  const fs::path other = data.path() / "applications" / "other-burner.desktop";
  ASSERT_TRUE(common::writeRegistrationFile(other.string(),
                                            "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/true %f\n"
                                            "MimeType=audio/x-other;\n"));
  ASSERT_TRUE(common::setMimeDefault(common::registrationConfigHome(), {"audio/x-other"}, "other-burner.desktop"));
  ASSERT_TRUE(RegistryKey(Hive::localMachine, "Software\\Other Vendor\\Tool").setString("v", "1"));
  const auto before = filesBelow(home());
  const auto beforeData = filesBelow(data.path());

  // The first starts: the editor registers its entry, discforge seeds its keys and drives (an
  // installation's machine key, which discdup's registration makes, would stop that).
  EXPECT_TRUE(StartUntilLogged(bin / "waveedit", "halvane-waveedit.desktop"));
  // The log names what is registered before it is: the devices' values are saved at the end of
  // the seeding, some time after the log's section on a busy machine.
  EXPECT_TRUE(StartUntilLogged(
      bin / "discforge", "[Key:HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Corp\\Halvane Discforge\\devices]", [] {
        for (const char* drive : {"Recorder", "CD-ROM"})
          if (RegistryKey(Hive::localMachine,
                          "SOFTWARE\\Halvane Corp\\Halvane Discforge\\devices\\" + std::string(drive))
                  .values()
                  .empty())
            return false;
        return true;
      }));
  for (const char* program : {"discforge", "discdup", "sessionpick"}) {
    std::string out;
    EXPECT_EQ(runTool({(bin / program).string(), "/REGSERVER"}, &out), 0) << program << ": " << out;
  }

  const fs::path log = platform::removalLogPath();
  ASSERT_TRUE(fs::exists(log));
  auto view = configparserView(log);
  EXPECT_EQ(view["Uninstall"], std::vector<std::string>({"DstDir"}));
  for (const char* program : {"discforge", "discdup", "sessionpick", "waveedit"})
    EXPECT_TRUE(contains(view["Self_Registry"], program)) << program;
  std::set<std::string> listed;
  for (const std::string& section : view["Sections"])
    for (const std::string& f : view["Section:" + section]) listed.insert(f);
  // Every file a registration wrote, less the desktop's own MIME cache.
  std::set<std::string> written;
  for (const fs::path& root : {home(), data.path()}) {
    const auto& old = root == home() ? before : beforeData;
    for (const std::string& f : filesBelow(root)) {
      if (old.count(f)) continue;
      const fs::path p(f);
      if (p.parent_path() == platform::configurationRoot()) continue;  // registry hives and their locks
      // The log, and what discforge keeps for the user there (its CD title database), which stays.
      if (p.parent_path() == platform::dataRoot()) continue;
      // The simulated drives' discs: what a user recorded stays too.
      if (p.parent_path() == platform::dataRoot() / "discs") continue;
      if (f.find("/mime/") != std::string::npos && f.find("/mime/packages/") == std::string::npos) continue;
      written.insert(f);
    }
  }
  EXPECT_FALSE(written.empty());
  for (const std::string& f : written) EXPECT_TRUE(listed.count(f)) << f << " is not in the log";
  // The values discdup wrote and discforge's first start seeded, each under its key's section.
  for (const char* key : {"Software\\Halvane Corp\\Halvane Discforge\\Duplication Wizard",
                          "Software\\Halvane Corp\\Halvane Discforge\\Disc Wizard Extensions\\Zaro01",
                          "SOFTWARE\\Halvane Corp\\Halvane Discforge\\Installable File Systems\\ISO9660",
                          "SOFTWARE\\Halvane Corp\\Halvane Discforge\\Installable File Systems\\Joliet",
                          "SOFTWARE\\Halvane Corp\\Halvane Discforge\\devices\\Recorder",
                          "SOFTWARE\\Halvane Corp\\Halvane Discforge\\devices\\CD-ROM"}) {
    const std::string full = platform::removalKeyPath(Hive::localMachine, key);
    EXPECT_TRUE(contains(view["Registry Keys"], full)) << full;
    const auto values = RegistryKey(Hive::localMachine, key).values();
    EXPECT_FALSE(values.empty()) << key;
    for (const platform::RegValue& v : values)
      EXPECT_TRUE(contains(view["Key:" + full], v.name)) << full << " " << v.name;
  }

  remover::RemovalContext ctx;
  ctx.program = bin / "remover";
  ctx.programDir = bin;
  ctx.logPath = log;
  ctx.dataRoots = {platform::dataRoot()};
  ctx.registrationHome = data.path();
  ctx.registrationFiles = common::suiteRegistrationFiles();
  ctx.applicationsFolder = data.path() / "applications";
  // The session bus's .service files, as the remover program names them.
  ctx.loneFiles = {data.path() / "dbus-1" / "services" / "Discforge.Document._1.service",
                   data.path() / "dbus-1" / "services" / "Clipserve.Document.service"};
  remover::RemovalPrompts prompts;
  std::vector<std::string> asked;
  prompts.question = [&](const std::string&, const std::string& text) {
    asked.push_back(text);
    return true;
  };
  remover::RemovalOutcome outcome = remover::RemoveInstallation(ctx, prompts);
  EXPECT_EQ(outcome.status, remover::RemovalStatus::removed);
  EXPECT_EQ(asked, std::vector<std::string>({remover::ConfirmText()}));
  for (const std::string& p : outcome.problems) ADD_FAILURE() << "listed: " << p;
  for (const std::string& f : listed) EXPECT_FALSE(fs::exists(f)) << f;
  for (const char* disc : {"Recorder.disc", "CD-ROM.disc"})
    EXPECT_TRUE(fs::exists(platform::dataRoot() / "discs" / disc)) << disc;
  for (const std::string& d : view["Directories"]) {
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(d) || !fs::is_empty(d, ec)) << d << " was left empty";
  }
  EXPECT_FALSE(fs::exists(log));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(common::mimeDefault(common::registrationConfigHome(), "audio/x-other"), "other-burner.desktop");
  for (const char* type : {"application/x-discforge-discimage", "application/x-discforge-layout", "inode/directory"}) {
    std::string out;
    runTool({xdgMime, "query", "default", type}, &out);
    EXPECT_EQ(out.find("halvane"), std::string::npos) << type << ": " << out;
  }
  EXPECT_FALSE(RegistryKey(Hive::localMachine, "Software\\Halvane Corp").exists());
  EXPECT_EQ(RegistryKey(Hive::localMachine, "Software\\Other Vendor\\Tool").getString("v"), "1");
}

}  // namespace
