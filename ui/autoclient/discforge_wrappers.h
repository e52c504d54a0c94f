#pragma once
// Wrappers of discforge's automation objects ("Discforge.Document.1" and the objects it hands
// out): one class per kind of object, each member one call by the member's positional dispatch
// id on that object. Only the members a client calls are here; a program that needs more adds
// them to these classes. Object answers come back unattached (see auto_driver.h).
#include <memory>
#include <string>

#include "platform/automation/auto_errors.h"
#include "ui/autoclient/auto_driver.h"

namespace autoclient {

inline constexpr const char* kDiscforgeProgId = "Discforge.Document.1";

using Object = std::unique_ptr<DispatchChannel>;

class ICDWriterDoc : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  void SetDiscFormat(std::int16_t v) { SetProperty(2, Short(v)); }
  void ShowAboutBox() { InvokeMethod(3); }
  // Bytes left on the disc for the layout; negative when it does not fit.
  std::int32_t EstimateFreeSpace() { return AsLong(InvokeMethod(4)); }
  Object GetJewelCaseObject() { return ObjectMethod(5); }
  void ShowWindow(bool show) { InvokeMethod(7, {Bool(show)}); }
  Object GetRecorders() { return ObjectMethod(8); }
  void Quit() { InvokeMethod(22); }
  Object GetDataObject() { return ObjectMethod(26); }
  Object GetFileSystems() { return ObjectMethod(28); }
  void DisableExit(bool disable) { InvokeMethod(29, {Bool(disable)}); }
  void NewLayout(bool discard) { InvokeMethod(30, {Bool(discard)}); }
  // `recorder`: a recorder object, or the null object for discforge's own setup sheet.
  bool CreateCD(const WireValue& recorder) { return AsBool(InvokeMethod(31, {recorder})); }
  Object GetGlobalPreferences() { return ObjectMethod(32); }
  bool CreateImage(const std::string& path, const WireValue& recorder) {
    return AsBool(InvokeMethod(33, {Text(path), recorder}));
  }
  bool SetForegroundWindow() { return AsBool(InvokeMethod(36)); }
  bool SetCallBackInterface(const WireValue& object, const std::string& method) {
    return AsBool(InvokeMethod(37, {object, Text(method)}));
  }
  void StopOptimizerRestart() { InvokeMethod(39); }
  void StartOptimizerRestart() { InvokeMethod(40); }
};

class IAutoRecorders : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  // The recorder by its place in the list, from 0.
  Object ItemByID(std::int16_t id) { return ObjectMethod(3, {Short(id)}); }
  void ScanBus() { InvokeMethod(5); }
};

class IAutoView : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  Object GetFiles(const std::string& directory) { return ObjectMethod(6, {Text(directory)}); }
  bool RemoveDirectory(const std::string& path) { return AsBool(InvokeMethod(7, {Text(path)})); }
  bool SetCurrentDir1(const std::string& path) { return AsBool(InvokeMethod(12, {Text(path)})); }
  Object GetPriorities() { return ObjectMethod(14); }
  // Source path, name on the disc ("" for the source's), priority object, volume key and value,
  // size as the file system counts it, modification time, and the flag clients pass as TRUE.
  bool AddFile(const std::string& source, const std::string& name, const WireValue& priority,
               const std::string& volumeKey, const std::string& volumeValue, std::int32_t size, std::int32_t time,
               bool flag) {
    return AsBool(InvokeMethod(16, {Text(source), Text(name), priority, Text(volumeKey), Text(volumeValue), Long(size),
                                    Long(time), Bool(flag)}));
  }
};

class IAutoFiles : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  // No object when the directory holds no such file: discforge raises 11002 for that, which a
  // client walking down to a file takes as "not there", not as a failure.
  Object Item(const std::string& name) {
    try {
      return ObjectMethod(3, {Text(name)});
    } catch (const platform::automation::AutomationException& x) {
      if (x.code() == kNoSuchFile) return nullptr;
      throw;
    }
  }
  std::int32_t Count() { return AsLong(InvokeMethod(1)); }
  // False when the directory holds no such file.
  bool Remove(const std::string& name) { return AsBool(InvokeMethod(4, {Text(name)})); }
  static constexpr int kNoSuchFile = 11002;
};

class IAutoFile : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  // Renames the file in the layout.
  void SetFileName(const std::string& name) { SetProperty(1, Text(name)); }
  void SetDataMode(std::int16_t mode) { SetProperty(4, Short(mode)); }
  std::int32_t SetFixedLogicalBlockNumber(std::int32_t block) { return AsLong(InvokeMethod(14, {Long(block)})); }
  void SetNonDeletable(bool on) { InvokeMethod(15, {Bool(on)}); }
  void SetFixedTrackNumber(std::int16_t track) { InvokeMethod(17, {Short(track)}); }
  void SetEmbeddedSubheaders(bool on, std::int32_t bytes) { InvokeMethod(21, {Bool(on), Long(bytes)}); }
  std::int32_t GetLogicalBlockNumber() { return AsLong(InvokeMethod(22)); }
  void SetFileNumber(std::int16_t number) { InvokeMethod(24, {Short(number)}); }
};

