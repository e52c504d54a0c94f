/*
 * Implements the effects as processors that rewrite a range of frames in a block, with the
 * parameter tables that describe their settings. SetDefaults fills params from such a table and
 * Process reads them by index, so a table's order is a contract with the code that follows it. The
 * range is cut to the frames the block holds and walked frame by frame, channel by channel. Echo,
 * flange, pitch shift, pop removal and the equaliser keep sample history in the processor, so
 * blocks should arrive in playing order; the fade works out its place from the block index
 * instead.
 */
#include "apps/waveedit/model/fx_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace waveedit {

// Must run from a derived constructor's body, where the cast and the virtual Info() already reach
// the derived class; from the base constructor they would see the base alone. The format
// conversion takes its current array instead of the table's defaults, so that array has to be
// filled first.
void CFxProcessor::SetDefaults() {
  params.clear();
  if (auto* format = dynamic_cast<CFxAudioFormat*>(this)) {
    format->SetCurrentAsNew();
    return;
  }
  if (const FxEffectInfo* info = Info())
    for (const FxParamSpec& p : info->params) params.push_back(p.def);
}

// The limits come first because converting a double that doesn't fit the integer type is
// undefined. The cast drops the fraction toward zero: 16-bit -0.7 becomes 0. For 8 bits 128 is
// added before it, so -0.5 becomes 127.5 and is stored as 127.
void SampleOut(std::uint8_t* p, bool eight, double y) {
  if (eight) {
    if (y >= 127)
      y = 127;
    else if (y <= -128)
      y = -128;
    p[0] = static_cast<std::uint8_t>(static_cast<int>(y + 128));
  } else {
    if (y >= 32767)
      y = 32767;
    else if (y <= -32768)
      y = -32768;
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(y));
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
}

namespace {

// Wraps a line index with one AND, which works only while kFxLineLength is a power of two; an
// unsigned 0 - 1 masks to 32767.
constexpr std::uint32_t kMask = kFxLineLength - 1;

FxParamSpec percent(const char* name, std::int32_t def) { return {name, 0, 100, def, "%i%%", 20, 20, true}; }

struct Frames {
  std::uint8_t* data;
  std::uint32_t frameSize, sampleSize, channels;
  bool eight;
  explicit Frames(CDataBlock* b)
      : data(b->data()),
        frameSize(b->GetBytesPerFrame()),
        sampleSize(b->GetBytesPerSample()),
        channels(b->GetChannels()),
        eight(b->Is8Bit()) {}
  std::uint8_t* at(std::uint32_t frame, std::uint32_t c) const { return data + frame * frameSize + c * sampleSize; }
};

// Cutting an end past a short block keeps at() inside the held frames.
std::uint32_t clampEnd(CDataBlock* b, std::uint32_t end) { return std::min(end, b->GetFrameCount()); }

}  // namespace

// --- Echo ----------------------------------------------------------------------------------------

const FxEffectInfo* CFxEcho::Info() const {
  static const FxEffectInfo info{"Echo",
                                 "Echo settings",
                                 "fxecho.set",
                                 32779,
                                 {percent("Dry Output", 100),
                                  percent("Delay Mix", 80),
                                  {"Delay Time", 0, 2000, 1000, "%ims", 400, 200, true},
                                  percent("Feedback", 60)}};
  return &info;
}

// The slot delay frames behind position supplies the echo d; the slot at position receives the
// input plus the fed-back share of d. With the defaults an impulse of 1000 comes out as 1000, one
// second later as 800 and, since 600 was written back, as 480 after two.
int CFxEcho::Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) {
  const double dry = params[0], mix = params[1], fb = params[3];
  const std::uint64_t rate = block->format_.sampleRate;
  const std::int32_t longest = Info()->params[2].max;
  // Sized for the longest delay the table allows, not the chosen one, so changing Delay Time keeps
  // the history. At 44100 Hz that is 88200 + 1 slots.
  const auto length = static_cast<std::size_t>(std::max<std::uint64_t>(rate * std::uint64_t(longest) / 1000, 1) + 1);
  if (lines[0].size() != length) {
    // A new rate: the lines start again, silent.
    for (std::vector<double>& line : lines) line.assign(length, 0.0);
    position = 0;
  }
  const std::int32_t ms = std::clamp(params[2], 0, longest);
  // At least one frame: with 0 the read slot would be the write slot, whose content is a whole
  // line length old.
  const auto delay = static_cast<std::size_t>(std::max<std::uint64_t>(rate * std::uint64_t(ms) / 1000, 1));
  const Frames fr(block);
  end = clampEnd(block, end);
  for (std::uint32_t f = first; f < end; ++f) {
    const std::size_t from = (position + length - delay) % length;
    for (std::uint32_t c = 0; c < fr.channels; ++c) {
      std::vector<double>& line = lines[c];
      const double d = line[from];
      const double x = SampleIn(fr.at(f, c), fr.eight);
      line[position] = fb * d * 0.01 + x;
      SampleOut(fr.at(f, c), fr.eight, mix * 0.01 * d + dry * 0.01 * x);
    }
    // Moves only after both channels have used the slot.
    position = (position + 1) % length;
  }
  return 0;
}

