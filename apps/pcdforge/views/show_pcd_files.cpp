/*
 * Lets the user walk through directories, select folders and .pcd files, and pass them to a
 * callback as one folder plus a list of names. Refresh alone fills items_ and the list widget, and
 * each row carries its index into items_, which the delegate and OnOK use to find the entry. The
 * path lives both in directory and in the edit field: UpdateData(true) reads the field,
 * UpdateData(false) writes it, so code that sets directory must write it back before calling
 * Refresh. lastGood_ holds the last folder that could be listed and replaces a path that fails.
 */
#include "apps/pcdforge/views/show_pcd_files.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/ui/status.h"
#include "apps/pcdforge/views/view_frame.h"
#include "platform/core/profile.h"
#include "platform/core/volume.h"
#include "ui/core/control_names.h"
#include "ui/core/file_dialog.h"
#include "ui/core/help.h"
#include "ui/core/wait_cursor.h"

namespace fs = std::filesystem;

namespace photocd {

using ui::NameControl;

namespace {
// Only the last four characters count, without case, so both a.PCD and a bare .pcd match.
bool endsWithPcd(const std::string& name) {
  if (name.size() < 4) return false;
  std::string e = name.substr(name.size() - 4);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e == ".pcd";
}
std::string lowered(std::string s) {
  // The unsigned char matters: tolower is undefined for negative values, which bytes above 127
  // would give as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
// A root is its own parent, which is also how Refresh knows to leave out the ".." entry.
bool isRoot(const std::string& folder) { return folder == "/" || fs::path(folder).parent_path() == fs::path(folder); }
std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}
}  // namespace

// Icon column, name, and for files the size and date at the right.
class CShowPcdFilesDlg::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(CShowPcdFilesDlg* owner) : QStyledItemDelegate(owner), owner_(owner) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int i = index.data(Qt::UserRole).toInt();
    // An index outside items_ draws nothing instead of reading past the end.
    if (i < 0 || i >= static_cast<int>(owner_->items_.size())) return;
    const Item& item = owner_->items_[i];
    const bool selected = option.state & QStyle::State_Selected;
    p->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
    p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect r = option.rect;
    const QRect icon(r.left() + 4, r.top() + (r.height() - 15) / 2, 16, 15);
    p->drawRect(icon.adjusted(0, 0, -1, -1));
    p->drawText(icon, Qt::AlignCenter, item.parent ? ".." : item.folder ? "D" : "P");
    p->drawText(r.adjusted(26, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                item.parent ? QString() : QString::fromStdString(item.name));
    if (!item.folder) {
      // A time of -1 means stat failed in Refresh, and a fixed text takes the place of the date.
      const QString date =
          item.time == -1 ? ViewString(43) : QString::fromStdString(FormatDateTime(item.time, "  ", "%x", "%X"));
      // The column is measured from the current time in the same format, not from the row's own
      // date, so that sizes and dates line up in every row.
      const int dateWidth = p->fontMetrics().horizontalAdvance(
                                QString::fromStdString(FormatDateTime(std::time(nullptr), "  ", "%x", "%X"))) +
                            10;
      p->drawText(QRect(r.left(), r.top(), r.width() - dateWidth - 10, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                  QString::number(item.size));
      p->drawText(QRect(r.right() - dateWidth + 5, r.top(), dateWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                  date);
    }
  }
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    QSize s = QStyledItemDelegate::sizeHint(o, i);
    // At least 17 pixels, which leaves room for the 15-pixel icon box.
    return {s.width(), std::max(s.height(), 17)};
  }

 private:
  CShowPcdFilesDlg* owner_;
};

CShowPcdFilesDlg::CShowPcdFilesDlg(const std::string& sourcePath, ViewNames view, QWidget* parent)
    : CDialog(parent, 151), view_(std::move(view)) {
  setWindowTitle("Choose Items");
  directory = QString::fromStdString(sourcePath);
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel(
      "Choose the source PCD files or directories containing PCD files which you want to view or add in your PCD "
      "Layout. Select the PCD images you want to view, and press \"View\".  These images will be added to the "
      "source-side of the Photoforge window.",
      this));
  static_cast<QLabel*>(v->itemAt(0)->widget())->setWordWrap(true);
  auto* row = new QHBoxLayout;
  auto* sourceLabel = new QLabel("&Source directory:", this);
  row->addWidget(sourceLabel);
  edit_ = NameControl(new QLineEdit(this), 1102);
  sourceLabel->setBuddy(edit_);
  row->addWidget(edit_);
  auto* browse = NameControl(new QPushButton("&Browse...", this), 1104);
  row->addWidget(browse);
  v->addLayout(row);
  list_ = NameControl(new QListWidget(this), 1098);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The delegate is a child of the dialog and reads items_ directly while painting.
  list_->setItemDelegate(new Delegate(this));
  list_->setMinimumSize(440, 200);
  v->addWidget(list_);
  auto* b = new QDialogButtonBox(this);
  auto* ok = NameControl(b->addButton("&View", QDialogButtonBox::AcceptRole), 1);
  NameControl(b->addButton("&Cancel", QDialogButtonBox::RejectRole), 2);
  QPushButton* help = NameControl(b->addButton("&Help", QDialogButtonBox::HelpRole), 57669);
  ok->setDefault(true);
  connect(b, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(b, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(b);
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  ui::BindHelpButton(*help, *this);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnDoubleClick(); });
}

