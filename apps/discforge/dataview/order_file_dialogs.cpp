/*
 * Finds files by name pattern, sorts a set of files, moves files into a priority family and shows
 * the properties of one file, in four dialogs over the layout database. The search dialog walks
 * the view's entries and hands the selected results to the priority dialog, then marks the
 * document modified if that was confirmed. List rows carry plain pointers to the file nodes, so
 * the nodes must outlive them. Controls are named by their numeric id, and the code finds many of
 * them again by that name.
 */
#include "apps/discforge/dataview/order_file_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "apps/discforge/dataview/data_document.h"
#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/dialogs.h"
#include "apps/discforge/dataview/family_combos.h"
#include "apps/discforge/dataview/order_bitmaps.h"
#include "apps/discforge/dataview/order_list.h"
#include "apps/discforge/dataview/order_tree.h"
#include "apps/discforge/dataview/order_view.h"
#include "model/common/intl_formats.h"
#include "model/database/database.h"
#include "model/database/family.h"
#include "model/database/names.h"
#include "model/database/node.h"
#include "platform/core/text.h"

namespace discforge::dataview {

using layoutdb::Family;
using layoutdb::FNode;

namespace {

// The node pointer is stored as void* and must be read back through the same type. The row does
// not own the node.
constexpr int kFileRole = Qt::UserRole;
// The name is kept beside the path because the rows show the source path but are ordered by the
// file's own name.
constexpr int kNameRole = Qt::UserRole + 2;

QPushButton* makeButton(QWidget* parent, const char* text, int id) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::number(id));
  // In a Qt dialog an auto-default button becomes the default when it gets the focus. With that
  // off, Enter stays with the one button given setDefault(true).
  b->setAutoDefault(false);
  return b;
}

// Every search of the program counts on from where the last one stopped.
unsigned long examined = 0;

// A static inside the function, so one hook serves all search dialogs and exists before its first
// use. It is empty until setProcessHook gives it a value, which is why the caller tests it.
std::function<void(CFindFilesDlg&)>& processHook() {
  static std::function<void(CFindFilesDlg&)> hook;
  return hook;
}

// A result row: the file's source path in the dialog font, 18 pixels high.
class ResultDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    const bool selected = opt.state & QStyle::State_Selected;
    p->fillRect(opt.rect, opt.palette.color(selected ? QPalette::Highlight : QPalette::Base));
    p->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect r = opt.rect.adjusted(1, 1, 0, -1);
    p->drawText(r.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
    if (opt.state & QStyle::State_HasFocus) {
      p->setPen(Qt::DotLine);
      // A one-pixel pen draws the right and bottom edges of a rectangle one pixel outside its
      // size, so the frame is shrunk by one to stay within the row.
      p->drawRect(opt.rect.adjusted(0, 0, -1, -1));
    }
  }
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    // Only the height is fixed; the base class still measures the width, so that long paths count
    // in full.
    return QSize(QStyledItemDelegate::sizeHint(opt, index).width(), 18);
  }
};

}  // namespace

// Walks name and pattern together in upper case, so case does not matter for ASCII letters. For
// "readme.txt" and "*.TXT", the star takes README, the dot meets the dot, and T, X, T match one by
// one until both strings are used up.
bool MatchName(const std::string& rawName, const std::string& rawPattern) {
  const std::string name = platform::upperAscii(rawName), pattern = platform::upperAscii(rawPattern);
  std::size_t i = 0, j = 0;
  while (i < name.size() && j < pattern.size()) {
    const char c = pattern[j];
    // A star takes characters up to the next dot or the end of the name, possibly none, and does
    // not give any back when a later character fails to match.
    if (c == '*') {
      while (i < name.size() && name[i] != '.') ++i;
      ++j;
    } else if (c == '?' || c == name[i]) {
      ++i;
      ++j;
    } else {
      return false;
    }
  }
  return i == name.size() && j == pattern.size();
}

