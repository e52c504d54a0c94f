/*
 * Finds recorders by sending an inquiry to bus addresses and matching the answers against
 * descriptions kept in the registry. CBusScanner loads the bus library when it is constructed;
 * ScanBus and GetDefaultEntry then set the current address and call probe, which fills an entry
 * only when a description fits. CreateRecorder turns an entry into a device object. Entries can be
 * fetched by index only after ScanBus has run, and a new scan destroys the earlier ones.
 */
#include "model/recording/recorder_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/device/null_device.h"
#include "model/device/recorder_error.h"
#include "model/engine/engine_env.h"
#include "model/recording/driver_device.h"
#include "platform/core/dynlib.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"

namespace recording {
namespace {

platform::RegistryKey devicesKey() {
  return platform::RegistryKey(platform::Hive::localMachine, std::string(platform::kDiscforgeProductKey))
      .subKey(kDevicesSubKey);
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, so matching does not depend on the locale.
char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The fields of an inquiry answer have fixed widths and no terminator, so strnlen stops at the
// field's end or an earlier zero. The padding spaces are then cut: eight bytes holding ABC and
// five spaces give ABC.
std::string inquiryText(const std::uint8_t* answer, std::size_t from, std::size_t to) {
  const auto* p = reinterpret_cast<const char*>(answer + from);
  return std::string(trimRight(std::string_view(p, strnlen(p, to - from))));
}

}  // namespace

void ShowRecorderMessage(int id) {
  const std::string text = device::RecorderText(id);
  if (auto* sink = engine::CurrentEnvironment().messages)
    sink->Show(id, text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

std::uint32_t ReadProgramRegDword(std::string_view subKey, std::string_view name, std::uint32_t def) {
  return platform::RegistryKey(platform::Hive::localMachine, std::string(platform::kDiscforgeProductKey))
      .subKey(subKey)
      .getDword(name, def);
}

// The pattern needs to cover only the start of the text, and a question mark accepts any
// character, even one past the text's end. The pattern cd-?2 matches CD-R200, and an empty pattern
// matches everything. Since the text loses its trailing spaces, a pattern ending in a space fails
// on padding.
bool MatchInquiryPattern(std::string_view pattern, std::string_view text) {
  text = trimRight(text);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '?') continue;
    if (i >= text.size() || fold(pattern[i]) != fold(text[i])) return false;
  }
  return true;
}

RecorderDescription RecorderDescription::Parse(std::string_view text) {
  text = text.substr(0, 255);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    fields.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  RecorderDescription d;
  // Empty fields count, so four commas are enough for a complete description. With fewer the
  // record stays incomplete, and Matches refuses it.
  d.complete = fields.size() >= 5;
  if (!d.complete) return d;
  d.name = fields[0], d.vendor = fields[1], d.product = fields[2], d.driveName = fields[3], d.library = fields[4];
  // Text that is no number gives 0, and the cast keeps the low eight bits, so 260 becomes 4.
  if (fields.size() > 5) d.driveType = std::uint8_t(std::atoi(fields[5].c_str()));
  if (fields.size() > 6) d.revision = fields[6];
  return d;
}

bool RecorderDescription::Matches(std::string_view v, std::string_view p, std::string_view r) const {
  return complete && MatchInquiryPattern(vendor, v) && MatchInquiryPattern(product, p) &&
         (!revision || MatchInquiryPattern(*revision, r));
}

// The first match wins, so a narrow pattern must have a lower number than a broad one that also
// fits.
std::optional<RecorderDescription> FindRecorderDescription(std::string_view vendor, std::string_view product,
                                                           std::string_view revision) {
  const platform::RegistryKey devices = devicesKey();
  for (int n = 1; n <= kMaxRecorderDescriptions; ++n) {
    const std::string text = devices.getString("scsi" + std::to_string(n));
    // The numbering must have no gap: with scsi1, scsi2 and scsi4 present, scsi4 is not reached. A
    // malformed description is merely passed over.
    if (text.empty()) break;
    RecorderDescription d = RecorderDescription::Parse(text);
    if (d.Matches(vendor, product, revision)) return d;
  }
  return std::nullopt;
}

std::optional<DefaultRecorder> ParseDefaultRecorder(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (platform::equalsNoCase(text, "nullDevice")) return DefaultRecorder{true};
  // The copy provides the terminating zero that atol needs and a string_view does not promise.
  const std::string s(text);
  const std::size_t first = s.find(',');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = s.find(',', first + 1);
  if (second == std::string::npos) return std::nullopt;
  // atol stops at the comma, so each number can be read straight from the whole string: 1,4,0
  // gives adapter 1, target 4 and lun 0. A part without digits counts as 0, and anything after the
  // third number is ignored.
  const long parts[3] = {std::atol(s.c_str()), std::atol(s.c_str() + first + 1), std::atol(s.c_str() + second + 1)};
  // The range is checked before the casts below, which would turn 256 into 0.
  for (long part : parts)
    if (part < 0 || part > 255) return std::nullopt;
  return DefaultRecorder{false, std::uint8_t(parts[0]), std::uint8_t(parts[1]), std::uint8_t(parts[2])};
}

std::string CScsiDeviceEntry::GetLabel() const {
  std::string label = name.empty() ? vendor + " " + product : name;
  return label + " - han:" + std::to_string(adapter) + " id:" + std::to_string(target) + " lun:" + std::to_string(lun);
}

// ---- the scanner

CBusScanner::CBusScanner(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun)
    : adapter_(adapter), target_(target), lun_(lun) {
  // All 256 values get a setting because probe uses the answer's first byte as the index without
  // masking it.
  for (int type = 0; type < 256; ++type) {
    char name[24];
    std::snprintf(name, sizeof name, "scsiType%d", type);
    const bool byDefault = type == 4 || type == 5 || type == 31;
    recorderType_[type] = ReadProgramRegDword(kDevicesSubKey, name, byDefault ? 1 : 0) != 0;
  }
  // Leaving here also keeps the wrong-version message from following this one.
  if (!platform::DynamicLibrary::load("busscan", busscan_).isOk() || !busscan_) {
    busscan_.reset();
    ShowRecorderMessage(device::kMsgBusScanMissing);
    return;
  }
  getApiVersion_ = busscan_->function<decltype(getApiVersion_)>("GetApiVersion");
  getNumHost_ = busscan_->function<decltype(getNumHost_)>("GetNumHostDll");
  inquiry_ = busscan_->function<decltype(inquiry_)>("InquiryDll");
  initialize_ = busscan_->function<decltype(initialize_)>("Initialize");
  cleanup_ = busscan_->function<decltype(cleanup_)>("Cleanup");
  // The library is initialised only when all five functions were found. A missing function and a
  // version of 200 or lower end in the same message.
  if (getApiVersion_ && getNumHost_ && inquiry_ && initialize_ && cleanup_) {
    handle_ = initialize_();
    adapterCount_ = getNumHost_(handle_);
    ready_ = getApiVersion_() > 200;
  }
  if (!ready_) ShowRecorderMessage(device::kMsgBusScanWrongVersion);
}

CBusScanner::~CBusScanner() {
  entries_.clear();
  if (cleanup_) cleanup_(&handle_);
}

// The entry is written only after each test has passed, so a failed probe leaves it untouched.
bool CBusScanner::probe(CScsiDeviceEntry& entry) {
  if (!ready_) return false;
  std::uint8_t answer[36] = {};
  // The library takes the target before the adapter, unlike the order used elsewhere here, and
  // answers 0 on success.
  if (inquiry_(handle_, answer, sizeof answer, target_, adapter_, lun_) != 0) return false;
  if (!recorderType_[answer[0]]) return false;
  const std::string vendor = inquiryText(answer, 8, 16), product = inquiryText(answer, 16, 32),
                    revision = inquiryText(answer, 32, 36);
  const auto d = FindRecorderDescription(vendor, product, revision);
  if (!d) return false;
  entry.name = d->name, entry.vendor = vendor, entry.product = product, entry.revision = revision;
  entry.driveName = d->driveName, entry.library = d->library, entry.driveType = d->driveType;
  entry.adapter = adapter_, entry.target = target_, entry.lun = lun_, entry.peripheralType = answer[0];
  return true;
}

// The answer is 0 only when a real recorder was found; the simulated one is listed but does not
// count.
int CBusScanner::ScanBus() {
  if (!ready_) return 1;
  // probe reads the address from the members, so the loop has to overwrite them; they are put back
  // afterwards. The lun is not varied: the current one is used for each address.
  const std::uint8_t adapter = adapter_, target = target_;
  entries_.clear();
  const std::string nullName = devicesKey().getString("nullDevice");
  if (listSimulated_ && !nullName.empty()) entries_.push_back(std::make_unique<CNullDeviceEntry>(nullName));
  bool found = false;
  for (int a = 0; a < adapterCount_; ++a) {
    for (int t = 0; t < 8; ++t) {
      adapter_ = std::uint8_t(a), target_ = std::uint8_t(t);
      auto entry = std::make_unique<CScsiDeviceEntry>();
      if (!probe(*entry)) continue;
      entries_.push_back(std::move(entry));
      found = true;
    }
  }
  adapter_ = adapter, target_ = target;
  return found ? 0 : 1;
}

// The scanner keeps ownership, so the pointer is good only until the next scan or the scanner's
// end.
const CDeviceListEntry* CBusScanner::GetEntryAt(std::size_t index) const {
  return index < entries_.size() ? entries_[index].get() : nullptr;
}

// The caller owns the device. An entry that is neither a SCSI one nor of kind 1 gives null.
std::unique_ptr<device::TargetDevice> CBusScanner::CreateRecorder(const CDeviceListEntry& entry) const {
  std::unique_ptr<device::TargetDevice> device;
  if (const auto* scsi = dynamic_cast<const CScsiDeviceEntry*>(&entry)) {
    auto driver = std::make_unique<CDriverDevice>(scsi->library, scsi->driveName, scsi->driveType, scsi->adapter,
                                                  scsi->target, scsi->lun);
    driver->SetRevision(scsi->revision);
    device = std::move(driver);
  } else if (entry.GetKind() == 1) {
    device = std::make_unique<device::CNullDevice>();
  }
  if (device) device->SetName(entry.GetLabel());
  return device;
}

std::unique_ptr<device::TargetDevice> CBusScanner::CreateRecorderAt(std::size_t index) const {
  const CDeviceListEntry* entry = GetEntryAt(index);
  return entry ? CreateRecorder(*entry) : nullptr;
}

// A stored recorder is probed again, so it is returned only if it answers now and still matches a
// description. Unlike ScanBus, this leaves the scanner at the stored address, even after a failed
// probe, and a later scan uses that lun.
std::unique_ptr<CDeviceListEntry> CBusScanner::GetDefaultEntry() {
  const auto chosen = ParseDefaultRecorder(devicesKey().getString("default"));
  if (!chosen) return nullptr;
  if (chosen->nullDevice) return std::make_unique<CNullDeviceEntry>(devicesKey().getString("nullDevice"));
  adapter_ = chosen->adapter, target_ = chosen->target, lun_ = chosen->lun;
  auto entry = std::make_unique<CScsiDeviceEntry>();
  if (!probe(*entry)) return nullptr;
  return entry;
}

// Writes the form ParseDefaultRecorder reads, such as 1,4,0. An entry of another kind leaves the
// stored default unchanged.
void CBusScanner::SaveDefaultEntry(const CDeviceListEntry& entry) {
  std::string value;
  if (const auto* scsi = dynamic_cast<const CScsiDeviceEntry*>(&entry)) {
    value = std::to_string(scsi->adapter) + "," + std::to_string(scsi->target) + "," + std::to_string(scsi->lun);
  } else if (entry.GetKind() == 1) {
    value = "nullDevice";
  } else {
    return;
  }
  (void)devicesKey().setString("default", value);
}

bool CBusScanner::HasConfiguredRecorder() const {
  const platform::RegistryKey devices = devicesKey();
  // Testing scsi1 is enough for the descriptions, because FindRecorderDescription stops at the
  // first empty number.
  return ready_ && (!devices.getString("scsi1").empty() || !devices.getString("nullDevice").empty());
}

}  // namespace recording
