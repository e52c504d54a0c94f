/*
 * Turns 2048-byte disc blocks into decoded volume descriptors, path table records and directory
 * records. Each of the three readers owns a block source that answers 1 or 0, keeps the raw bytes
 * in its own buffer and lays a decoding window over them. The descriptor reader scans its set
 * during construction and afterwards decodes whichever block was read last. The other two hand out
 * one record per call and check its length before decoding; once failed, they give nothing more
 * until ReSetEveryThing starts them elsewhere.
 */
#include "plugins/isogen/session_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "model/device/target_device.h"
#include "model/engine/disc_descriptor_base.h"

namespace fsgen::isogen {

int DeviceBlockReader::ReadBlocks(std::uint32_t first, std::uint32_t count, void* buffer) {
  return device_ && device_->Read(first, count, buffer) ? 1 : 0;
}

int DiscBlockReader::ReadBlocks(std::uint32_t first, std::uint32_t count, void* buffer) {
  if (!disc_) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    // The count is passed on as 16 bits, so larger requests are split: 70000 blocks become 65535
    // and then 4465. If a later part fails, the earlier parts are already in the caller's buffer.
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 0xFFFF));
    if (disc_->ReadBlocks(first, n, out) != 1) return 0;
    first += n;
    count -= n;
    out += std::size_t(n) * kDiscBlockSize;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Volume descriptor set

namespace {

// Session start + 16, or the largest block number when that would wrap (such a block cannot
// be read).
std::uint32_t descriptorStart(std::uint32_t sessionStart) {
  return sessionStart > std::numeric_limits<std::uint32_t>::max() - 16 ? std::numeric_limits<std::uint32_t>::max()
                                                                       : sessionStart + 16;
}

}  // namespace

VdFromCD::VdFromCD(device::TargetDevice* device, std::uint32_t sessionStart)
    : VdFromCD(std::make_unique<DeviceBlockReader>(device), sessionStart) {}

VdFromCD::VdFromCD(engine::DiscDescriptorBase* disc, std::uint32_t sessionStart)
    : VdFromCD(std::make_unique<DiscBlockReader>(disc), sessionStart) {}

VdFromCD::VdFromCD(std::unique_ptr<CDBlockReader> reader, std::uint32_t sessionStart)
    : startBlock_(descriptorStart(sessionStart)), reader_(std::move(reader)) {
  // The scan leaves its last block in buffer_, so a caller reads the block it wants with
  // ReadVdFromCD before decoding.
  scan();
}

int VdFromCD::ReadVdFromCD(std::uint32_t block) {
  buffer_.fill(0);
  if (reader_->ReadBlocks(block, 1, buffer_.data()) == 1) return 1;
  buffer_.fill(0);  // a failed read may have left part of a block
  return 0;
}

bool VdFromCD::SetVd(CDIsoVdHdr& header) const {
  return FormatIsoVd(const_cast<std::uint8_t*>(buffer_.data()), kVdBlockSize).SetVd(header);
}

bool VdFromCD::SetVd(CDIsoPrimaryVd& vd, int bigEndian) const {
  return FormatIsoPrimeVd(const_cast<std::uint8_t*>(buffer_.data()), kVdBlockSize).SetVd(vd, bigEndian);
}

bool VdFromCD::SetVd(CDIsoSupplimentVd& vd, int bigEndian) const {
  return FormatIsoSupplimentVd(const_cast<std::uint8_t*>(buffer_.data()), kVdBlockSize).SetVd(vd, bigEndian);
}

bool VdFromCD::SetVd(CDIsoTerminatorVd& vd) const {
  return FormatIsoTermVd(const_cast<std::uint8_t*>(buffer_.data()), kVdBlockSize).SetVd(vd);
}

