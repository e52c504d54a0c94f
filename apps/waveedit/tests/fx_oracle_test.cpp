// The sample effects against a python3 reference of their formulas (fx_reference.py) on short
// sox-made files: integer effects byte-exact, floating ones within one step of the sample.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "apps/waveedit/model/fx_effects.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using platform::testing::runTool;
using platform::testing::TempDir;

// One generated input. Several cases may name the same file, so its contents must not depend on
// the case that reads it.
struct SoxFile {
  const char* name;
  int rate, bits, channels;
  const char* synth;  // sox synth arguments
};

// Sweeps and squares near full scale, so clipping and both signs occur.
const SoxFile kFiles[] = {
    {"m8", 8000, 8, 1, "0.25 sine 200-3000 vol 0.95"},
    {"s8", 8000, 8, 2, "0.25 sine 200-3000 square 90"},
    {"m16", 11025, 16, 1, "0.25 sine 100-4000 vol 0.99"},
    {"s16", 8000, 16, 2, "0.25 square 150 sine 300-3500"},
    {"m16_44k", 44100, 16, 1, "0.6 sine 300-900"},
    {"m16_44k_long", 44100, 16, 1, "2.2 sine 300-900 vol 0.3"},
    {"s16_44k", 44100, 16, 2, "0.3 sine 300-900 square 220"},
    {"m16_96k", 96000, 16, 1, "0.05 sine 1000"},
};

// One run of an effect: our processor and the reference get the same parameters, input and call
// size, and their outputs are compared sample by sample.
struct Case {
  const char* what;
  const char* effect;  // the reference's name
  // A factory rather than a processor, so nothing is built with the static table and every case
  // starts with fresh state.
  std::function<std::unique_ptr<CFxProcessor>()> make;
  std::vector<std::int32_t> params;
  const char* file;
  // Frames handed to the processor per call; the last call may get fewer. Sizes below an effect's
  // delay make it carry samples over from earlier calls.
  std::uint32_t framesPerCall;
  int tolerance;
  // Passed to the reference when rangeEnd is not 0. It must repeat the range given to the
  // processor's constructor, as in the fade rows.
  std::uint64_t rangeStart = 0, rangeEnd = 0;
};

// Turns a processor type without constructor arguments into a factory; processors that need
// arguments use a lambda in the table instead.
template <class T>
std::function<std::unique_ptr<CFxProcessor>()> make() {
  return [] { return std::make_unique<T>(); };
}

