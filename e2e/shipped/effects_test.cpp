// waveedit's effects as a user applies them: waveedit started from the build tree with a WAV sox
// made, on an X server of the test's own with a fresh HOME; its Effects menu chosen and each effect's
// sheet read and answered by the dialog runner (the values its labels show, its group boxes, the
// controls shown and greyed for the sound, presets chosen from its list, its check boxes and radio
// buttons pressed), the sound saved and the file judged by sox: the samples it decodes, its rate,
// size and channels (sox --i) and its rough frequency (stat). Presets are what a user keeps between
// starts: files the test writes in the program's data folder in their documented layout, and reads
// back after saves and deletions.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/shipped/shipped_support.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_EFFECTS_HOME";
constexpr int kRate = 44100;

// A preset as its file holds it: the name without its padding, and the parameters.
struct Preset {
  std::string name;
  std::vector<std::int32_t> params;
  bool operator==(const Preset&) const = default;
};

// A preset's name as the list shows it: the record's 30 bytes, padded with spaces.
std::string listed(const std::string& name) { return name + std::string(30 - name.size(), ' '); }

// Where waveedit keeps its presets: the suite's data folder (DISCFORGE_HOME's data when that is
// set, as under this test's session bus).
fs::path presetFolder() {
  if (const char* root = std::getenv("DISCFORGE_HOME"); root && *root) return fs::path(root) / "data";
  const char* data = std::getenv("XDG_DATA_HOME");
  return (data && *data ? fs::path(data) : fs::path(std::getenv("HOME")) / ".local" / "share") / "halvane";
}

// A preset file in its documented layout: magic 0x720F1EAC, record size 30 + 4 x parameters,
// version "01\n", count, then each record's padded name and little-endian parameters.
void writePresets(const std::string& file, std::size_t paramCount, const std::vector<Preset>& presets) {
  std::string bytes = {'\xAC', '\x1E', '\x0F', '\x72'};
  auto put16 = [&](unsigned v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  };
  put16(static_cast<unsigned>(30 + 4 * paramCount));
  bytes += "01\n";
  put16(static_cast<unsigned>(presets.size()));
  for (const Preset& p : presets) {
    bytes += listed(p.name);
    for (std::int32_t v : p.params) {
      const auto u = static_cast<std::uint32_t>(v);
      for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((u >> shift) & 0xFF);
    }
  }
  fs::create_directories(presetFolder());
  std::ofstream(presetFolder() / file, std::ios::binary) << bytes;
}

// The presets a file holds, read by that layout; a file that breaks it fails the test.
std::vector<Preset> readPresets(const std::string& file, std::size_t paramCount) {
  std::ifstream in(presetFolder() / file, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Preset> out;
  if (b.size() < 11) {
    ADD_FAILURE() << file << " holds " << b.size() << " bytes";
    return out;
  }
  auto u = [&](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
  };
  EXPECT_EQ(u(0, 4), 0x720F1EACu) << file;
  const std::size_t size = u(4, 2);
  EXPECT_EQ(size, 30 + 4 * paramCount) << file;
  EXPECT_EQ(b.substr(6, 3), "01\n") << file;
  const std::size_t count = u(9, 2);
  EXPECT_EQ(b.size(), 11 + count * size) << file;
  for (std::size_t r = 0; r < count && 11 + (r + 1) * size <= b.size(); ++r) {
    const std::size_t at = 11 + r * size;
    Preset p{b.substr(at, 30), {}};
    p.name.erase(p.name.find_last_not_of(' ') + 1);
    for (std::size_t i = 0; i < paramCount; ++i) p.params.push_back(static_cast<std::int32_t>(u(at + 30 + 4 * i, 4)));
    out.push_back(p);
  }
  return out;
}

// A 16-bit WAV of `channels` at 44.1 kHz, its interleaved samples given, made by sox.
fs::path makeWav(const fs::path& wav, int channels, const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> raw;
  for (std::int16_t s : samples) {
    raw.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
    raw.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  const fs::path rawFile = wav.string() + ".raw";
  platform::testing::writeFile(rawFile, raw);
  std::string out;
  EXPECT_EQ(runTool({findTool("sox"), "-t", "raw", "-r", std::to_string(kRate), "-e", "signed", "-b", "16", "-c",
                     std::to_string(channels), "-L", rawFile.string(), wav.string()},
                    &out),
            0)
      << out;
  return wav;
}

// The samples sox decodes from a WAV, interleaved, as 16-bit values (8-bit ones scaled by 256).
std::vector<int> samplesOf(const fs::path& wav) {
  const fs::path raw = wav.string() + ".out.raw";
  std::string out;
  EXPECT_EQ(runTool({findTool("sox"), wav.string(), "-t", "raw", "-e", "signed", "-b", "16", "-L", raw.string()}, &out),
            0)
      << out;
  std::ifstream in(raw, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int> s;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2)
    s.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(b[i]) | static_cast<std::uint8_t>(b[i + 1]) << 8));
  return s;
}