// --- Flange --------------------------------------------------------------------------------------

const FxEffectInfo* CFxFlange::Info() const {
  static const FxEffectInfo info{"Flange",
                                 "Flange settings",
                                 "fxflange.set",
                                 32786,
                                 {percent("Dry", 100),
                                  percent("Wet", 50),
                                  {"Amount", 0, 15, 5, "%ims", 3, 1, true},
                                  percent("Feedback", 75),
                                  {"Rate", 0, 5, 2, "%iHz", 1, 1, true},
                                  {"Depth", 0, 10, 6, "%is", 2, 1, true}}};
  return &info;
}

// One read tap sweeps back and forth behind the write index. pos is a 16.16 fixed-point offset
// added to w, and in a ring of 32768 slots an offset p means a lag of 32768 - p frames, so a
// larger p is a shorter delay.
int CFxFlange::Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) {
  const double dry = params[0], wet = params[1], fb = params[3];
  const double rate = block->format_.sampleRate;
  auto step = static_cast<std::int32_t>(params[4] * 65.536);
  const auto dl = static_cast<std::int32_t>(rate * params[2] * 0.001);
  const auto dd = static_cast<std::int32_t>(rate * params[5] * 0.001);
  // At 44100 Hz the defaults give dl = 220 and dd = 264, so hi = 32546, lo = 32282 and the lag
  // runs from about 222 to 486 frames. dl + dd must not pass 32766, or lo wraps.
  const auto hi = static_cast<std::uint16_t>(32766 - dl);
  const auto lo = static_cast<std::uint16_t>(hi - dd);
  std::uint32_t pos = std::uint32_t{lo} << 16;
  std::uint32_t w = 0, a = 0, b = 0;
  const Frames fr(block);
  end = clampEnd(block, end);
  for (std::uint32_t f = first; f < end; ++f) {
    const double frac = pos & 0xFFFF;
    for (std::uint32_t c = 0; c < fr.channels; ++c) {
      std::vector<double>& line = lines.line[c];
      // Interpolates between neighbouring slots: frac moves the weight from a, the older one, to
      // b, so the tap glides instead of jumping slot by slot.
      const double d = (line[a] * (65536 - frac) + line[b] * frac) * (1.0 / 65536);
      const double x = SampleIn(fr.at(f, c), fr.eight);
      line[w] = fb * d * 0.01 + x;
      SampleOut(fr.at(f, c), fr.eight, wet * 0.01 * d + dry * 0.01 * x);
    }
    w = (w + 1) & kMask;
    pos += static_cast<std::uint32_t>(step);
    const auto p = static_cast<std::uint16_t>(pos >> 16);
    b = (p + w) & kMask;
    a = (b - 1) & kMask;
    // The reversed step leads straight back to the previous position, inside the bounds, so step
    // can't flip twice in a row. A Rate of 0 holds the tap at lo.
    if (p > hi || p < lo) step = -step;
  }
  return 0;
}

// --- Pitch shift ---------------------------------------------------------------------------------

const double CFxPitchShift::kUp[13] = {0.0,      0.059463, 0.122462, 0.189207, 0.259921, 0.33484, 0.414214,
                                       0.498307, 0.587401, 0.681793, 0.781797, 0.887749, 1.0};
// Entry s is 2^(-s/12) - 1, the change in read speed, as kUp holds 2^(s/12) - 1. Seven semitones
// down is 0.66742 - 1 = -0.33258.
const double CFxPitchShift::kDown[13] = {0.0,      -0.056126, -0.109101, -0.159104, -0.206299, -0.250846, -0.292893,
                                         -0.33258, -0.370039, -0.405396, -0.438769, -0.470268, -0.5};

