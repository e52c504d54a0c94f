#pragma once
// Effect processors: each transforms frames first..end-1 of a block in place. A processor carries
// its page's parameters (32-bit values in preset-record order) and copies them into working
// fields at the start of every Process call. Delay lines and windows are zero-filled at
// construction and live for one command, so a preview leaves in them what the final run starts
// from. No Qt here: the program's pages bind to `params` through `Info()`.
#include <cstdint>
#include <string>
#include <vector>

#include "apps/waveedit/model/data_block.h"

namespace waveedit {

struct FxParamSpec {
  const char* name;
  std::int32_t min, max, def;
  const char* labelFormat;  // printf format of the value label, or nullptr
  std::int32_t pageStep, tick;
  bool vertical;
};

struct FxEffectInfo {
  const char* name;
  const char* caption;     // the sheet's caption
  const char* presetFile;  // "fxecho.set" ...
  unsigned command;        // the Effects menu id
  std::vector<FxParamSpec> params;
};

class CFxProcessor {
 public:
  virtual ~CFxProcessor() = default;
  virtual const char* GetName() const = 0;
  virtual int GetPageCount() const { return 1; }
  virtual int PrepareBlock(const BlockFormat* format, std::uint32_t index, int, int,
                           std::vector<std::uint32_t>* words) {
    (void)format, (void)index, (void)words;
    return 0;
  }
  virtual int Process(CDataBlock* block, std::uint32_t first, std::uint32_t end, std::vector<void*>* objects) = 0;

  // The page's fields; empty for the converters.
  std::vector<std::int32_t> params;
  virtual const FxEffectInfo* Info() const { return nullptr; }
  void SetDefaults();
};

// The floating effects' sample conversions: 8-bit byte - 128.0 or the 16-bit sample; back with
// clipping to the sample range and truncation toward zero.
inline double SampleIn(const std::uint8_t* p, bool eight) {
  return eight ? p[0] - 128.0 : static_cast<double>(static_cast<std::int16_t>(p[0] | (p[1] << 8)));
}
void SampleOut(std::uint8_t* p, bool eight, double y);

}  // namespace waveedit
