#pragma once
// The Video CD information files of the \VCD directory as bytes: INFO.VCD, ENTRIES.VCD, LOT.VCD and
// the play sequence descriptor PSD.VCD with its list-id offset table. Every number is big-endian.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/vcdforge/model/build_items.h"

namespace vcdforge {

class CPSDListArray;
class CVideoResource;

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kInfoVcdSize = 2048;
constexpr std::size_t kEntriesVcdSize = 2048;
constexpr std::size_t kLotVcdSize = 65536;
constexpr int kMaxEntries = 500;
constexpr std::size_t kSegmentTableSize = 1980;
// The segment slots all segment play items may take together.
constexpr int kMaxSegmentSlots = 1978;

// Fixed sectors of the files in the data track.
constexpr std::uint32_t kInfoVcdSector = 150, kEntriesVcdSector = 151, kLotVcdSector = 152, kPsdVcdSector = 184;

// Where the segment play items start: behind PSD.VCD, on a whole second of the disc.
std::uint32_t FirstSegmentSector(std::uint32_t psdSize);

std::uint8_t Bcd(unsigned value);
// BCD minute, second and frame of a sector's absolute address (sector + 150).
std::array<std::uint8_t, 3> BcdAddress(std::uint32_t sector);

struct InfoVcdFields {
  std::string albumId;
  std::uint16_t volumeCount = 1;
  std::uint16_t volumeNumber = 1;
  std::uint8_t restriction = 0;  // 0 to 3
  std::uint32_t psdSize = 0;
  std::uint32_t firstSegmentSector = 0;
  std::uint16_t listIdCounter = 1;       // the lists' next id
  const BuildItemList* items = nullptr;  // for the PAL flags of the tracks
};
Bytes MakeInfoVcd(const InfoVcdFields& fields);

// The segment contents bytes, one per slot of every segment play item (whose `number` then holds
// its slot count); nullopt when they do not fit INFO.VCD.
std::optional<Bytes> MakeSegmentContents(const BuildItemList& items);
// Puts the segment contents into INFO.VCD's bytes (count at 54, bytes at 56).
void PutSegmentContents(Bytes& info, const Bytes& contents);

struct TrackEntry {
  int track = 0;  // the build item's number: 1 for MUSIC01.DAT, disc track 2
  std::uint32_t sector = 0;
};
Bytes MakeEntriesVcd(const std::vector<TrackEntry>& entries);
// The entry table written from offset 10 on: the count and at most 500 entries. A track whose disc
// number needs three digits gives no entry.
Bytes MakeEntryTable(const std::vector<TrackEntry>& entries);

// LOT.VCD from the compiled table (nullptr or empty: no lists); nullopt when the table is too long
// for the file's 16-bit byte count.
std::optional<Bytes> MakeLotVcd(const std::vector<std::uint16_t>* table);

// The compiled descriptor: PSD.VCD's bytes (empty: no descriptor) and the table, one word per list
// id from 0 to the counter, 0xFFFF for an id without a list.
struct CompiledPsd {
  Bytes psd;
  std::vector<std::uint16_t> lot;
};
// The number a play item (index from 0) has on the disc.
using PlayItemNumbers = std::function<std::uint16_t(int itemIndex)>;
// How long a play item (index from 0) plays, in milliseconds, and whether it is a still (which a
// player shows for the list's wait time).
struct PlayItemTime {
  std::uint32_t ms = 0;
  bool still = false;
};
using PlayItemTimes = std::function<PlayItemTime(int itemIndex)>;
// Compiles the lists; without `numbers` every play item number is 0 (the sizes stay the same). Sets
// the first and last selection numbers of every selection list that has selections. With `times`,
// a play list carries its items' playing time, and one ending in a still with a play time waits
// that long (unless a wait of its own was set).
CompiledPsd CompilePSD(CPSDListArray& lists, const PlayItemNumbers& numbers = {}, const PlayItemTimes& times = {});
// A wait of so many seconds as the descriptors code it (0-60 s, then steps of 10 s up to 2000).
std::uint8_t WaitCodeOfSeconds(std::uint32_t seconds);
// A track's number is its disc track number, a segment play item's 1000 + its first slot - 1; 0
// when no build item has that resource in that format (1 + the play item's output format).
std::uint16_t GetPlayItemNumber(const BuildItemList& items, const CVideoResource* resource, std::uint8_t videoFormat);

}  // namespace vcdforge