const FxEffectInfo* CFxPitchShift::Info() const {
  static const FxEffectInfo info{"Pitch shift",
                                 "Pitch shift settings",
                                 "fxpitch.set",
                                 32787,
                                 {percent("Dry", 0), percent("Wet", 100), {"Pitch", -12, 12, 0, "%i", 4, 1, true}}};
  return &info;
}

// At 44100 Hz and +12 semitones the ratio is 1, lw 1543, nx 529, cf 1012 and step 65535. cf leaves
// room for the crossfade: a rising tap starts lw + 2 = 1545 frames back, loses one per event and
// after cf + 1 events still has 532, of which the fade uses about 529.
CFxPitchShift::Setup CFxPitchShift::SetupFor(std::uint32_t rate, std::int32_t semitones) {
  const int s = std::clamp(semitones, -12, 12);
  Setup v{};
  v.ratio = s >= 0 ? kUp[s] : kDown[-s];
  v.lw = static_cast<std::int32_t>(0.035 * rate);
  v.nx = static_cast<std::uint16_t>(static_cast<std::int32_t>(0.012 * rate));
  v.cf = static_cast<std::uint16_t>(v.lw - 2 - static_cast<std::int32_t>(v.nx * v.ratio));
  v.step = static_cast<std::int32_t>(v.ratio * 65535);
  return v;
}

// Two taps read the line faster or slower than it is written and so drift toward or away from the
// write index. Before the drift gets too far the silent tap jumps to a fresh distance, the two
// crossfade and change roles. A pitch of 0 takes the downward branch with step 0: no event occurs
// and tap 1 alone plays, a few frames late.
int CFxPitchShift::Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) {
  const double dry = params[0], wet = params[1];
  const Setup setup = SetupFor(block->format_.sampleRate, params[2]);
  const double r = setup.ratio;
  const std::int32_t lw = setup.lw;
  const std::uint16_t nx = setup.nx;
  // The fades divide by nx - 1, so nx must be at least 2. A fade above 1024 frames leaves the
  // block unchanged: at 96000 Hz nx is 1152.
  if (nx > 1024 || nx < 2) return 0;
  // Complementary linear fades read with X from nx - 1 down to 0: the tap that fades out starts
  // at 1, the one that jumped at 0, and the jumped tap ends at 1.
  std::vector<double> fadeOut(nx), fadeIn(nx);
  for (std::uint32_t i = 0; i < nx; ++i) {
    fadeOut[i] = static_cast<double>(i) / (nx - 1);
    fadeIn[i] = 1.0 - fadeOut[i];
  }
  const std::int32_t step = setup.step;
  const bool up = r > 0;
  const auto t0 = static_cast<std::uint16_t>(32766 - lw);
  const std::uint16_t cf = setup.cf;
  std::uint32_t a1 = up ? t0 : 32766, a0 = a1, b1 = 0, b0 = 0;
  double g1 = 1.0, g2 = 0.0;
  std::uint32_t x = 0, k = cf;
  bool tap1Active = true;
  const std::vector<double>* t1 = &fadeOut;
  const std::vector<double>* t2 = &fadeIn;
  std::uint32_t acc = 0, w = 0;
  const Frames fr(block);
  end = clampEnd(block, end);
  auto advance = [&] { a0 = a1, a1 = (a1 + 1) & kMask, b0 = b1, b1 = (b1 + 1) & kMask; };
  for (std::uint32_t f = first; f < end; ++f) {
    const double frac = acc & 0xFFFF;
    for (std::uint32_t c = 0; c < fr.channels; ++c) {
      std::vector<double>& line = lines.line[c];
      const double d =
          ((line[a1] * frac + line[a0] * (65536 - frac)) * g1 + (line[b1] * frac + line[b0] * (65536 - frac)) * g2) *
          (1.0 / 65536);
      const double in = SampleIn(fr.at(f, c), fr.eight);
      line[w] = in;
      SampleOut(fr.at(f, c), fr.eight, wet * 0.01 * d + dry * 0.01 * in);
    }
    if (x > 0) {
      --x;
      g1 = (*t1)[x];
      g2 = (*t2)[x];
    }
    w = (w + 1) & kMask;
    bool event = false;
    // Both taps move one slot per frame to keep pace with the writing. Upward, a carry out of acc
    // adds a second move, so the lag shrinks by one.
    if (up) {
      advance();
      acc += static_cast<std::uint32_t>(step);
      if (acc >> 16) {
        acc &= 0xFFFF;
        advance();
        event = true;
      }
    } else {
      // step is negative or 0 here. When acc is too small for it the unsigned sum wraps, its upper
      // half is no longer 0, and the skipped move lets the lag grow by one.
      acc += static_cast<std::uint32_t>(step);
      if ((acc >> 16) == 0)
        advance();
      else {
        acc &= 0xFFFF;
        event = true;
      }
    }
    if (!event) continue;
    // Counts events, not frames, because the lag changes only on an event.
    if (k != 0) {
      --k;
      continue;
    }
    k = cf;
    x = nx;
    // Only the leading index of the jumping tap is set; the trailing one still names the old slot,
    // but the tap's gain stays 0 until an advance has corrected it.
    const std::uint32_t target = (up ? w + t0 : w - 2) & kMask;
    if (tap1Active) {
      b1 = target;
      t1 = &fadeOut, t2 = &fadeIn;
    } else {
      a1 = target;
      t1 = &fadeIn, t2 = &fadeOut;
    }
    tap1Active = !tap1Active;
  }
  return 0;
}