class IAutoFileSystems : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  std::string GetDefaultFileSystemType() { return InvokeMethod(2).text; }
  std::string GetCurrentFileSystemType() { return InvokeMethod(4).text; }
  void SetCurrentFileSystemType(const std::string& name) { InvokeMethod(5, {Text(name)}); }
  Object Item(const std::string& name) { return ObjectMethod(7, {Text(name)}); }
};

class IAutoFileSystem : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  void SetCopyright(const std::string& v) { SetProperty(1, Text(v)); }
  void SetAbstract(const std::string& v) { SetProperty(2, Text(v)); }
  void SetBibliography(const std::string& v) { SetProperty(3, Text(v)); }
  void SetVolumeLabel(const std::string& v) { SetProperty(5, Text(v)); }
  void SetPublisher(const std::string& v) { SetProperty(6, Text(v)); }
  void SetPreparer(const std::string& v) { SetProperty(7, Text(v)); }
  void SetVolumeSetLabel(const std::string& v) { SetProperty(8, Text(v)); }
  void SetApplicationName(const std::string& v) { SetProperty(9, Text(v)); }
  std::int16_t GetFileSystemType() { return std::int16_t(GetProperty(11).integer); }
  void SetFileSystemType(std::int16_t v) { SetProperty(11, Short(v)); }
};

class IAutoFilePriorities : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  // 0: the normal priority.
  Object ItemByPriorityID(std::int32_t id) { return ObjectMethod(3, {Long(id)}); }
};

class IAutoGlobalPreferences : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  Object GetDiscCreationPreferences() { return ObjectMethod(1); }
  Object GetGeneralPreferences() { return ObjectMethod(3); }
  Object GetOptimizationPreferences() { return ObjectMethod(4); }
};

class IAutoDiscCreationPrefs : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  std::string GetTempPath() { return GetProperty(13).text; }
  bool GetUseWindowsTempPath() { return AsBool(InvokeMethod(18)); }
};

class IAutoGeneralPreferences : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  void SetShowDiscWizard(bool v) { SetProperty(2, Bool(v)); }
  void SetShowDiscWizardIntro(bool v) { SetProperty(3, Bool(v)); }
  void SetShowCueCards(bool v) { SetProperty(5, Bool(v)); }
  void SetShowWizardOnFileNew(bool v) { SetProperty(6, Bool(v)); }
};

class IAutoOptimizerPreferences : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  void SetPreference(std::int16_t v) { SetProperty(1, Short(v)); }
  void SetMinimizeDiskSwapping(bool v) { SetProperty(4, Bool(v)); }
};

// The jewel-case insert. Lengths are in the editor's current measuring units.
class IAutoJewelView : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  void GetFrontMargin(double& x, double& y) {
    const auto out = InvokeOutputs(13, {Double(x), Double(y)}, 2);
    x = out[0].real, y = out[1].real;
  }
  Object GetFrontObjects() { return ObjectMethod(17); }
  // 0 the jewel front (inside jacket and front cover), 1 the back cover, 2 the disc face.
  void SwitchCover(std::int16_t cover) { InvokeMethod(23, {Short(cover)}); }
};

// The objects of one cover.
class IAutoJewelObjects : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  // A bitmap object from a picture file, its top left corner at (x, y).
  void AddBitmap(const std::string& path, const std::string& id, double x, double y) {
    InvokeMethod(1, {Text(path), Text(id), Double(x), Double(y)});
  }
  void Select(const std::string& id) { InvokeMethod(2, {Text(id)}); }
  void Cut() { InvokeMethod(4); }
  void DeselectAll() { InvokeMethod(5); }
  std::int16_t Count() { return std::int16_t(InvokeMethod(16).integer); }
  // 0 selects every object.
  void SelectAll(std::int16_t which) { InvokeMethod(18, {Short(which)}); }
  Object Item(const std::string& id) { return ObjectMethod(21, {Text(id)}); }
  void Resize(double left, double top, double width, double height) {
    InvokeMethod(22, {Double(left), Double(top), Double(width), Double(height)});
  }
};

class IAutoJewelObject : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  struct Rect {
    double left = 0, top = 0, width = 0, height = 0;
  };
  Rect GetRect() {
    const auto out = InvokeOutputs(2, {Double(0), Double(0), Double(0), Double(0)}, 4);
    return {out[0].real, out[1].real, out[2].real, out[3].real};
  }
};

}  // namespace autoclient
