#pragma once
// A recorded ISO 9660 session built in memory with the generator's own windows, for the readers,
// the import and the import fuzzer: any logical block size, any session start, optional Joliet
// or boot descriptors, and the byte positions of every structure so a test can corrupt them.
//
// Disc blocks (2048 bytes) from the session start S: 16 primary descriptor, 17.. further
// descriptors and the terminator, 20 type L path table, 24 type M path table, from 28 the
// directories, each at the next logical block, then the files' data.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/isogen/path_table.h"
#include "plugins/isogen/volume_descriptor.h"

namespace fsgen::testing {

using isogen::CDDirRecord;
using isogen::CDFileTime;

class SessionFixture {
 public:
  enum class Extra { none, joliet, bootThenJoliet };

  SessionFixture(std::uint32_t sessionStart, std::uint16_t blockSize) : start_(sessionStart), lbs_(blockSize) {
    dirs_.push_back(Dir{"", 0, {}});  // the root, number 1
  }

  // A directory below directory `parent` (numbers from 1, the root is 1); add parents first.
  int addDir(int parent, const std::string& name) {
    dirs_.push_back(Dir{name, parent, {}});
    return static_cast<int>(dirs_.size());
  }
  void addFile(int dir, const std::string& id, std::uint32_t size, bool hidden = false) {
    dirs_[dir - 1].files.push_back(File{id, size, hidden, 0});
  }

  std::string volumeId = "FIXTURE";
  std::string publisherId = "HALVANE";
  Extra extra = Extra::none;
  std::uint32_t pathTableOffset = 0;           // bytes into the path table's first block (a multiple of the block size)
  CDFileTime date{2020, 5, 6, 7, 8, 10, 0};    // of every directory record
  CDFileTime created{2021, 3, 4, 5, 6, 8, 0};  // the primary descriptor's creation date

  // The whole disc: S blocks of an earlier session's zeros, then this session.
  std::vector<std::uint8_t> build() {
    place();
    std::vector<std::uint8_t> disc(end_, 0);
    writeDescriptors(disc);
    writePathTables(disc);
    for (std::size_t d = 0; d < dirs_.size(); ++d) writeDirectory(disc, d);
    for (const Dir& dir : dirs_)
      for (const File& f : dir.files)
        for (std::uint32_t i = 0; i < f.size; ++i) disc[std::size_t(f.extent) * lbs_ + i] = std::uint8_t(i * 7 + 1);
    return disc;
  }

  // Byte positions on the disc, valid after build().
  std::size_t descriptorAt() const { return std::size_t(start_ + 16) * 2048; }
  std::size_t typeLTableAt() const { return std::size_t(start_ + 20) * 2048 + pathTableOffset; }
  std::size_t pathTableRecordAt(int number) const { return typeLTableAt() + ptOffsets_[number - 1]; }
  std::size_t directoryAt(int number) const { return std::size_t(dirs_[number - 1].extent) * lbs_; }
  std::uint32_t directoryExtent(int number) const { return dirs_[number - 1].extent; }
  std::uint32_t directorySize(int number) const { return dirs_[number - 1].size; }
  std::uint32_t fileExtent(int dir, std::size_t i) const { return dirs_[dir - 1].files[i].extent; }
  std::uint32_t pathTableSize() const { return ptSize_; }
  std::uint32_t sessionEnd() const { return end_; }  // bytes

 private:
  struct File {
    std::string id;
    std::uint32_t size;
    bool hidden;
    std::uint32_t extent;
  };
  struct Dir {
    std::string name;
    int parent;  // 0 for the root
    std::vector<File> files;
    std::uint32_t extent = 0;
    std::uint32_t size = 0;
  };

  std::vector<int> children(int number) const {
    std::vector<int> out;
    for (std::size_t d = 1; d < dirs_.size(); ++d)
      if (dirs_[d].parent == number) out.push_back(static_cast<int>(d + 1));
    return out;
  }

  // The records of a directory, in the order written.
  std::vector<CDDirRecord> records(std::size_t d) const {
    const Dir& dir = dirs_[d];
    const Dir& parent = dirs_[dir.parent ? dir.parent - 1 : 0];
    std::vector<CDDirRecord> out;
    out.push_back(dirRecord(std::string(1, '\0'), dir.extent, dir.size, CDDirRecord::kDirectory));
    out.push_back(dirRecord(std::string(1, '\1'), parent.extent, parent.size, CDDirRecord::kDirectory));
    for (int c : children(static_cast<int>(d + 1)))
      out.push_back(dirRecord(dirs_[c - 1].name, dirs_[c - 1].extent, dirs_[c - 1].size, CDDirRecord::kDirectory));
    for (const File& f : dir.files)
      out.push_back(dirRecord(f.id, f.extent, f.size, f.hidden ? CDDirRecord::kHidden : 0));
    return out;
  }

  CDDirRecord dirRecord(const std::string& id, std::uint32_t extent, std::uint32_t size, std::uint16_t flags) const {
    CDDirRecord r;
    r.SetNameAndSize(id, false);
    r.extent = extent;
    r.dataLength = size;
    r.flags = flags;
    r.time = date;
    return r;
  }

  // Bytes a directory's records take from `at`, none crossing a 2048-byte block.
  static std::uint32_t recordsSpan(std::uint64_t at, const std::vector<CDDirRecord>& recs) {
    std::uint64_t pos = at;
    for (const CDDirRecord& r : recs) {
      if (pos % 2048 + r.recordSize > 2048) pos = (pos / 2048 + 1) * 2048;
      pos += r.recordSize;
    }
    return static_cast<std::uint32_t>(pos - at);
  }

  std::uint64_t alignUp(std::uint64_t bytes) const { return (bytes + lbs_ - 1) / lbs_ * lbs_; }