// What sox --i says of a WAV's format, and sox stat's rough frequency.
struct Format {
  long rate = 0, channels = 0, bits = 0, frames = 0;
};
Format formatOf(const fs::path& wav) {
  Format f;
  std::string out;
  const std::pair<const char*, long*> fields[] = {
      {"-r", &f.rate}, {"-c", &f.channels}, {"-b", &f.bits}, {"-s", &f.frames}};
  for (const auto& [flag, field] : fields)
    if (runTool({findTool("sox"), "--i", flag, wav.string()}, &out) == 0) *field = std::atol(out.c_str());
  return f;
}
double roughFrequency(const fs::path& wav) {
  std::string out;
  EXPECT_EQ(runTool({findTool("sox"), wav.string(), "-n", "stat"}, &out), 0) << out;
  std::smatch m;
  return std::regex_search(out, m, std::regex(R"(Rough\s+frequency:\s+(-?[0-9.]+))")) ? std::stod(m[1]) : -1;
}

// How many of a window's texts read exactly `text`.
// A text as the window draws it: a caption's Alt key ("&Initial") is underlined, not written.
std::string drawn(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;  // "&&" draws one '&'
    out += text[i];
  }
  return out;
}
long shows(const SeenWindow& w, const std::string& text) {
  return std::count_if(w.texts.begin(), w.texts.end(), [&](const std::string& t) { return drawn(t) == text; });
}
bool hasButton(const SeenWindow& w, const std::string& text) { return contains(w.buttons, text); }
bool isGreyed(const SeenWindow& w, const std::string& text) { return contains(w.greyed, text); }

class ShippedEffects : public ShippedTest {
 protected:
  ShippedEffects() : ShippedTest(kHomeVariable, {"sox", "python3"}) {}

  // waveedit started with `wav`: the Effects menu's `commands` chosen in turn, each sheet answered
  // as `sheets` say, then (with `save`) File > Save answered OK and File > Exit. The windows seen.
  std::vector<SeenWindow> edit(const fs::path& wav, const std::vector<ExpectedWindow>& sheets,
                               const std::vector<std::string>& commands, bool save) {
    std::vector<ExpectedWindow> windows = {{"Registering Tonewright", "OK", 0}};
    windows.insert(windows.end(), sheets.begin(), sheets.end());
    std::vector<std::string> then(commands.begin() + 1, commands.end());
    if (save) {
      windows.push_back({"Save changes to", "OK"});
      then.push_back("File > Save");
    }
    then.push_back("File > Exit");
    windows.push_back({"Tonewright", commands.front(), 1, {}, {}, then});
    runner->expect(windows);
    std::string out;
    EXPECT_EQ(runTool({"timeout", "-k", "5", "120", (kBin / "waveedit").string(), wav.string()}, &out), 0) << out;
    return windowsSeen();
  }
};

// The sheet titled `caption` as the runner saw it at `event` ("shown": as it first showed;
// "pressing": as a button was pressed), the `nth` such; an empty window when there was none.
SeenWindow sheet(const std::vector<SeenWindow>& seen, const std::string& caption, const std::string& event,
                 int nth = 1) {
  for (const SeenWindow& w : seen)
    if (w.title == caption && w.event == event && --nth == 0) return w;
  ADD_FAILURE() << "no \"" << caption << "\" " << event;
  return {};
}