// Gives a negative, zero or positive result like strcmp. Keys 1, 2 and 3 are type, size and date,
// and another value compares names. Files that are equal by type, size or date fall back to the
// name, so the order does not depend on how they were listed before.
int CompareFiles(FNode* a, FNode* b, int key, int direction) {
  const std::string na = a->GetName(), nb = b->GetName();
  int r = 0;
  switch (key) {
    case 1: {
      // The type is the text from the first dot on, with the dot itself; a name without a dot
      // counts as having an empty type.
      const auto ta = na.find('.'), tb = nb.find('.');
      r = layoutdb::compareNoCase(ta == std::string::npos ? std::string() : na.substr(ta),
                                  tb == std::string::npos ? std::string() : nb.substr(tb));
      if (r == 0) r = layoutdb::compareNoCase(na, nb);
      break;
    }
    case 2:
      r = a->GetSize() < b->GetSize() ? -1 : a->GetSize() > b->GetSize() ? 1 : layoutdb::compareNoCase(na, nb);
      break;
    case 3:
      // Ascending lists the newest file first.
      r = a->GetTime() == b->GetTime() ? layoutdb::compareNoCase(na, nb) : a->GetTime() > b->GetTime() ? -1 : 1;
      break;
    default: r = layoutdb::compareNoCase(na, nb);
  }
  // Descending negates the whole result, so the tie-break by name is reversed as well.
  return direction ? -r : r;
}

void SortFiles(std::vector<FNode*>& files, int key, int direction) {
  std::vector<FNode*> sorted;
  for (FNode* f : files) {
    // An insertion sort: each file goes behind all those that compare less or equal, so files that
    // compare equal keep the order they came in. The vector is replaced only at the end. The time
    // grows with the square of the file count.
    auto at = sorted.begin();
    while (at != sorted.end() && CompareFiles(*at, f, key, direction) <= 0) ++at;
    sorted.insert(at, f);
  }
  files = std::move(sorted);
}

// ---- Find Files