  void place() {
    ptOffsets_.clear();
    ptSize_ = 0;
    for (const Dir& d : dirs_) {
      ptOffsets_.push_back(ptSize_);
      ptSize_ += isogen::CDPtRecord::GetPtRecordSize(d.name.size());
    }
    std::uint64_t pos = std::uint64_t(start_ + 28) * 2048;
    // Sizes depend on extents only through the ".." and subdirectory records' fixed sizes.
    for (std::size_t d = 0; d < dirs_.size(); ++d) {
      dirs_[d].extent = static_cast<std::uint32_t>(pos / lbs_);
      dirs_[d].size = static_cast<std::uint32_t>(alignUp(recordsSpan(pos, records(d))));
      pos += dirs_[d].size;
    }
    for (Dir& d : dirs_)
      for (File& f : d.files) {
        f.extent = static_cast<std::uint32_t>(pos / lbs_);
        pos += alignUp(std::max<std::uint32_t>(f.size, 1));
      }
    end_ = static_cast<std::uint32_t>((pos + 2047) / 2048 * 2048);
  }

  void writeDescriptors(std::vector<std::uint8_t>& disc) const {
    isogen::CDIsoPrimaryVd vd;
    vd.SetSystemId("LINUX");
    vd.SetVolumeId(volumeId);
    vd.SetPublisherId(publisherId);
    vd.logicalBlockSize = lbs_;
    vd.volumeSpaceSize = static_cast<std::uint32_t>((end_ - std::uint64_t(start_) * 2048) / lbs_);
    vd.pathTableSize = ptSize_;
    vd.SetTypeLPathTableLBN(static_cast<std::uint32_t>(typeLTableAt() / lbs_), 0);
    vd.SetTypeMPathTableLBN(static_cast<std::uint32_t>((std::size_t(start_ + 24) * 2048 + pathTableOffset) / lbs_), 0);
    vd.SetRootDir(dirRecord("", dirs_[0].extent, dirs_[0].size, CDDirRecord::kDirectory));
    vd.creationDate = created;
    std::size_t at = descriptorAt();
    isogen::FormatIsoPrimeVd(disc.data() + at, 2048) << vd;
    at += 2048;
    if (extra == Extra::bootThenJoliet) {
      disc[at] = 0;
      std::copy_n("CD001\1", 6, disc.begin() + static_cast<std::ptrdiff_t>(at + 1));
      at += 2048;
    }
    if (extra != Extra::none) {
      isogen::CDIsoSupplimentVd svd;
      svd.volumeSpaceSize = vd.volumeSpaceSize;
      svd.logicalBlockSize = lbs_;
      isogen::FormatIsoSupplimentVd(disc.data() + at, 2048) << svd;
      at += 2048;
    }
    isogen::FormatIsoTermVd(disc.data() + at, 2048) << isogen::CDIsoTerminatorVd{};
  }

  void writePathTables(std::vector<std::uint8_t>& disc) const {
    for (std::size_t d = 0; d < dirs_.size(); ++d) {
      const isogen::CDPtRecord rec(dirs_[d].name, static_cast<std::uint16_t>(dirs_[d].parent ? dirs_[d].parent : 1), 0,
                                   dirs_[d].extent);
      const auto size = isogen::CDPtRecord::GetPtRecordSize(dirs_[d].name.size());
      isogen::TypeL_IsoPtRec l(disc.data() + typeLTableAt() + ptOffsets_[d], size);
      l << rec;
      isogen::TypeM_IsoPtRec m(disc.data() + std::size_t(start_ + 24) * 2048 + pathTableOffset + ptOffsets_[d], size);
      m << rec;
    }
  }

  void writeDirectory(std::vector<std::uint8_t>& disc, std::size_t d) const {
    std::uint64_t pos = std::uint64_t(dirs_[d].extent) * lbs_;
    for (const CDDirRecord& r : records(d)) {
      if (pos % 2048 + r.recordSize > 2048) pos = (pos / 2048 + 1) * 2048;
      isogen::IsoDirRec w(disc.data() + pos, r.recordSize);
      w << r;
      pos += r.recordSize;
    }
  }

  std::uint32_t start_;
  std::uint16_t lbs_;
  std::vector<Dir> dirs_;
  std::vector<std::uint32_t> ptOffsets_;
  std::uint32_t ptSize_ = 0;
  std::uint32_t end_ = 0;
};

// The import fuzzers' corruption: the input is XORed over a built session, so zeros keep it valid.
// With bit 2 of byte 0, bytes 1-8 change the path-table size and type L location of the descriptor
// at `descriptor`; the rest is split between the type L path table and the root directory.
inline void xorFuzzInput(const SessionFixture& fx, std::vector<std::uint8_t>& disc, std::size_t descriptor,
                         const std::uint8_t* data, std::size_t size) {
  const auto xorInto = [&disc](std::size_t at, const std::uint8_t* from, std::size_t n) {
    for (std::size_t i = 0; i < n && at + i < disc.size(); ++i) disc[at + i] ^= from[i];
  };
  std::size_t pos = 1;
  if (size >= 9 && (data[0] & 4)) {
    xorInto(descriptor + 132, data + 1, 4);  // path table size, little-endian half
    xorInto(descriptor + 140, data + 5, 4);  // type L location
    pos = 9;
  }
  if (size > pos) {
    const std::size_t rest = size - pos;
    const std::size_t toTable = std::min<std::size_t>(rest / 2, 2 * 2048);
    xorInto(fx.typeLTableAt(), data + pos, toTable);
    xorInto(fx.directoryAt(1), data + pos + toTable, rest - toTable);
  }
}

}  // namespace fsgen::testing
