/*
 * Lets the user choose the directories for temporary files, through a page that lists them, a
 * dialog that edits one, and questions put while a disc is being made. The page's real data is
 * m_entries, strings of the form "path,free,limit": entryFor builds them, split takes them apart,
 * and fillList redraws the list after a change. Load must come before the page opens, and Store
 * writes nothing until it has been opened. While the system directory is in use, the list holds
 * that one entry and only its limit can be edited.
 */
#include "apps/vcdforge/prefs/temp_dir_pages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "apps/vcdforge/model/strings.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"
#include "ui/core/control_names.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace vcdforge {

namespace {

// One of vcdforge's messages, formatted, shown under its id.
int box(int id, const std::string& arg, unsigned flags) {
  // Without an argument the text is shown as it stands, with no formatting.
  const std::string message = arg.empty() ? LoadString(id) : platform::formatMessage(LoadString(id), {arg});
  ui::MessageBoxRequest r;
  r.text = QString::fromStdString(message);
  r.caption = ui::loadString(57344);
  r.flags = flags;
  r.stringId = r.helpId = unsigned(id);
  return ui::messageBoxes()->show(r);
}

constexpr const char* kMoreSpaceText =
    "There is not enough temporary disk space available to create your Video CD. Please select an additional "
    "temporary directory on another hard disk drive, or delete some files and try again.";

// "path,free,limit" split at its first and last comma.
struct EntryParts {
  QString path, free, limit;
};
// "/tmp,500,20" has its commas at 4 and 8, giving "/tmp", "500" and "20". Text without a comma is
// taken as a path alone.
EntryParts split(const QString& entry) {
  const int first = int(entry.indexOf(',')), last = int(entry.lastIndexOf(','));
  if (first < 0) return {entry, {}, {}};
  return {entry.left(first), entry.mid(first + 1, last - first - 1), entry.mid(last + 1)};
}

}  // namespace

// ---- CTempDirDlg

CTempDirDlg::CTempDirDlg(unsigned templateId, QWidget* parent, const VolumeFacts& facts)
    : CDialog(parent, templateId), facts_(facts) {
  setWindowTitle(QStringLiteral("Add Temporary Files Directory"));
  auto* grid = new QGridLayout(this);
  int row = 0;
  // The note takes the first grid row and moves the rest down, which is why the rows are counted
  // and not fixed.
  if (templateId == kMoreSpaceTemplate) {
    auto* note = new QLabel(QString::fromLatin1(kMoreSpaceText));
    note->setWordWrap(true);
    grid->addWidget(note, row++, 0, 1, 3);
  }
  auto* pathLabel = new QLabel(QStringLiteral("&Path:"));
  grid->addWidget(pathLabel, row, 0);
  path_ = ui::NameControl(new QLineEdit, 1103);
  pathLabel->setBuddy(path_);
  grid->addWidget(path_, row, 1);
  browse_ = ui::NameControl(new QPushButton(QStringLiteral("&Browse...")), 1107);
  grid->addWidget(browse_, row++, 2);
  limited_ = ui::NameControl(new QCheckBox(QStringLiteral("&Limit disk space usage")), 1143);
  grid->addWidget(limited_, row++, 0, 1, 3);
  auto* sizeLabel = new QLabel(QStringLiteral("&Size in MB:"));
  grid->addWidget(sizeLabel, row, 0);
  size_ = ui::NameControl(new QLineEdit, 1145);
  sizeLabel->setBuddy(size_);
  grid->addWidget(size_, row++, 1);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, row, 0, 1, 3);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(limited_, &QCheckBox::toggled, this, [this] {
    UpdateData(true);
    // The size can be typed only while the limit is ticked.
    size_->setEnabled(m_bLimited != 0);
  });
  connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
}

// The caller sets the members before DoModal, and they decide here what can be edited. With
// m_bPathFixed set, only the limit and its size remain open to change.
bool CTempDirDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  size_->setEnabled(m_bLimited != 0);
  path_->setEnabled(!m_bPathFixed);
  browse_->setEnabled(!m_bPathFixed);
  return true;
}

void CTempDirDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(path_, m_strPath);
  dx.Check(limited_, m_bLimited);
  dx.Text(size_, m_nSize);
}

void CTempDirDlg::browse() {
  // Reads the fields first: the folder dialog starts from the typed path, and the write at the end
  // must not undo a limit or size just entered.
  UpdateData(true);
  ui::FileDialogRequest r;
  r.folder = true;
  r.caption = QStringLiteral("Browse");
  r.fileName = m_strPath;
  r.help = true;
  const QString chosen = ui::fileDialogs()->getFileName(r);
  // An empty answer means no folder was chosen, and the fields stay as they are.
  if (chosen.isEmpty()) return;
  m_strPath = chosen;
  UpdateData(false);
}