CFindFilesDlg::CFindFilesDlg(COrderView* view, QWidget* parent) : ui::CDialog(parent, 14010), view_(view) {
  setWindowTitle(QStringLiteral("Find Files"));
  // The result list grows with the window; its start size is its least.
  SetResizable(true);
  auto* grid = new QGridLayout(this);
  auto* top = new QHBoxLayout;
  auto* named = new QLabel(QStringLiteral("&Named:"), this);
  top->addWidget(named);
  name_ = new QLineEdit(this);
  named->setBuddy(name_);
  name_->setObjectName(QStringLiteral("14027"));
  top->addWidget(name_, 1);
  grid->addLayout(top, 0, 0);
  results_ = new QListWidget(this);
  results_->setObjectName(QStringLiteral("14028"));
  results_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  results_->setItemDelegate(new ResultDelegate(results_));
  results_->setMinimumSize(360, 200);
  grid->addWidget(results_, 1, 0);
  auto* buttons = new QVBoxLayout;
  auto* find = makeButton(this, "Find Now", 14036);
  find->setDefault(true);
  buttons->addWidget(find);
  buttons->addWidget(makeButton(this, "Stop", 14034));
  buttons->addWidget(makeButton(this, "Select All", 14035));
  buttons->addWidget(makeButton(this, "Deselect All", 14032));
  buttons->addWidget(makeButton(this, "Change Priority", 14033));
  buttons->addWidget(makeButton(this, "Close", 2));
  buttons->addStretch();
  // The buttons span both grid rows, so the column stands beside the name field as well as the
  // result list.
  grid->addLayout(buttons, 0, 1, 2, 1);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(1, 1);
  connect(find, &QPushButton::clicked, this, [this] { OnFindNow(); });
  // These lookups go by object name, so they work only after makeButton has created the buttons as
  // children of this dialog.
  connect(button(14034), &QPushButton::clicked, this, [this] { OnStop(); });
  connect(button(14035), &QPushButton::clicked, this, [this] { OnSelectAll(); });
  connect(button(14032), &QPushButton::clicked, this, [this] { OnDeselectAll(); });
  connect(button(14033), &QPushButton::clicked, this, [this] { OnChangePriority(); });
  connect(button(2), &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(results_, &QListWidget::itemSelectionChanged, this, [this] { SetButtonsByList(); });
}

void CFindFilesDlg::setProcessHook(std::function<void(CFindFilesDlg&)> hook) { processHook() = std::move(hook); }

QPushButton* CFindFilesDlg::button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

bool CFindFilesDlg::OnInitDialog() {
  ui::CDialog::OnInitDialog();
  name_->setText(QStringLiteral("*.*"));
  // With an empty list only Find Now and Close can be used, as the mask does not cover those two.
  SetButtons(0);
  return true;
}

void CFindFilesDlg::showEvent(QShowEvent* e) {
  // The layout keeps the buttons at the right edge and the list's distances to the edges; the
  // dialog does not shrink below its start size.
  ui::CDialog::showEvent(e);
  setMinimumSize(size());
}

void CFindFilesDlg::SetButtons(int mask) {
  static const std::pair<int, int> bits[] = {
      {kStop, 14034}, {kSelectAll, 14035}, {kDeselectAll, 14032}, {kChangePriority, 14033}};
  for (const auto& [bit, id] : bits) {
    QPushButton* b = button(id);
    // Asked before the change, because Qt takes the focus away from a widget when it is disabled.
    // A button that had the focus passes it to Find Now, which the mask never disables, so the
    // keyboard stays useful after Stop or Select All turns itself off.
    const bool had = b->hasFocus();
    b->setEnabled(mask & bit);
    if (had && !b->isEnabled()) button(14036)->setFocus();
  }
}

// Reads the state back from the buttons, so there is no separate copy of the mask to keep in step
// with them.
int CFindFilesDlg::buttonMask() const {
  int mask = 0;
  if (button(14034)->isEnabled()) mask |= kStop;
  if (button(14035)->isEnabled()) mask |= kSelectAll;
  if (button(14032)->isEnabled()) mask |= kDeselectAll;
  if (button(14033)->isEnabled()) mask |= kChangePriority;
  return mask;
}

void CFindFilesDlg::SetButtonsByList() {
  if (results_->count() == 0) return SetButtons(0);
  // Change Priority is enabled as soon as there are results, even with none selected;
  // OnChangePriority returns early in that case.
  SetButtons(kSelectAll | kChangePriority | (results_->selectedItems().isEmpty() ? 0 : kDeselectAll));
}

void CFindFilesDlg::AddResult(FNode* file) {
  const QByteArray name = QByteArray::fromStdString(file->GetName());
  // Sorted by name, bytes compared.
  int at = results_->count();
  // A binary search for the first row whose name is greater, so a file with an equal name goes
  // behind those already there. With A, B, B, C in the list, a further B goes to index 3. It
  // relies on rows being added only through here.
  int lo = 0, hi = results_->count();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (results_->item(mid)->data(kNameRole).toByteArray() <= name)
      lo = mid + 1;
    else
      hi = mid;
  }
  at = lo;
  std::string source;
  file->GetSourcePath(source);
  auto* item = new QListWidgetItem(QString::fromStdString(source));
  item->setData(kFileRole, QVariant::fromValue<void*>(file));
  item->setData(kNameRole, name);
  results_->insertItem(at, item);
}

std::vector<FNode*> CFindFilesDlg::resultFiles() const {
  std::vector<FNode*> out;
  for (int i = 0; i < results_->count(); ++i)
    out.push_back(static_cast<FNode*>(results_->item(i)->data(kFileRole).value<void*>()));
  return out;
}

