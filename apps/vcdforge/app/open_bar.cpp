/*
 * Browses folders and lets files be dragged out of them. SetFolder does all changes of the shown
 * folder: the constructor and an opened entry both go through it, and it refills both lists. The
 * file list holds bare names, so a drag joins each to the `folder` that SetFolder gave the list
 * along with them. The profile supplies the first folder, and StoreFolder, which the destructor
 * also calls, writes the last one back.
 */
#include "apps/vcdforge/app/open_bar.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>

#include "apps/vcdforge/app/app_strings.h"
#include "platform/scsi/devices.h"
#include "ui/core/control_names.h"

namespace vcdforge::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDriveWindowSection = "Drive Window";
constexpr const char* kEntry = "DriveViewDir";

QString fromPath(const fs::path& p) { return QString::fromStdString(p.string()); }

// The simulated drives that hold a disc with files, by name, and where their files are.
std::vector<std::pair<std::string, fs::path>> discDrives() {
  std::vector<std::pair<std::string, fs::path>> out;
  std::vector<scsi::DriveEntry> drives;
  if (!scsi::listDrives(drives)) return out;
  for (const scsi::DriveEntry& d : drives) {
    fs::path folder;
    // Searching from position 0 only makes this a prefix test: "sim:CD-ROM" passes, while a
    // transport with "sim:" further on does not. Changers are left out whatever their transport
    // is.
    if (d.kind == scsi::DeviceKind::changer || d.transport.rfind("sim:", 0) != 0) continue;
    if (scsi::mountedFolder(d.transport, folder) && !folder.empty()) out.emplace_back(d.transport, folder);
  }
  return out;
}

}  // namespace

CDriveFileList::CDriveFileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setAcceptDrops(false);
}

QStringList CDriveFileList::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* CDriveFileList::mimeData(const QList<QListWidgetItem*>& items) const {
  // Without data Qt starts no drag.
  if (items.isEmpty()) return nullptr;
  // In the list's order, whatever order they were selected in.
  QList<QListWidgetItem*> sorted = items;
  std::sort(sorted.begin(), sorted.end(), [this](auto* a, auto* b) { return row(a) < row(b); });
  QList<QUrl> urls;
  for (QListWidgetItem* item : sorted)
    urls.push_back(QUrl::fromLocalFile(fromPath(folder / item->text().toStdString())));
  // The caller owns the result; in a drag, Qt takes it over.
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

COpenBar::COpenBar(QWidget* parent, platform::Profile* profile) : QDockWidget(parent), profile_(profile) {
  setObjectName(QStringLiteral("OpenBar"));
  setWindowTitle(QString::fromStdString(AppString(130)));
  setAllowedAreas(Qt::BottomDockWidgetArea);
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  setAcceptDrops(false);

  auto* body = new QWidget(this);
  body->setAcceptDrops(false);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(2, 2, 2, 2);
  path_ = new QLineEdit(body);
  path_->setReadOnly(true);
  path_->setAcceptDrops(false);
  ui::NameControl(path_, 1088);
  column->addWidget(path_);
  auto* split = new QSplitter(Qt::Horizontal, body);
  folders_ = new QListWidget(split);
  folders_->setAcceptDrops(false);
  ui::NameControl(folders_, 1121);
  files_ = new CDriveFileList(split);
  ui::NameControl(files_, 1120);
  split->setStretchFactor(1, 2);
  column->addWidget(split, 1);
  setWidget(body);
  // Docked at the bottom the bar takes the whole width; this is its height there and its size
  // when floating.
  body->resize(kDockedWidth, kDockedHeight);
  resize(kDockedWidth, kDockedHeight);

  connect(folders_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (const QVariant drive = item->data(kDriveRole); drive.isValid()) {
      SetFolder(drive.toString().toStdString());
      return;
    }
    // SetFolder clears the list and so deletes `item`. The text is copied out first, and `item`
    // must not be used after the call. From "/a/b", ".." leads to "/a" and "c" to "/a/b/c".
    const QString name = item->text();
    SetFolder(name == QLatin1String("..") ? folder_.parent_path() : folder_ / name.toStdString());
  });

  // The home folder is the fallback when there is no profile, nothing stored, the stored folder is
  // no longer a directory, or SetFolder cannot open it.
  fs::path start;
  if (profile_) start = profile_->GetProfileString(kDriveWindowSection, kEntry);
  std::error_code ec;
  if (start.empty() || !fs::is_directory(start, ec) || !SetFolder(start)) SetFolder(QDir::homePath().toStdString());
}

