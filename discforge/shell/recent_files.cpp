/*
 * Keeps a list of paths, newest first, in step with numbered profile entries. ReadList fills it
 * from the profile; Add and Remove change it and then save it through WriteList.
 */
#include "discforge/shell/recent_files.h"

namespace discforge::shell {

namespace {
constexpr const char* kSection = "Recent File List";
// Entry names count from 1, so index 0 is "File1".
std::string entryName(int index) { return "File" + std::to_string(index + 1); }
}  // namespace

void CRecentFileList::ReadList() {
  files_.clear();
  for (int i = 0; i < size_; ++i) {
    const std::string path = profile_.getString(kSection, entryName(i), "");
    // Empty entries and repeats are skipped, so later paths move up to fill the gap.
    if (!path.empty() && !files_.contains(QString::fromStdString(path))) files_ << QString::fromStdString(path);
  }
}

void CRecentFileList::WriteList() {
  for (int i = 0; i < size_; ++i) {
    if (i < files_.size()) (void)profile_.writeString(kSection, entryName(i), files_[i].toStdString());
    else if (profile_.has(kSection, entryName(i))) (void)profile_.erase(kSection, entryName(i));
  }
}

void CRecentFileList::Add(const QString& path) {
  if (path.isEmpty()) return;
  // Removing first keeps a reopened path from appearing twice.
  files_.removeAll(path);
  files_.prepend(path);
  while (files_.size() > size_) files_.removeLast();
  WriteList();
}

void CRecentFileList::Remove(int index) {
  if (index < 0 || index >= files_.size()) return;
  files_.removeAt(index);
  WriteList();
}

QString CRecentFileList::MenuText(int index) const {
  if (index < 0 || index >= files_.size()) return {};
  QString path = files_[index];
  path.replace(QLatin1Char('&'), QStringLiteral("&&"));
  // The path goes in last, so a "%1" inside it is not taken for a placeholder.
  return QStringLiteral("&%1 %2").arg(index + 1).arg(path);
}

}  // namespace discforge::shell