void CTempDirDlg::OnOK() {
  // A failed exchange leaves the dialog open, as does a refused directory below.
  if (!UpdateData(true)) return;
  std::string path = m_strPath.toStdString();
  // The empty path is caught first, so the check is not asked about it; any answer but 0 refuses
  // the directory.
  if (path.empty() || CheckTempDirectory(path, facts_) != 0) {
    box(IDS_BAD_TEMP_DIRECTORY, m_strPath.toStdString(), ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return;
  }
  // The path is written back from the checked string, so a change made to it by the check would
  // reach the caller.
  m_strPath = QString::fromStdString(path);
  EndDialog(ui::IDOK);
}

// ---- CPrefDiscCr

CPrefDiscCr::CPrefDiscCr(const std::string& systemTemp, QWidget* parent, const VolumeFacts& facts)
    : CPropertyPage(168, QStringLiteral("Disc creation")), systemTemp_(systemTemp), facts_(facts) {
  setParent(parent);
  // This local hides the message function box() within the constructor.
  auto* box = new QVBoxLayout(this);
  auto* caption = new QLabel(QStringLiteral("&Directories for temporary files:"));
  box->addWidget(caption);
  list_ = ui::NameControl(new QTreeWidget, 1140);
  caption->setBuddy(list_);
  list_->setColumnCount(3);
  // The dialog's headings "&Path", "Free (MB)" and "Limit (MB)"; a header shows no mnemonic.
  list_->setHeaderLabels({QStringLiteral("Path"), QStringLiteral("Free (MB)"), QStringLiteral("Limit (MB)")});
  list_->setRootIsDecorated(false);
  list_->header()->setStretchLastSection(false);
  // The path column takes the spare width; the last column is kept from stretching for that
  // reason.
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  box->addWidget(list_);
  auto* row = new QHBoxLayout;
  useSystem_ = ui::NameControl(new QCheckBox(QStringLiteral("Use the system &TEMP directory")), 1051);
  add_ = ui::NameControl(new QPushButton(QStringLiteral("Add...")), 1088);
  remove_ = ui::NameControl(new QPushButton(QStringLiteral("Remove...")), 1089);
  row->addWidget(useSystem_);
  row->addStretch();
  row->addWidget(add_);
  row->addWidget(remove_);
  box->addLayout(row);
  // Bound to clicked, not toggled, so ticking the box from code during a data exchange does not
  // rebuild the list.
  connect(useSystem_, &QCheckBox::clicked, this, [this] { onUseSystemTemp(); });
  connect(add_, &QPushButton::clicked, this, [this] { onAdd(); });
  connect(remove_, &QPushButton::clicked, this, [this] { onRemove(); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { onEdit(); });
}

void CPrefDiscCr::Load(const platform::Profile& profile) {
  const std::string section = LoadString(IDS_TEMP_DIRECTORIES);
  m_entries.clear();
  // The bounds keep a damaged count from making the loop below run on: -5 becomes 0 and 50000
  // becomes 1000.
  const int count = std::clamp(profile.GetProfileInt(section, "bNumberOfDirs", 0), 0, 1000);
  // Nothing stored means the system directory. Its entry is not made here but in onUseSystemTemp,
  // when the page opens.
  if (count == 0) {
    m_bUseWinTempDir = 1;
    return;
  }
  m_bUseWinTempDir = profile.GetProfileInt(section, "bUseWinTempDir", 1) != 0 ? 1 : 0;
  for (int i = 0; i < count; ++i) {
    const std::string v = profile.GetProfileString(section, "TempDir" + std::to_string(i));
    // Missing or empty entries are skipped and the rest close up: with only TempDir0 and TempDir2
    // filled, the list has rows 0 and 1.
    if (!v.empty()) m_entries << QString::fromStdString(v);
  }
  // onUseSystemTemp builds the system directory's entry anew, so its limit has to be kept apart
  // from the list or it would be lost.
  if (m_bUseWinTempDir && !m_entries.isEmpty())
    m_nWinTempLimit = CTempDirSet::EntryLimit(m_entries.front().toStdString());
}

platform::Result CPrefDiscCr::Store(platform::Profile& profile) const {
  // A page that was never opened has nothing to save and counts as success. Before OnInitDialog
  // the system directory's entry may not exist yet, and a count of 0 could be written.
  if (!initialised_) return platform::Result::ok();
  const std::string section = LoadString(IDS_TEMP_DIRECTORIES);
  platform::Result first;
  keepFirstFailure(first, profile.WriteProfileInt(section, "bUseWinTempDir", m_bUseWinTempDir));
  // The count sets how far Load reads. After shrinking from 3 directories to 2, the old TempDir2
  // stays in the profile but is not read.
  keepFirstFailure(first, profile.WriteProfileInt(section, "bNumberOfDirs", int(m_entries.size())));
  for (int i = 0; i < m_entries.size(); ++i)
    if (!m_entries[i].isEmpty())
      keepFirstFailure(first,
                       profile.WriteProfileString(section, "TempDir" + std::to_string(i), m_entries[i].toStdString()));
  return first;
}

bool CPrefDiscCr::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  fillList();
  // Must follow the base class, since it reads the check box back into the member. It also sets
  // the Add and Remove buttons for the loaded state.
  onUseSystemTemp();
  initialised_ = true;
  return true;
}

void CPrefDiscCr::DoDataExchange(ui::CDataExchange& dx) { dx.Check(useSystem_, m_bUseWinTempDir); }

QString CPrefDiscCr::entryFor(const QString& path, unsigned limit) const {
  // The free space is measured at this moment, and a limit of 0 stands for none. The path is
  // joined in front instead of being filled in by arg(), so a "%1" within a directory name is not
  // taken for a placeholder.
  return path + QStringLiteral(",%1,%2")
                    .arg(static_cast<unsigned long long>(GetFreeMegabytes(path.toStdString(), facts_)))
                    .arg(limit);
}

void CPrefDiscCr::fillList() {
  // Built anew in the order of m_entries, so a row number is also an index into it; onRemove and
  // onEdit rely on that. Clearing also drops the current row.
  list_->clear();
  for (const QString& e : m_entries) {
    const EntryParts p = split(e);
    // Given the list as parent, the item adds itself to it and is owned by it.
    auto* item = new QTreeWidgetItem(list_, {p.path, p.free, p.limit});
    item->setTextAlignment(1, Qt::AlignRight);
    item->setTextAlignment(2, Qt::AlignRight);
  }
}

void CPrefDiscCr::onUseSystemTemp() {
  UpdateData(true);
  if (m_bUseWinTempDir) {
    QString temp = QString::fromStdString(systemTemp_);
    if (temp.isEmpty()) temp = QStringLiteral("/");
    // Ticking the box replaces the whole list, so directories added by hand are gone from it.
    // Unticking leaves this entry in place as the first of an editable list.
    m_entries = {entryFor(temp, m_nWinTempLimit)};
    fillList();
  }
  // With the system directory in use the list must keep exactly its one entry, so nothing can be
  // added or removed.
  add_->setEnabled(!m_bUseWinTempDir);
  remove_->setEnabled(!m_bUseWinTempDir);
}

void CPrefDiscCr::onAdd() {
  CTempDirDlg dlg(CTempDirDlg::kAddTemplate, this, facts_);
  if (dlg.DoModal() != ui::IDOK) return;
  // A size left in the field counts only if the limit is ticked: 200 with the box clear is stored
  // as 0.
  m_entries << entryFor(dlg.m_strPath, dlg.m_bLimited ? dlg.m_nSize : 0);
  fillList();
}

void CPrefDiscCr::onRemove() {
  // -1 stands for no current row.
  const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
  if (row < 0) {
    // With nothing selected the focus moves to the list, so the user can pick a row; an empty list
    // is left alone.
    if (list_->topLevelItemCount() > 0) list_->setFocus();
    return;
  }
  m_entries.removeAt(row);
  fillList();
}

void CPrefDiscCr::onEdit() {
  const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
  if (row < 0 || row >= m_entries.size()) return;
  const EntryParts p = split(m_entries[row]);
  CTempDirDlg dlg(CTempDirDlg::kAddTemplate, this, facts_);
  dlg.m_strPath = p.path;
  dlg.m_nSize = p.limit.toUInt();
  // The reverse of what is stored: a limit of 0 opens the dialog with the box clear, 200 with it
  // ticked.
  dlg.m_bLimited = dlg.m_nSize != 0;
  // The system directory's path is not the user's to change here, only its limit.
  dlg.m_bPathFixed = m_bUseWinTempDir != 0;
  if (dlg.DoModal() != ui::IDOK) return;
  const unsigned limit = dlg.m_bLimited ? dlg.m_nSize : 0;
  // The free space is measured again, even if only the limit was changed.
  m_entries[row] = entryFor(dlg.m_strPath, limit);
  // Remembered for onUseSystemTemp, which would otherwise rebuild the entry with the former limit.
  if (m_bUseWinTempDir) m_nWinTempLimit = limit;
  fillList();
}

// ---- the set's services

TempDirServices::Answer UiTempDirServices::AskSameDrive(const std::string& discforgeTemp) {
  const int a = box(IDS_SAME_TEMP_DRIVE, discforgeTemp, ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION);
  // Any answer other than Yes or No counts as Cancel.
  return a == ui::IDYES ? kYes : a == ui::IDNO ? kNo : kCancel;
}

bool UiTempDirServices::ConfirmStop() {
  return box(IDS_STOP_CREATION, {}, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) == ui::IDYES;
}

bool UiTempDirServices::AskForDirectory(DirChoice& choice) {
  CTempDirDlg dlg(CTempDirDlg::kMoreSpaceTemplate, nullptr, facts_);
  // On Cancel the caller's choice is left untouched.
  if (dlg.DoModal() != ui::IDOK) return false;
  choice.path = dlg.m_strPath.toStdString();
  choice.limited = dlg.m_bLimited != 0;
  // The size is handed over even when the limit is not ticked, so the caller must look at limited
  // before using it.
  choice.sizeMB = dlg.m_nSize;
  return true;
}

}  // namespace vcdforge
