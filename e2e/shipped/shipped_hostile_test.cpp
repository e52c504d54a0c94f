// Hostile and careless input through the programs as they ship: discforge started by the session
// bus from its .service file and scripted over it, discforge and waveedit started with a file as a
// user starts them, all on an X server of the test's own with their windows answered by the dialog
// runner. Nothing may hang: a FIFO, a folder or a device where a file is expected is refused at
// once with a message, a script's call answers, a relative path over the bus is refused, a name of
// megabytes is shown cut, and waveedit says why a file could not be opened and exits non-zero.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/dialog_runner.h"

extern char** environ;

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using discforge::automation::testing::BusCall;
using discforge::automation::testing::BusError;
using platform::automation::CDispatchDriver;
using platform::automation::WireValue;
using platform::testing::runTool;
using ui::testing::DialogRunner;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_HOSTILE_HOME";
constexpr std::int32_t kInvalidParameter = 11033;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class ShippedHostile : public ShippedTest {
 protected:
  ShippedHostile() : ShippedTest(kHomeVariable) {}

  // The windows the last step showed, as they stood when answered; its problems fail the test.
  std::vector<SeenWindow> answered() {
    e2e::failOnProblems(*runner);
    std::vector<SeenWindow> pressed;
    for (SeenWindow& w : runner->takeSeen())
      if (w.event == "pressing") pressed.push_back(std::move(w));
    return pressed;
  }
  fs::path tone(const std::string& name) {
    const fs::path wav = work / name;
    const std::string sox = platform::testing::findTool("sox");
    EXPECT_FALSE(sox.empty()) << "outside tool 'sox' is not installed";
    std::string out;
    EXPECT_EQ(
        runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", wav.string(), "synth", "1", "sine", "440"}, &out), 0)
        << out;
    return wav;
  }
};

// A FIFO nobody writes, a folder and the devices added as a WAV track: each is refused at once with
// the document's message, the call answers no track, and the next add of a real WAV works.
TEST_F(ShippedHostile, AWavTrackThatIsNoFileIsRefusedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  for (const auto& [kind, path] : platform::testing::notFiles(work)) {
    SCOPED_TRACE(std::string(kind) + " " + path.string());
    runner->expect({{path.string(), "OK"}});
    const auto began = Clock::now();
    const WireValue track = BusCall(audio, "AddWavTrack", {WireValue::String(path.string())});
    EXPECT_LT(secondsSince(began), 60.0);
    EXPECT_EQ(track.type, 'o');
    EXPECT_EQ(track.text, platform::automation::kNullObjectPath);
    EXPECT_EQ(answered().size(), 1u);
  }
  EXPECT_EQ(BusCall(audio, "Count").integer, 0);
  // A bitmap that is no file raises 11028 at once, with no window.
  CDispatchDriver jewel = object(BusCall(doc, "GetJewelCaseObject"));
  CDispatchDriver front = object(BusCall(jewel, "GetFrontObjects"));
  runner->expect({});
  int n = 0;
  for (const auto& [kind, path] : platform::testing::notFiles(work))
    EXPECT_EQ(BusError(front, "AddBitmap",
                       {WireValue::String(path.string()), WireValue::String("picture" + std::to_string(++n)),
                        WireValue::Double(1), WireValue::Double(1)}),
              11028)
        << path;
  EXPECT_TRUE(answered().empty());
  CDispatchDriver tracks = object(BusCall(doc, "GetAudioObject"));
  const WireValue added = BusCall(tracks, "AddWavTrack", {WireValue::String(tone("440.wav").string())});
  EXPECT_NE(added.text, platform::automation::kNullObjectPath);
  EXPECT_EQ(BusCall(tracks, "Count").integer, 1);
}

// Paths over the bus are absolute: the server's working directory is "/", nothing the client
// meant. Each member that takes a file's path refuses a relative one with 11033 before any window
// or file, and an absolute one still works.
TEST_F(ShippedHostile, ARelativePathOverTheBusIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path wav = tone("tone.wav");
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  ASSERT_NE(BusCall(audio, "AddWavTrack", {WireValue::String(wav.string())}).text,
            platform::automation::kNullObjectPath);
  CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
  CDispatchDriver priorities = object(BusCall(view, "GetPriorities"));
  const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
  CDispatchDriver jewel = object(BusCall(doc, "GetJewelCaseObject"));
  CDispatchDriver front = object(BusCall(jewel, "GetFrontObjects"));
  CDispatchDriver global = object(BusCall(doc, "GetGlobalPreferences"));
  CDispatchDriver creation = object(BusCall(global, "GetDiscCreationPreferences"));
  const std::int64_t tracks = BusCall(audio, "Count").integer;
  runner->expect({});
  struct Case {
    CDispatchDriver* on;
    const char* member;
    std::vector<WireValue> args;
    std::uint16_t kind = platform::automation::DISPATCH_METHOD;
  };
  const auto rel = [](const char* name) { return WireValue::String(name); };
  const std::vector<Case> cases = {
      {&doc, "SaveLayout", {rel("rel.cl2"), WireValue::Boolean(true)}},
      {&doc, "SaveLayout", {rel("./rel.cl2"), WireValue::Boolean(false)}},
      {&doc, "OpenLayout2", {rel("rel.cl2")}},
      {&doc, "CreateImage", {rel("rel.cif"), kNoObject}},
      {&doc, "CreateCDFromDiscImage", {rel("rel.cif"), kNoObject, kNoObject}},
      {&view, "AddItems2", {rel("tmp"), WireValue::Boolean(false), normal}},
      {&view,
       "AddFile",
       {rel("tmp/x.txt"), rel(""), normal, rel(""), rel(""), WireValue::Int32(10), WireValue::Int32(0),
        WireValue::Boolean(true)}},
      {&audio, "AddWavTrack", {rel("tone.wav")}},
      {&audio, "SetCacheDirectory", {rel("cache"), WireValue::Boolean(true), WireValue::Boolean(false)}},
      {&front, "AddBitmap", {rel("p.bmp"), rel("id"), WireValue::Double(1), WireValue::Double(1)}},
      {&creation, "ImageFileName", {rel("rel.cif")}, platform::automation::DISPATCH_PROPERTYPUT},
      {&creation, "TempPath", {rel("tmp")}, platform::automation::DISPATCH_PROPERTYPUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member + (" " + c.args[0].text));
    EXPECT_EQ(BusError(*c.on, c.member, c.args, c.kind), kInvalidParameter);
  }
  for (const char* name : {"/rel.cl2", "/rel.cif", "/cache"}) EXPECT_FALSE(fs::exists(name)) << name;
  EXPECT_EQ(BusCall(audio, "Count").integer, tracks);
  EXPECT_TRUE(answered().empty());
  const fs::path layout = work / "kept.cl2";
  EXPECT_TRUE(BusCall(doc, "SaveLayout", {WireValue::String(layout.string()), WireValue::Boolean(false)}).integer);
  EXPECT_TRUE(fs::is_regular_file(layout));
}

// A save under a name of 8 MB fails with the program's message, shown at once with the name cut to
// its ends; the call answers once the message is closed, and the next call answers too.
TEST_F(ShippedHostile, ASaveUnderAHugeNameAnswersAfterItsMessage) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string tail = "the end of a very long name.cl2";
  const std::string name = (work / (std::string(8 << 20, 'n') + tail)).string();
  runner->expect({{tail, "OK"}});
  const auto began = Clock::now();
  EXPECT_FALSE(BusCall(doc, "SaveLayout", {WireValue::String(name), WireValue::Boolean(true)}).integer);
  EXPECT_LT(secondsSince(began), 60.0);
  const std::vector<SeenWindow> shown = answered();
  ASSERT_EQ(shown.size(), 1u);
  std::size_t length = 0;
  for (const std::string& t : shown[0].texts) length += t.size();
  EXPECT_LT(length, 5000u) << shown[0].describe().substr(0, 400);
  EXPECT_TRUE(shown[0].holds(work.string() + "/nnn")) << shown[0].describe().substr(0, 400);
  EXPECT_TRUE(shown[0].holds("\u2026")) << shown[0].describe().substr(0, 400);
  EXPECT_EQ(BusCall(doc, "EstimateFreeSpace").type, 'i');
}

