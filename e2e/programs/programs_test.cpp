// Every program started from the build tree, each on an empty configuration root under a session
// bus of its own, offscreen: its main window is grabbed through DISCFORGE_SCREENSHOT to
// build/screenshots/program_<name>.png (a dialog in front of it beside it as program_<name>_front.png)
// and judged by python3's PIL: size, more than one colour, the window's title. The encoding server
// has no window: it must come up by D-Bus activation. waveedit's grab of a one-frame peak is set
// against its grab of silence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/dbus_link.h"
#include "platform/scsi/devices.h"
#include "ui/autoclient/testing/bus_session.h"

namespace {

namespace fs = std::filesystem;
using autoclient::testing::ServiceFile;
using platform::testing::runTool;

const fs::path kBin = fs::path(DISCFORGE_BINARY_DIR) / "bin";

struct Program {
  const char* name;  // the PNG's name
  std::vector<std::string> argv;
  const char* title;              // a part of the front window's title
  bool multisessionDisc = false;  // the simulated CD-ROM drive holds a two-session disc
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Two sessions on one disc file, made by genisoimage and loaded with discimg.
void InsertTwoSessionDisc(const fs::path& work) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  ASSERT_TRUE(scsi::seedDevices().isOk());
  const fs::path disc = work / "two.disc";
  for (const char* session : {"one", "two"}) {
    const fs::path tree = work / session;
    fs::create_directories(tree);
    platform::testing::writeFile(tree / (std::string(session) + ".txt"), {'x', '\n'});
    std::string out;
    ASSERT_EQ(
        runTool({genisoimage, "-quiet", "-r", "-V", session, "-o", (work / session).string() + ".iso", tree.string()},
                &out),
        0)
        << out;
    const char* verb = std::string(session) == "one" ? "load-iso" : "append-iso";
    ASSERT_EQ(runTool({(kBin / "discimg").string(), verb, disc.string(), (work / session).string() + ".iso"}, &out), 0)
        << out;
  }
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", disc).isOk());
}

// The variables a fresh root sets, put back after each test: the next one's folders are made
// where the run began, not in a removed root.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (const char* name : kNames)
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
  }
  ~SavedEnvironment() {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  static constexpr const char* kNames[] = {"DISCFORGE_HOME",      "HOME", "XDG_DATA_HOME", "TMPDIR", "DISCFORGE_LIBDIR",
                                           "DISCFORGE_SCREENSHOT"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

class ProgramWindow : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    root = base.path() / GetParam().name;
    // What a registration leaves for the bus: the layout program and the encoding server can be
    // started by activation. Nothing else is in the root.
    ASSERT_TRUE(autoclient::testing::PrepareRoot(
        root, {autoclient::testing::DiscforgeService(), autoclient::testing::MpegServerService()}));
  }

  SavedEnvironment environment;  // first: put back after the root is gone
  platform::testing::TempDir base;
  fs::path root;
};

