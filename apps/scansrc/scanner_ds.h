#pragma once
// The binding to a scanner driver library: loads it by bare name from the installation's library
// folder, takes its nineteen entries FUNC1..FUNC19, keeps the control block FUNC1 returns and
// offers one operation per driver service. A driver error (the block's error code after a call)
// or a refused setting raises CCScannerDSException with the operation's text. Handles found in
// the block are looked up with their type and the length of what they name; a list longer than
// its range is cut to the range.
// The application's thread only. The log must outlive the binding.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "apps/scansrc/driver_abi.h"
#include "apps/scansrc/exceptions.h"
#include "platform/core/dynlib.h"

namespace scansrc {

class CErrorLog;

class ScannerDS {
 public:
  ScannerDS() = default;
  ~ScannerDS();  // FUNC2 when initialised, then "Driver unloaded."
  ScannerDS(const ScannerDS&) = delete;
  ScannerDS& operator=(const ScannerDS&) = delete;

  int SetLog(CErrorLog* log);
  CErrorLog* GetLog() const { return log_; }
  bool IsInitialized() const { return initialized_ != 0; }
  bool IsScanning() const { return scanning_ != 0; }
  // The driver's code after the last call, or the binding's own refusal; cleared by reading.
  std::int32_t GetAndClearError();

  // `name` is the driver's bare library name; a path is refused like a missing file.
  void InitLibrary(const std::string& name);

  // Driver calls.
  std::uint16_t GetNumPages();
  std::uint32_t GetColorInterleave();
  void StartScan();
  std::uint32_t GetAvailBytes();
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t size);  // bytes delivered, at most `size`
  void StopScan();
  void CreatePages(std::uint32_t dialog);
  std::int32_t CreateControls(std::uint32_t page, std::int32_t x, std::int32_t y, std::uint32_t parent);
  std::int32_t DestroyControls(std::uint32_t page);
  void SettingsDoData(std::uint32_t page, std::uint32_t dataExchange);
  std::int32_t OnCommandMsg(std::uint32_t page, std::uint32_t id, std::uint32_t code, std::uint32_t extra,
                            std::uint32_t handlerInfo);
  std::uint16_t Negotiate(std::uint16_t msg, platform::twain::TW_CAPABILITY* cap);
  std::uint16_t GetThumbCount();
  std::int32_t GetThumbImage(std::uint32_t index);
  std::int32_t ProcessExtraMsg(std::uint32_t page, std::uint32_t msg, std::uint32_t w, std::uint32_t l);
  void ProcessNotification(std::uint32_t page, std::uint32_t cmd, std::uint32_t w, std::uint32_t l);
  void SetADFPageSize(std::uint16_t index);

  // Control block fields.
  std::span<const std::uint32_t> GetStdRes();
  std::span<const std::uint32_t> GetCustRes();
  std::uint16_t GetScannerType();
  std::uint32_t GetBedSize();
  std::uint32_t GetMinSize();
  std::uint32_t GetBWDepth();
  std::uint32_t GetGrayScaleDepth();
  std::uint32_t GetColorDepth();
  std::uint32_t GetTransformCaps();
  std::string GetVendorID();
  std::string GetProductID();
  int SetWindow(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  std::array<std::int32_t, 4> GetWindow();
  int SetColorMode(std::uint16_t mode, std::uint32_t depthFlags);
  int SetInterleave(std::uint32_t code);
  int SetRes(std::uint32_t packed);
  int SetTransform(std::uint32_t mask);
  int SetADFMode(std::uint32_t mode);
  std::uint32_t GetADFMode();
  void SetProgressObject(std::uint32_t object, std::uint32_t callback);
  void SetYield(bool on);
  std::uint16_t GetConditionCode();
  std::uint16_t GetTabPageCount();
  std::vector<std::string> GetPageNames();
  std::vector<std::uint32_t> GetTabPages();
  std::uint16_t GetNum256ColorHalftones();
  std::uint16_t GetNumBWHalftones();
  std::vector<std::string> Get256ColorHalftones();
  std::vector<std::string> GetBWHalftones();
  void Set256ColorHalftone(std::uint16_t index);
  void SetBWHalftone(std::uint16_t index);
  std::uint16_t GetBWHalftone();
  std::uint16_t GetADFPageSizeCount();
  std::vector<std::string> GetADFPageSizeNames();

 private:
  [[noreturn]] void raise(std::uint32_t code, const char* text);
  std::uint8_t* block(const char* text);  // raises EX_NOT_INITIALIZED before InitLibrary
  void afterCall(const char* text);
  std::span<const std::uint32_t> list(std::size_t listAt, std::size_t countAt, const char* text);
  std::vector<std::string> names(std::size_t namesAt, std::size_t count);

  std::shared_ptr<platform::DynamicLibrary> library_;  // first: unloaded after everything else
  std::int32_t error_ = 0;
  std::int32_t scanning_ = 0;
  std::array<void*, 19> entries_{};
  std::uint8_t* block_ = nullptr;
  std::int32_t initialized_ = 0;
  CErrorLog* log_ = nullptr;
};

// The text a driver handle names; "" when the handle does not name a text.
std::string DriverText(std::uint32_t handle);

// What `f` asks of the binding, or `def` when the binding refuses: for callers that normalise
// rather than fail (the parameter set, the capabilities).
template <class F, class T>
auto DriverOr(F&& f, T def) -> decltype(f()) {
  try {
    return f();
  } catch (const CCException&) {
    return def;
  }
}

}  // namespace scansrc