// The start block is read here and again as the first pass of the loop: this first read sets
// startFormat_ even for a foreign block, the second one counts it.
void VdFromCD::scan() {
  if (!ReadVdFromCD(startBlock_)) return;
  CDIsoVdHdr header;
  SetVd(header);
  startFormat_ = header.format;
  if (startFormat_ != kVdFmtIso9660) return;
  // Real descriptor sets hold a handful of blocks; a disc whose every block reads "CD001" must not
  // be read to its end.
  constexpr std::uint32_t kMostDescriptors = 256;
  for (std::uint32_t block = startBlock_; block - startBlock_ < kMostDescriptors; ++block) {
    if (!ReadVdFromCD(block)) return;
    SetVd(header);
    if (header.format != kVdFmtIso9660) return;
    switch (header.type) {
      case kVdPrimary: ++primaryCount_; break;
      case kVdSupplementary:
        // Only the first block number is kept. 0 can stand for none because startBlock_ is at
        // least 16 and the loop never wraps.
        if (supplementaryCount_++ == 0) firstSupplementary_ = block;
        break;
      case kVdTerminator:
        if (terminatorCount_++ == 0) firstTerminator_ = block;
        break;
      default: return;
    }
    // Without this stop the block number would wrap to 0 and the unsigned difference in the loop
    // test would stay small: from 0xFFFFFFFE, block 0 is only 2 further on.
    if (block == std::numeric_limits<std::uint32_t>::max()) return;
  }
}

// ---------------------------------------------------------------------------------------------
// Path table

PathTableFromCD::PathTableFromCD(std::unique_ptr<CDBlockReader> reader, std::unique_ptr<FormatPtRec> window,
                                 std::uint32_t startBlock, std::uint16_t byteOffset, std::uint32_t tableSize,
                                 CDPtType type)
    : reader_(std::move(reader)), window_(std::move(window)), type_(type), buffer_(kMaxRecord + kDiscBlockSize) {
  ReSetEveryThing(startBlock, byteOffset, tableSize, type);
}

PathTableFromCD::PathTableFromCD(device::TargetDevice* device, std::uint32_t startBlock, std::uint16_t byteOffset,
                                 std::uint32_t tableSize, CDPtType type)
    : PathTableFromCD(std::make_unique<DeviceBlockReader>(device),
                      type == CDPtType::typeL ? std::unique_ptr<FormatPtRec>(new TypeL_IsoPtRec)
                                              : std::unique_ptr<FormatPtRec>(new TypeM_IsoPtRec),
                      startBlock, byteOffset, tableSize, type) {}

std::unique_ptr<FormatPtRec> PathTableFromCD::MakeWindow(CDPtType type) const {
  if (type == CDPtType::typeL) return std::make_unique<TypeL_IsoPtRec>();
  return std::make_unique<TypeM_IsoPtRec>();
}

void PathTableFromCD::ReSetEveryThing(std::uint32_t startBlock, std::uint16_t byteOffset, std::uint32_t tableSize,
                                      CDPtType type) {
  // During construction the type already matches, so the window handed in is kept. MakeWindow
  // called from the constructor would not reach a derived class's override.
  if (type != type_ || !window_) window_ = MakeWindow(type);
  type_ = type;
  std::fill(buffer_.begin(), buffer_.end(), 0);
  readPos_ = available_ = 0;
  // With startBlock 100 and byteOffset 2560, reading begins at block 101, 512 bytes in, and
  // tableStart_ is 207360.
  nextBlock_ = startBlock + byteOffset / kDiscBlockSize;
  leadingOffset_ = static_cast<std::uint16_t>(byteOffset % kDiscBlockSize);
  tableStart_ = std::uint64_t(startBlock) * kDiscBlockSize + byteOffset;
  // From here on remaining_ equals unread_ plus available_: fill moves bytes from unread_ to
  // available_, and returning a record takes its size from both available_ and remaining_.
  unread_ = remaining_ = tableSize_ = tableSize;
  counter_ = 0;
  failed_ = nextBlock_ < startBlock;  // the table would start past the last block number
}

bool PathTableFromCD::fill(std::size_t needed) {
  while (available_ < needed) {
    if (unread_ == 0) return false;
    // Moving the leftover bytes to the front makes room for a whole block: fewer than 264 are left
    // when more are needed, and the buffer holds 264 + 2048.
    if (readPos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + readPos_, available_);
      readPos_ = 0;
    }
    std::array<std::uint8_t, kDiscBlockSize> block{};
    if (reader_->ReadBlocks(nextBlock_, 1, block.data()) != 1) return false;
    const std::size_t from = leadingOffset_;
    // Bytes behind the table's end are never buffered: at offset 512 with 100 bytes unread, only
    // 100 of the block's 1536 are taken.
    const std::size_t take = std::min<std::size_t>(kDiscBlockSize - from, unread_);
    std::memcpy(buffer_.data() + available_, block.data() + from, take);
    available_ += take;
    unread_ -= static_cast<std::uint32_t>(take);
    leadingOffset_ = 0;
    // A table running past the last block number cannot be read further.
    if (++nextBlock_ == 0 && unread_ > 0) return false;
  }
  return true;
}