void CFindFilesDlg::OnFindNow() {
  const std::string pattern = name_->text().toStdString();
  if (pattern.empty()) return;
  // An empty pattern has returned above and leaves the earlier results alone; from here on they
  // are gone.
  results_->clear();
  SetButtons(kStop);
  searching_ = true;
  // The entry count is read again on each round and searching_ is tested with it, because handling
  // messages inside the loop can change both.
  for (int i = 0; searching_ && view_ && i < view_->GetEntryCount(); ++i) {
    CFamilyHelper* entry = view_->GetEntryAt(i);
    if (!entry || !entry->family) continue;
    for (FNode* f : view_->GetFamilyFiles(entry->family, 0)) {
      if (!searching_) break;
      // Messages are handled once per 16 files, at counter values 15, 31, 47 and so on, which lets
      // the window repaint and react to its buttons without slowing each comparison.
      if (examined++ % 16 == 15) {
        if (processHook()) processHook()(*this);
        QApplication::processEvents();
        // Cleared by OnCancel, or by a second Find Now pressed during this search: that one runs
        // to its end inside processEvents and clears the flag, so this outer search must stop here
        // and not add its files to the newer results.
        if (!searching_) {
          // Stopped: what was found stays, and the buttons wait for the list's selection.
          examined = 0;
          return;
        }
      }
      if (MatchName(f->GetName(), pattern)) AddResult(f);
    }
    // The view may have been rebuilt while messages ran; its entries are read again by index.
  }
  // Reached when the loop runs out of entries. The buttons are set here because filling the list
  // does not by itself change the selection.
  searching_ = false;
  SetButtonsByList();
}

void CFindFilesDlg::OnSelectAll() {
  results_->selectAll();
  SetButtons(kDeselectAll | kChangePriority | (buttonMask() & kStop));
}

void CFindFilesDlg::OnDeselectAll() {
  results_->clearSelection();
  // Clearing the selection fires SetButtonsByList, which leaves Change Priority on; this later
  // call narrows the buttons to Select All alone, so the order of the two lines matters.
  SetButtons(kSelectAll);
}

void CFindFilesDlg::OnChangePriority() {
  std::vector<FNode*> files;
  for (int i = 0; i < results_->count(); ++i)
    if (results_->item(i)->isSelected())
      files.push_back(static_cast<FNode*>(results_->item(i)->data(kFileRole).value<void*>()));
  if (files.empty() || !view_) return;
  std::vector<CFamilyHelper*> entries;
  // The dialog gets the entry pointers in view order, since it counts the files of the earlier
  // entries to number those of the selected one. The entries remain the view's.
  for (int i = 0; i < view_->GetEntryCount(); ++i) entries.push_back(view_->GetEntryAt(i));
  CFilePriorityDlg dlg(entries, view_->GetFixedFileCount(), files, view_->dataDocument(), this);
  // The dialog changes the files itself on OK, so what is left is to mark the document and refresh
  // its views. After Cancel nothing has changed.
  if (dlg.DoModal() == ui::IDOK && view_->GetDocument()) {
    view_->GetDocument()->SetModifiedFlag();
    view_->GetDocument()->UpdateAllViews(nullptr, 0x10000);
  }
}

void CFindFilesDlg::OnCancel() {
  // A search may still be running further up the call stack, waiting in processEvents. Clearing
  // the flag first makes it return at its next test.
  searching_ = false;
  ui::CDialog::OnCancel();
}

// ---- Re-order files

