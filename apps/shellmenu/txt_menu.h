#pragma once
// The file manager's menu for a CD-ROM drive: "Sele&ct Session" starts sessionpick for the drive,
// and, when discdup has registered its `DiscCmdLine`, "&Create Duplicate CD" starts discdup. The
// outside world (which paths are drives, the registry value, starting programs) comes in through
// `MenuServices`, so the helper program and the tests share this core. One thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace shellmenu {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

struct MenuServices {
  // The drive's name when `path` is an optical drive's device or "sim:" name or the mount point
  // of its disc; "" otherwise.
  std::function<std::string(const std::string& path)> driveOf;
  // discdup's `DiscCmdLine`, when it can be read.
  std::function<std::optional<std::string>()> discCmdLine;
  // Starts a program from an argument vector; an error when it could not be started.
  std::function<platform::Result(const std::vector<std::string>& argv)> start;
  std::string sessionpick;  // the session selector's full path
};

// An optical drive of the installation: its name ("sim:NAME" or a device node) and the mount
// point of its disc ("" when none is mounted).
struct KnownDrive {
  std::string name;
  std::string mountPoint;
};
// The drive `path` names (its name, or the mount point of its disc), or "".
std::string DriveOfPath(const std::string& path, const std::vector<KnownDrive>& drives);

// `DiscCmdLine` as an argument vector for `drive`: split without a shell (blanks separate, double
// quotes group), then every argument that is exactly "%s" becomes the drive's name.
std::vector<std::string> DuplicationCommand(const std::string& discCmdLine, const std::string& drive);

class CTxtMenu {
 public:
  explicit CTxtMenu(MenuServices services) : services_(std::move(services)) {}

  // Keeps the one path of the selection; E_FAIL for any other number of items.
  HRESULT Initialize(const std::vector<std::string>& items);
  // The entries offered (0, 1 or 2 of "Sele&ct Session", "&Create Duplicate CD"); the separator
  // between them is the file manager's.
  int QueryContextMenu(std::vector<std::string>& entries);
  // E_FAIL when the entry's program could not be started; Problem() then says why.
  HRESULT InvokeCommand(unsigned verb);
  const std::string& Problem() const { return problem_; }

 private:
  HRESULT startProgram(const std::vector<std::string>& argv);

  MenuServices services_;
  std::string path_;
  std::string drive_;
  std::vector<std::string> duplication_;
  std::string problem_;
};

}  // namespace shellmenu
