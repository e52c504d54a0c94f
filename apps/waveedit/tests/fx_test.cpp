// The effects' edge cases on hand-made blocks, the preset file as bytes, and the in-place runner
// over a document's blocks (ranges handed to the processor, Undo, a failing write).
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "apps/waveedit/model/fx_effects.h"
#include "apps/waveedit/model/fx_engine.h"
#include "apps/waveedit/model/fx_presets.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/atomic_file.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;
using testing::ScriptedProgress;

// A block of 16-bit (or 8-bit) samples, interleaved as given.
CDataBlock block16(std::uint32_t rate, std::uint16_t channels, const std::vector<int>& samples) {
  // Sized by samples, not frames: two bytes per int whatever the channel count, so six ints make
  // 12 bytes, which is three stereo frames.
  CDataBlock b(0, {rate, 2, channels}, static_cast<std::uint32_t>(samples.size() * 2));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Low byte first. The next line casts to unsigned before shifting, so a negative value yields
    // its two's-complement bytes: -2 becomes FE FF.
    b.data()[2 * i] = static_cast<std::uint8_t>(samples[i]);
    b.data()[2 * i + 1] = static_cast<std::uint8_t>(static_cast<unsigned>(samples[i]) >> 8);
  }
  // The block counts as full only once length_ is set; samples() reads up to length_ and would
  // return nothing from a block of length 0.
  b.length_ = b.capacity_;
  return b;
}
CDataBlock block8(std::uint32_t rate, std::uint16_t channels, const std::vector<int>& bytes) {
  CDataBlock b(0, {rate, 1, channels}, static_cast<std::uint32_t>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) b.data()[i] = static_cast<std::uint8_t>(bytes[i]);
  b.length_ = b.capacity_;
  return b;
}
std::vector<int> samples(const CDataBlock& b) {
  std::vector<int> out;
  // Steps one byte or two, by sample width. 16-bit values get their sign back through the cast,
  // while 8-bit ones stay raw 0 to 255, so silence reads as 128 there.
  for (std::uint32_t i = 0; i < b.length_; i += b.GetBytesPerSample())
    out.push_back(b.Is8Bit() ? b.data()[i] : static_cast<std::int16_t>(b.data()[i] | (b.data()[i + 1] << 8)));
  return out;
}
// Passes the whole block as the half-open range from 0 to its frame count. State kept in the
// processor survives from one call to the next, which the echo test relies on.
void run(CFxProcessor& p, CDataBlock& b) { p.Process(&b, 0, b.GetFrameCount(), nullptr); }

// Where the echo of a single impulse lands: the delay the slider shows, at any rate, whatever the
// size of the blocks the frames come in.
TEST(FxEdgeTest, EchoOfAnImpulse) {
  // lands is rate * ms / 1000 cut to an integer: 44100 * 743 / 1000 = 32766.3 gives 32766. The
  // exception is 0 ms, where the echo comes one frame late. perCall is the largest number of
  // frames handed over at once, both below and above the delay.
  struct Case {
    std::uint32_t rate;
    std::int32_t ms;
    std::size_t lands;
    std::uint32_t perCall;
  } cases[] = {{8000, 0, 1, 5000},          {8000, 10, 80, 7},           {44100, 743, 32766, 40000},
               {44100, 1000, 44100, 4096},  {44100, 2000, 88200, 32768}, {48000, 1500, 72000, 100000},
               {96000, 2000, 192000, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.ms << " ms");
    CFxEcho echo;
    // With these parameters the impulse itself must not come through: the check below rejects a
    // non-zero sample anywhere but at lands, frame 0 included, and expects the echo at the full
    // 10000.
    echo.params = {0, 100, c.ms, 0};
    std::vector<int> out;
    // One CFxEcho serves all the calls, so the delay has to carry over from block to block. Ten
    // frames past the echo are run as well; with lands 80 and 7 per call that is twelve calls of 7
    // and one of 6.
    for (std::size_t done = 0; done < c.lands + 10;) {
      std::vector<int> in(std::min<std::size_t>(c.perCall, c.lands + 10 - done), 0);
      // Only the very first call holds the impulse; a second one would produce a second echo.
      if (done == 0) in[0] = 10000;
      CDataBlock b = block16(c.rate, 1, in);
      run(echo, b);
      const auto part = samples(b);
      out.insert(out.end(), part.begin(), part.end());
      done += in.size();
    }
    for (std::size_t i = 0; i < out.size(); ++i)
      if (out[i] != 0) {
        EXPECT_EQ(i, c.lands) << out[i];
      }
    EXPECT_EQ(out[c.lands], 10000);
  }
}