// --- Pop removal ---------------------------------------------------------------------------------

const FxEffectInfo* CFxPopRemoval::Info() const {
  static const FxEffectInfo info{
      "Pop removal",
      "Pop removal settings",
      "fxnopop.set",
      32788,
      {{"Window Size", 1, 25, 25, "%i Samples", 0, 4, false}, {"Pop Width", 1, 12, 2, "%i Samples", 0, 2, false}}};
  return &info;
}

// Replaces a sample by a trimmed mean: the p smallest and p largest inputs in the window are
// dropped and the rest averaged. With w = 5 and p = 1, the inputs 0, 0, 100, 0, 0 give 0, so the
// pop is gone. The window stores inputs, so results don't feed back.
int CFxPopRemoval::Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) {
  const int w = std::clamp(params[0], 1, 25);
  // A preset may carry any width; below 0 it would index before the window.
  const int p = std::clamp(params[1], 0, 25);
  const Frames fr(block);
  end = clampEnd(block, end);
  int n = 0;
  double sorted[25];
  for (std::uint32_t f = first; f < end; ++f) {
    const bool filled = seen + 1 >= static_cast<std::uint64_t>(w);
    for (std::uint32_t c = 0; c < fr.channels; ++c) {
      const double x = SampleIn(fr.at(f, c), fr.eight);
      window[c][n] = x;
      double y = x;
      // Nothing left between the trimmed ends: the sample passes.
      if (filled && w - 2 * p > 0) {
        // Sorting a copy keeps the window's slots in place, since n chooses the entry to overwrite
        // by position.
        std::copy(window[c], window[c] + w, sorted);
        std::sort(sorted, sorted + w);
        double sum = 0;
        for (int i = p; i <= w - p - 1; ++i) sum += sorted[i];
        y = sum / (w - 2 * p);
      }
      SampleOut(fr.at(f, c), fr.eight, y);
    }
    ++seen;
    if (++n > w - 1) n = 0;
  }
  return 0;
}

// --- Graphic equaliser ---------------------------------------------------------------------------

const CFxGraphicEQ::Band CFxGraphicEQ::kBands[10] = {
    {0.0007706594, 0.4984587, 0.9984491}, {0.001562013, 0.496876, 0.9968368}, {0.003129769, 0.4937405, 0.9935817},
    {0.006182143, 0.4876357, 0.9870087},  {0.01213592, 0.4757282, 0.9732514}, {0.02340247, 0.4531951, 0.9435273},
    {0.04357446, 0.4128511, 0.8760584},   {0.07625358, 0.3474929, 0.7136286}, {0.1199464, 0.2601072, 0.3176087},
    {0.159503, 0.180994, -0.4435172}};

