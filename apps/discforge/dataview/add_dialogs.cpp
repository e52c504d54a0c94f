/*
 * Lets the user pick files and folders from one source folder at a time and hands them to the
 * view's adder, with a small progress window for the add. The listed folder and its sorted entries
 * are the shared state: list row i stands for entry i, and the painting, selecting, opening and
 * adding code all rely on that. A change of folder goes through the edit field and then a fresh
 * listing, which alone updates the listed path. Adding builds full paths from that path and the
 * selected rows; the progress window only records a stop wish that the adder polls.
 */
#include "apps/discforge/dataview/add_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>

#include <strings.h>
#include <unistd.h>

#include "apps/discforge/dataview/bitmaps.h"
#include "apps/discforge/dataview/data_document.h"
#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/dataview/dialogs.h"
#include "apps/discforge/dataview/path_display.h"
#include "apps/discforge/dataview/source_folder.h"
#include "model/database/database.h"
#include "model/database/family.h"
#include "model/preferences/profile_store.h"
#include "platform/core/volume.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace discforge::dataview {

namespace {

// Holds the entry's index in the dialog's vector, from which the delegate draws; the item's own
// text is not what gets painted.
constexpr int kEntryRole = Qt::UserRole + 1;

QString fromBytes(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string toBytes(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Callers narrow the time to 32 bits only after this check: 2147483648, one past INT32_MAX, is
// refused instead of wrapping to a negative time. The value -1 is refused too, as the adder uses
// it for a time it cannot store.
bool dateIsSound(std::int64_t t) {
  if (t < INT32_MIN || t > INT32_MAX || t == -1) return false;
  std::time_t tt = std::time_t(t);
  std::tm out{};
  return ::localtime_r(&tt, &out) != nullptr;
}

// Draws an entry: picture, name, and for a file its size and date.
class EntryDelegate : public QStyledItemDelegate {
 public:
  // The vector is held by reference, so a new listing is drawn without a new delegate.
  EntryDelegate(const std::vector<CAddDataItemsDlg::Entry>& entries, QObject* parent)
      : QStyledItemDelegate(parent), entries_(entries) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int i = index.data(kEntryRole).toInt();
    if (i < 0 || i >= int(entries_.size())) return;
    const CAddDataItemsDlg::Entry& e = entries_[std::size_t(i)];
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    p->fillRect(r, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    // The picture is taken as 15 pixels high and centred: a row of 20 puts it 2 pixels below the
    // top.
    p->drawPixmap(r.left() + 4, r.top() + (r.height() - 15) / 2, listImage(e.isParent ? 3 : (e.isDir ? 0 : 1)));
    p->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    // The name and date come back already elided, but a size is kept whole, so in a very narrow
    // row the clip set below is what keeps it inside.
    const CAddDataItemsDlg::EntryTexts t = CAddDataItemsDlg::layoutEntry(e, r, option.fontMetrics);
    p->save();
    p->setClipRect(r);
    p->drawText(t.nameRect, Qt::AlignLeft | Qt::AlignVCenter, t.name);
    if (!e.isDir) {
      p->drawText(t.sizeRect, Qt::AlignRight | Qt::AlignVCenter, t.size);
      p->drawText(t.dateRect, Qt::AlignLeft | Qt::AlignVCenter, t.date);
    }
    p->restore();
    if (option.state & QStyle::State_HasFocus) {
      p->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
      p->drawRect(r.adjusted(0, 0, -1, -1));
    }
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // A row is at least 16 pixels high, so the 15 pixel picture fits even with a tiny font.
    return QSize(200, std::max(16, option.fontMetrics.height() + 2));
  }

 private:
  const std::vector<CAddDataItemsDlg::Entry>& entries_;
};

}  // namespace

// Columns are placed from the right: date, then size, then whatever is left for the name. With a
// row from 0 to 459, a date width of 120 and a size 40 wide, the date starts at 339, the size runs
// from 288 to 328 and the name from 26 to 278. Each max with `left` keeps a narrow row from
// pushing a column over the picture.
CAddDataItemsDlg::EntryTexts CAddDataItemsDlg::layoutEntry(const Entry& e, const QRect& r,
                                                           const QFontMetrics& metrics) {
  EntryTexts t;
  constexpr int kNameLeft = 26, kGap = 10;
  const int left = r.left() + kNameLeft;
  int nameRight = r.right();
  if (!e.isDir) {
    // The width comes from the current time's text plus two spare digits, not from the entry's own
    // date, so the date column starts at the same place in every file row.
    const int dateWidth = metrics.horizontalAdvance(formatFileTime(std::int32_t(std::time(nullptr))) + "00");
    t.dateRect = QRect(std::max(left, r.right() - dateWidth), r.top(), 0, r.height());
    t.dateRect.setRight(r.right());
    const QString date = dateIsSound(e.time) ? formatFileTime(std::int32_t(e.time)) : ui::loadString(137);
    t.date = metrics.elidedText(date, Qt::ElideRight, t.dateRect.width());
    // The size ends 10 pixels left of the date column; the name ends a gap before the size.
    const QString size = QString::number(long(e.size));
    const int sizeRight = std::max(left, t.dateRect.left() - kGap);
    // A number is shown whole, never elided: its whole-pixel advance may round below the digits'
    // real width, so the column has a pixel more.
    const int sizeLeft = std::max(left, sizeRight - metrics.horizontalAdvance(size) - 1);
    // QRect's corner points are inclusive, hence the -1: the width is exactly sizeRight -
    // sizeLeft.
    t.sizeRect = QRect(QPoint(sizeLeft, r.top()), QPoint(sizeRight - 1, r.bottom()));
    t.size = size;
    nameRight = sizeLeft - kGap;
  }
  t.nameRect = QRect(QPoint(left, r.top()), QPoint(std::max(left, nameRight), r.bottom()));
  t.name = metrics.elidedText(fromBytes(e.name), Qt::ElideRight, t.nameRect.width());
  return t;
}

// ---- Adding...

CAddingDlg::CAddingDlg(QWidget* parent) : QDialog(parent), opener_(parent) {
  setObjectName(QStringLiteral("6028"));
  setWindowTitle(QStringLiteral("Adding..."));
  ::ui::SettleAtShow(*this);
  auto* v = new QVBoxLayout(this);
  animation_ = new QProgressBar(this);
  animation_->setObjectName(QStringLiteral("6054"));
  // An equal minimum and maximum turns the bar into a busy indicator, as the number of files is
  // not known beforehand.
  animation_->setRange(0, 0);
  animation_->setTextVisible(false);
  v->addWidget(animation_);
  v->addWidget(new QLabel(QStringLiteral("Adding files to the CD Layout..."), this));
  folder_ = new QLabel(this);
  folder_->setObjectName(QStringLiteral("6000"));
  folder_->setMinimumWidth(320);
  v->addWidget(folder_);
  auto* stop = new QPushButton(QStringLiteral("&Stop"), this);
  stop->setObjectName(QStringLiteral("2"));
  v->addWidget(stop, 0, Qt::AlignHCenter);
  connect(stop, &QPushButton::clicked, this, &CAddingDlg::OnStop);
}

void CAddingDlg::SetFolderText(const std::string& path) {
  QString shown;
  CompactPathForWindow(folder_, fromBytes(path), shown, 0);
  folder_->setText(shown);
  // The adder runs the event loop only at every 16th breath, so a plain update could stay
  // unpainted for many folders.
  folder_->repaint();
}

QString CAddingDlg::folderText() const { return folder_->text(); }

// Runs inside the adder's own event processing, so it must not delete the window. It sets the flag
// and hides; the adder's breathe() then sees the flag and throws StopAdding, and AddFiles deletes
// the window after the walk has unwound.
void CAddingDlg::OnStop() {
  if (ui::AfxMessageBox(6047, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES) return;
  stop_ = true;
  if (opener_) opener_->setEnabled(true);
  hide();
}

// ---- Add Data Items

CAddDataItemsDlg::CAddDataItemsDlg(layoutdb::Database* db, CDataView* view, QWidget* parent)
    : CDialog(parent, 151), db_(db), view_(view) {
  setWindowTitle(QStringLiteral("Add Data Items"));
  auto* grid = new QGridLayout(this);
  auto* intro = new QLabel(QStringLiteral("Choose the source directory containing the subdirectories or files that you "
                                          "want to add to your new CD, and select Add Now below.  Use the Priorities "
                                          "selection to choose the relative importance of the items you are adding."),
                           this);
  intro->setWordWrap(true);
  grid->addWidget(intro, 0, 0, 1, 3);
  auto* sourceLabel = new QLabel(QStringLiteral("&Source directory:"), this);
  grid->addWidget(sourceLabel, 1, 0);
  edit_ = new QLineEdit(this);
  sourceLabel->setBuddy(edit_);
  edit_->setObjectName(QStringLiteral("1102"));
  grid->addWidget(edit_, 1, 1);
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
  browse->setObjectName(QStringLiteral("1104"));
  grid->addWidget(browse, 1, 2);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("1098"));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // setItemDelegate takes no ownership; the list as parent is what deletes the delegate.
  list_->setItemDelegate(new EntryDelegate(entries_, list_));
  list_->setMinimumSize(460, 220);
  grid->addWidget(list_, 2, 0, 1, 3);
  auto* prioritiesLabel = new QLabel(QStringLiteral("&Priorities:"), this);
  grid->addWidget(prioritiesLabel, 3, 0);
  combo_ = new CFamilyCombo(this);
  prioritiesLabel->setBuddy(combo_);
  combo_->setObjectName(QStringLiteral("1101"));
  grid->addWidget(combo_, 3, 1);
  auto* row = new QHBoxLayout;
  auto* add = new QPushButton(QStringLiteral("&Add Now"), this);
  add->setObjectName(QStringLiteral("1"));
  add->setDefault(true);
  auto* done = new QPushButton(QStringLiteral("C&ontinue"), this);
  done->setObjectName(QStringLiteral("2"));
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  help->setObjectName(QStringLiteral("9"));
  ConnectHelp(help);
  row->addStretch();
  row->addWidget(add);
  row->addWidget(done);
  row->addWidget(help);
  grid->addLayout(row, 4, 0, 1, 3);
  connect(add, &QPushButton::clicked, this, [this] { OnAddNow(); });
  connect(done, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { OpenEntry(list_->row(item)); });

  const char* home = std::getenv("HOME");
  // The saved DataPath wins, with HOME as its fallback and "/" when HOME is unset or empty.
  // Nothing is listed until OnInitDialog.
  std::string start = home && *home ? home : "/";
  if (DataDocument* doc = view_ ? view_->dataDocument() : nullptr)
    if (doc->profile()) start = doc->profile()->getString("Settings", "DataPath", start);
  edit_->setText(fromBytes(start));
}

bool CAddDataItemsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The button is found by its object name, so the constructor must go on naming it "2".
  findChild<QPushButton*>(QStringLiteral("2"))->setText(ui::loadString(121));
  fillCombo();
  ListSourceDirectory();
  return true;
}

void CAddDataItemsDlg::fillCombo() { combo_->FillFromDatabase(db_, nullptr); }

layoutdb::Family* CAddDataItemsDlg::selectedFamily() const { return combo_->GetSelectedFamily(); }

void CAddDataItemsDlg::SetSourceText(const QString& text) { edit_->setText(text); }

void CAddDataItemsDlg::ListSourceDirectory() {
  std::string typed = toBytes(edit_->text());
  std::filesystem::path full(typed);
  if (!full.is_absolute()) {
    std::error_code ec;
    // A relative path counts from the process's current directory: from /home/a, "../b/" becomes
    // /home/b once normalized and stripped. An empty field therefore lists the current directory
    // itself.
    full = std::filesystem::current_path(ec) / full;
  }
  std::string path = full.lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (::access(path.c_str(), F_OK) != 0) {
    edit_->setText(fromBytes(listed_));
    QApplication::beep();
    return;
  }
  ui::CWaitCursor wait;
  list_->setUpdatesEnabled(false);
  // The items go before the entries they index, and painting is off until both are rebuilt.
  list_->clear();
  entries_.clear();
  if (path != "/") entries_.push_back(Entry{"", std::int64_t(std::time(nullptr)), 0, true, true});
  listFolder(path, [&](const SourceEntry& e) {
    // Entry keeps the size in 32 bits, so a file of 4 GB or more is left out; 4294967296 would
    // show as 0. Files above 0x7FFFFFFF bytes are still listed here, and the adder refuses them
    // with a message.
    if (e.isSystem || e.size >= (std::uint64_t(1) << 32) || isSwapFile(joinPath(path, e.name))) return true;
    entries_.push_back(Entry{e.name, e.mtime, std::uint32_t(e.size), e.isDir, false});
    return true;
  });
  // Parent first, then folders, then files, each by name without regard to ASCII case. Names that
  // differ only in case keep the order they were read in.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.isParent != b.isParent) return a.isParent;
    if (a.isDir != b.isDir) return a.isDir;
    return ::strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  // Rows are made only after the sort, which ties row i to entries_[i]; sorting the widget itself
  // would break the lookups by row.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto* item = new QListWidgetItem(list_);
    item->setData(kEntryRole, int(i));
    item->setText(fromBytes(entries_[i].name));
  }
  list_->setUpdatesEnabled(true);
  listed_ = path;
  edit_->setText(fromBytes(path));
}