TEST(FxEdgeTest, PitchShiftConstantsAndTheUnchangedCases) {
  // The expected numbers agree with lw as 35 ms and nx as 12 ms of frames, cut to integers (44100
  // Hz: 1543.5 and 529.2), and with step as (2^(semis/12) - 1) * 65535 cut towards zero: 12 gives
  // 65535, -12 gives -32767 and 3 gives 12399.
  struct Case {
    std::uint32_t rate;
    int semis, lw, nx, cf, step;
  } cases[] = {
      {44100, 12, 1543, 529, 1012, 65535}, {44100, -12, 1543, 529, 1805, -32767}, {96000, 3, 3360, 1152, 3141, 12399}};
  for (const Case& c : cases) {
    const auto s = CFxPitchShift::SetupFor(c.rate, c.semis);
    EXPECT_EQ(s.lw, c.lw);
    EXPECT_EQ(s.nx, c.nx);
    EXPECT_EQ(s.cf, c.cf);
    EXPECT_EQ(s.step, c.step);
  }
  // 37 and 2001 share no factor, so the values between -1000 and 1000 repeat only after 2001
  // samples. An output delayed by some other small number of frames therefore cannot match by
  // chance.
  std::vector<int> in;
  for (int i = 0; i < 3000; ++i) in.push_back((i * 37) % 2001 - 1000);
  // 0 semitones with the defaults: the input three frames late.
  CDataBlock b = block16(8000, 1, in);
  CFxPitchShift pitch;
  run(pitch, b);
  const auto out = samples(b);
  // Starts at 3 because the first three output frames have no input three frames before them.
  for (std::size_t i = 3; i < in.size(); ++i) ASSERT_EQ(out[i], in[i - 3]) << i;
  // 96000 Hz: too long a crossfade, the block stays as it was.
  CDataBlock high = block16(96000, 2, in);
  CFxPitchShift up;
  up.params = {0, 100, 12};
  // Twelve semitones at full wet would change the samples if the effect ran, so exact equality
  // shows that the block was left alone.
  run(up, high);
  EXPECT_EQ(samples(high), in);
}

// Shifting a steady tone keeps its level through the crossfades: the tap that jumped fades in
// while the other fades out, so no frame dips towards silence or flips sign.
TEST(FxEdgeTest, PitchShiftCrossfadesKeepTheLevelOfADcInput) {
  // Shifts up and down move the read position in opposite directions, so both signs are covered,
  // with large and small steps.
  for (int semis : {12, 5, -3, -12}) {
    SCOPED_TRACE(semis);
    CDataBlock b = block16(8000, 1, std::vector<int>(12000, 8000));
    CFxPitchShift p;
    p.params = {0, 100, semis};
    run(p, b);
    const auto out = samples(b);
    // The first 1200 frames go unchecked, since the shifter starts with no earlier input to read
    // from. After that a constant input must stay constant, give or take 2 for rounding.
    for (std::size_t i = 1200; i < out.size(); ++i) ASSERT_NEAR(out[i], 8000, 2) << i;
  }
}

