/*
 * Sends command blocks to one SCSI target through an ASPI layer that each device object creates
 * for itself. Execute hands address, command and data buffer to the layer, runs the command and
 * then collects sense bytes and statuses; the other senders end up there. Opening must come first,
 * since it creates the layer and counts the hosts, and a successful INQUIRY then supplies type,
 * name and ANSI level.
 */
#include "model/scsicmd/scsi_device.h"

#include <algorithm>
#include <cstring>

#include "platform/core/handle_table.h"

namespace scsicmd {

// Stops at the first zero byte but keeps padding spaces, so an 8-byte vendor field may come back
// as "VENDOR  ".
std::string InquiryData::text(std::uint32_t pos, std::uint32_t n) const {
  std::string s;
  for (std::uint32_t i = 0; i < n; ++i) {
    const char c = char(GetByte(pos + i));
    if (c == 0) break;
    s += c;
  }
  return s;
}
std::string InquiryData::AnsiName() const {
  switch (AnsiVersion()) {
    case 1: return "ANSI X3.131-1986 (SCSI-1)";
    case 2: return "ANSI X3.131-19xx (SCSI-2) DRAFT";
    default: return "";
  }
}
std::string InquiryData::EcmaName() const { return EcmaVersion() ? "EMCA-111" : ""; }
std::string InquiryData::IsoName() const { return IsoVersion() ? "ISO IS 9316" : ""; }

SenseData& SenseData::operator=(const SenseData& other) {
  if (this == &other) return *this;
  ScsiBuffer::operator=(other);
  std::memcpy(status, other.status, sizeof status);
  hostStatus = other.hostStatus;
  targetStatus = other.targetStatus;
  word = other.word;
  return *this;
}
SenseData& SenseData::operator=(const ScsiBuffer& other) {
  ScsiBuffer::operator=(other);
  status[0] = status[1] = hostStatus = targetStatus = 0;
  word = 0;
  dword = 0;
  return *this;
}

ScsiDevice::ScsiDevice(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, const char* name)
    : name_(name ? name : ""), adapter_(adapter), target_(target), lun_(lun) {
  open();
  // During construction the virtual calls resolve to this class, so an override of Refresh or
  // SendInquiry in a derived class does not run here. When the INQUIRY succeeds, its product name
  // replaces the name passed in.
  if (layer_->request()) Refresh();
}

ScsiDevice::ScsiDevice(const ScsiDevice& other)
    : type_(other.type_),
      name_(other.name_),
      adapter_(other.adapter_),
      target_(other.target_),
      lun_(other.lun_),
      ansi_(other.ansi_) {
  // The copy gets a layer of its own and takes over the cached INQUIRY results without asking the
  // target again.
  open();
}

ScsiDevice::~ScsiDevice() = default;

void ScsiDevice::open() {
  layer_ = std::make_unique<AspiLayer>();
  if (!layer_->request()) return;
  layer_->FUNC1(&info_);
  HostInfo h{};
  hosts_ = layer_->FUNC4(&h) ? std::uint8_t(h.adapters) : 0;
}

int ScsiDevice::Refresh() {
  // 255 cannot come from the 5-bit type field (0 to 31), so it marks a failed refresh; the old
  // name and ANSI level then stay.
  type_ = 255;
  CdbInquiry36 cdb;
  InquiryData data;
  SenseData sense;
  if (SendInquiry(cdb, sense, data) != 1) return 0;
  name_ = std::string(reinterpret_cast<const char*>(data.data()) + 16, 16);
  type_ = data.PeripheralType();
  ansi_ = data.AnsiVersion();
  return 1;
}

bool ScsiDevice::IsValid() {
  return layer_->FUNC5() == 0 && hosts_ != 0 && !name_.empty() && target_ <= 7 && lun_ <= 7;
}

int ScsiDevice::executeNoData(ScsiCdb& cdb, SenseData& sense) {
  ScsiBuffer scratch(16);
  return Execute(cdb, sense, scratch, kNoData);
}

int ScsiDevice::Execute(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data, int direction) {
  const TargetAddress address{adapter_, target_, lun_};
  if (!layer_->FUNC8(&address)) return 0;
  if (!layer_->FUNC10(cdb.data(), cdb.size())) return 0;
  if (!layer_->FUNC11(data.data(), data.size())) return 0;
  std::int16_t dir = std::int16_t(direction);
  if (direction == kDataIn) {
    dir = 0;
  } else if (direction == kDataOut) {
    dir = 1;
  } else if (direction == kNoData) {
    dir = 3;
    // Replaces the buffer registered above with none, as this command moves no data.
    layer_->FUNC11(nullptr, 0);
  }
  // The outcome is kept until the end so that sense bytes and statuses reach the caller for a
  // failed command too.
  const int executed = layer_->FUNC12(dir);
  CommandResult result{};
  if (!layer_->FUNC7(&result)) return 0;
  const auto bytes = platform::HandleTable::process().range<std::uint8_t>(result.sense);
  // The shortest of the three lengths bounds the copy: an 18-byte buffer and 14 reported bytes
  // give 14, and the remaining bytes keep their old contents.
  const std::size_t n = std::min<std::size_t>({sense.size(), bytes.size(), result.senseLength});
  if (n && sense.data()) std::memcpy(sense.data(), bytes.data(), n);
  sense.hostStatus = std::uint8_t(result.hostStatus);
  sense.targetStatus = std::uint8_t(result.targetStatus);
  sense.status[0] = sense.status[1] = 0;
  sense.word = 0;
  sense.dword = 0;
  return executed ? 1 : 0;
}

int ScsiDevice::requestSense(SenseData& sense) {
  CdbRequestSense cdb(0, 18, 0);
  ScsiBuffer answer(18);  // as long as the command asks for
  if (Execute(cdb, sense, answer, kDataIn) != 1) return 0;
  // REQUEST SENSE returns the sense as ordinary data, so the answer is copied over; this
  // assignment also clears the status fields.
  sense = answer;
  return 1;
}

int ScsiDevice::ExecuteWithRetry(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data, int direction) {
  if (Execute(cdb, sense, data, direction) == 1) return 1;
  // An additional sense code of 0 is treated as sense not yet delivered, so it is fetched before
  // the key is judged. Key 11 is ABORTED COMMAND, the one case that earns a second try.
  if (sense.AdditionalSenseCode() == 0 && !requestSense(sense)) return 5;
  if (sense.SenseKey() != 11) return 0;
  if (Execute(cdb, sense, data, direction) == 1) return 1;
  if (sense.AdditionalSenseCode() == 0 && !requestSense(sense)) return 5;
  return 0;
}

}  // namespace scsicmd
