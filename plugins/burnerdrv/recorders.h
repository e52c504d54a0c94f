#pragma once
// The two recorder classes of the family: RCD1000WoDrive (drive-type code 'K', and the class for
// unknown codes) and RCD200WoDrive ('M'). They identify the recorder at open, fill the capability
// record and answer the disc queries with the family's vendor commands.
#include <cstdint>
#include <memory>
#include <string>

#include "plugins/burnerdrv/drive.h"

namespace burnerdrv {

class RCD1000WoDrive : public CDWoDrive {
  DECLARE_SERIAL(RCD1000WoDrive)

 public:
  RCD1000WoDrive();
  // Commands go to `port` (tests).
  explicit RCD1000WoDrive(std::unique_ptr<CommandPort> port);
  ~RCD1000WoDrive() override;

  int SetPreGap(std::uint32_t blocks) override;
  std::int32_t GetNextWriteAddress(std::uint32_t a, std::uint32_t b, std::uint32_t newSession) override;
  int EjectMedia(int eject) override;
  int ReadBlocks(std::uint32_t first, std::uint16_t count, std::uint8_t* buffer) override;
  void Open(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) override;
  std::uint16_t GetCacheSizeIn16k() override { return bufferSize_; }
  int ReadToc(std::uint8_t track, std::uint8_t format, ScsiBuffer& buffer) override;
  int ReadSessionList(std::uint8_t* buffer) override;
  int ReadSessionEntry(std::uint8_t session, std::uint8_t* out) override;
  void FillMediaInfo(common::CMediaInfo& info) override;
  std::uint8_t GetDiscType() override;
  // The kind of a disc whose only session is still open, from its first track.
  std::uint8_t OpenSessionDiscType();
  std::uint8_t GetMediumType() override;
  int CheckApplicationCode() override;
  std::uint32_t GetCapacity() override;
  int SetBlockLength(std::uint32_t) override { return 1; }
  ScsiBuffer* GetCapacityBuffer() override { return nullptr; }

  // The write protocol: the recorder is told every region and index of a track.
  int BeginWrite() override;
  int EndWrite() override;
  int BeginPacket() override;
  int EndPacket() override;
  int FixateSession(std::uint32_t flag) override;
  int PrepareTrack(std::uint32_t value) override;
  int FinishTrack() override;
  int DiscRecovery() override;
  int ShouldRecordSense(std::uint8_t opcode, std::uint8_t senseKey, std::uint8_t code) override;
  void FillTrackWriterParams() override;
  void BuildWriteCdb(std::uint8_t (&cdb)[12]) override;
  std::uint32_t GetTrackStart() override { return trackStart_; }
  std::uint16_t AdjustBlockSize(std::uint16_t, std::uint32_t) override { return writeBlockSize_; }
  // The pregap's descriptor sectors into `fileName` for a caller that sends them itself; the
  // bytes they stand for on the disc, 0 on failure.
  std::uint32_t PreparePregap(const std::uint8_t* record, const std::string& fileName);
  int WriteTableOfContents();

  // The first block a new track may use, or -1; `open` tells whether the last session is open.
  std::int32_t NextWritableBlock(bool* open);
  // The program memory area into `buffer`; a blank disc answers an empty area.
  int ReadPma(ScsiBuffer& buffer);

  std::uint8_t SpeedAtOpen() const { return speedAtOpen_; }
  bool IsTeac() const { return teac_ != 0; }

 protected:
  // The buffer size query of Open.
  void ReadBufferSize();
  // Unit attentions left over from a reset are cleared before open asks anything.
  void SettleUnitAttention();
  // The whole table of contents (format 2) of `session`; false when a command failed.
  bool ReadFullToc(std::uint8_t session, std::unique_ptr<ScsiBuffer>& out, std::uint32_t& count);

  int DeclareRegion(std::int32_t start, std::uint32_t length);
  int DeclareTrack(std::uint8_t track, std::uint8_t kind, std::uint8_t control, std::uint8_t index);
  int PrepareTrackCommand();
  int CalibratePower(bool simulation);
  int CloseTrackCommand(bool simulation);
  int SendSpeedPage();
  int SendWriteParamsPage(bool testWrite);
  // The data form and block size of the write-parameters page for a track type.
  void SetDataForm(std::uint32_t type);
  std::uint8_t ControlByte() const;
  // The last track of the program memory area + 1 into nextTrack_; false when it cannot be read.
  bool ReadNextTrack();
  int WritePregapSectors();
  // The session-closing command for close mode 1 or 2, with its retry.
  virtual int CloseSession(std::uint32_t mode);

  std::uint8_t speedAtOpen_ = 0;
  std::uint32_t testWriteAtOpen_ = 1;
  // Which of the two the recorder answered at open: only those are put back at close.
  bool speedRead_ = false, testWriteRead_ = false;
  std::uint16_t bufferSize_ = 61;
  std::uint32_t trackStart_ = 0;
  std::uint8_t nextTrack_ = 1;
  std::uint16_t pregap_ = 150;
  std::uint16_t writeBlockSize_ = 2048;
  std::uint8_t writeForm_ = 1;
  std::uint32_t regionStart_ = 0, prepareValue_ = 0, packetTrackStart_ = 0, nextPacketRegion_ = 0;
  std::uint8_t packetControl_ = 0, packetIndex_ = 1;
  std::uint32_t packetLength_ = 0;
  std::uint32_t teac_ = 0;
};

class RCD200WoDrive : public RCD1000WoDrive {
  DECLARE_SERIAL(RCD200WoDrive)

 public:
  RCD200WoDrive() = default;
  explicit RCD200WoDrive(std::unique_ptr<CommandPort> port) : RCD1000WoDrive(std::move(port)) {}
  void Open(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) override;
  std::uint16_t GetCacheSizeIn16k() override { return 4; }

 protected:
  int CloseSession(std::uint32_t mode) override;
};

}  // namespace burnerdrv