TEST(FxEdgeTest, PopRemoval) {
  // w is the window in frames and p how many extreme values are left out at each end. With 25 and
  // 2 a lone spike of 20000 among zeros is dropped from every window, so the mean stays 0. With p
  // = -2 nothing is dropped: (30 + 60 + 90) / 3 = 60, then (60 + 90 + 0) / 3 = 50.
  struct Case {
    const char* what;
    std::int32_t w, p;
    std::vector<int> in;
    std::vector<int> expect;  // from frame w - 1 on
  } cases[] = {
      {"constant", 25, 2, std::vector<int>(60, 1234), std::vector<int>(36, 1234)},
      {"spike", 25, 2,
       [] {
         std::vector<int> v(60, 0);
         v[40] = 20000;
         return v;
       }(),
       std::vector<int>(36, 0)},
      {"W = 2P passes the input", 6, 3, {5, -7, 300, 4, 9, -2000, 12, 31000, -32768}, {-2000, 12, 31000, -32768}},
      {"P above W/2 passes the input", 4, 3, {5, -7, 300, 4, 9}, {4, 9}},
      {"a negative P from a preset is a plain mean", 3, -2, {30, 60, 90, 0}, {60, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDataBlock b = block16(8000, 1, c.in);
    CFxPopRemoval pop;
    pop.params = {c.w, c.p};
    run(pop, b);
    const auto out = samples(b);
    // Frame w - 1 is the first with a full window behind it, so the frames before it are not
    // compared. 60 samples and a window of 25 leave 36 results.
    EXPECT_EQ(std::vector<int>(out.begin() + (c.w - 1), out.end()), c.expect);
  }
}

TEST(FxEdgeTest, GraphicEqFactors) {
  // Between the ends the factor is 0.25 * (10^(dB/20) - 1), about 0.2488 at 6 dB. The two end
  // stops are fixed values instead: the formula would give about 1.0030 at 14 and -0.2001 at -14.
  EXPECT_DOUBLE_EQ(CFxGraphicEQ::BandFactor(0), 0.0);
  EXPECT_DOUBLE_EQ(CFxGraphicEQ::BandFactor(14), 0.9999);
  EXPECT_DOUBLE_EQ(CFxGraphicEQ::BandFactor(-14), -0.1999);
  EXPECT_NEAR(CFxGraphicEQ::BandFactor(6), 0.25 * (1.99526231 - 1), 1e-8);
  // 0 dB everywhere: 0.9999 of the input.
  CDataBlock b = block16(44100, 2, {30000, -30000, 10000, 1, -1, 0});
  CFxGraphicEQ eq;
  run(eq, b);
  const auto out = samples(b);
  const std::vector<int> in = {30000, -30000, 10000, 1, -1, 0};
  // Flat settings are not bit-exact: 30000 comes out near 29997. The tolerance of 1 leaves room
  // for rounding either way.
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], 0.9999 * in[i], 1) << i;
  // A high band drops out when the sample rate is too low for it: band 9 is off at 22050 Hz but on
  // at 44100, band 8 is off at 11025, and at 8000 band 6 is the highest still on.
  struct Band {
    int band;
    std::uint32_t rate;
    bool enabled;
  } bands[] = {{9, 22050, false}, {8, 22050, true}, {7, 22050, true}, {8, 11025, false},
               {7, 8000, false},  {6, 8000, true},  {9, 44100, true}};
  for (const Band& x : bands)
    EXPECT_EQ(CFxGraphicEQ::BandEnabled(x.band, x.rate), x.enabled) << x.band << " " << x.rate;
}