// A mono sound of impulses through Flange, Echo, Amplify, Invert and DC Offset, each sheet showing
// its defaults and, for three of them, set by a preset from its list; Echo's settings saved as a new
// preset. Every sample sox decodes is where the pages' values put it.
TEST_F(ShippedEffects, MonoImpulsesCarryEachEffectsSignature) {
  std::vector<std::int16_t> samples(kRate, 0);
  samples[1000] = 8000;
  samples[40000] = 20000;
  const fs::path wav = makeWav(work / "impulses.wav", 1, samples);
  // A fixed comb: dry and wet at full level, 5 ms, no feedback, no sweep.
  writePresets("fxflange.set", 6, {{"Fixed comb", {100, 100, 5, 0, 0, 0}}});
  writePresets("fxecho.set", 4, {{"Short echo", {100, 50, 250, 0}}});
  writePresets("fxdcoffs.set", 3, {{"Nudge up", {1, 0, 0}}, {"Split", {0, 100, -100}}});
  const std::string flangeBefore = md5Of(presetFolder() / "fxflange.set");

  const std::vector<SeenWindow> seen =
      edit(wav,
           {{"Flange settings", "OK", 1, {{"(Default)", listed("Fixed comb")}}},
            {"Echo settings", "Save", 1, {{"(Default)", listed("Short echo")}}, {{"Preset:", "Quick echo"}}, {"OK"}},
            {"Amplification Settings", "OK"},
            {"Inversion settings", "OK"},
            {"DC Offset Settings", "OK", 1, {{"(Default)", listed("Nudge up")}}}},
           {"Effects > Flange...", "Effects > Echo...", "Effects > Amplify...", "Effects > Invert...",
            "Effects > DC Offset..."},
           true);

  // Each page as it first showed: its defaults in its labels' formats, its groups, the preset
  // list at "(Default)" with Save and Delete greyed, and the sheet's Preview.
  struct Page {
    const char* caption;
    std::vector<const char*> texts;   // each shown once
    std::vector<const char*> hidden;  // texts or buttons not shown for a mono sound
    std::vector<const char*> buttons;
  } pages[] = {
      {"Flange settings", {"Output Mix", "Delay", "Sweep", "50%", "5ms", "75%", "2Hz", "6s"}, {}, {}},
      {"Echo settings", {"Dry Output", "Delay Mix", "Delay Time", "Feedback", "100%", "80%", "1000ms", "60%"}, {}, {}},
      {"Amplification Settings", {"Volume", "200%"}, {"Left", "Right"}, {}},
      {"Inversion settings", {}, {"Invert Left Channel", "Invert Right Channel", "Swap Channels"}, {"Invert Data"}},
      {"DC Offset Settings", {"Amount:"}, {"Left Channel:", "Right Channel:"}, {}},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.caption);
    const SeenWindow w = sheet(seen, p.caption, "shown");
    for (const char* t : p.texts) EXPECT_EQ(shows(w, t), 1) << t << ": " << w.describe();
    for (const char* t : p.hidden) EXPECT_TRUE(shows(w, t) == 0 && !hasButton(w, t)) << t << ": " << w.describe();
    for (const char* b : p.buttons) EXPECT_TRUE(hasButton(w, b)) << b << ": " << w.describe();
    EXPECT_EQ(shows(w, "(Default)"), 1) << w.describe();
    EXPECT_TRUE(isGreyed(w, "Save") && isGreyed(w, "Delete")) << w.describe();
    EXPECT_TRUE(hasButton(w, "Preview")) << w.describe();
  }
  // The presets chosen set the pages' values.
  const SeenWindow flange = sheet(seen, "Flange settings", "pressing");
  EXPECT_EQ(shows(flange, "100%"), 2) << flange.describe();
  for (const char* t : {"5ms", "0%", "0Hz", "0s"}) EXPECT_EQ(shows(flange, t), 1) << t << ": " << flange.describe();
  const SeenWindow echo = sheet(seen, "Echo settings", "pressing");
  for (const char* t : {"100%", "50%", "250ms", "0%", "Quick echo"})
    EXPECT_EQ(shows(echo, t), 1) << t << ": " << echo.describe();
  EXPECT_FALSE(isGreyed(echo, "Save")) << echo.describe();

  // Flange: a copy 5 ms (220 frames) + 3 later at full level. Echo: each 250 ms (11,025 frames)
  // later at half. Amplify 200 %: doubled, 40,000 x 2 held at 32767. Invert: -s - 1. DC +1.
  std::vector<std::pair<std::size_t, int>> expected = {{1000, -16000}, {1223, -16000},  {12025, -8000},
                                                       {12248, -8000}, {40000, -32767}, {40223, -32767}};
  const std::vector<int> out = samplesOf(wav);
  ASSERT_EQ(out.size(), samples.size());
  std::vector<std::pair<std::size_t, int>> sounding;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] != 0) sounding.emplace_back(i, out[i]);
  EXPECT_EQ(sounding, expected);

  // Echo's page saved its values under the typed name beside the chosen preset; the others kept
  // their files as they were.
  EXPECT_EQ(readPresets("fxecho.set", 4),
            (std::vector<Preset>{{"Short echo", {100, 50, 250, 0}}, {"Quick echo", {100, 50, 250, 0}}}));
  EXPECT_EQ(md5Of(presetFolder() / "fxflange.set"), flangeBefore);
}

