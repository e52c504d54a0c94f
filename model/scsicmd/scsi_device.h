#pragma once
// INQUIRY and sense buffers, and one SCSI target reached through the ASPI layer. A device and its
// layer serve one thread at a time; a command runs to its end (or its time-out) inside Execute.
#include <cstdint>
#include <memory>
#include <string>

#include "model/scsicmd/aspi_layer.h"
#include "model/scsicmd/scsi_cdb.h"

namespace scsicmd {

class InquiryData : public ScsiBuffer {
 public:
  InquiryData() : ScsiBuffer(36) {}
  std::uint8_t PeripheralType() const { return GetByte(0) & 0x1F; }
  std::uint8_t AnsiVersion() const { return GetByte(2) & 7; }
  std::uint8_t EcmaVersion() const { return (GetByte(2) >> 3) & 7; }
  std::uint8_t IsoVersion() const { return (GetByte(2) >> 6) & 3; }
  std::string Vendor() const { return text(8, 8); }
  std::string Product() const { return text(16, 16); }
  std::string Revision() const { return text(32, 4); }
  std::string Identification() const { return text(8, 28); }
  std::string AnsiName() const;
  std::string EcmaName() const;
  std::string IsoName() const;

 private:
  std::string text(std::uint32_t pos, std::uint32_t n) const;
};

class SenseData : public ScsiBuffer {
 public:
  SenseData() : ScsiBuffer(18) {}
  SenseData(const SenseData& other) = default;
  SenseData& operator=(const SenseData& other);
  SenseData& operator=(const ScsiBuffer& other);  // status fields cleared

  std::uint8_t SenseKey() const { return GetByte(2) & 0x0F; }
  std::uint8_t AdditionalSenseCode() const { return GetByte(12); }

  std::uint8_t status[2] = {};
  std::uint8_t hostStatus = 0;
  std::uint8_t targetStatus = 0;
  std::uint16_t word = 0;
  std::uint32_t dword = 0;
};

// Directions of Execute.
inline constexpr int kDataIn = 8;
inline constexpr int kDataOut = 16;
inline constexpr int kNoData = 24;

class ScsiDevice {
 public:
  ScsiDevice(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, const char* name);
  ScsiDevice(const ScsiDevice& other);
  ScsiDevice& operator=(const ScsiDevice&) = delete;
  virtual ~ScsiDevice();

  virtual int Refresh();
  virtual bool IsValid();
  virtual int SendInquiry(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data) {
    return Execute(cdb, sense, data, kDataIn);
  }
  virtual int SendTestUnitReady(ScsiCdb& cdb, SenseData& sense) { return executeNoData(cdb, sense); }
  virtual int SendModeSelect(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data) {
    return Execute(cdb, sense, data, kDataOut);
  }
  virtual int SendModeSense(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data) {
    return Execute(cdb, sense, data, kDataIn);
  }

  // 1 success, 0 failure (sense and statuses of the command in `sense`).
  int Execute(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data, int direction);
  // As Execute, retrying once after an aborted command; 5 when REQUEST SENSE fails.
  int ExecuteWithRetry(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data, int direction);

  // Takes effect with the next command.
  void SetAddress(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
    adapter_ = adapter;
    target_ = target;
    lun_ = lun;
  }
  void SetName(const char* name) { name_ = name ? name : ""; }
  std::size_t NameLength() const { return name_.size(); }
  std::string Name() const { return name_; }

  std::uint32_t PeripheralType() const { return type_; }
  std::uint8_t AnsiVersion() const { return ansi_; }
  std::uint8_t HostCount() const { return hosts_; }
  AspiLayer* Layer() const { return layer_.get(); }
  const LayerInfo& Info() const { return info_; }

 protected:
  int executeNoData(ScsiCdb& cdb, SenseData& sense);

 private:
  void open();
  int requestSense(SenseData& sense);

  std::uint32_t type_ = 31;
  std::string name_;
  std::uint8_t adapter_, target_, lun_, ansi_ = 0;
  std::unique_ptr<AspiLayer> layer_;
  std::uint8_t hosts_ = 0;
  LayerInfo info_{};
};

}  // namespace scsicmd