const FxEffectInfo* CFxGraphicEQ::Info() const {
  // Built once, on the first call. Name, parameter, factor and kBands entry share the index k, so
  // their order must agree.
  static const FxEffectInfo info = [] {
    FxEffectInfo i{"Graphic EQ", "Graphic EQ settings", "fxeq.set", 32789, {}};
    static const char* names[10] = {"31", "62", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
    for (const char* n : names) i.params.push_back({n, -14, 14, 0, "%i", 4, 4, true});
    return i;
  }();
  return &info;
}

// 0 dB gives 0, so the band adds nothing. +14 dB gives 0.25 * (5.012 - 1) = 1.003, held at 0.9999;
// -14 dB gives -0.2001, held at -0.1999.
double CFxGraphicEQ::BandFactor(std::int32_t db) {
  double f = 0.25 * (std::pow(10.0, db / 20.0) - 1);
  if (f > 0.9999)
    f = 0.9999;
  else if (f < -0.1999)
    f = -0.1999;
  return f;
}

// A band outside 0 to 9 returns true before the table is read. At 16000 Hz bands 0 to 7 are
// enabled, while band 8 needs 16002.
bool CFxGraphicEQ::BandEnabled(int band, std::uint32_t rate) {
  static const std::uint32_t below[10] = {0, 0, 0, 0, 0, 0, 0, 8002, 16002, 32002};
  return band < 0 || band > 9 || rate >= below[band];
}

int CFxGraphicEQ::Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) {
  double factor[10];
  for (int k = 0; k < 10; ++k) factor[k] = BandFactor(params[k]);
  const Frames fr(block);
  end = clampEnd(block, end);
  int i = 0;
  for (std::uint32_t f = first; f < end; ++f) {
    // With i = 1 the previous frame is in slot 0 and the one before it in slot 2, which is the
    // next to be overwritten, so three slots are enough.
    const int i1 = (i + 2) % 3, i2 = (i + 1) % 3;
    for (std::uint32_t c = 0; c < fr.channels; ++c) {
      const std::uint8_t* p = fr.at(f, c);
      const double x =
          fr.eight ? (p[0] - 128) * 0.0078125 : static_cast<std::int16_t>(p[0] | (p[1] << 8)) * 3.0517578125e-05;
      const double big = 256 * x;
      input[c][i] = big;
      // The quarter matches the one in BandFactor, and the 4.0 below undoes both. If a band's
      // output equals the input and its gain is g, the sum is 0.25 + 0.25 * (g - 1) = 0.25 * g of
      // it.
      double acc = 0.25 * big;
      for (int k = 0; k < 10; ++k) {
        double* o = out[c][k];
        const double y =
            2 * (kBands[k].alpha * (big - input[c][i2]) + kBands[k].gamma * o[i1] - kBands[k].beta * o[i2]);
        o[i] = y;
        acc = acc + factor[k] * y;
      }
      const double z = 0.9999 * acc * 4.0 * 0.00390625;
      SampleOut(fr.at(f, c), fr.eight, fr.eight ? z * 128 : z * 32768);
    }
    i = (i + 1) % 3;
  }
  return 0;
}

// --- Fade ----------------------------------------------------------------------------------------

const FxEffectInfo* CFxFade::Info() const {
  static const FxEffectInfo info{"Fade",
                                 "Fade settings",
                                 "fxfade.set",
                                 32791,
                                 {percent("Initial", 0),
                                  percent("Final", 100),
                                  {"Initial pan", -100, 100, 0, nullptr, 0, 40, false},
                                  {"Final pan", -100, 100, 0, nullptr, 0, 40, false}}};
  return &info;
}

// Sorts the two pans into cases by side and direction. The tests exclude each other, and only 0
// with 0 reaches 8, which means no panning. -50 to 50 is 0, -80 to -20 is 4, 80 to 20 is 6.
int CFxFade::PanMode(std::int32_t p2, std::int32_t p3) {
  if (p2 < 0 && 0 < p3) return 0;
  if (p3 < 0 && 0 < p2) return 1;
  if (p2 == p3 && p2 < 0) return 2;
  if (p2 == p3 && p2 > 0) return 3;
  if (p2 < p3 && p3 <= 0) return 4;
  if (p3 < p2 && p2 <= 0) return 5;
  if (0 <= p3 && p3 < p2) return 6;
  if (0 <= p2 && p2 < p3) return 7;
  return 8;
}