// A stereo sound faded in, its channels swapped by Invert's check boxes, offset apart by DC Offset
// and its left channel halved by Amplify; the stereo pages show their channels' controls.
TEST_F(ShippedEffects, StereoPagesWorkEachChannel) {
  constexpr int kFrames = kRate;
  std::vector<std::int16_t> samples;
  for (int f = 0; f < kFrames; ++f) samples.insert(samples.end(), {8000, -4000});
  const fs::path wav = makeWav(work / "stereo.wav", 2, samples);
  writePresets("fxdcoffs.set", 3, {{"Nudge up", {1, 0, 0}}, {"Split", {0, 100, -100}}});
  writePresets("fxamplif.set", 3, {{"Left half", {50, 100, 200}}});

  const std::vector<SeenWindow> seen =
      edit(wav,
           {{"Fade settings", "OK"},
            {"Inversion settings", "Invert Left Channel", 1, {}, {}, {"Invert Right Channel", "Swap Channels", "OK"}},
            {"DC Offset Settings", "OK", 1, {{"(Default)", listed("Split")}}},
            {"Amplification Settings", "OK", 1, {{"(Default)", listed("Left half")}}}},
           {"Effects > Fade...", "Effects > Invert...", "Effects > DC Offset...", "Effects > Amplify..."}, true);

  const SeenWindow fade = sheet(seen, "Fade settings", "shown");
  for (const char* t : {"Fade Levels", "Crossfade", "Left", "Both", "Right", "0%", "100%"})
    EXPECT_EQ(shows(fade, t), 1) << t << ": " << fade.describe();
  // The levels' captions, and the pans' over their sliders.
  EXPECT_TRUE(shows(fade, "Initial") == 2 && shows(fade, "Final") == 2) << fade.describe();
  const SeenWindow invert = sheet(seen, "Inversion settings", "shown");
  for (const char* b : {"Invert Left Channel", "Invert Right Channel", "Swap Channels"})
    EXPECT_TRUE(hasButton(invert, b)) << b << ": " << invert.describe();
  EXPECT_FALSE(hasButton(invert, "Invert Data")) << invert.describe();
  const SeenWindow dc = sheet(seen, "DC Offset Settings", "shown");
  EXPECT_TRUE(shows(dc, "Left Channel:") == 1 && shows(dc, "Right Channel:") == 1 && shows(dc, "Amount:") == 0)
      << dc.describe();
  const SeenWindow amplify = sheet(seen, "Amplification Settings", "shown");
  EXPECT_TRUE(shows(amplify, "Left") == 1 && shows(amplify, "Right") == 1 && shows(amplify, "Volume") == 0)
      << amplify.describe();
  EXPECT_EQ(shows(amplify, "200%"), 2) << amplify.describe();
  const SeenWindow amplified = sheet(seen, "Amplification Settings", "pressing");
  EXPECT_TRUE(shows(amplified, "50%") == 1 && shows(amplified, "100%") == 1) << amplified.describe();

  // Fade in: level f / frames. Swapped: left the faded right, right the faded left. Then +100 and
  // -100, then the left halved (truncated toward zero).
  const std::vector<int> out = samplesOf(wav);
  ASSERT_EQ(out.size(), samples.size());
  for (int f : {0, 1, 11025, 22050, 32767, 32768, 32769, kFrames - 1}) {
    const double level = double(f) / kFrames;
    const int left = static_cast<int>((static_cast<int>(-4000 * level) + 100) * 50 / 100);
    const int right = static_cast<int>(8000 * level) - 100;
    EXPECT_NEAR(out[2 * std::size_t(f)], left, 1) << "frame " << f;
    EXPECT_NEAR(out[2 * std::size_t(f) + 1], right, 1) << "frame " << f;
  }
}

