#pragma once
// What the Disc Info Bar shows of a layout, in blocks of 2048 bytes (audio: 2352-byte blocks,
// counted the same way on the disc). The document fills it; the bar only draws it.
#include <QColor>

#include <cstdint>
#include <vector>

namespace discforge::shell {

inline constexpr std::uint32_t kDiscBlocks = 344250;     // 76 min 30 s at 75 blocks a second
inline constexpr std::uint32_t kWarningBlocks = 294751;  // from here the capacity warning shows

struct DiscInfoFigures {
  struct Segment {
    std::uint32_t blocks = 0;
    QColor color;
  };
  // Data, in drawing order: the fixed family, families 1..n, the normal family with the estimated
  // file-system size, families -1..-n.
  std::vector<Segment> data;
  std::vector<std::uint32_t> audioTracks;  // blocks of each audio track drawn, in order
  std::uint32_t usedBlocks = 0;            // blocks earlier sessions already used on the disc
  std::uint32_t sessionOverhead = 0;       // lead-in and lead-out allowance of the disc model
  std::uint64_t tempBytesNeeded = 0;
  int discType = 0;               // 4: CD Plus (audio drawn before the data)
  std::uint64_t changeValue = 0;  // 0 for an empty layout; changes with the layout

  std::uint64_t layoutBlocks() const {
    std::uint64_t n = 0;
    for (const auto& s : data) n += s.blocks;
    for (auto t : audioTracks) n += t;
    return n;
  }
};

}  // namespace discforge::shell
