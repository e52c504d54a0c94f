/*
 * Maps a selected path to an optical drive, offers the entries that drive gets and starts the
 * chosen entry's program. Initialize keeps the path, QueryContextMenu derives the drive and the
 * duplication command from it, and InvokeCommand works from that stored result, so they are called
 * in this order. A new path takes effect at the next query.
 */
#include "apps/shellmenu/txt_menu.h"

#include "platform/core/process.h"

namespace shellmenu {

std::string DriveOfPath(const std::string& path, const std::vector<KnownDrive>& drives) {
  if (path.empty()) return {};
  // Mount points compare without trailing slashes, "/media/d//" as "/media/d"; "/" alone stays.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  for (const KnownDrive& d : drives)
    if (d.name == path || (!d.mountPoint.empty() && d.mountPoint == trimmed)) return d.name;
  return {};
}

std::vector<std::string> DuplicationCommand(const std::string& discCmdLine, const std::string& drive) {
  std::vector<std::string> out = platform::SplitCommandLine(discCmdLine);
  // Replacing after the split keeps a drive name with blanks in one argument.
  for (std::string& a : out)
    if (a == "%s") a = drive;
  return out;
}

HRESULT CTxtMenu::Initialize(const std::vector<std::string>& items) {
  if (items.size() != 1) return E_FAIL;
  path_ = items.front();
  return S_OK;
}

int CTxtMenu::QueryContextMenu(std::vector<std::string>& entries) {
  entries.clear();
  // An earlier path's command must not survive when this one has no drive.
  duplication_.clear();
  drive_ = path_.empty() || !services_.driveOf ? std::string() : services_.driveOf(path_);
  if (drive_.empty()) return 0;
  entries.push_back("Sele&ct Session");
  if (services_.discCmdLine)
    if (std::optional<std::string> line = services_.discCmdLine()) {
      entries.push_back("&Create Duplicate CD");
      duplication_ = DuplicationCommand(*line, drive_);
      return 2;
    }
  return 1;
}

HRESULT CTxtMenu::startProgram(const std::vector<std::string>& argv) {
  if (!services_.start) return S_OK;
  const platform::Result r = services_.start(argv);
  if (r.isOk()) return S_OK;
  problem_ = "cannot start " + r.message();  // the message begins with the program
  return E_FAIL;
}

HRESULT CTxtMenu::InvokeCommand(unsigned verb) {
  problem_.clear();
  switch (verb) {
    case 0: return drive_.empty() ? S_OK : startProgram({services_.sessionpick, drive_});
    case 1: return duplication_.empty() ? S_OK : startProgram(duplication_);
    case 2: return S_OK;
    default: return E_INVALIDARG;
  }
}

}  // namespace shellmenu