void CShowPcdFilesDlg::DoDataExchange(ui::CDataExchange& dx) { dx.Text(edit_, directory); }

bool CShowPcdFilesDlg::OnInitDialog() {
  // The base class comes first: Refresh begins by reading the edit field, which must already hold
  // the starting directory.
  CDialog::OnInitDialog();
  Refresh();
  return true;
}

// Lists the folder named in the edit field. The new entries are collected separately, so if the
// folder cannot be opened the old list stays, the last good path returns to the field and the
// result is false.
bool CShowPcdFilesDlg::Refresh() {
  UpdateData(true);
  const std::string folder = directory.toStdString();
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    directory = lastGood_;
    UpdateData(false);
    QApplication::beep();
    return false;
  }
  ui::CWaitCursor wait;
  std::vector<Item> folders, files;
  Item parentEntry;
  const bool root = isRoot(folder);
  fs::directory_iterator it(folder, ec);
  if (ec) {
    directory = lastGood_;
    UpdateData(false);
    QApplication::beep();
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A read error partway ends the loop, and the entries found so far are still shown.
    if (ec) break;
    const std::string name = it->path().filename().string();
    std::error_code sec;
    // status follows symbolic links, so a link to a directory is listed as a folder. An entry
    // whose status cannot be read is skipped.
    const auto status = fs::status(it->path(), sec);
    if (sec) continue;
    Item item;
    item.name = name;
    struct stat st {};
    item.time = ::stat(it->path().c_str(), &st) == 0 ? st.st_mtime : -1;
    if (fs::is_directory(status)) {
      item.folder = true;
      folders.push_back(item);
    } else if (endsWithPcd(name)) {
      item.size = fs::file_size(it->path(), sec);
      if (sec) item.size = 0;
      files.push_back(item);
    }
  }
  auto byName = [](const Item& a, const Item& b) { return lowered(a.name) < lowered(b.name); };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  items_.clear();
  // The final order is the parent entry, then folders, then files, the last two each sorted by
  // name without case.
  if (!root) {
    parentEntry.folder = parentEntry.parent = true;
    parentEntry.time = std::time(nullptr);
    items_.push_back(parentEntry);
  }
  items_.insert(items_.end(), folders.begin(), folders.end());
  items_.insert(items_.end(), files.begin(), files.end());
  list_->clear();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Passing the list as parent appends the item and gives the list ownership. The parent entry
    // has no text because the delegate draws its "..".
    auto* w = new QListWidgetItem(items_[i].parent ? QString() : QString::fromStdString(items_[i].name), list_);
    w->setData(Qt::UserRole, static_cast<int>(i));
  }
  lastGood_ = directory;
  return true;
}