TEST(FxEdgeTest, FadeAndPan) {
  // Defaults: from silence to full level over the range.
  CDataBlock in = block16(8000, 1, std::vector<int>(100, 10000));
  // The level at frame i is i / L of the way from start to end, with L the length of the range.
  // Frame 50 of 100 gets half, and frame 99 gets 99/100, so full level is not reached inside the
  // range.
  CFxFade fadeIn(0, 100);
  run(fadeIn, in);
  auto out = samples(in);
  EXPECT_EQ(out[0], 0);
  EXPECT_NEAR(out[50], 5000, 1);
  EXPECT_NEAR(out[99], 9900, 1);
  // Fade-out: the range's last frame at 1/L.
  CDataBlock outBlock = block16(8000, 1, std::vector<int>(100, 10000));
  CFxFade fadeOut(0, 100);
  // The first two parameters are the starting and final level in percent, the other two the
  // starting and final pan. At frame 99 the level is 1/100, which turns 10000 into 100.
  fadeOut.params = {100, 0, 0, 0};
  run(fadeOut, outBlock);
  out = samples(outBlock);
  EXPECT_EQ(out[0], 10000);
  EXPECT_NEAR(out[99], 100, 1);
  // Mode 0 moves the sound from the left channel to the right.
  std::vector<int> st;
  for (int i = 0; i < 100; ++i) st.insert(st.end(), {20000, 20000});
  CDataBlock pan = block16(8000, 2, st);
  CFxFade pan0(0, 100);
  // The level stays at 100 while the pan runs from -100 to 100, so only the balance between the
  // channels moves.
  pan0.params = {100, 100, -100, 100};
  EXPECT_EQ(CFxFade::PanMode(-100, 100), 0);
  run(pan0, pan);
  out = samples(pan);
  EXPECT_EQ(out[0], 20000);
  EXPECT_EQ(out[1], 0);
  // Samples 198 and 199 are the left and right of frame 99: the left has 1/100 of 20000 remaining,
  // the right has 99/100.
  EXPECT_NEAR(out[198], 200, 1);
  EXPECT_NEAR(out[199], 19800, 1);
  // An empty range: the initial level, no division.
  CDataBlock one = block16(8000, 1, {10000});
  CFxFade empty(5, 5);
  // 40 percent of 10000 is 4000. The final level of 100 plays no part, because a range of length 0
  // has no slope to follow.
  empty.params = {40, 100, 0, 0};
  empty.Process(&one, 0, 1, nullptr);
  EXPECT_EQ(samples(one)[0], 4000);
  // A mono block ignores the pan values.
  CDataBlock mono = block16(8000, 1, {10000, 10000});
  CFxFade monoPan(0, 2);
  monoPan.params = {100, 100, -100, -100};
  run(monoPan, mono);
  EXPECT_EQ(samples(mono), (std::vector<int>{10000, 10000}));
}