CReorderFilesDlg::CReorderFilesDlg(COrderView* view, std::vector<FNode*>& files, QWidget* parent)
    : ui::CDialog(parent, 14009), view_(view), files_(files) {
  setWindowTitle(QStringLiteral("Re-order files"));
  auto* outer = new QVBoxLayout(this);
  auto* intro =
      new QLabel(QStringLiteral("Use the options below to specify the method of re-ordering selected files."), this);
  intro->setWordWrap(true);
  outer->addWidget(intro);
  auto* row = new QHBoxLayout;
  auto* keyBox = new QGroupBox(this);
  auto* keyLayout = new QVBoxLayout(keyBox);
  const char* keyTexts[] = {"File name", "File type", "File size", "File date"};
  auto* keyGroup = new QButtonGroup(this);
  for (int k = 0; k < 4; ++k) {
    keys_[k] = new QRadioButton(QString::fromUtf8(keyTexts[k]), keyBox);
    keys_[k]->setObjectName(QString::number(14020 + k));
    // The button's group id is the sort key that CompareFiles takes: 0 name, 1 type, 2 size, 3
    // date. A change in the order of the texts must be made there too.
    keyGroup->addButton(keys_[k], k);
    keyLayout->addWidget(keys_[k]);
  }
  auto* dirBox = new QGroupBox(this);
  auto* dirLayout = new QVBoxLayout(dirBox);
  const char* dirTexts[] = {"Ascending order", "Descending order"};
  auto* dirGroup = new QButtonGroup(this);
  for (int d = 0; d < 2; ++d) {
    directions_[d] = new QRadioButton(QString::fromUtf8(dirTexts[d]), dirBox);
    directions_[d]->setObjectName(QString::number(14024 + d));
    dirGroup->addButton(directions_[d], d);
    dirLayout->addWidget(directions_[d]);
  }
  dirLayout->addStretch();
  row->addWidget(keyBox);
  row->addWidget(dirBox);
  outer->addLayout(row);
  auto* buttons = new QHBoxLayout;
  auto* ok = makeButton(this, "OK", 1);
  ok->setDefault(true);
  auto* cancel = makeButton(this, "Cancel", 2);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CReorderFilesDlg::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    // If no button is checked, key and direction keep the values they had.
    for (int k = 0; k < 4; ++k)
      if (keys_[k]->isChecked()) key = k;
    for (int d = 0; d < 2; ++d)
      if (directions_[d]->isChecked()) direction = d;
  } else {
    // The caller may set key and direction before the dialog opens; the clamp keeps a value
    // outside the range from indexing past the arrays.
    keys_[std::clamp(key, 0, 3)]->setChecked(true);
    directions_[std::clamp(direction, 0, 1)]->setChecked(true);
  }
}

void CReorderFilesDlg::OnOK() {
  if (!UpdateData(true)) return;
  // UpdateData has to come first, since it brings key and direction from the buttons through
  // DoDataExchange. Cancel leaves the files in their old order.
  SortFiles(files_, key, direction);
  EndDialog(ui::IDOK);
}

// ---- File Priority

CFilePriorityDlg::CFilePriorityDlg(std::vector<CFamilyHelper*> entries, int fixedCount, std::vector<FNode*> files,
                                   DataDocument* doc, QWidget* parent)
    : ui::CDialog(parent, 14012),
      entries_(std::move(entries)),
      files_(std::move(files)),
      fixedCount_(fixedCount),
      doc_(doc) {
  setWindowTitle(QStringLiteral("File Priority"));
  // The tree and the list grow with the window; its start size is its least.
  SetResizable(true);
  auto* outer = new QVBoxLayout(this);
  auto* intro =
      new QLabel(QStringLiteral("Files written to the innnermost sectors can be accessed faster than files on the "
                                "outer sectors.   If you assign a higher priority level and position to a file, it "
                                "will be written before all the files with lower positions and priority levels."),
                 this);
  intro->setWordWrap(true);
  outer->addWidget(intro);
  auto* panes = new QHBoxLayout;
  tree_ = new COrderTreeCtrl(this);
  tree_->setObjectName(QStringLiteral("59648"));
  tree_->setMinimumSize(160, 160);
  list_ = new COrderList(nullptr, this);
  list_->setObjectName(QStringLiteral("59649"));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setMinimumSize(220, 160);
  panes->addWidget(tree_);
  panes->addWidget(list_, 1);
  outer->addLayout(panes, 1);
  auto* bottom = new QHBoxLayout;
  auto* placeGroup = new QButtonGroup(this);
  place_[0] = new QRadioButton(QStringLiteral("Position before selected file."), this);
  place_[1] = new QRadioButton(QStringLiteral("Position after selected file."), this);
  for (int i = 0; i < 2; ++i) {
    place_[i]->setObjectName(QString::number(14041 + i));
    // The id is the value of `after`: 0 places the files before the selected one, 1 behind it.
    // OnOK adds it to the row.
    placeGroup->addButton(place_[i], i);
  }
  auto* places = new QVBoxLayout;
  places->addWidget(place_[0]);
  places->addWidget(place_[1]);
  bottom->addLayout(places);
  bottom->addStretch();
  auto* ok = makeButton(this, "OK", 1);
  ok->setDefault(true);
  auto* cancel = makeButton(this, "Cancel", 2);
  auto* help = makeButton(this, "&Help", 9);
  ConnectHelp(help);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  bottom->addWidget(help);
  outer->addLayout(bottom);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { OnSelChanged(); });
}