// Level and pan run along straight lines over the whole range, not over this block. Their start
// values are worked out afresh from the block's place in the sequence, so nothing carries over
// between calls.
int CFxFade::Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) {
  const std::int32_t li = params[0], lf = params[1], p2 = params[2], p3 = params[3];
  const double len = rangeEnd > rangeStart ? static_cast<double>(rangeEnd - rangeStart) : 0.0;
  const int mode = PanMode(p2, p3);
  // A pan from one side to the other moves both gains, each over half the distance: from -50 to 50
  // wp is 50, a falls from 1 to 0.5 and b rises from 0.5 to 1.
  std::int32_t wp = std::abs(p3 - p2);
  if (mode == 0 || mode == 1) wp /= 2;
  // An empty range would divide by 0: its frames keep the initial level and pan.
  const double slope = len > 0 ? 0.01 * (lf - li) / len : 0.0;
  const double ps = len > 0 ? 0.01 * wp / len : 0.0;
  const double a2 = std::abs(p2), a3 = std::abs(p3);
  const Frames fr(block);
  end = clampEnd(block, end);
  // GetFrameCount gives 0 for a frame size of 0, so this exit also guards the division below.
  if (first >= end) return 0;
  // Counts the earlier blocks as full. With 65536 bytes per block and 4 per frame, frame 100 of
  // block 2 is frame 32868 of the sequence.
  const std::uint64_t b0 = std::uint64_t{block->m_index} * (block->capacity_ / fr.frameSize);
  const double firstOffset =
      static_cast<double>(static_cast<std::int64_t>(b0 + first) - static_cast<std::int64_t>(rangeStart));
  // From 0 to 100 over 1000 frames the slope is 0.001: frame 500 gets 0.5 and the last one 0.999,
  // as rangeEnd lies outside.
  double g = 0.01 * li + firstOffset * slope;
  double t = firstOffset * ps;
  const bool pan = fr.channels == 2 && mode != 8;
  for (std::uint32_t f = first; f < end; ++f) {
    double a = 1, b = 1;
    switch (mode) {
      case 0: a = 1 - t, b = t + (100 - a2) / 100; break;
      case 1: a = t + (100 - a2) / 100, b = 1 - t; break;
      case 2: a = a2 / 100, b = (100 - a2) / 100; break;
      case 3: a = (100 - a2) / 100, b = a2 / 100; break;
      // -80 to -20 gives wp = 60, so b rises from 0.2 to 0.8 while the left channel keeps its
      // level.
      case 4: a = 1, b = t + (100 - a2) / 100; break;
      case 5: a = 1, b = a3 / 100 - t; break;
      case 6: a = t + (100 - a2) / 100, b = 1; break;
      case 7: a = a3 / 100 - t, b = 1; break;
      default: break;
    }
    for (std::uint32_t c = 0; c < fr.channels; ++c) {
      double y = g * SampleIn(fr.at(f, c), fr.eight);
      if (pan) y = y * (c == 0 ? a : b);
      SampleOut(fr.at(f, c), fr.eight, y);
    }
    g += slope;
    t += ps;
  }
  return 0;
}

// --- Invert, DC offset, amplify ------------------------------------------------------------------

namespace {

// 8-bit samples come back as stored, 0 to 255, not centred on 0.
int getInt(const std::uint8_t* p, bool eight) { return eight ? p[0] : static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
void putInt(std::uint8_t* p, bool eight, int v) {
  if (eight) {
    p[0] = static_cast<std::uint8_t>(v);
  } else {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(static_cast<unsigned>(v) >> 8);
  }
}

}  // namespace

const FxEffectInfo* CFxInvert::Info() const {
  static const FxEffectInfo info{"Invert",
                                 "Inversion settings",
                                 "fxinvert.set",
                                 32796,
                                 {{"Invert Data", 0, 1, 1, nullptr, 0, 0, false},
                                  {"Invert Left Channel", 0, 1, 1, nullptr, 0, 0, false},
                                  {"Invert Right Channel", 0, 1, 1, nullptr, 0, 0, false},
                                  {"Swap Channels", 0, 1, 0, nullptr, 0, 0, false}}};
  return &info;
}

// Flipping the bits gives -1 - v for 16 bits and 255 - v for 8. Unlike negation it can't overflow,
// as -32768 becomes 32767, and it works byte by byte. Mono looks only at the first parameter,
// stereo at the other three.
int CFxInvert::Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) {
  const Frames fr(block);
  end = clampEnd(block, end);
  const bool stereo = fr.channels == 2;
  for (std::uint32_t f = first; f < end; ++f) {
    std::uint8_t* l = fr.at(f, 0);
    if (!stereo) {
      if (params[0])
        for (std::uint32_t i = 0; i < fr.sampleSize; ++i) l[i] = static_cast<std::uint8_t>(~l[i]);
      continue;
    }
    std::uint8_t* r = fr.at(f, 1);
    if (params[1])
      for (std::uint32_t i = 0; i < fr.sampleSize; ++i) l[i] = static_cast<std::uint8_t>(~l[i]);
    if (params[2])
      for (std::uint32_t i = 0; i < fr.sampleSize; ++i) r[i] = static_cast<std::uint8_t>(~r[i]);
    // Comes last, so the inversions apply to the channels as they were before the swap.
    if (params[3]) std::swap_ranges(l, l + fr.sampleSize, r);
  }
  return 0;
}

