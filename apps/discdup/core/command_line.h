#pragma once
// discdup's command line and dropped paths. Switches are whole arguments, compared without case
// (a path also begins with "/"); the rest of the line, as given, may name a CD-ROM drive or a
// disc image file. Any thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace discdup {

struct CommandLine {
  bool regServer = false;
  bool unregServer = false;
  bool discToDisc = false;
  std::optional<std::pair<int, int>> window;  // "/WINDOW:%d,%d"
  std::string whole;                          // the arguments joined by blanks
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// What a path names: a CD-ROM drive (its device, "sim:NAME", or the mount point of its disc), a
// disc image file (the text from the last "." is ".cif" without regard to case), or nothing.
enum class PathKind { none = 0, cdromDrive = 1, imageFile = 2 };
using IsCdromDrive = std::function<bool(const std::string&)>;
PathKind ClassifyPath(const std::string& path, const IsCdromDrive& isCdromDrive);

}  // namespace discdup