void CShowPcdFilesDlg::OnDoubleClick() {
  const int row = list_->currentRow();
  // Rows are added in the order of items_, so the row number serves as the index here. A double
  // click on a file does nothing.
  if (row < 0 || row >= static_cast<int>(items_.size()) || !items_[row].folder) return;
  UpdateData(true);
  std::string folder = directory.toStdString();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Going up cuts the last part: /photos/summer becomes /photos, and /photos, whose only slash is
  // at position 0, becomes /.
  if (items_[row].parent) {
    const auto cut = folder.rfind('/');
    folder = cut == 0 || cut == std::string::npos ? "/" : folder.substr(0, cut);
  } else {
    folder = join(folder, items_[row].name);
  }
  directory = QString::fromStdString(folder);
  UpdateData(false);
  Refresh();
}

void CShowPcdFilesDlg::OnBrowse() {
  UpdateData(true);
  ui::FileDialogRequest r;
  r.folder = true;
  r.caption = ViewString(44);
  r.fileName = directory;
  r.help = true;
  const QString chosen = ui::fileDialogs()->getFileName(r);
  // A cancelled dialog returns an empty string, so directory keeps its value and the same folder
  // is just listed again.
  if (!chosen.isEmpty()) {
    directory = chosen;
    platform::Profile profile(kPcdforgeProductKey);
    // This r hides the dialog request of the same name. The second setting is written only if the
    // first write succeeded, so the check below sees the first failure.
    platform::Result r = profile.WriteProfileString("Paths", "ImagePath", chosen.toStdString());
    if (r) r = profile.WriteProfileString("Settings", "DataPath", chosen.toStdString());
    CheckSettingsWrite(r);
  }
  UpdateData(false);
  Refresh();
}

void CShowPcdFilesDlg::OnOK() {
  platform::Profile profile(kPcdforgeProductKey);
  // With the focus in the path field, as when Enter is pressed there, OK means going to that
  // directory, and the dialog stays open.
  if (edit_->hasFocus()) {
    Refresh();
    // Written after Refresh, which has already put the last good path back if the typed one could
    // not be listed.
    CheckSettingsWrite(profile.WriteProfileString("Paths", "ImagePath", directory.toStdString()));
    return;
  }
  UpdateData(true);
  const std::string folder = directory.toStdString();
  std::vector<std::string> names;
  bool any = false;
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* w = list_->item(row);
    if (!w->isSelected()) continue;
    any = true;
    const Item& item = items_[static_cast<std::size_t>(w->data(Qt::UserRole).toInt())];
    // The parent entry counts as a selection, so there is no beep, but it adds no name.
    if (item.parent) continue;
    const std::string path = join(folder, item.name);
    bool stop = false;
    // Repeats while a missing item is on removable media and the user chooses Retry, which gives
    // time to put the disc back. On other volumes a missing item ends the selection at once.
    for (;;) {
      std::error_code ec;
      if (fs::exists(path, ec)) {
        names.push_back(item.name);
        break;
      }
      platform::VolumeInfo vol;
      const bool removable = platform::volumeInfo(folder, vol).isOk() && vol.removable;
      if (!removable) {
        ViewMessage(47, ui::MB_ICONEXCLAMATION, {QString::fromStdString(path)});
        stop = true;
        break;
      }
      if (ViewMessage(46, ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION, {QString::fromStdString(path)}) != ui::IDRETRY) {
        stop = true;
        break;
      }
    }
    w->setSelected(false);
    // Names collected before the stop are kept and still go to the view below.
    if (stop) break;
  }
  if (!names.empty()) {
    ui::CWaitCursor wait;
    CheckSettingsWrite(profile.WriteProfileString("Paths", "ImagePath", folder));
    // The names are relative to folder and may be directories as well as files. The callback runs
    // before the dialog ends.
    if (view_) view_(folder, names);
  }
  if (!any) QApplication::beep();
  EndDialog(ui::IDOK);
}

}  // namespace photocd