CFilePriorityDlg::~CFilePriorityDlg() {
  // The items point at the view's entries; they go first.
  tree_->blockSignals(true);
  // Deleting items can change the current one. With the signals blocked above, OnSelChanged does
  // not run while the tree is being taken apart.
  tree_->DeleteAllItems();
  list_->clear();
}

bool CFilePriorityDlg::OnInitDialog() {
  ui::CDialog::OnInitDialog();
  tree_->SetGroups(false, tree_->groupSize());
  // Signals are off while the tree is filled, so that OnSelChanged does not run for a tree that is
  // only partly there.
  tree_->blockSignals(true);
  for (CFamilyHelper* e : entries_)
    if (e) tree_->InsertEntryItem(e, false, false);
  tree_->blockSignals(false);
  // Done after the signals are back on: the change of the current item runs OnSelChanged, which
  // fills the file list for the first family.
  if (tree_->topLevelItemCount() > 0) tree_->setCurrentItem(tree_->topLevelItem(0));
  return true;
}

void CFilePriorityDlg::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate)
    after = place_[1]->isChecked() ? 1 : 0;
  else
    place_[std::clamp(after, 0, 1)]->setChecked(true);
}

void CFilePriorityDlg::showEvent(QShowEvent* e) {
  // Never smaller than at the start, at most twice as high.
  ui::CDialog::showEvent(e);
  setMinimumSize(size());
  // The width is held at its present value as the upper limit, so only the height can grow: a
  // dialog 400 high can be pulled to 800.
  setMaximumSize(width(), 2 * height());
}

// Uses the top-level position of the current tree item as the index into entries_. `index` may be
// null; it receives -1 when there is no current item. The result is null for an index outside
// entries_ or an entry without a family.
Family* CFilePriorityDlg::selectedFamily(int* index) const {
  QTreeWidgetItem* item = tree_->currentItem();
  const int i = item ? tree_->indexOfTopLevelItem(item) : -1;
  if (index) *index = i;
  if (i < 0 || i >= int(entries_.size())) return nullptr;
  return entries_[std::size_t(i)]->family;
}

void CFilePriorityDlg::OnSelChanged() {
  int index = -1;
  Family* f = selectedFamily(&index);
  list_->clear();
  shown_.clear();
  if (!f) return;
  f->IsOKToUpdate();
  for (int i = 0; i < f->GetFileCount(); ++i)
    if (FNode* file = f->GetFileAt(i)) shown_.push_back(file);
  // The number of files written before this family: the fixed ones and those of all entries above
  // it. With 3 fixed files and 4 and 5 files in the two entries above, first is 12 and the list is
  // filled from 13.
  int first = fixedCount_;
  for (int i = 0; i < index && i < int(entries_.size()); ++i)
    if (entries_[std::size_t(i)]->family) first += entries_[std::size_t(i)]->family->GetFileCount();
  list_->Fill(shown_, first + 1);
  // The first file is selected at once, so unless the user picks another row, the files are placed
  // relative to it.
  if (list_->count() > 0) list_->setCurrentRow(0);
}