const FxEffectInfo* CFxDCOffset::Info() const {
  static const FxEffectInfo info{"DC Offset",
                                 "DC Offset Settings",
                                 "fxdcoffs.set",
                                 32797,
                                 {{"Amount:", -32768, 32767, 0, nullptr, 0, 0, false},
                                  {"Left Channel:", -32768, 32767, 0, nullptr, 0, 0, false},
                                  {"Right Channel:", -32768, 32767, 0, nullptr, 0, 0, false}}};
  return &info;
}

// Adds a constant in stored sample steps and stops at the ends of the range: 8-bit 200 + 100
// becomes 255. The sum is made in 64 bits, so it can't overflow before the limit.
int CFxDCOffset::Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) {
  const Frames fr(block);
  end = clampEnd(block, end);
  const int lo = fr.eight ? 0 : -32768, hi = fr.eight ? 255 : 32767;
  for (std::uint32_t f = first; f < end; ++f)
    for (std::uint32_t c = 0; c < fr.channels; ++c) {
      const std::int64_t amount = fr.channels == 1 ? params[0] : params[1 + c];
      std::uint8_t* p = fr.at(f, c);
      putInt(p, fr.eight, static_cast<int>(std::clamp<std::int64_t>(getInt(p, fr.eight) + amount, lo, hi)));
    }
  return 0;
}

const FxEffectInfo* CFxAmplify::Info() const {
  static const FxEffectInfo info{"Amplify",
                                 "Amplification Settings",
                                 "fxamplif.set",
                                 32800,
                                 {{"Left", 0, 200, 200, "%i%%", 20, 20, true},
                                  {"Right", 0, 200, 200, "%i%%", 20, 20, true},
                                  {"Volume", 0, 200, 200, "%i%%", 20, 20, true}}};
  return &info;
}

// The division drops the fraction toward zero: -101 at 50 % is -5050 / 100 = -50. 8-bit samples
// are scaled about silence, so 200 at 200 % is 72 * 2 = 144, held at 127 and stored as 255.
int CFxAmplify::Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) {
  const Frames fr(block);
  end = clampEnd(block, end);
  const std::int64_t gains[2] = {fr.channels == 1 ? params[2] : params[0], params[1]};
  if (fr.eight) {
    for (std::uint32_t f = first; f < end; ++f)
      for (std::uint32_t c = 0; c < fr.channels; ++c) {
        std::uint8_t* p = fr.at(f, c);
        const std::int64_t v = std::clamp<std::int64_t>((p[0] - 128) * gains[c] / 100, -128, 127);
        p[0] = static_cast<std::uint8_t>(v + 128);
      }
    return 0;
  }
  for (std::uint32_t f = first; f < end; ++f)
    for (std::uint32_t c = 0; c < fr.channels; ++c) {
      std::uint8_t* p = fr.at(f, c);
      const std::int64_t v = std::clamp<std::int64_t>(getInt(p, false) * gains[c] / 100, -32768, 32767);
      putInt(p, false, static_cast<int>(v));
    }
  return 0;
}

// SetDefaults passes over the default values given here. The order rate, bits, channels has to
// match CFxAudioFormat::current, which is compared with params by index.
const FxEffectInfo* CFxAudioFormat::Info() const {
  static const FxEffectInfo info{"Format conversion",
                                 "Audio Format Conversion",
                                 "fxformat.set",
                                 32790,
                                 {{"Rate", 1, 0x7FFFFFFF, 22050, "%i", 0, 0, false},
                                  {"Bits", 8, 16, 16, nullptr, 0, 0, false},
                                  {"Channels", 1, 2, 2, nullptr, 0, 0, false}}};
  return &info;
}

}  // namespace waveedit
