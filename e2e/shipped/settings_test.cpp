// Settings as a user's earlier runs left them: pcdforge given a source an older setting named by a
// drive letter, and a settings file that cannot be read in full. Both started from the build tree on
// an X server with a window manager (openbox), a fresh HOME and a session bus started the standard
// way; what the windows show read by the dialog runner, the settings file read as text, the file
// kept aside judged by cmp.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/shipped/shipped_support.h"
#include "platform/core/atomic_file.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_SETTINGS_HOME";
constexpr const char* kPcdforgeKey = "Software\\Halvane Corp\\Halvane Photoforge";
constexpr const char* kMainWindow = "Untitled - Halvane Photoforge";
// What the notice of a settings file set aside says, whatever file it names.
constexpr const char* kSetAside = "Your settings could not be read in full";

std::string textOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ShippedSettings : public ShippedTest {
 protected:
  ShippedSettings() : ShippedTest(kHomeVariable, {"cmp", "xdotool"}) {}

  void SetUp() override {
    ShippedTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scsi::seedDevices().isOk());
  }

  // pcdforge's start, answered as a user answers it, then `windows`.
  static std::vector<ExpectedWindow> startThen(std::vector<ExpectedWindow> windows) {
    std::vector<ExpectedWindow> all = {e2e::kNoSoundOutput, e2e::kNoSystemTestsNow};
    all.insert(all.end(), windows.begin(), windows.end());
    return all;
  }
  // The program ends on its own within a minute (its File > Exit), status 0.
  static void endsWell(Started& program) {
    const int status = program.waitEnd(60);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    program.end();
  }
  static SeenWindow pressed(const std::vector<SeenWindow>& seen) { return seen.empty() ? SeenWindow{} : seen.back(); }
};

// An older setting named pcdforge's source "a:", which names nothing here: Catalog > Show PCD
// Files... lists the user's home, Select CD-ROM Drive... lists the simulated drive by its name
// and OK keeps that name, and the settings file holds that name, no drive letter.
TEST_F(ShippedSettings, PcdforgeGivenADriveLetterShowsAndKeepsRealPlaces) {
  // A folder of the user's that the list shows when it starts in the home.
  const fs::path pictures = fs::path(std::getenv("HOME")) / "Photo CD pictures";
  fs::create_directories(pictures);
  ASSERT_TRUE(platform::Profile(kPcdforgeKey).WriteProfileString("Paths", "ImagePath", "a:").isOk());
  runner->expect(startThen(
      {{"Choose Items", "Cancel"},
       {"Select CD-ROM drive", "OK"},
       {"Photoforge is unable to read the CD-ROM", "Yes", 0},
       {kMainWindow, "Catalog > Show PCD Files...", 1, {}, {}, {"Catalog > Select CD-ROM Drive...", "File > Exit"}}}));
  Started pcdforge({(kBin / "pcdforge").string()});
  ASSERT_GT(pcdforge.pid(), 0);
  const SeenWindow choose = pressed(seenUntil("Choose Items", "pressing", 120));
  EXPECT_TRUE(choose.holds(pictures.filename().string())) << choose.describe();
  const SeenWindow select = pressed(seenUntil("Select CD-ROM drive", "pressing", 60));
  EXPECT_TRUE(select.holds("sim:CD-ROM")) << select.describe();
  endsWell(pcdforge);
  const std::string settings = textOf(platform::hiveFile(platform::Hive::currentUser));
  EXPECT_NE(settings.find("\"ImagePath\"=\"sim:CD-ROM\""), std::string::npos) << settings;
  EXPECT_EQ(settings.find("\"ImagePath\"=\"a:\""), std::string::npos) << settings;
}

// A settings file that cannot be read in full: the first start tells the user once, naming the
// file kept aside, which holds the damaged file byte for byte; the next start says nothing.
TEST_F(ShippedSettings, ADamagedSettingsFileIsToldOnceAndKeptAsItWas) {
  const fs::path user = platform::hiveFile(platform::Hive::currentUser);
  const fs::path kept = user.string() + ".damaged";
  fs::remove(kept);
  // What the settings held, and a value no reader takes.
  std::string before = textOf(user);
  if (before.empty()) before = "REGEDIT4\n";
  const std::string damaged =
      before + "\n[HKEY_CURRENT_USER\\" + kPcdforgeKey + "\\Settings]\n\"Kept\"=\"yes\"\n\"Broken\"=dword:zz\n";
  ASSERT_TRUE(platform::writeFileAtomically(user, damaged, 0600).isOk());
  const fs::path asItWas = work / "damaged.reg";
  ASSERT_TRUE(platform::writeFileAtomically(asItWas, damaged, 0600).isOk());

  runner->expect(startThen({{kSetAside, "OK"}, {kMainWindow, "File > Exit"}}));
  {
    Started pcdforge({(kBin / "pcdforge").string()});
    ASSERT_GT(pcdforge.pid(), 0);
    const SeenWindow told = pressed(seenUntil(kSetAside, "pressing", 120));
    EXPECT_TRUE(told.holds(kept.string())) << told.describe();
    endsWell(pcdforge);
  }
  EXPECT_EQ(runTool({findTool("cmp"), asItWas.string(), kept.string()}), 0);

  runner->takeSeen();
  runner->expect(startThen({{kMainWindow, "File > Exit"}}));
  {
    Started pcdforge({(kBin / "pcdforge").string()});
    ASSERT_GT(pcdforge.pid(), 0);
    pressed(seenUntil(kMainWindow, "pressing", 120));
    endsWell(pcdforge);
  }
  for (const SeenWindow& w : runner->takeSeen()) EXPECT_FALSE(w.holds(kSetAside)) << w.describe();
  EXPECT_EQ(runTool({findTool("cmp"), asItWas.string(), kept.string()}), 0);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_settings", true, true});
}