void CFilePriorityDlg::OnOK() {
  if (!UpdateData(true)) return;
  // With no family selected nothing is moved, and the dialog still closes with OK.
  if (Family* target = selectedFamily(nullptr)) {
    const std::string name = target->GetName();
    target->IsOKToUpdate();
    // The document's worker is stopped before any file changes its family or position, not during
    // the loop.
    if (doc_) doc_->StopWorker();
    // The selection is asked first because a Qt list can keep a current row that is not selected.
    const int row = list_->selectedItems().isEmpty() ? -1 : list_->currentRow();
    // With no file chosen to place them by, the files go to the family's end.
    const bool append = row < 0 && after == 0;
    // The index for the first file, with later ones following by j. Row 2 with "after" gives 3, so
    // three files go to 3, 4 and 5; with "before" they go to 2, 3 and 4.
    const int reference = row + after;
    int j = 0;
    for (FNode* f : files_) {
      Family* present = f->GetFamily();
      // A file from another family is always moved. One already in the target, judged by the
      // family's name, is moved only if the family allows its files to be dragged; otherwise it
      // stays where it is.
      if (!present || present->GetName() != name || target->AllowDragDrop()) {
        // Read before SetFamily: for a file coming from another family this is the index just
        // behind the last one. It is read again for each file, since the family grows with each.
        const int count = target->GetFileCount();
        f->SetFamily(target);
        f->SetPositionInFamily(append ? count : reference + j);
      }
      ++j;
    }
  }
  EndDialog(ui::IDOK);
}

// ---- File Properties

COrderFilePropsDlg::COrderFilePropsDlg(COrderView* view, FNode* file, DataDocument* doc, QWidget* parent)
    : ui::CDialog(parent, 14018), file_(file), doc_(doc), view_(view) {
  setWindowTitle(QStringLiteral("File Properties"));
  auto* grid = new QGridLayout(this);
  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("14056"));
  picture_->setEnabled(false);
  grid->addWidget(picture_, 0, 0, 2, 1);
  int row = 0;
  // Adds a label and an empty value field in the next grid row. The id becomes the field's object
  // name, by which DoDataExchange finds it later to set the text.
  auto addText = [&](const char* label, int id) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 1);
    auto* l = new QLabel(this);
    l->setObjectName(QString::number(id));
    grid->addWidget(l, row++, 2);
  };
  addText("Name:", 14050);
  auto* numberLabel = new QLabel(QStringLiteral("&Number:"), this);
  grid->addWidget(numberLabel, row, 1);
  numberEdit_ = new QLineEdit(this);
  numberEdit_->setObjectName(QStringLiteral("14052"));
  numberLabel->setBuddy(numberEdit_);
  grid->addWidget(numberEdit_, row++, 2);
  addText("Size:", 14053);
  addText("Date:", 14054);
  addText("From:", 14055);
  auto* priorityLabel = new QLabel(QStringLiteral("&Priority:"), this);
  grid->addWidget(priorityLabel, row, 1);
  combo_ = new CFamilyCombo(this);
  combo_->setObjectName(QStringLiteral("14012"));
  priorityLabel->setBuddy(combo_);
  grid->addWidget(combo_, row++, 2);
  auto* buttons = new QHBoxLayout;
  auto* ok = makeButton(this, "OK", 1);
  ok->setDefault(true);
  auto* cancel = makeButton(this, "Cancel", 2);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, row, 0, 1, 3);
  grid->setColumnStretch(2, 1);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });

  // The texts are taken from the file once, here, and only shown later by DoDataExchange, so a
  // change to the file while the dialog is open does not appear. `file` must not be null.
  name_ = QString::fromStdString(file_->GetName());
  std::string source;
  file_->GetSourcePath(source);
  source_ = QString::fromStdString(source);
  size_ = QStringLiteral("%1 bytes").arg(file_->GetSize());
  const common::CIntlFormats intl;
  const std::time_t t = file_->GetTime();
  date_ = QString::fromStdString(intl.FormatDate(t) + "  " + intl.FormatTime(t));
  // A file already on the file system is treated like one at a fixed location, for the number, the
  // picture and the family shown.
  fixed_ = file_->IsFixed() || file_->IsAlreadyOnFSys();
  layoutdb::Database* db = doc_ ? doc_->GetDatabase() : nullptr;
  Family* fixedFamily = db ? db->GetFixedFamilyPtr() : nullptr;
  if (fixed_) {
    // Files of this kind are numbered within the fixed family alone, counting from 1; without a
    // database or a fixed family the number is 0.
    number_ = fixedFamily ? fixedFamily->GetFilePosition(file_) + 1 : 0;
  } else if (db) {
    Family* own = file_->GetFamily();
    int sum = fixedFamily ? fixedFamily->GetFileCount() : 0;
    std::vector<Family*> order;
    // Families are counted in the order 1, 2, ... then 0, then -1, -2, ... and the files of those
    // ahead of the file's own family are added up. Changing this order changes the numbers shown.
    for (int n = 1; n <= db->GetFamilyCountPositive(); ++n) order.push_back(db->GetFamilyAt(n));
    order.push_back(db->GetFamilyAt(0));
    for (int n = 1; n <= db->GetFamilyCountNegative(); ++n) order.push_back(db->GetFamilyAt(-n));
    bool found = false;
    for (Family* f : order) {
      if (!f) continue;
      // Families are matched by id, not by pointer. The sum stops before the file's own family is
      // added.
      if (own && f->GetId() == own->GetId()) {
        found = true;
        break;
      }
      sum += f->GetFileCount();
    }
    // With 2 fixed files, 5 files in family 1 and the file at position 3 of family 2, the number
    // is 2 + 5 + 3 + 1 = 11. If its family is not met, the number is the count of all files added
    // up.
    number_ = found ? sum + own->GetFilePosition(file_) + 1 : sum;
  }
}