// discforge started with a FIFO named as a disc image does not wait for a writer: it comes up and
// says what it could not read.
TEST_F(ShippedHostile, AFifoOnDiscforgesCommandLineIsRefusedAtStart) {
  const fs::path fifo = work / "image.cif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Its start-up windows (the splash, the main window, the notice of a machine without a sound
  // device, a first start's question after the message) are no concern here; the runner closes them.
  runner->expect({{fifo.string(), "OK"},
                  e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  {"Copyright (C) Halvane Corp", "", 0},
                  {"Untitled - Halvane Discforge", "", 0}});
  Started discforge({DISCFORGE_PROGRAM, fifo.string()});
  ASSERT_GT(discforge.pid(), 0);
  std::vector<SeenWindow> seen;
  const auto began = Clock::now();
  while (seen.empty() && secondsSince(began) < 60) {
    for (SeenWindow& w : runner->takeSeen())
      if (w.event == "pressing" && w.pid == discforge.pid() && w.holds(fifo.string())) seen.push_back(std::move(w));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(seen.size(), 1u) << "no message within a minute";
  // What it showed after the message (a first start's question) is not the next test's to see.
  discforge.end();
  (void)runner->takeSeen();
}

// waveedit given a file it cannot open, as a user starts it: a message says which file and why,
// and the program ends with a non-zero status.
TEST_F(ShippedHostile, WaveeditSaysWhyAFileCouldNotBeOpened) {
  const fs::path good = tone("good.wav");
  const std::vector<std::uint8_t> bytes = platform::testing::readFile(good);
  ASSERT_GT(bytes.size(), 1000u);
  {
    const fs::path wide = work / "wide.wav";
    const std::string sox = platform::testing::findTool("sox");
    std::string out;
    ASSERT_EQ(runTool({sox, good.string(), "-b", "24", wide.string()}, &out), 0) << out;
  }
  const auto file = [&](const char* name, std::vector<std::uint8_t> content) {
    platform::testing::writeFile(work / name, content);
    return work / name;
  };
  std::vector<std::uint8_t> noise(5000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t((i * 2654435761u) >> 13);
  std::vector<std::uint8_t> badHeader = bytes;
  badHeader[8] = 'X';
  struct Case {
    fs::path path;
    std::string why;
  };
  std::vector<Case> cases = {
      {file("cut.wav", {bytes.begin(), bytes.begin() + 40}), "it is damaged or cut short"},
      {file("noise.wav", noise), "not a RIFF WAVE file"},
      {file("header.wav", badHeader), "not a RIFF WAVE file"},
      {file("empty.wav", {}), "not a RIFF WAVE file"},
      {work / "wide.wav", "not 8- or 16-bit PCM"},
      {work / "missing.wav", "No such file or directory"},
  };
  for (const auto& [kind, path] : platform::testing::notFiles(work)) cases.push_back({path, "not a regular file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    runner->expect({{"could not be opened", "OK"}});
    std::string out;
    const auto began = Clock::now();
    EXPECT_EQ(runTool({DISCFORGE_BINARY_DIR "/bin/waveedit", c.path.string()}, &out), 1) << out;
    EXPECT_LT(secondsSince(began), 60.0);
    const std::vector<SeenWindow> shown = answered();
    std::string all;
    for (const SeenWindow& w : shown) all += w.describe() + "\n";
    ASSERT_EQ(shown.size(), 1u) << all;
    EXPECT_TRUE(shown[0].holds(c.path.string() + " could not be opened: ")) << shown[0].describe();
    EXPECT_TRUE(shown[0].holds(c.why)) << shown[0].describe();
  }
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_hostile"});
}
