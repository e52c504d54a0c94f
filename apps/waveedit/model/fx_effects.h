#pragma once
// The nine sample effects. Floating ones (echo, flange, pitch shift, pop removal, graphic EQ,
// fade) use the conversions of fx_processor.h; invert, DC offset and amplify work on the integer
// samples.
#include <array>
#include <memory>
#include <vector>

#include "apps/waveedit/model/fx_processor.h"

namespace waveedit {

constexpr std::uint32_t kFxLineLength = 32768;

// Two zero-filled lines of doubles, one per channel, for the life of the processor.
struct FxDelayLines {
  std::vector<double> line[2] = {std::vector<double>(kFxLineLength), std::vector<double>(kFxLineLength)};
};

// Dry %, Delay Mix %, Delay Time ms, Feedback %. The echo of a frame sounds the delay later
// (at least one frame), across blocks: the lines hold the longest delay at the block's rate and
// their position carries over from call to call.
class CFxEcho : public CFxProcessor {
 public:
  CFxEcho() { SetDefaults(); }
  const char* GetName() const override { return "Echo"; }
  const FxEffectInfo* Info() const override;
  int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) override;
  std::vector<double> lines[2];
  std::size_t position = 0;  // where the next frame goes
};

// Dry %, Wet %, base delay ms, Feedback %, Rate, Depth ms. The sweep starts at its lower bound
// with every call.
class CFxFlange : public CFxProcessor {
 public:
  CFxFlange() { SetDefaults(); }
  const char* GetName() const override { return "Flange"; }
  const FxEffectInfo* Info() const override;
  int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) override;
  FxDelayLines lines;
};

// Dry %, Wet %, semitones (-12..12).
class CFxPitchShift : public CFxProcessor {
 public:
  CFxPitchShift() { SetDefaults(); }
  const char* GetName() const override { return "Pitch shift"; }
  const FxEffectInfo* Info() const override;
  int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) override;
  FxDelayLines lines;
  static const double kUp[13];
  static const double kDown[13];
  // The per-call constants: line lag Lw, crossfade length Nx, events between fades Cf, phase step.
  struct Setup {
    std::int32_t lw;
    std::uint16_t nx, cf;
    std::int32_t step;
    double ratio;
  };
  static Setup SetupFor(std::uint32_t rate, std::int32_t semitones);
};

// Window W (1..25), pop width P (1..W/2). A frame is filtered once W frames have passed through
// the processor since it was built; earlier ones pass unchanged.
class CFxPopRemoval : public CFxProcessor {
 public:
  CFxPopRemoval() { SetDefaults(); }
  const char* GetName() const override { return "Pop removal"; }
  const FxEffectInfo* Info() const override;
  int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) override;
  double window[2][25] = {};
  std::uint64_t seen = 0;
};

// Ten gains in dB (-14..14).
class CFxGraphicEQ : public CFxProcessor {
 public:
  CFxGraphicEQ() { SetDefaults(); }
  const char* GetName() const override { return "Graphic EQ"; }
  const FxEffectInfo* Info() const override;
  int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) override;
  static double BandFactor(std::int32_t db);
  struct Band {
    double alpha, beta, gamma;
  };
  static const Band kBands[10];
  // The disabled top bands for a sample rate: 4k below 8002 Hz, 8k below 16002, 16k below 32002.
  static bool BandEnabled(int band, std::uint32_t rate);
  double input[2][3] = {};
  double out[2][10][3] = {};
};

// Initial and final level %, initial and final pan (-100..100) over frames [start, end).
class CFxFade : public CFxProcessor {
 public:
  CFxFade(std::uint64_t start = 0, std::uint64_t end = 0) : rangeStart(start), rangeEnd(end) { SetDefaults(); }
  const char* GetName() const override { return "Fade"; }
  const FxEffectInfo* Info() const override;
  int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) override;
  static int PanMode(std::int32_t p2, std::int32_t p3);
  std::uint64_t rangeStart, rangeEnd;
};

// Invert Data (mono), Invert Left, Invert Right, Swap Channels.
class CFxInvert : public CFxProcessor {
 public:
  explicit CFxInvert(int channels = 2) : channels(channels) { SetDefaults(); }
  const char* GetName() const override { return "Invert"; }
  const FxEffectInfo* Info() const override;
  int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) override;
  int channels;
};

// Amount (mono), Left, Right, in sample units.
class CFxDCOffset : public CFxProcessor {
 public:
  CFxDCOffset(int channels = 2, int blockAlign = 4) : channels(channels), blockAlign(blockAlign) { SetDefaults(); }
  const char* GetName() const override { return "DC Offset"; }
  const FxEffectInfo* Info() const override;
  int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) override;
  bool EightBit() const { return blockAlign == 1 || (blockAlign == 2 && channels == 2); }
  int channels, blockAlign;
};

// Left %, Right %, Volume % (mono), 0..200.
class CFxAmplify : public CFxProcessor {
 public:
  CFxAmplify(int channels = 2, int blockAlign = 4) : channels(channels), blockAlign(blockAlign) { SetDefaults(); }
  const char* GetName() const override { return "Amplify"; }
  const FxEffectInfo* Info() const override;
  int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>*) override;
  int channels, blockAlign;
};

// The front of the format conversion: the page's new rate, bits and channels (the preset record),
// starting as the document's current format. Processes nothing; the converters do the work.
class CFxAudioFormat : public CFxProcessor {
 public:
  CFxAudioFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels)
      : current{static_cast<std::int32_t>(rate), bits, channels} {
    SetDefaults();
  }
  const char* GetName() const override { return "Format conversion"; }
  const FxEffectInfo* Info() const override;
  int Process(CDataBlock*, std::uint32_t, std::uint32_t, std::vector<void*>*) override { return 0; }
  void SetCurrentAsNew() { params = {current[0], current[1], current[2]}; }
  bool ChannelsChange() const { return params[2] != current[2]; }
  bool SizeChange() const { return params[1] != current[1]; }
  bool RateChange() const { return params[0] != current[0]; }
  std::int32_t current[3];  // rate, bits, channels
};

}  // namespace waveedit