QString COrderFilePropsDlg::text(int id) const {
  auto* l = findChild<QLabel*>(QString::number(id));
  // An id without a label gives an empty string, not an error.
  return l ? l->text() : QString();
}

void COrderFilePropsDlg::DoDataExchange(ui::CDataExchange& dx) {
  // The dialog only displays: nothing is taken back from the controls, so OK changes neither the
  // file nor the document.
  if (dx.m_bSaveAndValidate) return;
  text(0);
  findChild<QLabel*>(QStringLiteral("14050"))->setText(name_);
  findChild<QLabel*>(QStringLiteral("14053"))->setText(size_);
  findChild<QLabel*>(QStringLiteral("14054"))->setText(date_);
  findChild<QLabel*>(QStringLiteral("14055"))->setText(source_);
  numberEdit_->setText(QString::number(number_));
  layoutdb::Database* db = doc_ ? doc_->GetDatabase() : nullptr;
  combo_->FillWithOptions(db, file_->GetFamily(),
                          fixed_ ? CFamilyCombo::kFixed : CFamilyCombo::kOthers | CFamilyCombo::kNormal);
  // Comes after the fill, which was given the file's own family; a file counted as fixed is shown
  // under the fixed family instead.
  if (fixed_ && db) combo_->SelectFamily(db->GetFixedFamilyPtr());
  combo_->setEnabled(false);
  numberEdit_->setEnabled(false);
}

bool COrderFilePropsDlg::OnInitDialog() {
  ui::CDialog::OnInitDialog();
  pictureId_ = fixed_ ? 14021 : 14020;
  // The picture is made here with the dialog's button colour as its background, so that it blends
  // in with the face around it.
  picture_->setPixmap(orderFilePicture(pictureId_, palette().color(QPalette::Button)));
  if (fixed_) {
    combo_->setEnabled(false);
    numberEdit_->setEnabled(false);
  }
  return true;
}

}  // namespace discforge::dataview