// Rows are chosen for their borders. The 2000 ms echo is 88200 frames at 44100 Hz, so with 30000
// frames per call it reaches back over several calls, and the 2.2 second file of 97020 frames
// leaves 8820 for the echo to be heard in. A fade over 0 to 2000 covers the whole of a
// quarter-second file at 8000 Hz.
const Case kCases[] = {
    {"echo defaults", "echo", make<CFxEcho>(), {100, 80, 1000, 60}, "m16_44k_long", 4096, 1},
    {"echo stereo 20 ms", "echo", make<CFxEcho>(), {100, 80, 20, 60}, "s16", 700, 1},
    {"echo delay 0 is a one-frame echo", "echo", make<CFxEcho>(), {50, 80, 0, 60}, "m8", 2000, 1},
    {"echo 2000 ms at 44100 Hz across calls", "echo", make<CFxEcho>(), {60, 100, 2000, 90}, "m16_44k_long", 30000, 1},
    {"echo feedback 100 clips the output only", "echo", make<CFxEcho>(), {100, 100, 3, 100}, "s8", 512, 1},
    {"flange defaults", "flange", make<CFxFlange>(), {100, 50, 5, 75, 2, 6}, "s16", 900, 1},
    {"flange rate 0", "flange", make<CFxFlange>(), {70, 90, 4, 50, 0, 6}, "m16", 1000, 1},
    {"flange depth 0", "flange", make<CFxFlange>(), {70, 90, 2, 50, 5, 0}, "s8", 1000, 1},
    {"pitch 0 semitones", "pitch", make<CFxPitchShift>(), {0, 100, 0}, "m16", 1000, 1},
    {"pitch +12 at 44100 Hz", "pitch", make<CFxPitchShift>(), {0, 100, 12}, "s16_44k", 6000, 1},
    {"pitch -12 at 44100 Hz", "pitch", make<CFxPitchShift>(), {20, 80, -12}, "m16_44k", 9000, 1},
    {"pitch +5 on 8 bits", "pitch", make<CFxPitchShift>(), {30, 70, 5}, "s8", 2000, 1},
    {"pitch at 96000 Hz leaves the block", "pitch", make<CFxPitchShift>(), {0, 100, 7}, "m16_96k", 4800, 0},
    {"pop removal defaults", "popremoval", make<CFxPopRemoval>(), {25, 2}, "s16", 300, 1},
    {"pop removal W = 2P", "popremoval", make<CFxPopRemoval>(), {8, 4}, "m8", 300, 0},
    {"pop removal small window", "popremoval", make<CFxPopRemoval>(), {5, 1}, "s8", 7, 1},
    {"EQ 0 dB", "eq", make<CFxGraphicEQ>(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "s16", 2000, 1},
    {"EQ +-14 dB clamp", "eq", make<CFxGraphicEQ>(), {14, -14, 14, -14, 14, -14, 14, -14, 14, -14}, "m16", 600, 1},
    {"EQ mixed on 8 bits", "eq", make<CFxGraphicEQ>(), {3, 6, -2, 0, 9, -7, 1, 12, -14, 4}, "s8", 2000, 1},
    {"fade defaults",
     "fade",
     [] { return std::make_unique<CFxFade>(0, 2000); },
     {0, 100, 0, 0},
     "s16",
     700,
     1,
     0,
     2000},
    {"fade-out of a range",
     "fade",
     [] { return std::make_unique<CFxFade>(300, 1700); },
     {100, 0, 0, 0},
     "m8",
     2000,
     1,
     300,
     1700},
    {"pan mode 0",
     "fade",
     [] { return std::make_unique<CFxFade>(0, 2000); },
     {100, 100, -100, 100},
     "s8",
     2000,
     1,
     0,
     2000},
    {"pan mode 5 with levels",
     "fade",
     [] { return std::make_unique<CFxFade>(100, 1900); },
     {40, 90, -30, -80},
     "s16",
     500,
     1,
     100,
     1900},
    {"invert stereo", "invert", [] { return std::make_unique<CFxInvert>(2); }, {1, 1, 0, 1}, "s16", 2000, 0},
    {"invert mono 8", "invert", [] { return std::make_unique<CFxInvert>(1); }, {1, 0, 0, 0}, "m8", 2000, 0},
    {"DC offset stereo 8", "dcoffset", [] { return std::make_unique<CFxDCOffset>(2, 2); }, {0, 10, -40}, "s8", 2000, 0},
    {"DC offset mono 16", "dcoffset", [] { return std::make_unique<CFxDCOffset>(1, 2); }, {3000, 0, 0}, "m16", 2000, 0},
    {"amplify defaults", "amplify", [] { return std::make_unique<CFxAmplify>(2, 4); }, {200, 200, 200}, "s16", 2000, 0},
    {"amplify mono 8", "amplify", [] { return std::make_unique<CFxAmplify>(1, 1); }, {0, 0, 137}, "m8", 2000, 0},
    {"amplify stereo 8 uneven",
     "amplify",
     [] { return std::make_unique<CFxAmplify>(2, 2); },
     {33, 171, 0},
     "s8",
     2000,
     0},
};

using testing::fromHex;

// Every number is followed by a comma, the last one too: {25, 2} becomes "25,2,". The reference
// has to accept the empty piece at the end.
std::string join(const std::vector<std::int32_t>& v) {
  std::string s;
  for (std::int32_t x : v) s += std::to_string(x) + ",";
  return s;
}

TEST(FxOracleTest, EveryProcessorMatchesTheReferenceOnSoxFiles) {
  REQUIRE_TOOL(sox, "sox");
  TempDir dir;
  // Literals next to each other are joined at compile time, so the macro has to expand to a string
  // literal.
  const auto reference = std::string(DISCFORGE_SOURCE_DIR "/apps/waveedit/tests/fx_reference.py");
  // The inputs are made once, before any case runs, because several cases share a file.
  for (const SoxFile& f : kFiles) {
    const auto p = dir / (std::string(f.name) + ".wav");
    std::vector<std::string> argv = {sox,
                                     "-D",
                                     "-n",
                                     "-r",
                                     std::to_string(f.rate),
                                     "-b",
                                     std::to_string(f.bits),
                                     "-c",
                                     std::to_string(f.channels),
                                     p.string(),
                                     "synth"};
    std::string synth = f.synth;
    // Splits the sox arguments at single spaces, as the tool is given a list of arguments. For the
    // last word there is no space left: sp becomes the size, pos goes one past it and the loop
    // ends.
    for (std::size_t pos = 0; pos < synth.size();) {
      std::size_t sp = synth.find(' ', pos);
      if (sp == std::string::npos) sp = synth.size();
      argv.push_back(synth.substr(pos, sp - pos));
      pos = sp + 1;
    }
    std::string out;
    ASSERT_EQ(runTool(argv, &out), 0) << out;
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const SoxFile* file = nullptr;
    for (const SoxFile& f : kFiles)
      if (std::string(f.name) == c.file) file = &f;
    // Catches a row naming a file that is not in the table, before the pointer is used.
    ASSERT_NE(file, nullptr);
    const auto path = dir / (std::string(c.file) + ".wav");
    const std::vector<std::uint8_t> input = testing::pythonFrames(path);
    const BlockFormat format{static_cast<std::uint32_t>(file->rate), static_cast<std::uint16_t>(file->bits / 8),
                             static_cast<std::uint16_t>(file->channels)};
    const std::uint32_t frameSize = format.bytesPerSample * format.channels;
    auto processor = c.make();
    processor->params = c.params;
    std::vector<std::uint8_t> ours;
    // Bytes per call. For "s16" with 700 frames that is 700 * 4 = 2800, so its 8000 bytes go
    // through in calls of 2800, 2800 and 2400.
    const std::uint32_t capacity = c.framesPerCall * frameSize;
    for (std::uint32_t index = 0; std::size_t{index} * capacity < input.size(); ++index) {
      const std::size_t at = std::size_t{index} * capacity;
      // Index times capacity is the block's place in the file, so the capacity has to stay the
      // full call size even for the short last block.
      CDataBlock block(index, format, capacity);
      block.length_ = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, input.size() - at));
      std::copy(input.begin() + static_cast<std::ptrdiff_t>(at),
                input.begin() + static_cast<std::ptrdiff_t>(at + block.length_), block.data());
      // The same processor takes the blocks in file order, which lets delays and filters run on
      // across calls. It works in place, and the result is read from the block it was given.
      processor->Process(&block, 0, block.GetFrameCount(), nullptr);
      ours.insert(ours.end(), block.data(), block.data() + block.length_);
    }
    // The call size goes to the reference as well, so both sides know where one call ends and the
    // next begins.
    std::vector<std::string> args = {c.effect, join(c.params), path.string(), std::to_string(c.framesPerCall)};
    if (c.rangeEnd) args.insert(args.end(), {std::to_string(c.rangeStart), std::to_string(c.rangeEnd)});
    // The script's text is run from a command, with its path in single quotes, so the source path
    // must not contain a quote. The result comes back as hex text.
    const std::vector<std::uint8_t> expected =
        fromHex(testing::runPython("exec(open(" + ("'" + reference + "'") + ").read())", args));
    // Fatal, since the loop below indexes both vectors by the length of ours.
    ASSERT_EQ(ours.size(), expected.size());
    int worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < ours.size(); i += format.bytesPerSample) {
      // 8-bit samples compare unsigned. 16-bit ones are put together from low and high byte and
      // made signed: without the cast 0xFFFF would be 65535 instead of -1, and a step from 0 to -1
      // would look enormous.
      const int a = format.bytesPerSample == 1 ? ours[i] : static_cast<std::int16_t>(ours[i] | (ours[i + 1] << 8));
      const int b =
          format.bytesPerSample == 1 ? expected[i] : static_cast<std::int16_t>(expected[i] | (expected[i + 1] << 8));
      // Strictly greater, so the byte reported is the first place where the worst difference
      // occurs.
      if (std::abs(a - b) > worst) worst = std::abs(a - b), worstAt = i;
    }
    EXPECT_LE(worst, c.tolerance) << "at byte " << worstAt;
    // Holds for the 96000 Hz row alone. Agreeing with the reference would not show that the block
    // was left as it was, so the output is compared with the input too.
    if (c.tolerance == 0 && std::string(c.effect) == "pitch") {
      EXPECT_EQ(ours, input);
    }
  }
}

}  // namespace
}  // namespace waveedit