void CAddDataItemsDlg::OpenEntry(int row) {
  if (row < 0 || row >= int(entries_.size())) return;
  const Entry& e = entries_[std::size_t(row)];
  if (!e.isDir) return;
  std::string next;
  if (e.isParent) {
    const std::size_t slash = listed_.rfind('/');
    // "/home/a" goes up to "/home", and "/home", whose only slash is at 0, goes up to "/".
    next = slash == 0 || slash == std::string::npos ? "/" : listed_.substr(0, slash);
  } else {
    next = joinPath(listed_, e.name);
  }
  edit_->setText(fromBytes(next));
  // `e` refers into entries_, which this call clears, so the target path has to be complete before
  // it.
  ListSourceDirectory();
}

void CAddDataItemsDlg::selectNames(const std::vector<std::string>& names) {
  for (int i = 0; i < list_->count(); ++i) {
    const Entry& e = entries_[std::size_t(i)];
    // The parent entry has an empty name, so without the last test an empty string in `names`
    // would select it.
    list_->item(i)->setSelected(std::find(names.begin(), names.end(), e.name) != names.end() && !e.isParent);
  }
}

void CAddDataItemsDlg::OnAddNow() {
  if (edit_->hasFocus()) {
    ListSourceDirectory();
    if (DataDocument* doc = view_ ? view_->dataDocument() : nullptr)
      if (doc->profile()) doc->profile()->writeString("Settings", "DataPath", listed_);
    return;
  }
  std::vector<std::string> paths;
  bool anySelected = false;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    if (!item->isSelected()) continue;
    // Set before the parent test, so choosing only the parent entry clears that selection without
    // a beep.
    anySelected = true;
    const Entry& e = entries_[std::size_t(i)];
    if (e.isParent) {
      item->setSelected(false);
      continue;
    }
    const std::string path = joinPath(listed_, e.name);
    SourceEntry st;
    // The listing may be out of date by now, so each item is looked up again before it is handed
    // on.
    bool found = statSource(path, st);
    if (!found) {
      platform::VolumeInfo facts;
      // A removable or CD drive may just lack its disc, so the user can retry until the item is
      // found or they cancel; elsewhere a notice is enough.
      const bool removable = platform::volumeInfo(listed_, facts).isOk() &&
                             (facts.removable || facts.driveType == platform::DriveType::cdrom);
      if (removable) {
        while (!found &&
               ui::messageBox(198, {fromBytes(path)}, ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION) == ui::IDRETRY)
          found = statSource(path, st);
      } else {
        ui::messageBox(199, {fromBytes(path)}, ui::MB_ICONEXCLAMATION);
      }
      // Ends the collecting, not the add: paths gathered so far are still entered, while this item
      // and the ones after it stay selected.
      if (!found) break;
    }
    paths.push_back(path);
    item->setSelected(false);
  }
  if (!paths.empty() && view_) {
    ui::CWaitCursor wait;
    // This dialog is passed as the owner, which AddFiles disables while its progress window is up
    // and enables again at the end.
    view_->AddFiles(paths, false, selectedFamily(), true, this, true);
  } else if (!anySelected) {
    QApplication::beep();
  }
  if (view_) view_->refreshDiscInfo();
}

void CAddDataItemsDlg::OnBrowse() {
  ui::FileDialogRequest r;
  r.folder = true;
  r.caption = ui::loadString(195);
  r.fileName = fromBytes(listed_);
  r.help = true;
  const QString chosen = ui::fileDialogs()->getFileName(r);
  // An empty result means the chooser was cancelled; the edit, the list and the saved path stay as
  // they are.
  if (chosen.isEmpty()) return;
  edit_->setText(chosen);
  ListSourceDirectory();
  // Saved after the listing, so the profile gets the normalized path that is really shown.
  if (DataDocument* doc = view_ ? view_->dataDocument() : nullptr)
    if (doc->profile()) doc->profile()->writeString("Settings", "DataPath", listed_);
}

}  // namespace discforge::dataview
