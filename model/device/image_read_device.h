#pragma once
// A read-only device over a disc image: block n is bytes n × 2048 .. n × 2048 + 2047 of an ISO
// image file, or of a multisession disc file in which every session's image lies at its start
// block × 2048. It answers `Read` and the disc queries; it records nothing. Until the simulated
// recorder exists it stands for a recorder holding a recorded disc (session import, disc
// identification), and its in-memory form serves fuzz targets.
//
// One thread at a time. The file is opened by the constructor and kept open; `IsValid` tells
// whether that worked.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "model/device/target_device.h"
#include "platform/core/unique_fd.h"

namespace device {

class ImageReadDevice : public TargetDevice {
 public:
  static constexpr std::uint32_t kBlockSize = 2048;

  // `sessionStarts`: the first block of each session, for the table of contents and the media
  // information; empty means one session at block 0.
  explicit ImageReadDevice(const std::filesystem::path& image, std::vector<std::uint32_t> sessionStarts = {});
  explicit ImageReadDevice(std::vector<std::uint8_t> bytes, std::vector<std::uint32_t> sessionStarts = {});

  bool IsValid() override { return memory_ || fd_.valid(); }
  // All `count` blocks, or false (a block past the end of the image, a failed read); a short
  // image's last partial block reads with zeros behind it.
  bool Read(std::uint32_t firstBlock, std::uint32_t count, void* buffer) override;
  int GetErrorLogState() override { return errorLogState_; }
  void SetErrorLogState(int on) override { errorLogState_ = on; }

  // Can read a session for import; writes nothing.
  void GetDriveCaps(DriveCaps& out) override;
  // A written, closed Mode 1 disc: blocks = the image's blocks, one track per session.
  void GetMediaInfo(CMediaInfo& out) override;
  bool IsMediaPresent() override { return IsValid(); }
  bool IsDriveReady() override { return IsValid(); }
  int ConfirmMedia(CMediaInfo& out, std::uint32_t expectedId, int lock) override;
  int GetErrorCount() override { return 0; }
  std::unique_ptr<CRecorderError> GetError(int) override { return nullptr; }
  void ClearErrors() override {}
  // One data track per session, starting at the session's first block.
  bool ReadToc(CDiscToc& out) override;
  bool CheckWriterMemory(WriterMemoryInfo&) override { return false; }
  bool WriteTrack() override { return false; }
  bool FixateSession(int) override { return false; }
  bool LockTray(int) override { return true; }
  bool EjectMedia(int) override { return false; }

  std::uint64_t imageBytes() const { return size_; }
  std::uint32_t imageBlocks() const { return static_cast<std::uint32_t>((size_ + kBlockSize - 1) / kBlockSize); }
  const std::vector<std::uint32_t>& sessionStarts() const { return sessions_; }
  // Reads answered so far (each call counts once, failed ones too).
  std::uint32_t readCalls() const { return readCalls_; }

 private:
  platform::UniqueFd fd_;
  std::vector<std::uint8_t> bytes_;
  bool memory_ = false;
  std::uint64_t size_ = 0;
  std::vector<std::uint32_t> sessions_;
  int errorLogState_ = 1;
  std::uint32_t readCalls_ = 0;
};

}  // namespace device