TEST_P(ProgramWindow, StartsAndShowsItsWindow) {
  const Program& p = GetParam();
  if (p.multisessionDisc) {
    InsertTwoSessionDisc(root);
    if (HasFatalFailure()) return;
  }
  const fs::path png = fs::path(DISCFORGE_BINARY_DIR) / "screenshots" / ("program_" + std::string(p.name) + ".png");
  fs::create_directories(png.parent_path());
  std::error_code ec;
  fs::remove(png, ec);
  fs::remove(png.parent_path() / ("program_" + std::string(p.name) + "_front.png"), ec);
  // The program ends itself once it has written the picture; the limit only stops a hung one. The
  // variable is the program's alone: servers the bus starts for it must not grab and end.
  // A machine with a sound output (ALSA's null device as the default): discforge's start-up check
  // has nothing to tell, and the window in front is the program's own.
  const fs::path alsa = root / "asound.conf";
  std::ofstream(alsa) << "pcm.!default { type null }\n";
  std::vector<std::string> command{"timeout",
                                   "-k",
                                   "5",
                                   "120",
                                   "env",
                                   "DISCFORGE_SCREENSHOT=" + png.string(),
                                   "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + alsa.string(),
                                   (kBin / p.argv[0]).string()};
  command.insert(command.end(), p.argv.begin() + 1, p.argv.end());
  EXPECT_EQ(autoclient::testing::RunOnOwnBus(command), 0);
  ASSERT_TRUE(fs::exists(png)) << "no window was grabbed";

  const std::string code =
      "import sys\n"
      "from PIL import Image\n"
      "im=Image.open(sys.argv[1])\n"
      "c=im.convert('RGB').getcolors(maxcolors=1<<24)\n"
      "print(im.size[0],im.size[1],len(c))\n"
      "print(im.info.get('Title',''))\n";
  std::string out;
  ASSERT_EQ(runTool({"/usr/bin/python3", "-c", code, png.string()}, &out), 0) << out;
  std::istringstream in(out);
  int width = 0, height = 0, colours = 0;
  std::string title;
  in >> width >> height >> colours;
  in.ignore();
  std::getline(in, title);
  EXPECT_GE(width, 100);
  EXPECT_GE(height, 80);
  EXPECT_GT(colours, 1) << "the window is blank";
  EXPECT_NE(title.find(p.title), std::string::npos) << "front window: " << title;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramWindow,
    ::testing::Values(Program{"discforge", {"discforge"}, "Halvane Discforge"},
                      Program{"discdup", {"discdup"}, "Twinforge"}, Program{"vcdforge", {"vcdforge"}, "Reelforge"},
                      Program{"pcdforge", {"pcdforge"}, "Photoforge"}, Program{"waveedit", {"waveedit"}, "Tonewright"},
                      Program{"sessionpick", {"sessionpick", "sim:CD-ROM"}, "Session Selector", true},
                      // The file manager's "Sele&ct Session" entry: shellmenu starts sessionpick.
                      Program{"shellmenu", {"shellmenu", "0", "sim:CD-ROM"}, "Session Selector", true},
                      Program{"remover", {"remover"}, "Halvane Discforge 2"},
                      Program{"scansrc", {"scan_app"}, "Halvane TWAIN"}),
    [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// The encoding server on an empty root: the bus starts it from its .service file for the first
// call, and it answers (an unknown job's status).
TEST(EncodingServer, StartsByActivation) {
  SavedEnvironment environment;
  platform::testing::TempDir base;
  ASSERT_TRUE(autoclient::testing::PrepareRoot(base.path() / "mpegserver", {autoclient::testing::MpegServerService()}));
  REQUIRE_TOOL(gdbus, "gdbus");
  const std::string progId = "Clipserve.Document";
  EXPECT_EQ(autoclient::testing::RunOnOwnBus(
                {gdbus, "call", "--session", "--timeout", "30", "--dest",
                 platform::automation::DBusNameFromProgId(progId), "--object-path", platform::automation::kObjectPath,
                 "--method", platform::automation::DBusInterfaceFromProgId(progId) + ".GetJobStatus", "1"}),
            0);
}

// waveedit opened on two and a half seconds of silence, then on the same file with one frame at
// +16384 that is not the first of its column at the zoom the window opens with: the two grabs
// differ in a narrow, tall dark stroke only, the peak, as PIL compares them.
TEST(WaveeditWindow, AOneFramePeakShowsInTheGrab) {
  SavedEnvironment environment;
  platform::testing::TempDir base;
  const fs::path root = base.path() / "waveedit";
  ASSERT_TRUE(autoclient::testing::PrepareRoot(root, {}));
  const fs::path sound = root / "peak.wav";
  const fs::path shots = fs::path(DISCFORGE_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  for (const char* take : {"silent", "peak"}) {
    SCOPED_TRACE(take);
    // Frame 1001 of 110250: at any zoom from 2 to 1000 frames a column it is not a column's first.
    const std::string code =
        "import sys, wave, struct\n"
        "w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)\n"
        "s = [0] * 110250\n"
        "if sys.argv[2] == 'peak': s[1001] = 16384\n"
        "w.writeframes(struct.pack('<110250h', *s))\n";
    ASSERT_EQ(runTool({"/usr/bin/python3", "-c", code, sound.string(), take}), 0);
    const fs::path png = shots / ("waveedit_" + std::string(take) + ".png");
    std::error_code ec;
    fs::remove(png, ec);
    EXPECT_EQ(
        autoclient::testing::RunOnOwnBus({"timeout", "-k", "5", "120", "env", "DISCFORGE_SCREENSHOT=" + png.string(),
                                          (kBin / "waveedit").string(), sound.string()}),
        0);
    ASSERT_TRUE(fs::exists(png));
  }
  // Columns where the grabs differ, and how tall the difference is; darker in the peak's grab.
  const std::string compare =
      "import sys\n"
      "from PIL import Image, ImageChops\n"
      "a = Image.open(sys.argv[1]).convert('L'); b = Image.open(sys.argv[2]).convert('L')\n"
      "assert a.size == b.size, (a.size, b.size)\n"
      "box = ImageChops.difference(a, b).getbbox()\n"
      "if not box: print('same'); sys.exit(0)\n"
      "x0, y0, x1, y1 = box\n"
      "darker = sum(1 for x in range(x0, x1) for y in range(y0, y1) if b.getpixel((x, y)) < a.getpixel((x, y)) - 64)\n"
      "print(x1 - x0, y1 - y0, darker)\n";
  std::string out;
  ASSERT_EQ(runTool({"/usr/bin/python3", "-c", compare, (shots / "waveedit_silent.png").string(),
                     (shots / "waveedit_peak.png").string()},
                    &out),
            0)
      << out;
  std::istringstream in(out);
  int width = 0, height = 0, darker = 0;
  in >> width >> height >> darker;
  EXPECT_GE(width, 1) << out;
  EXPECT_LE(width, 3) << out;
  // Half of full scale reaches about a quarter of the view's height from its centre line.
  EXPECT_GE(height, 5) << out;
  EXPECT_GE(darker, 5) << out;
}

}  // namespace