TEST(FxEdgeTest, InvertDcOffsetAndAmplify) {
  // Inverting is the bitwise complement, so 0 becomes -1 and -32768 becomes 32767. With swap, the
  // left is inverted first: {1, 2} turns to {-2, 2} and then {2, -2}. The 8-bit cases work around
  // 128: 0xC0 is +64, doubled to 128 and clamped to 127, hence 0xFF. At 33 percent -7 gives -2.31,
  // cut to -2.
  struct Case {
    const char* what;
    // A factory, because the processors differ in type and in constructor arguments and each case
    // needs a fresh one.
    std::function<std::unique_ptr<CFxProcessor>()> make;
    // The slot read depends on the channel count, counted from 0. Invert takes slot 0 for mono,
    // slot 1 for the left channel and slot 3 for the swap. DC offset takes slot 0 for mono, slots
    // 1 and 2 for left and right. Amplify takes slot 2 for mono, slots 0 and 1 for left and right.
    std::vector<std::int32_t> params;
    bool eight;
    std::uint16_t channels;
    std::vector<int> in, out;
  } cases[] = {
      {"invert 16 mono",
       [] { return std::make_unique<CFxInvert>(1); },
       {1, 0, 0, 0},
       false,
       1,
       {-32768, 32767, 0, 5},
       {32767, -32768, -1, -6}},
      {"invert 8 mono",
       [] { return std::make_unique<CFxInvert>(1); },
       {1, 0, 0, 0},
       true,
       1,
       {0, 255, 128},
       {255, 0, 127}},
      {"swap alone",
       [] { return std::make_unique<CFxInvert>(2); },
       {0, 0, 0, 1},
       false,
       2,
       {1, 2, -3, 4},
       {2, 1, 4, -3}},
      {"invert left and swap",
       [] { return std::make_unique<CFxInvert>(2); },
       {0, 1, 0, 1},
       false,
       2,
       {1, 2, -3, 4},
       {2, -2, 4, 2}},
      {"DC +10 on 250",
       [] { return std::make_unique<CFxDCOffset>(1, 1); },
       {10, 0, 0},
       true,
       1,
       {250, 0, 100},
       {255, 10, 110}},
      {"DC per channel 16",
       [] { return std::make_unique<CFxDCOffset>(2, 4); },
       {0, -100, 30000},
       false,
       2,
       {-32700, 5000, 0, 0},
       {-32768, 32767, -100, 30000}},
      {"amplify 0xC0",
       [] { return std::make_unique<CFxAmplify>(1, 1); },
       {0, 0, 200},
       true,
       1,
       {0xC0, 0x80, 0x40, 0x7F},
       {0xFF, 0x80, 0x00, 0x7E}},
      {"amplify 20000",
       [] { return std::make_unique<CFxAmplify>(2, 4); },
       {200, 200, 0},
       false,
       2,
       {20000, -20000, 3, -3},
       {32767, -32768, 6, -6}},
      {"amplify 100 and 0",
       [] { return std::make_unique<CFxAmplify>(2, 4); },
       {100, 0, 0},
       false,
       2,
       {1234, 1234, -7, -7},
       {1234, 0, -7, 0}},
      {"amplify truncates toward zero",
       [] { return std::make_unique<CFxAmplify>(1, 2); },
       {0, 0, 33},
       false,
       1,
       {-7, 7, -3},
       {-2, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = c.make();
    p->params = c.params;
    CDataBlock b = c.eight ? block8(8000, c.channels, c.in) : block16(8000, c.channels, c.in);
    run(*p, b);
    EXPECT_EQ(samples(b), c.out);
  }
  // Invert twice restores.
  std::vector<int> in = {-32768, 32767, 0, -1, 1234, -4321};
  CDataBlock b = block16(8000, 2, in);
  CFxInvert inv(2);
  run(inv, b);
  run(inv, b);
  EXPECT_EQ(samples(b), in);
}

// --- Presets -------------------------------------------------------------------------------------

std::vector<std::uint8_t> presetFile(std::uint32_t magic, std::uint16_t recordSize, std::uint16_t count,
                                     const std::vector<std::vector<std::uint8_t>>& records) {
  // An 11-byte header, low bytes first: magic (0x720F1EAC is stored as AC 1E 0F 72), record size,
  // the characters 01 and a newline, then the count. The count is written as given and not
  // compared with records, so a test can build a file that claims more than it holds.
  std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(magic),
                                 static_cast<std::uint8_t>(magic >> 8),
                                 static_cast<std::uint8_t>(magic >> 16),
                                 static_cast<std::uint8_t>(magic >> 24),
                                 static_cast<std::uint8_t>(recordSize),
                                 static_cast<std::uint8_t>(recordSize >> 8),
                                 '0',
                                 '1',
                                 '\n',
                                 static_cast<std::uint8_t>(count),
                                 static_cast<std::uint8_t>(count >> 8)};
  for (const auto& r : records) f.insert(f.end(), r.begin(), r.end());
  return f;
}

std::vector<std::uint8_t> record(const std::string& name, std::vector<std::int32_t> params) {
  // 30 name bytes padded with spaces, then four bytes per parameter, low byte first. That makes 42
  // bytes for 3 parameters, 46 for 4 and 70 for 10. The name must not exceed 30 bytes, since the
  // copy does not check.
  std::vector<std::uint8_t> r(30, ' ');
  std::copy(name.begin(), name.end(), r.begin());
  for (std::int32_t v : params)
    for (int k = 0; k < 4; ++k) r.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
  return r;
}

TEST(FxPresetTest, FileBytes) {
  TempDir dir;
  const auto path = dir / "fxamplif.set";
  {
    CFxPresetStore store(path, 3);
    // No file exists yet, so there is no header to read and the call reports 1.
    EXPECT_EQ(store.GetHeader(nullptr, nullptr), 1);
    EXPECT_EQ(store.SetHeader(42, CFxPresetStore::kVersion), 0);
    store.Add(MakeFxRecord("Loud", {150, 150, -1}, 42));
    store.Add(MakeFxRecord("Caf\xC3\xA9 \xE2\x82\xAC", {1, 2, 3}, 42));  // "Café €" in Windows-1252
    // A second SetHeader is turned down with 2, and the records added so far stay, as the byte
    // comparison below confirms. There is no Save call here: the file has to be complete by the
    // time the store goes out of scope.
    EXPECT_EQ(store.SetHeader(42, CFxPresetStore::kVersion), 2);
  }
  const auto bytes = readFile(path);
  // In Windows-1252 each of the two special characters takes a single byte, E9 and 80, so the name
  // is 6 bytes long on disk.
  auto cafe = record("Caf\xE9 \x80", {1, 2, 3});
  EXPECT_EQ(bytes, presetFile(0x720F1EAC, 42, 2, {record("Loud", {150, 150, -1}), cafe}));
  CFxPresetStore again(path, 3);
  ASSERT_EQ(again.Count(), 2);
  // The name comes back in UTF-8 with its padding kept: 6 characters and 24 spaces fill the 30.
  EXPECT_EQ(FxRecordName(*again.Get(1)), "Caf\xC3\xA9 \xE2\x82\xAC" + std::string(24, ' '));
  EXPECT_EQ(FxRecordParams(*again.Get(0), 3), (std::vector<std::int32_t>{150, 150, -1}));
  // Two records have the indexes 0 and 1, so 2 is the first one out of range: Get answers null and
  // Delete answers 4.
  EXPECT_EQ(again.Get(2), nullptr);
  EXPECT_EQ(again.Delete(2), 4);
}

TEST(FxPresetTest, MalformedFilesAndTheirRecords) {
  TempDir dir;
  // header says whether GetHeader accepts the file, records how many can be used. The truncated
  // file claims 3 but holds two whole records and three stray bytes, so 2 count. Record size 38 is
  // 30 + 2 * 4, which does not suit a store of three parameters.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    bool header;
    std::uint16_t records;
  } cases[] = {
      {"wrong magic", presetFile(0x720F1EAD, 42, 1, {record("A", {1, 2, 3})}), false, 0},
      {"cut in the header", std::vector<std::uint8_t>{0xAC, 0x1E, 0x0F, 0x72, 42, 0, '0'}, false, 0},
      {"wrong record size", presetFile(0x720F1EAC, 38, 1, {record("A", {1, 2})}), false, 0},
      {"ends inside a record",
       [] {
         auto f = presetFile(0x720F1EAC, 42, 3, {record("A", {1, 2, 3}), record("B", {4, 5, 6})});
         f.insert(f.end(), {'C', ' ', ' '});
         return f;
       }(),
       true, 2},
      {"no count", {0xAC, 0x1E, 0x0F, 0x72, 42, 0, '0', '1', '\n'}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = dir / "f.set";
    writeFile(p, c.file);
    CFxPresetStore store(p, 3);
    EXPECT_EQ(store.GetHeader(nullptr, nullptr) == 0, c.header);
    EXPECT_EQ(store.Count(), c.records);
  }
}

TEST(FxPresetTest, FindReplacesOnTwentyBytesAndDeletingTheLastSticks) {
  TempDir dir;
  const auto path = dir / "fxecho.set";
  {
    CFxPresetStore store(path, 4);
    store.SetHeader(46, CFxPresetStore::kVersion);
    store.Add(MakeFxRecord("A long preset name 12345", {1, 2, 3, 4}, 46));
    // Differs only after the 20th character: the same preset.
    const FxRecord other = MakeFxRecord("A long preset name 12ZZZ", {5, 6, 7, 8}, 46);
    // Replacing a preset takes three steps: find the old index, delete it, add the new record.
    // Adding alone would leave two records that Find cannot tell apart.
    const std::uint16_t at = store.Find(other);
    ASSERT_EQ(at, 0);
    store.Delete(at);
    store.Add(other);
    // The search name is exactly the 20 characters that are compared, and its parameter list is
    // empty, so the parameters take no part in the match.
    EXPECT_EQ(store.Find(MakeFxRecord("A long preset name 1", {}, 46)), 0);
    EXPECT_EQ(store.Find(MakeFxRecord("Another", {}, 46)), CFxPresetStore::kNotFound);
  }
  {
    CFxPresetStore store(path, 4);
    ASSERT_EQ(store.Count(), 1);
    EXPECT_EQ(FxRecordParams(*store.Get(0), 4), (std::vector<std::int32_t>{5, 6, 7, 8}));
    EXPECT_EQ(store.Delete(0), 0);
  }
  // Deleting the last record leaves the bare header with count 0 on disk, not the old record and
  // not a missing file.
  EXPECT_EQ(readFile(path), presetFile(0x720F1EAC, 46, 0, {}));
  CFxPresetStore empty(path, 4);
  EXPECT_EQ(empty.Count(), 0);
}

// A preset file that cannot be replaced is left as it was.
TEST(FxPresetTest, AFailedReplaceKeepsTheOldFile) {
  TempDir dir;
  const auto path = dir / "fxeq.set";
  const auto before = presetFile(0x720F1EAC, 70, 0, {});
  writeFile(path, before);
  // The hook makes the commit step report an I/O error. It is set for the whole process, so it has
  // to be taken out again before other tests save files.
  platform::AtomicFile::setCommitHook(
      [](const std::filesystem::path&) { return platform::Result::ioError("hook", EIO); });
  {
    CFxPresetStore store(path, 10);
    store.Add(MakeFxRecord("x", std::vector<std::int32_t>(10, 1), 70));
    EXPECT_FALSE(store.Save());
  }
  // Removed only after the store's scope has closed. A store can write its file without a Save
  // call, and such a write succeeding now would change the bytes compared below.
  platform::AtomicFile::setCommitHook(nullptr);
  EXPECT_EQ(readFile(path), before);
}

// --- The in-place runner -------------------------------------------------------------------------

class Recorder : public CFxProcessor {
 public:
  const char* GetName() const override { return "recorder"; }
  int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) override {
    // Notes the call before touching data, so a call with an empty range is recorded too.
    calls.push_back({block->m_index, first, end});
    // Flips the low byte of each frame; the index 2 * f holds for 16-bit mono only. The test
    // applies the same flip to its own copy to get the expected bytes.
    for (std::uint32_t f = first; f < end; ++f) block->data()[2 * f] ^= 0xFF;
    return 0;
  }
  struct Call {
    std::uint32_t index, first, end;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
};

// Each test gets a fresh mono 16-bit document of 2600 bytes, split into blocks of 1024, 1024 and
// 552, with its work copy already created. The tests run the Recorder over it and compare the
// bytes before and after.
class FxEngineTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // Joining with an empty name leaves a trailing separator, so the work file's name can simply
    // be appended below.
    settings.m_workingDirectory = (work.path() / "").string();
    path = files / "doc.wav";
    original = testing::writeWave(path, 1, 2, 8000, 1300);  // 1024-byte blocks: 512 frames, last 276
    seq = std::make_unique<CAudioSequence>(path.string(), 1024, 4, settings);
    ASSERT_TRUE(seq->OpenExisting());
    seq->CreateCopy(settings.m_workingDirectory + "doc.WRK", 0, seq->CurrentFormat());
  }
  std::vector<std::uint8_t> bytes() {
    std::vector<std::uint8_t> out;
    CDataBlock b(0, {}, seq->GetBlockSize());
    for (b.m_index = 0; b.m_index <= seq->GetLastBlockIndex(); ++b.m_index) {
      seq->ReadBlock(b, false);
      // Takes length_ bytes rather than the block size: the last block adds 552 bytes, not 1024.
      out.insert(out.end(), b.data(), b.data() + b.length_);
    }
    return out;
  }
  TempDir work, files;
  CWAVESettings settings;
  ScriptedProgress progress;
  std::filesystem::path path;
  std::vector<std::uint8_t> original;
  // Declared last and so destroyed first, while the temporary directories holding its files still
  // exist.
  std::unique_ptr<CAudioSequence> seq;
};