// A stereo sound with a click in its left channel: Pop removal takes the click, Format conversion
// (22050 Hz from the list, Mono, 8 Bit) keeps the left channel at 8 bits, and the Graphic EQ at
// 22050 Hz shows its 16k band greyed and passes 0.9999 of the sound at 0 dB.
TEST_F(ShippedEffects, PopRemovalFormatConversionAndTheEqualiserAtTheNewRate) {
  constexpr int kFrames = kRate;
  std::vector<std::int16_t> samples;
  for (int f = 0; f < kFrames; ++f) samples.insert(samples.end(), {std::int16_t(f == 5000 ? 30000 : 8000), -4000});
  const fs::path wav = makeWav(work / "click.wav", 2, samples);

  const std::vector<SeenWindow> seen =
      edit(wav,
           {{"Pop removal settings", "OK"},
            {"Audio Format Conversion", "Mono", 1, {{"44100", "22050"}}, {}, {"8 Bit", "OK"}},
            {"Graphic EQ settings", "OK"}},
           {"Effects > Pop removal...", "Effects > Format Conversion...", "Effects > Graphic EQ..."}, true);

  const SeenWindow pop = sheet(seen, "Pop removal settings", "shown");
  for (const char* t : {"Window Size", "Pop Width", "1", "25", "25 Samples", "2 Samples"})
    EXPECT_EQ(shows(pop, t), 1) << t << ": " << pop.describe();
  const SeenWindow format = sheet(seen, "Audio Format Conversion", "shown");
  EXPECT_EQ(shows(format, "44100 Hz, 16 Bit, Stereo"), 2) << format.describe();
  for (const char* b : {"Mono", "Stereo", "8 Bit", "16 Bit"}) EXPECT_TRUE(hasButton(format, b)) << b;
  const SeenWindow converting = sheet(seen, "Audio Format Conversion", "pressing", 3);
  EXPECT_EQ(shows(converting, "44100 Hz, 16 Bit, Stereo"), 1) << converting.describe();
  EXPECT_EQ(shows(converting, "22050 Hz, 8 Bit, Mono"), 1) << converting.describe();
  const SeenWindow eq = sheet(seen, "Graphic EQ settings", "shown");
  for (const char* t : {"Gain (dB)", "Center frequency (Hz)", "31", "1k", "4k", "8k", "16k"})
    EXPECT_EQ(shows(eq, t), 1) << t << ": " << eq.describe();
  EXPECT_TRUE(isGreyed(eq, "16k")) << eq.describe();
  EXPECT_FALSE(isGreyed(eq, "8k") || isGreyed(eq, "4k") || isGreyed(eq, "2k")) << eq.describe();

  const Format f = formatOf(wav);
  EXPECT_EQ(f.rate, 22050);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.bits, 8);
  EXPECT_EQ(f.frames, kFrames / 2);
  // 8000 as 8 bits: 8000 / 256 rounded down, 31 above silence; 0.9999 of it truncated, 30; sox
  // gives 8-bit samples back as 256 times their distance from silence.
  const std::vector<int> out = samplesOf(wav);
  ASSERT_EQ(out.size(), std::size_t(kFrames / 2));
  std::vector<std::size_t> other;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] != 30 * 256) other.push_back(i);
  EXPECT_TRUE(other.empty()) << other.size() << " samples differ, the first at " << other.front() << ": "
                             << out[other.front()];
}

