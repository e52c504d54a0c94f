#pragma once
// The recent-file list of a program's File menu: the last documents opened or saved, newest
// first, four of them unless told otherwise, kept in the profile section "Recent File List" as
// "File1" ... "FileN" and written back at each change. Paths compare exactly. The menu's entries
// are the commands 57616 + index, the first one standing greyed as "Recent File" while the list
// is empty. UI thread only; the storage must outlive the list.
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QMenu;

namespace platform {
class Profile;
}

namespace ui {

class CCmdTarget;
class CommandBars;

class CRecentFileList {
 public:
  static constexpr unsigned kFirstCommand = 57616;  // the menu's entries are 57616 + index
  static constexpr const char* kSection = "Recent File List";

  // Where the entries live: values of the section above by entry name ("File1" ...).
  struct Storage {
    std::function<std::string(const std::string& entry)> read;  // empty when missing
    std::function<void(const std::string& entry, const std::string& value)> write;
    std::function<void(const std::string& entry)> erase;  // nothing when missing
  };
  // The section of `profile` (which must outlive the storage).
  static Storage ProfileStorage(platform::Profile& profile);

  explicit CRecentFileList(Storage storage, int size = 4) : storage_(std::move(storage)), size_(size) {}

  void ReadList();
  void WriteList();
  // Puts `path` first (taking it out of a later place); the oldest entry falls off the end.
  void Add(const QString& path);
  void Remove(int index);

  int size() const { return int(files_.size()); }
  int capacity() const { return size_; }
  const QStringList& files() const { return files_; }
  // "&1 /home/user/disc.cl2" (an "&" in the path doubled so that it shows).
  QString MenuText(int index) const;

  // Binds the entries' commands on `target`: an entry opens its file through `open`, and a file
  // that cannot be opened (false) leaves the list.
  void BindCommands(CCmdTarget& target, std::function<bool(const QString& path)> open);
  // Shows as many entries in `file` (the popup holding the first entry) as the list holds.
  void UpdateMenu(CommandBars& bars, QMenu* file) const;

 private:
  Storage storage_;
  const int size_;
  QStringList files_;
};

}  // namespace ui
