/*
 * Builds the contents of the Video CD information files and the descriptor in memory. CompilePSD
 * comes first, since its size and its table of list offsets feed MakeInfoVcd and MakeLotVcd;
 * PutSegmentContents then patches the slot table into a finished information file. Numbers of two
 * or four bytes are big-endian, disc addresses are three BCD bytes, and list links are offsets in
 * units of 8 bytes, with 0xFFFF for none. The order of the build items matters, because segment
 * slots and play item numbers are both counted along it.
 */
#include "apps/vcdforge/build/vcd_files.h"

#include <algorithm>
#include <cstring>

#include "apps/vcdforge/model/psd_list.h"
#include "platform/core/disc_time.h"

namespace vcdforge {
namespace {

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void putText(Bytes& b, std::size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }

bool isSegment(const BuildItem& item) { return (item.flags & kBuildSegment) != 0; }

// Formats 4 and 5 give the same code for stills and motion, an unknown format gives 0. The highest
// code is 7, so shifted left by 2 it stays below the 0x20 flag.
std::uint8_t segmentVideo(const BuildItem& item) {
  const bool still = (item.flags & kBuildStill) != 0;
  switch (item.videoFormat) {
    case 1:
    case 3: return still ? 1 : 3;
    case 2: return still ? 5 : 7;
    case 4: return 2;
    case 5: return 6;
    default: return 0;
  }
}

}  // namespace

// 185 sectors plus the descriptor's whole sectors, rounded up to a full second: a psdSize of 83968
// gives 41 + 185 = 226, and so 300.
std::uint32_t FirstSegmentSector(std::uint32_t psdSize) {
  const std::uint32_t s = psdSize / 2048 + 185;
  return (s + platform::kBlocksPerSecond - 1) / platform::kBlocksPerSecond * platform::kBlocksPerSecond;
}

// Holds two digits: 99 gives 0x99 but 100 gives 0x00, so larger values must be kept out.
std::uint8_t Bcd(unsigned value) { return static_cast<std::uint8_t>((value / 10 % 10) << 4 | value % 10); }

std::array<std::uint8_t, 3> BcdAddress(std::uint32_t sector) {
  const platform::Msf a = platform::Msf::fromLba(static_cast<std::int32_t>(sector));
  return {Bcd(a.minute), Bcd(a.second), Bcd(a.frame)};
}

Bytes MakeInfoVcd(const InfoVcdFields& f) {
  Bytes b(kInfoVcdSize, 0);
  putText(b, 0, "VIDEO_CD");
  b[8] = 2;
  // A longer id is cut, a shorter one leaves zeros behind it, and 16 characters leave no
  // terminator.
  std::memcpy(b.data() + 10, f.albumId.data(), std::min<std::size_t>(f.albumId.size(), 16));
  put16(b, 26, f.volumeCount);
  put16(b, 28, f.volumeNumber);
  if (f.items)
    for (const auto& item : *f.items) {
      const int t = item->number;
      // The 13 flag bytes cover tracks 1 to 104; a flag past them would land on the restriction.
      if (isSegment(*item) || t < 1 || (t - 1) / 8 >= 13) continue;
      if (item->videoFormat == 2 || item->videoFormat == 5)
        b[30 + static_cast<std::size_t>((t - 1) / 8)] |= static_cast<std::uint8_t>(1u << ((t - 1) % 8));
    }
  b[43] = static_cast<std::uint8_t>((f.restriction & 3) << 1);
  put32(b, 44, f.psdSize);
  if (f.psdSize != 0) {
    const auto msf = BcdAddress(f.firstSegmentSector);
    std::copy(msf.begin(), msf.end(), b.begin() + 48);
  }
  b[51] = 8;
  // The end list has the id one above every other list's and LOT.VCD lists it under that id, so it
  // is the highest; without a descriptor there are no lists at all.
  put16(b, 52, f.psdSize != 0 ? f.listIdCounter : 0);
  return b;
}

std::optional<Bytes> MakeSegmentContents(const BuildItemList& items) {
  Bytes out;
  for (const auto& item : items) {
    if (!isSegment(*item)) continue;
    const std::size_t k = item->number;
    // Keeps the table size from being passed. The check after the loop holds the total to the
    // lower slot limit, so 1,979 slots pass here and are refused there.
    if (out.size() + k > kSegmentTableSize) return std::nullopt;
    const auto first = static_cast<std::uint8_t>((item->audioMode & 3) | segmentVideo(*item) << 2);
    for (std::size_t i = 0; i < k; ++i) out.push_back(i == 0 ? first : static_cast<std::uint8_t>(first | 0x20));
    if (out.size() > static_cast<std::size_t>(kMaxSegmentSlots)) return std::nullopt;
  }
  return out;
}

void PutSegmentContents(Bytes& info, const Bytes& contents) {
  if (info.size() < 56 + contents.size()) info.resize(std::max<std::size_t>(kInfoVcdSize, 56 + contents.size()));
  put16(info, 54, static_cast<std::uint16_t>(contents.size()));
  std::copy(contents.begin(), contents.end(), info.begin() + 56);
}

Bytes MakeEntryTable(const std::vector<TrackEntry>& entries) {
  Bytes b(2, 0);
  std::uint16_t n = 0;
  for (const auto& e : entries) {
    if (n == kMaxEntries) break;
    // A skipped entry does not count towards the limit. The disc track is one higher than the MPEG
    // track and has to fit two BCD digits.
    if (e.track < 1 || e.track > kMaxMpegTracks) continue;
    const auto msf = BcdAddress(e.sector);
    b.push_back(Bcd(static_cast<unsigned>(e.track + 1)));
    b.insert(b.end(), msf.begin(), msf.end());
    ++n;
  }
  put16(b, 0, n);
  return b;
}

Bytes MakeEntriesVcd(const std::vector<TrackEntry>& entries) {
  Bytes b(kEntriesVcdSize, 0);
  putText(b, 0, "ENTRYVCD");
  b[8] = 2;
  const Bytes table = MakeEntryTable(entries);
  std::copy(table.begin(), table.end(), b.begin() + 10);
  return b;
}

std::optional<Bytes> MakeLotVcd(const std::vector<std::uint16_t>* table) {
  Bytes b(kLotVcdSize, 0xFF);
  if (!table || table->empty()) {
    std::fill(b.begin(), b.begin() + 4, std::uint8_t{0});
    return b;
  }
  if (table->size() > static_cast<std::size_t>(kMaxListIdCounter) + 1) return std::nullopt;
  // Word 0 belongs to no list and is written as 0, although CompilePSD leaves 0xFFFF there.
  for (std::size_t i = 0; i < table->size(); ++i) put16(b, 2 * i, i == 0 ? 0 : (*table)[i]);
  return b;
}

namespace {

// Id 0 means no link. An id past the table gives 0xFFFF, and so does one that no list has, since
// CompilePSD fills the table with that value.
std::uint16_t wordOf(const std::vector<std::uint16_t>& lot, std::uint16_t id) {
  return id != 0 && id < lot.size() ? lot[id] : 0xFFFF;
}

}  // namespace

// Up to 60 the code is the seconds themselves; above, it counts tens, rounded down: 69 gives 60
// and 90 gives 63. The cap at 2,000 ends at 254, so 255 is not produced.
std::uint8_t WaitCodeOfSeconds(std::uint32_t seconds) {
  if (seconds <= 60) return static_cast<std::uint8_t>(seconds);
  return static_cast<std::uint8_t>((std::min<std::uint32_t>(seconds, 2000) - 60) / 10 + 60);
}

// Goes over the lists twice: first to fix their offsets, then to write the records, whose links
// may point forwards and so need the finished table. Both passes must skip the same lists and
// agree on lengths. Menus are changed on the way, as their selection range is stored in them.
// Without its callback, an item number or playing time is 0.
CompiledPsd CompilePSD(CPSDListArray& lists, const PlayItemNumbers& numbers, const PlayItemTimes& times) {
  CompiledPsd out;
  const std::uint16_t counter = lists.NextListId();
  if (lists.GetSize() == 0 || counter <= 1) return out;
  out.lot.assign(std::size_t{counter} + 1, 0xFFFF);

  std::size_t offset = 0;
  for (int i = 0; i < lists.GetSize(); ++i) {
    CPSDList* list = lists.GetAt(i);
    if (!list || list->listId == 0 || list->listId >= counter) continue;
    out.lot[list->listId] = static_cast<std::uint16_t>(offset / 8);
    if (auto* sel = dynamic_cast<CPSDSelList*>(list)) {
      offset += 20;
      if (!sel->selections.empty()) {
        std::uint16_t first = 100, last = 0, number = 0;
        for (int s = 0; s < static_cast<int>(sel->selections.size()); ++s) {
          sel->GetSelection(s, number);
          first = std::min(first, number);
          last = std::max(last, number);
        }
        sel->firstSelection = first;
        sel->lastSelection = last;
        // One word for each number from first to last, gaps included: selections 2, 4 and 5 take 8
        // bytes.
        offset += 2 + 2 * std::size_t(last - first);
      }
    } else if (auto* play = dynamic_cast<CPSDPlayList*>(list)) {
      offset += 14 + 2 * play->playItems.size();
    }
    // Links store the offset divided by 8, so the next record must start on a multiple of 8.
    offset = (offset + 7) / 8 * 8;
  }
  if (offset == 0) return out;
  const std::uint16_t endWord = static_cast<std::uint16_t>(offset / 8);
  out.lot[counter] = endWord;
  Bytes& b = out.psd;
  b.assign(offset + 8, 0);
  auto link = [&](std::uint16_t id) { return wordOf(out.lot, id); };
  // Without a usable next list the link goes to the end list instead of 0xFFFF.
  auto nextLink = [&](std::uint16_t id) {
    const std::uint16_t w = link(id);
    return w == 0xFFFF ? endWord : w;
  };
  auto itemNumber = [&](int index) -> std::uint16_t { return numbers && index >= 0 ? numbers(index) : 0; };

  for (int i = 0; i < lists.GetSize(); ++i) {
    CPSDList* list = lists.GetAt(i);
    if (!list || list->listId == 0 || list->listId >= counter) continue;
    const std::size_t at = std::size_t{out.lot[list->listId]} * 8;
    if (auto* sel = dynamic_cast<CPSDSelList*>(list)) {
      b[at] = 0x18;
      const bool any = !sel->selections.empty();
      // With gaps in the numbers the count still spans them all, so that a player finds each
      // number's word where it expects it; a number without an entry leads nowhere.
      b[at + 2] = any ? static_cast<std::uint8_t>(sel->lastSelection - sel->firstSelection + 1) : 0;
      b[at + 3] = any ? static_cast<std::uint8_t>(sel->firstSelection) : 0;
      put16(b, at + 4, sel->listId);
      put16(b, at + 6, link(sel->prevList));
      put16(b, at + 8, nextLink(sel->nextList));
      put16(b, at + 10, link(sel->returnList));
      put16(b, at + 12, link(sel->defaultList));
      put16(b, at + 14, link(sel->timeoutList));
      b[at + 16] = sel->waitTime;
      b[at + 17] = sel->loopCount;
      // A menu's playItem counts from 1, with 0 for none, while a play list's items count from 0.
      put16(b, at + 18, itemNumber(int(sel->playItem) - 1));
      if (any) {
        // The range is filled before the selections overwrite their own words; if a number occurs
        // twice, the later one wins.
        for (int k = sel->firstSelection; k <= sel->lastSelection; ++k)
          put16(b, at + 20 + 2 * std::size_t(k - sel->firstSelection), 0xFFFF);
        std::uint16_t number = 0;
        for (int s = 0; s < static_cast<int>(sel->selections.size()); ++s) {
          const std::uint16_t target = sel->GetSelection(s, number);
          put16(b, at + 20 + 2 * std::size_t(number - sel->firstSelection), link(target));
        }
      }
    } else if (auto* play = dynamic_cast<CPSDPlayList*>(list)) {
      b[at] = 0x10;
      b[at + 1] = static_cast<std::uint8_t>(play->playItems.size());
      put16(b, at + 2, play->listId);
      put16(b, at + 4, link(play->prevList));
      put16(b, at + 6, nextLink(play->nextList));
      put16(b, at + 8, link(play->returnList));
      std::uint8_t wait = play->waitTime;
      if (times) {
        // The still's play time the user gave is what a player holds it for: the list's wait.
        std::uint64_t ms = 0;
        for (int item : play->playItems) ms += times(item).ms;
        // Fifteenths of a second, capped at 16 bits: 5,500 ms gives 82.
        put16(b, at + 10, static_cast<std::uint16_t>(std::min<std::uint64_t>(ms * 15 / 1000, 0xFFFF)));
        // A wait of 0 counts as not set. The last item decides, so a still followed by a clip sets
        // no wait.
        if (wait == 0 && !play->playItems.empty())
          if (const PlayItemTime last = times(play->playItems.back()); last.still)
            wait = WaitCodeOfSeconds(last.ms / 1000);
      }
      b[at + 12] = wait;
      b[at + 13] = play->autoPauseWait;
      for (std::size_t k = 0; k < play->playItems.size(); ++k)
        put16(b, at + 14 + 2 * k, itemNumber(play->playItems[k]));
    }
  }
  b[offset] = 0x1F;
  return out;
}

std::uint16_t GetPlayItemNumber(const BuildItemList& items, const CVideoResource* resource, std::uint8_t videoFormat) {
  if (!resource) return 0;
  // Slots count from 1, which makes the first segment play item 1000. The count grows after the
  // match test, so a segment is known by its first slot: one that follows a segment of 2 slots is
  // 1002.
  unsigned slot = 1;
  for (const auto& item : items) {
    const bool segment = isSegment(*item);
    if (item->resource == resource && item->videoFormat == videoFormat)
      return static_cast<std::uint16_t>(segment ? slot + 999 : item->number + 1u);
    if (segment) slot += item->number;
  }
  return 0;
}

}  // namespace vcdforge