TEST_F(FxEngineTest, RangesHandedToTheProcessor) {
  using C = Recorder::Call;
  // Ranges are counted within each block and exclude their end: 1030 is frame 6 of block 2. An end
  // of exactly 512 falls on frame 0 of block 1, which therefore gets a call with an empty range.
  struct Case {
    const char* what;
    FxSelection selection;
    std::vector<C> calls;
  } cases[] = {
      {"inside block 0", {true, 10, 20}, {{0, 10, 20}}},
      {"ending on a block boundary", {true, 100, 512}, {{0, 100, 512}, {1, 0, 0}}},
      {"across blocks", {true, 500, 1030}, {{0, 500, 512}, {1, 0, 512}, {2, 0, 6}}},
      {"no selection", {}, {{0, 0, 512}, {1, 0, 512}, {2, 0, 276}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    ASSERT_EQ(RunEffectBlocks(*seq, r, c.selection, progress), 0);
    EXPECT_EQ(r.calls, c.calls);
    // Only the selected frames changed; Undo takes them back.
    std::vector<std::uint8_t> expected = original;
    const std::uint32_t first = c.selection.has ? c.selection.first : 0, end = c.selection.has ? c.selection.end : 1300;
    for (std::uint32_t f = first; f < end; ++f) expected[2 * f] ^= 0xFF;
    EXPECT_EQ(bytes(), expected);
    ASSERT_NE(seq->GetUndoCopy(), nullptr);
    // The cases share one document, so this Undo also gives the next case its starting state.
    seq->Undo();
    EXPECT_EQ(bytes(), original);
  }
}

TEST_F(FxEngineTest, AFailingWriteEndsTheRunWith121) {
  bytes();  // every block in the work copy, so only the effect's writes go there
  // Fetched before the run, because the failure leaves the sequence without a work copy to ask.
  const std::string workPath = seq->GetWorkCopy()->GetPath();
  // Only writes to the work copy fail; for other paths the hook returns 0, which lets them
  // through.
  CRiffWaveFile::setWriteFault([workPath](const std::string& p) { return p == workPath ? ENOSPC : 0; });
  Recorder r;
  const int result = RunEffectBlocks(*seq, r, {}, progress);
  CRiffWaveFile::setWriteFault(nullptr);
  EXPECT_EQ(result, kFxDiskFull);
  // Block 0 was processed and its write failed, so blocks 1 and 2 never reached the processor.
  EXPECT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(seq->GetWorkCopy(), nullptr);
  EXPECT_EQ(progress.ended, 1);
  // The undo recording is closed: another run starts a new one.
  Recorder again;
  EXPECT_EQ(RunEffectBlocks(*seq, again, {true, 0, 4}, progress), 0);
}

TEST_F(FxEngineTest, StopEndsAtTheNextBlockAndUndoStillWorks) {
  progress.stopAfter = 1;
  Recorder r;
  // A stop requested by the user is not an error: the result is 0, and the one block of three
  // already changed stays recorded for Undo.
  ASSERT_EQ(RunEffectBlocks(*seq, r, {}, progress), 0);
  EXPECT_EQ(r.calls.size(), 1u);
  seq->Undo();
  EXPECT_EQ(bytes(), original);
}

}  // namespace
}  // namespace waveedit