// The profile is used here once more, so it has to outlive the bar.
COpenBar::~COpenBar() { StoreFolder(); }

bool COpenBar::SetFolder(const fs::path& folder) {
  // Entries are gathered in local vectors first, and the members and lists change only after that,
  // so a folder that cannot be opened leaves the bar as it was.
  std::error_code ec;
  // Resolves links and ".." parts, so that the parent taken for the ".." entry is the real one.
  fs::path where = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  std::vector<QString> dirs, files;
  fs::directory_iterator it(where, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().string();
    if (name.starts_with('.')) continue;
    // An error of its own, because one entry whose type cannot be read should not end the listing;
    // such an entry lands in neither list.
    std::error_code typeError;
    if (it->is_directory(typeError))
      dirs.push_back(QString::fromStdString(name));
    else if (it->is_regular_file(typeError))
      files.push_back(QString::fromStdString(name));
  }
  // Ignoring case gives "alpha", "Beta", "gamma"; a plain comparison would put "Beta" first.
  auto byName = [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; };
  std::sort(dirs.begin(), dirs.end(), byName);
  std::sort(files.begin(), files.end(), byName);

  folder_ = where;
  path_->setText(fromPath(where));
  folders_->clear();
  // A root such as "/" has no relative part and gets no ".." entry; "/home" does.
  if (where.has_relative_path()) folders_->addItem(QStringLiteral(".."));
  // The drives come first, by name, as a disc's place: opening one shows the disc's files.
  for (const auto& [name, root] : discDrives()) {
    auto* item = new QListWidgetItem(QString::fromStdString(name), folders_);
    // The entry's text is the drive's name, not a folder's, so the path travels in the role, which
    // is also how the activation handler tells a drive from a folder.
    item->setData(kDriveRole, fromPath(root));
  }
  for (const QString& d : dirs) folders_->addItem(d);
  files_->clear();
  // Has to change together with the names below, or a drag would build paths into the previous
  // folder.
  files_->folder = where;
  for (const QString& f : files) files_->addItem(f);
  return true;
}

void COpenBar::StoreFolder() {
  if (profile_ && !folder_.empty()) (void)profile_->WriteProfileString(kDriveWindowSection, kEntry, folder_.string());
}

QMimeData* COpenBar::SelectedFilesData() const {
  const QList<QListWidgetItem*> items = files_->selectedItems();
  if (items.isEmpty()) return nullptr;
  QMimeData* data = nullptr;
  // The list's own hook, as a drag asks it.
  data = files_->model()->mimeData(files_->selectionModel()->selectedIndexes());
  return data;
}

void COpenBar::SelectFiles(const std::vector<std::string>& names) {
  files_->clearSelection();
  for (int i = 0; i < files_->count(); ++i) {
    QListWidgetItem* item = files_->item(i);
    // Names must match exactly, case included; a name that is not in the list is passed over.
    if (std::find(names.begin(), names.end(), item->text().toStdString()) != names.end()) item->setSelected(true);
  }
}

bool COpenBar::event(QEvent* e) {
  // A floating bar docks again on a double click on its title, whichever title bar it has.
  if (isFloating() && e->type() == QEvent::NonClientAreaMouseButtonDblClick) {
    setFloating(false);
    return true;
  }
  return QDockWidget::event(e);
}

}  // namespace vcdforge::app
