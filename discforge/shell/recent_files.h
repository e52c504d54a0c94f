#pragma once
// The recent-file list of the File menu ("Recent CD Layout"): the last layouts opened or saved,
// newest first, four of them, kept in the profile section "Recent File List" as "File1" ...
// "File4" and written back at each change. Paths compare exactly. UI thread only; `profile`
// must outlive the list.
#include <QString>
#include <QStringList>

#include "discforge/shell/model/profile_store.h"

namespace discforge::shell {

class CRecentFileList {
 public:
  static constexpr int kFirstCommand = 57616;  // the menu's entries are 57616 + index

  explicit CRecentFileList(ProfileStore& profile, int size = 4) : profile_(profile), size_(size) {}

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

 private:
  ProfileStore& profile_;
  const int size_;
  QStringList files_;
};

}  // namespace discforge::shell