PathTableFromCD& PathTableFromCD::GetPtRecordInSequence(CDPtRecord& rec, std::uint64_t& bytePosition,
                                                        std::uint32_t& sequence) {
  rec = CDPtRecord{};
  bytePosition = tableStart_ + (tableSize_ - remaining_);
  sequence = counter_;
  if (!HasMore()) return *this;
  // The first byte, the identifier length, must be in the buffer before the record's size can be
  // worked out.
  if (!fill(1)) {
    failed_ = true;
    return *this;
  }
  const std::uint16_t size = CDPtRecord::GetPtRecordSize(buffer_[readPos_]);
  if (size > remaining_ || !fill(size)) {
    failed_ = true;
    return *this;
  }
  window_->SetBuffer(buffer_.data() + readPos_, size);
  window_->SetPtRec(rec);
  // The window is detached because the next fill may move or overwrite the bytes it points to.
  window_->SetBuffer(nullptr, 0);
  readPos_ += size;
  available_ -= size;
  remaining_ -= size;
  sequence = ++counter_;
  return *this;
}

// ---------------------------------------------------------------------------------------------
// Directory blocks

DirFileFromCD::DirFileFromCD(std::unique_ptr<CDBlockReader> reader, std::unique_ptr<FormatDirRec> window,
                             std::uint32_t block)
    : reader_(std::move(reader)), window_(std::move(window)) {
  ReSetEveryThing(block);
}

DirFileFromCD::DirFileFromCD(device::TargetDevice* device, std::uint32_t block)
    : DirFileFromCD(std::make_unique<DeviceBlockReader>(device), std::make_unique<IsoDirRec>(), block) {}

// An end before begin gives an empty range, and limiting pos_ first keeps the clamp's bounds in
// order. counter_ is not reset, so record numbers run on across the blocks of a directory.
void DirFileFromCD::ReSetEveryThing(std::uint32_t block, std::uint16_t begin, std::uint16_t end) {
  block_ = block;
  pos_ = std::min<std::uint16_t>(begin, kDiscBlockSize);
  end_ = std::clamp<std::uint16_t>(end, pos_, kDiscBlockSize);
  read_ = false;
  failed_ = false;
}

// The block is read on the first call after a restart, not by the restart itself. Repeated calls
// are harmless, as pos_ stops at the first non-zero byte, the next record's length.
bool DirFileFromCD::HasMore() {
  if (failed_) return false;
  if (!read_) {
    buffer_.fill(0);
    if (reader_->ReadBlocks(block_, 1, buffer_.data()) != 1) {
      failed_ = true;
      return false;
    }
    read_ = true;
  }
  while (pos_ < end_ && buffer_[pos_] == 0) ++pos_;
  return pos_ < end_;
}

bool DirFileFromCD::GetDirRecordInSequence(CDDirRecord& rec, std::uint64_t& bytePosition, std::uint32_t& sequence) {
  if (!HasMore()) return false;
  const std::uint16_t length = buffer_[pos_];
  // The order matters: the first two tests ensure that byte 32, the identifier length, lies inside
  // the range before it is read. A 40-byte record can hold an identifier of 7 bytes (33 + 7) but
  // not 8. On failure rec is left untouched.
  if (length < kMinRecordSize || length > end_ - pos_ || 33u + buffer_[pos_ + 32] > length) {
    failed_ = true;
    return false;
  }
  window_->SetBuffer(buffer_.data() + pos_, length);
  window_->SetDirRec(rec, 0);
  window_->SetBuffer(nullptr, 0);
  bytePosition = std::uint64_t(block_) * kDiscBlockSize + pos_;
  sequence = ++counter_;
  pos_ = static_cast<std::uint16_t>(pos_ + length);
  return true;
}

}  // namespace fsgen::isogen
