/*
 * Keeps a short list of paths in memory and mirrors it to numbered storage entries and to menu
 * commands. Add and Remove change the list and write it back at once; the menu handlers read it
 * when they run, and UpdateMenu fits the number of menu items to it. List position, entry name and
 * command id go together: index 0 is "File1" and command 57616.
 */
#include "ui/core/recent_files.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

#include "platform/core/profile.h"
#include "ui/core/command.h"
#include "ui/core/command_bars.h"

namespace ui {

namespace {
std::string entryName(int index) { return "File" + std::to_string(index + 1); }
}  // namespace

CRecentFileList::Storage CRecentFileList::ProfileStorage(platform::Profile& profile) {
  Storage s;
  s.read = [&profile](const std::string& entry) { return profile.GetProfileString(kSection, entry); };
  s.write = [&profile](const std::string& entry, const std::string& value) {
    (void)profile.WriteProfileString(kSection, entry, value);
  };
  s.erase = [&profile](const std::string& entry) { (void)profile.DeleteProfileValue(kSection, entry); };
  return s;
}

void CRecentFileList::ReadList() {
  files_.clear();
  for (int i = 0; i < size_; ++i) {
    const QString path = QString::fromStdString(storage_.read(entryName(i)));
    // Gaps and repeats are dropped and later entries move up: "a", "", "a", "b" in storage reads
    // as a, b.
    if (!path.isEmpty() && !files_.contains(path)) files_ << path;
  }
}

void CRecentFileList::WriteList() {
  for (int i = 0; i < size_; ++i) {
    if (i < files_.size())
      storage_.write(entryName(i), files_[i].toStdString());
    else
      storage_.erase(entryName(i));
  }
}

void CRecentFileList::Add(const QString& path) {
  if (path.isEmpty()) return;
  // Taking the path out first makes this a move for a known file: adding c to a, b, c, d gives c,
  // a, b, d, while adding e to it drops d.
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
  // The path goes in last, so a "%1" within it is not taken for a place to fill.
  return QStringLiteral("&%1 %2").arg(index + 1).arg(path);
}

// The handlers hold a pointer to this list, so it must outlive their use by the target. With four
// places the range is 57616 to 57619.
void CRecentFileList::BindCommands(CCmdTarget& target, std::function<bool(const QString& path)> open) {
  const unsigned last = kFirstCommand + unsigned(size_) - 1;
  target.onCommandRange(kFirstCommand, last, [this, open = std::move(open)](unsigned id) {
    const int index = int(id - kFirstCommand);
    if (index >= size()) return;
    // A copy, because the open may reorder the list. If the path is gone by then, indexOf gives -1
    // and Remove ignores it.
    const QString path = files_[index];
    // The open may change the list itself (the file comes first); find it again after.
    if (!open(path)) Remove(int(files_.indexOf(path)));
  });
  target.onUpdateRange(kFirstCommand, last, [this](CCmdUI& cmd) {
    const int index = int(cmd.m_nID - kFirstCommand);
    if (index >= size()) {
      // The placeholder of an empty list.
      cmd.Enable(false);
      if (index == 0) cmd.SetText(QStringLiteral("Recent File"));
      return;
    }
    cmd.Enable(true);
    cmd.SetText(MenuText(index));
  });
}

// The first entry never leaves the menu and marks where the list starts. The entries right after
// it are taken out, up to the first foreign item, and as many as the list now needs go in before
// that item. With three files, 57617 and 57618 are put back.
void CRecentFileList::UpdateMenu(CommandBars& bars, QMenu* file) const {
  QAction* first = bars.findAction(kFirstCommand);
  if (!file || !first || !file->actions().contains(first)) return;
  const unsigned end = kFirstCommand + unsigned(size_);
  // Stays null when the list ends the menu; insertAction then appends.
  QAction* before = nullptr;  // the item after the list
  const auto items = file->actions();
  for (int i = int(items.indexOf(first)) + 1; i < items.size(); ++i) {
    const unsigned id = items[i]->property("commandId").toUInt();
    if (id > kFirstCommand && id < end) {
      file->removeAction(items[i]);
      continue;
    }
    before = items[i];
    break;
  }
  for (int i = 1; i < size() && i < size_; ++i) file->insertAction(before, bars.action(kFirstCommand + unsigned(i)));
  bars.updateMenu(file);
}

}  // namespace ui