// A rate typed into Format conversion's field is read up to its first non-digit ("16000 Hz" is
// 16000); a typed rate that is no number ("fast") keeps the rate: the second conversion leaves the
// sound at 16 kHz.
TEST_F(ShippedEffects, TypedRatesConvertAndARateThatIsNoNumberKeepsTheRate) {
  const fs::path wav = makeWav(work / "typed.wav", 1, std::vector<std::int16_t>(kRate / 2, 5000));
  const std::vector<SeenWindow> seen =
      edit(wav,
           {{"Audio Format Conversion", "OK", 1, {}, {{"Sample Rate (Hz):", "16000 Hz"}}},
            {"Audio Format Conversion", "OK", 1, {}, {{"Sample Rate (Hz):", "fast"}}}},
           {"Effects > Format Conversion...", "Effects > Format Conversion..."}, true);
  const SeenWindow second = sheet(seen, "Audio Format Conversion", "shown", 2);
  EXPECT_EQ(shows(second, "16000 Hz, 16 Bit, Mono"), 2) << second.describe();

  const Format f = formatOf(wav);
  EXPECT_EQ(f.rate, 16000);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.bits, 16);
  // 22,050 frames at 44.1 kHz are 8,000 at 16 kHz; a lowered rate keeps whole frames.
  EXPECT_EQ(f.frames, 8000);
  const std::vector<int> out = samplesOf(wav);
  EXPECT_TRUE(!out.empty() && std::all_of(out.begin(), out.end(), [](int s) { return s == 5000; }));
}

// Presets outlive the program: after a restart Echo's list finds both saved before, each deleted
// in a sheet then cancelled stays deleted. Pitch shift's preset a user copied in raises a 441 Hz
// tone an octave; its Preview, without a selection, plays all six seconds of the sound on the card,
// beyond the five of the preview length, and OK waits for its end.
TEST_F(ShippedEffects, PresetsOutliveARestartAndDeletionsStick) {
  writePresets("fxecho.set", 4, {{"Short echo", {100, 50, 250, 0}}, {"Quick echo", {100, 40, 300, 20}}});
  writePresets("fxpitch.set", 3, {{"Octave up", {0, 100, 12}}});
  const fs::path wav = work / "tone.wav";
  std::string log;
  ASSERT_EQ(runTool({findTool("sox"), "-n", "-r", std::to_string(kRate), "-b", "16", "-c", "1", wav.string(), "synth",
                     "6", "sine", "441", "gain", "-6"},
                    &log),
            0)
      << log;
  ASSERT_NEAR(roughFrequency(wav), 441, 441 * 0.05);
  const SoundCard card(work, work / "played", false);

  const std::vector<SeenWindow> seen =
      edit(wav,
           {{"Echo settings", "Delete", 1, {{"(Default)", listed("Quick echo")}}, {}, {"Cancel"}},
            {"Echo settings", "Delete", 1, {{"(Default)", listed("Short echo")}}, {}, {"Cancel"}},
            {"Pitch shift settings", "Preview", 1, {{"(Default)", listed("Octave up")}}, {}, {"OK"}}},
           {"Effects > Echo...", "Effects > Echo...", "Effects > Pitch shift..."}, true);

  const SeenWindow quick = sheet(seen, "Echo settings", "pressing", 1);
  for (const char* t : {"300ms", "40%", "20%"}) EXPECT_EQ(shows(quick, t), 1) << t << ": " << quick.describe();
  const SeenWindow pitch = sheet(seen, "Pitch shift settings", "shown");
  for (const char* t : {"Output Mix", "Pitch", "0%", "100%", "0"}) EXPECT_EQ(shows(pitch, t), 1) << t;
  const SeenWindow raised = sheet(seen, "Pitch shift settings", "pressing", 1);
  EXPECT_EQ(shows(raised, "12"), 1) << raised.describe();

  EXPECT_EQ(readPresets("fxecho.set", 4), std::vector<Preset>{});
  EXPECT_EQ(readPresets("fxpitch.set", 3), (std::vector<Preset>{{"Octave up", {0, 100, 12}}}));
  // Without a selection the preview plays from the cursor to the end: every frame, 2 bytes each.
  EXPECT_EQ(card.played(10), 6 * 2 * kRate);
  const double raisedTo = roughFrequency(wav);
  EXPECT_NEAR(raisedTo, 882, 882 * 0.1);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_effects", true, false});
}
