/*
 * Keeps a tree of priority families beside a list of the selected family's files and turns
 * commands and drags into changes of the file order. Entries are rebuilt from the database, the
 * profile's default levels or the document's own list; the tree is filled from them and its
 * selection decides which files the list shows. Tree items, selected_ and dragEntry_ are raw
 * pointers into entries_ or fixed_, so they must be dropped or refilled whenever entries are
 * freed. While filling_ is set, selection signals from a half-built tree are ignored. Changes are
 * announced as hints, which OnUpdate answers.
 */
#include "apps/discforge/dataview/order_view.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/dataview/data_document.h"
#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/order_file_dialogs.h"
#include "apps/discforge/dataview/order_list.h"
#include "apps/discforge/dataview/order_tree.h"
#include "apps/discforge/dataview/priority_dialogs.h"
#include "model/common/intl_formats.h"
#include "model/database/database.h"
#include "model/database/family.h"
#include "model/database/node.h"
#include "model/preferences/profile_store.h"
#include "ui/core/keyboard_split.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::dataview {

using layoutdb::Database;
using layoutdb::Family;
using layoutdb::FNode;

namespace {

// These values travel through UpdateAllViews and are told apart in OnUpdate. kHintNoData has no
// case there, so it changes nothing but the cue card check at the end.
constexpr long kHintReload = 0;
constexpr long kHintNoData = 1;
constexpr long kHintEmptied = 4;
constexpr long kHintAdded = 0x4000;
constexpr long kHintDeleted = 0x8000;
constexpr long kHintFamilies = 0x10000;
constexpr char kGroups[] = "File Order Groups";

// The runner is a function-local static and so shared by every view, not kept per view. An empty
// one means that BeginDrag runs a real QDrag.
COrderView::DragRunner& orderDragRunner() {
  static COrderView::DragRunner runner;
  return runner;
}
COrderView::PopupRunner& orderPopupRunner() {
  static COrderView::PopupRunner runner;
  return runner;
}
std::function<void()>& beeper() {
  static std::function<void()> b;
  return b;
}

}  // namespace

class COrderSplitter : public QSplitter {
 public:
  COrderSplitter(COrderView* view) : QSplitter(Qt::Horizontal, view) {
    setObjectName(QStringLiteral("COrderSplitter"));
    setChildrenCollapsible(false);
  }
};

// ---- drag source

COrderDropSource::Start COrderDropSource::WaitForStart(const QPoint& globalStart, Qt::MouseButton button) {
  // Waits in a nested event loop until the drag may start or is called off. Leaving the start
  // rectangle or the timeout gives started, letting go of the button gives releasedEarly, and
  // another button or Escape gives aborted. Queued calls also run during this loop, so rows and
  // file handles may have changed when it returns.
  releasedEarly = false;
  aborted = false;
  const int distance = QApplication::startDragDistance();
  // The rectangle is centred on the press and includes its edges: with a distance of 10 it is 21
  // pixels wide, so a move of 10 pixels still waits and one of 11 starts the drag.
  const QRect start(globalStart - QPoint(distance, distance), QSize(2 * distance + 1, 2 * distance + 1));
  QEventLoop loop;
  // Started is the preset, so the two exits that do not set a result, the move and the timeout,
  // both mean that the drag begins.
  Start result = Start::started;
  struct Filter : QObject {
    std::function<bool(QEvent*)> handle;
    bool eventFilter(QObject*, QEvent* e) override { return handle(e); }
  } filter;
  filter.handle = [&](QEvent* e) {
    switch (e->type()) {
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (!start.contains(m->globalPosition().toPoint())) loop.exit();
        return true;
      }
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(e)->button() == button) {
          releasedEarly = true;
          result = Start::releasedEarly;
          loop.exit();
        }
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(e)->button() != button) {
          aborted = true;
          result = Start::aborted;
          loop.exit();
        }
        return true;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
          aborted = true;
          result = Start::aborted;
          loop.exit();
        }
        return true;
      default: return false;
    }
  };
  // Installed on the application, the filter sees events for all its widgets. The mouse and key
  // events it handles return true and go no further, so the list does not react to them while the
  // wait lasts. The handler refers to locals of this call and has to be removed before they end.
  qApp->installEventFilter(&filter);
  QTimer delay;
  delay.setSingleShot(true);
  QObject::connect(&delay, &QTimer::timeout, &loop, [&loop] { loop.exit(); });
  delay.start(QApplication::startDragTime());
  loop.exec();
  qApp->removeEventFilter(&filter);
  (void)view_;
  return result;
}

// ---- view

COrderView::COrderView(QWidget* parent) : CView(parent), dropSource_(*this) {
  setObjectName(QStringLiteral("COrderView"));
  splitter_ = new COrderSplitter(this);
  tree_ = new COrderTreeCtrl(splitter_);
  pane_ = new COrderListPane(this, splitter_);
  splitter_->addWidget(tree_);
  splitter_->addWidget(pane_);
  splitter_->setSizes({180, 100});
  splitter_->setStretchFactor(1, 1);
  tree_->setMinimumWidth(48);
  pane_->setMinimumWidth(48);
  // The tree is the active pane until focus moves, so Properties has a target from the start.
  activePane_ = tree_;
  setAcceptDrops(true);
  // The filters go on the tree and on the inner list, because those receive the focus events from
  // which eventFilter sets activePane_.
  tree_->installEventFilter(this);
  pane_->list()->installEventFilter(this);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QWidget::customContextMenuRequested, this, &COrderView::TreeContextMenu);
  // The signal also fires while items are inserted or cleared. Without the filling_ test
  // OnSelChanged would run on a tree whose entries are just being replaced.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
    if (!filling_) OnSelChanged();
  });
  bindCommands();
}

COrderView::~COrderView() {
  // The tree is emptied here, while the entries its items point to still exist, and with filling_
  // set so that clearing it does not start a new selection pass.
  filling_ = true;
  tree_->DeleteAllItems();
  pane_->Clear();
  delete cueCard_;
}

void COrderView::setIntlFormats(const common::CIntlFormats* intl) {
  intl_ = intl;
  pane_->list()->setIntlFormats(intl);
}

DataDocument* COrderView::dataDocument() const { return dynamic_cast<DataDocument*>(GetDocument()); }

Database* COrderView::GetDatabase() const {
  DataDocument* doc = dataDocument();
  return doc ? doc->GetDatabase() : nullptr;
}

Family* COrderView::selectedFamily() const { return selected_ ? selected_->family : nullptr; }

// An entry with a family reports the family's current position; its own field counts only when
// there is no family behind it.
int COrderView::positionOf(const CFamilyHelper* e) { return e->family ? e->family->GetPosition() : e->position; }

CFamilyHelper* COrderView::EntryAtPosition(int position) const {
  for (const auto& e : entries_)
    if (positionOf(e.get()) == position) return e.get();
  return nullptr;
}

int COrderView::GetFixedFileCount() const { return fixed_ && fixed_->family ? fixed_->family->GetFileCount() : 0; }

// Without a profile nothing changes and the tree keeps the settings it had.
void COrderView::ReadGroupSettings() {
  preferences::ProfileStore* profile = dataDocument() ? dataDocument()->profile() : nullptr;
  if (!profile) return;
  showGroups_ = profile->getInt(kGroups, "bShowGroupsInFileOrder", 0) != 0;
  groupSize_ = profile->getInt(kGroups, "MaxFilesInFileOrderGroup", -1);
  // A missing or non-positive size counts as not configured: defaults of 1000 files with groups
  // shown are then written to the profile, replacing even a show flag that was read as 0. Later
  // divisions into blocks can therefore rely on a size above zero.
  if (groupSize_ <= 0) {
    profile->writeInt(kGroups, "bShowGroupsInFileOrder", 1);
    profile->writeInt(kGroups, "MaxFilesInFileOrderGroup", 1000);
    showGroups_ = true;
    groupSize_ = 1000;
  }
  tree_->SetGroups(showGroups_, groupSize_);
}

// ---- entries

void COrderView::ClearEntries() {
  // The raw pointers go before the objects they point to. Tree items may still hold pointers to
  // the freed entries at this moment, so the tree must not be asked for entries until it has been
  // emptied.
  selected_ = nullptr;
  dragEntry_ = nullptr;
  dragFamily_ = nullptr;
  entries_.clear();
  fixed_.reset();
}

// Returns how many entries were made, and 0 makes RebuildEntries try its next source. The fixed
// family is kept apart from entries_ and gets an entry only if it has files.
int COrderView::BuildFromDatabase(Database* db) {
  int made = 0;
  if (Family* fixed = db->GetFixedFamilyPtr(); fixed && fixed->GetFileCount() > 0) {
    fixed_ = std::make_unique<CFamilyHelper>(fixed);
    fixed_->position = Database::kOtherFamilyPosition;
    ++made;
  }
  auto add = [this, &made, db](int n) {
    if (Family* f = db->GetFamilyAt(n)) {
      auto e = std::make_unique<CFamilyHelper>(f);
      e->position = n;
      entries_.push_back(std::move(e));
      ++made;
    }
  };
  // Entries are added in disc order: 1, 2 and so on upward, then 0, then -1, -2 and so on. A
  // position without a family is skipped.
  const int above = db->GetFamilyCountPositive();
  for (int n = 1; n <= above; ++n) add(n);
  add(0);
  const int below = db->GetFamilyCountNegative();
  for (int n = 1; n <= below; ++n) add(-n);
  return made;
}

static std::unique_ptr<CFamilyHelper> makeNormalEntry() {
  auto e = std::make_unique<CFamilyHelper>(ui::loadString(213).toStdString(), 0xFFFFFF);
  e->positioned = 1;
  e->position = 0;
  return e;
}

// Reads Priority1, Priority2 and onward until a key is empty, adds the normal entry at 0, then
// does the same with Priority-1 downward. Without a profile just the normal entry is made, giving
// a result of 1.
int COrderView::BuildFromDefaultLevels() {
  preferences::ProfileStore* profile = dataDocument() ? dataDocument()->profile() : nullptr;
  int made = 0;
  auto loop = [&](int sign) {
    if (!profile) return;
    for (int n = sign;; n += sign) {
      // The longest key is 8 letters, 11 characters for a signed 32-bit number and the closing
      // null, 20 in all, so 32 bytes hold it.
      char entry[32];
      std::snprintf(entry, sizeof entry, "Priority%d", n);
      const std::string value = profile->getString("Default Priority Levels", entry, "");
      if (value.empty()) break;
      unsigned long colour = 0;
      // A value is a hexadecimal colour, a blank and the name: "80 Large files" gives colour 0x80
      // and the name "Large files", since the split is at the first blank. A value without a
      // readable colour or a name is passed over and the loop goes on with the next number.
      const bool read = std::sscanf(value.c_str(), "%lx", &colour) == 1;
      const std::size_t blank = value.find(' ');
      const std::string name = blank == std::string::npos ? std::string() : value.substr(blank + 1);
      if (!read || name.empty()) continue;
      auto e = std::make_unique<CFamilyHelper>(name, std::uint32_t(colour));
      e->positioned = 1;
      e->position = n;
      entries_.push_back(std::move(e));
      ++made;
    }
  };
  loop(1);
  entries_.push_back(makeNormalEntry());
  ++made;
  loop(-1);
  return made;
}

// The document's levels are copied, so the view's entries can be freed or renumbered without
// touching the document's own objects. Renumbering closes gaps, for instance positions 1 and 3
// become 1 and 2.
int COrderView::BuildFromDocumentList() {
  DataDocument* doc = dataDocument();
  if (doc) {
    CDataPrefs& prefs = doc->dataPrefs();
    for (int i = 0; i < prefs.GetSize(); ++i) entries_.push_back(std::make_unique<CFamilyHelper>(prefs.GetAt(i)));
  }
  entries_.push_back(makeNormalEntry());
  SortEntries(true);
  return int(entries_.size());
}

// The sources are tried in order of weight: the database if it yields an entry, then the profile's
// levels while defaults_ is set, then the document's list.
int COrderView::RebuildEntries() {
  ClearEntries();
  if (Database* db = GetDatabase()) {
    if (const int made = BuildFromDatabase(db); made != 0) return made;
  }
  if (defaults_) {
    const int made = BuildFromDefaultLevels();
    // A count of 1 is the normal entry alone, meaning that the profile defines no usable level. It
    // is cleared again because BuildFromDocumentList adds a normal entry of its own.
    if (made != 1) return made;
    ClearEntries();
  }
  return BuildFromDocumentList();
}

void SortFamilyEntries(std::vector<std::unique_ptr<CFamilyHelper>>& entries, bool renumber) {
  auto positionOf = [](const CFamilyHelper* e) { return e->family ? e->family->GetPosition() : e->position; };
  const std::size_t n = entries.size();
  // The work is done on raw pointers while entries keeps ownership. Unused slots stay null and are
  // skipped when the lists are read out; entries at position 0 wait in aside to go between the two
  // halves.
  std::vector<CFamilyHelper*> upper(n, nullptr), lower(n, nullptr), aside;
  auto put = [](std::vector<CFamilyHelper*>& array, std::size_t at, CFamilyHelper* e) {
    if (at > array.size()) array.resize(at, nullptr);
    array.insert(array.begin() + long(at), e);
  };
  for (const auto& e : entries) {
    const int p = positionOf(e.get());
    if (p > 0)
      put(upper, std::size_t(p - 1), e.get());
    else if (p < 0)
      put(lower, std::size_t(-p - 1), e.get());
    else
      aside.push_back(e.get());
  }
  std::vector<CFamilyHelper*> order;
  // Numbers run from 1 upward and from -1 downward, so upper positions 1 and 4 become 1 and 2. A
  // position that already fits is left alone, and a family is told of a change before its entry's
  // copy is set.
  auto renumberTo = [renumber, positionOf](CFamilyHelper* e, int k) {
    if (!renumber || positionOf(e) == k) return;
    if (e->family) e->family->SetPosition(k);
    e->position = k;
  };
  int k = 0;
  for (CFamilyHelper* e : upper)
    if (e) {
      order.push_back(e);
      renumberTo(e, ++k);
    }
  for (CFamilyHelper* e : aside) order.push_back(e);
  k = 0;
  for (CFamilyHelper* e : lower)
    if (e) {
      order.push_back(e);
      renumberTo(e, -++k);
    }
  // Ownership is moved over in the new order. A moved-from pointer is null and matches none of the
  // later entries, so no entry is taken twice.
  std::vector<std::unique_ptr<CFamilyHelper>> sorted;
  for (CFamilyHelper* e : order)
    for (auto& owned : entries)
      if (owned.get() == e) sorted.push_back(std::move(owned));
  entries = std::move(sorted);
}

void COrderView::SortEntries(bool renumber) { SortFamilyEntries(entries_, renumber); }

// Items are appended in the order of the calls, which gives the disc order from top to bottom.
// Each walk ends at the first position without an entry, so positions have to run without gaps for
// every family to appear. The signal is held back throughout; callers run OnSelChanged themselves
// afterwards.
void COrderView::FillTree() {
  filling_ = true;
  tree_->DeleteAllItems();
  if (fixed_ && GetFixedFileCount() > 0) tree_->InsertEntryItem(fixed_.get(), true, false);
  for (int p = 1;; ++p) {
    CFamilyHelper* e = EntryAtPosition(p);
    if (!e) break;
    tree_->InsertEntryItem(e, false, false);
  }
  if (CFamilyHelper* normal = EntryAtPosition(0)) tree_->InsertEntryItem(normal, false, false);
  for (int p = -1;; --p) {
    CFamilyHelper* e = EntryAtPosition(p);
    if (!e) break;
    tree_->InsertEntryItem(e, false, false);
  }
  if (tree_->topLevelItemCount() > 0) tree_->setCurrentItem(tree_->topLevelItem(0));
  filling_ = false;
}

// The list and tree are emptied first because both show data that RebuildEntries is about to free
// or replace. Passing true also writes closed-up positions back to the families; false keeps the
// numbers as they are.
void COrderView::RebuildAll(bool renumber) {
  ClearList();
  filling_ = true;
  tree_->DeleteAllItems();
  filling_ = false;
  RebuildEntries();
  SortEntries(renumber);
  FillTree();
  OnSelChanged();
}

// ---- showing the selection

void COrderView::ClearList() {
  pane_->Clear();
  files_.clear();
}

// Returns the whole family for subgroup 0, otherwise one block of it. With a size of 1000,
// subgroup 3 of a family with 2500 files covers indices 2000 to 2499, the end being cut to the
// count.
std::vector<FNode*> COrderView::GetFamilyFiles(Family* family, int subgroup) {
  std::vector<FNode*> files;
  if (!family) return files;
  family->IsOKToUpdate();
  const int count = family->GetFileCount();
  int first = 0, end = count;
  if (subgroup > 0) {
    first = (subgroup - 1) * groupSize_;
    end = std::min(subgroup * groupSize_, count);
  }
  for (int i = first; i < end; ++i)
    if (FNode* f = family->GetFileAt(i)) files.push_back(f);
  // ResetReload clears the flag that tells of a reload, so for the family being dragged the fact
  // is first kept in dragStale_. Without it Drop would use file handles from before the reload.
  if (family == dragFamily_ && family->IsReloadTime()) dragStale_ = true;
  family->ResetReload(0);
  return files;
}

// Sets selected_ even when the list then stays empty, as for an entry without a family. With
// groups shown, a family item gives 0 and lists nothing; its files appear once a subgroup is
// chosen.
void COrderView::OnSelChanged() {
  ClearList();
  QTreeWidgetItem* item = tree_->currentItem();
  selected_ = COrderTreeCtrl::EntryOf(item);
  if (!selected_ || !selected_->family) return;
  int k = 0;
  if (showGroups_) {
    k = tree_->GetSubgroupIndex();
    if (k <= 0) return;
  }
  files_ = GetFamilyFiles(selected_->family, k);
  if (files_.empty()) return;
  int before = 0;
  // The files in front are counted so that row numbers run through the whole disc. The fixed
  // family comes first, which is why it needs no count itself and is added for the others.
  if (selected_ != fixed_.get()) {
    before = GetFixedFileCount();
    const int target = selected_->family->GetPosition();
    if (Database* db = GetDatabase()) {
      std::vector<int> order;
      for (int p = 1; p <= db->GetFamilyCountPositive(); ++p) order.push_back(p);
      order.push_back(0);
      for (int p = 1; p <= db->GetFamilyCountNegative(); ++p) order.push_back(-p);
      for (int p : order) {
        if (p == target) break;
        if (Family* f = db->GetFamilyAt(p)) before += f->GetFileCount();
      }
    }
  }
  // For example, with 5 fixed files, 2000 in priority 1 and subgroup 2 of the normal family
  // selected at size 1000, before is 2005 and the first row is 2005 + 1 + 1000 = 3006.
  const int first = before + 1 + (k > 0 ? groupSize_ * (k - 1) : 0);
  pane_->ShowFiles(files_, first);
}

void COrderView::ActivateListPane() { setActivePane(pane_); }

// The popup just returns the chosen action. The command is sent afterwards from here, so a set
// commandSink_ gets it like other commands.
void COrderView::RunListPopup(QWidget* parent, const QPoint& globalPos) {
  std::unique_ptr<QMenu> menu(makePopupMenu(0, parent));
  QAction* chosen = RunPopup(*menu, globalPos);
  if (chosen && chosen->isEnabled()) sendCommand(chosen->data().toUInt());
}

// An entry without a family has no database object to object, so it counts as reorderable; the
// fixed entry does not.
bool COrderView::SelectedEntryReorderable() const {
  CFamilyHelper* entry = selectedEntry();
  return entry && entry != fixedEntry() && (!entry->family || entry->family->AllowDragDrop());
}

// Several requests before the event loop gets to run them end in one refresh. The queued call lets
// the current handler finish before rows are replaced beneath it.
void COrderView::RequestRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(this, &COrderView::OnRefreshRequest, Qt::QueuedConnection);
}

void COrderView::OnRefreshRequest() {
  // Cleared before the work, so a request made during the refresh queues another one instead of
  // being lost.
  refreshPending_ = false;
  // Rows filled since the request are current already.
  if (!selected_ || !selected_->family || !selected_->family->IsReloadTime()) return;
  selected_->family->IsOKToUpdate();
  // A reload the worker made while the user chose rows must not take the choice away.
  const COrderList::Choice chosen = pane_->list()->ChosenRecords();
  OnSelChanged();
  pane_->list()->SelectRecords(chosen);
}

// Swaps fresh file handles into the existing rows after a reload. If the list does not accept the
// replacement, the selection is shown from scratch. With groups on and no subgroup selected there
// are no rows to renew.
void COrderView::RefreshStaleRows() {
  Family* family = selectedFamily();
  if (!family || !family->IsReloadTime()) return;
  const int k = showGroups_ ? tree_->GetSubgroupIndex() : 0;
  if (showGroups_ && k <= 0) return;
  files_ = GetFamilyFiles(family, k);
  if (!pane_->list()->ReplaceFiles(files_)) OnSelChanged();
}

// ---- hints

void COrderView::UpdateCueCard() {
  Database* db = GetDatabase();
  if (db && db->GetTotalFileCount() != 0) {
    delete cueCard_;
    cueCard_ = nullptr;
    return;
  }
  preferences::ProfileStore* profile = dataDocument() ? dataDocument()->profile() : nullptr;
  // Having no database counts the same as having no files. The card is shown unless the profile
  // sets bCueCards to 0, and a missing profile counts as on. The window receives the address of
  // cueCard_, the pointer tested here to avoid a second card.
  if (!cueCard_ && (!profile || profile->getInt("Settings", "bCueCards", 1) != 0))
    new CCueCardWnd(this, 212, &cueCard_);
}

// Reload, added and deleted hints rebuild the entries and the tree. The emptied hint leaves both
// empty and sets defaults_, so that the next rebuild may use the profile's levels again. The
// families hint renews single items if it brings an entry list and rebuilds the tree if not.
void COrderView::OnUpdate(CView*, long hint, platform::CObject* object) {
  switch (hint) {
    case kHintReload:
      ReadGroupSettings();
      ClearList();
      RebuildEntries();
      SortEntries(false);
      FillTree();
      OnSelChanged();
      break;
    case kHintEmptied:
    case kHintAdded:
    case kHintDeleted:
      if (hint == kHintEmptied) defaults_ = true;
      ClearList();
      if (hint == kHintEmptied) pane_->list()->ResetExtent();
      filling_ = true;
      tree_->DeleteAllItems();
      filling_ = false;
      ClearEntries();
      if (hint != kHintEmptied) {
        RebuildEntries();
        SortEntries(false);
        FillTree();
        OnSelChanged();
      }
      break;
    case kHintFamilies:
      if (auto* list = dynamic_cast<COrderEntryList*>(object)) {
        ClearList();
        // Replacing items can delete the current one, so entry and subgroup are noted beforehand
        // and selected again afterwards.
        CFamilyHelper* keep = selected_;
        const int keepGroup = tree_->GetSubgroupIndex();
        filling_ = true;
        for (CFamilyHelper* e : list->entries) {
          // The hint goes to the document's views, and another view's entries mean nothing here.
          // The pointers are therefore compared with this view's own entries before one is used.
          const bool ours = e == fixed_.get() ||
                            std::any_of(entries_.begin(), entries_.end(), [e](const auto& o) { return o.get() == e; });
          if (ours) tree_->InsertEntryItem(e, e == fixed_.get(), true);
        }
        if (QTreeWidgetItem* item = tree_->ItemOfEntry(keep)) {
          // Subgroups count from 1 and children from 0. If the family has shrunk so far that the
          // block is gone, the family item is selected instead.
          QTreeWidgetItem* target =
              keepGroup > 0 && keepGroup <= item->childCount() ? item->child(keepGroup - 1) : item;
          tree_->setCurrentItem(target);
        }
        filling_ = false;
        OnSelChanged();
      } else {
        ClearList();
        filling_ = true;
        tree_->DeleteAllItems();
        filling_ = false;
        RebuildEntries();
        FillTree();
        OnSelChanged();
      }
      break;
    default: break;
  }
  UpdateCueCard();
}

void COrderView::resizeEvent(QResizeEvent* e) {
  CView::resizeEvent(e);
  splitter_->setGeometry(rect());
  if (cueCard_) cueCard_->Reposition();
}

void COrderView::focusInEvent(QFocusEvent* e) {
  CView::focusInEvent(e);
  // Focus goes to the list inside the pane, the widget whose focus events eventFilter watches.
  if (activePane_ == pane_)
    pane_->list()->setFocus();
  else if (activePane_)
    activePane_->setFocus();
}

bool COrderView::eventFilter(QObject* watched, QEvent* e) {
  // The pane used last is the one Item > Properties acts on: a click or Tab into the list
  // makes it that pane, as focus into the tree does for the tree.
  if (e->type() == QEvent::FocusIn && watched == tree_) activePane_ = tree_;
  if (e->type() == QEvent::FocusIn && watched == pane_->list()) activePane_ = pane_;
  return CView::eventFilter(watched, e);
}

// ---- commands

void COrderView::sendCommand(unsigned id) {
  if (commandSink_)
    commandSink_(id);
  else
    OnCmdMsg(id, nullptr);
}

void COrderView::setPopupRunner(PopupRunner runner) { orderPopupRunner() = std::move(runner); }
void COrderView::setDragRunner(DragRunner runner) { orderDragRunner() = std::move(runner); }
void COrderView::setBeeper(std::function<void()> b) { beeper() = std::move(b); }

void COrderView::Beep() {
  if (beeper())
    beeper()();
  else
    QApplication::beep();
}

QAction* COrderView::RunPopup(QMenu& menu, const QPoint& globalPos) {
  // A runner that has been set answers in place of the menu's own modal loop. Either way a null
  // result means that nothing was chosen.
  return orderPopupRunner() ? orderPopupRunner()(menu, globalPos) : menu.exec(globalPos);
}

// The index picks the file list menu (0), the drop menu (1) or the tree menu (2). Callers hold the
// result in a unique_ptr; deleting it early also takes it off its parent, so it is not deleted
// twice.
QMenu* COrderView::makePopupMenu(int which, QWidget* parent) {
  static const std::vector<std::pair<unsigned, const char*>> menus[3] = {
      {{ID_CHANGE_PRIORITY, "&Change Priority"}, {ID_PRIORITY_PROPERTIES, "&Properties"}},
      {{ID_ORDER_MOVE_HERE, "&Move Here"}, {ID_ORDER_DROP_CANCEL, "&Cancel"}},
      {{ID_DELETE_PRIORITY, "&Delete Priority"},
       {ID_ORDER_EXPAND, "&Expand"},
       {ID_ITEM_COLLAPSE, "&Collapse"},
       {ID_PRIORITY_PROPERTIES, "&Properties"}}};
  static const char* names[3] = {"_filelist_", "_dragdrop_", "_familytree_"};
  auto* menu = new QMenu(parent);
  menu->setObjectName(QString::fromLatin1(names[which]));
  for (auto [id, text] : menus[which]) {
    QAction* a = menu->addAction(QString::fromLatin1(text));
    a->setData(id);
    // Items take their state from the update handlers, and a command nobody answers is disabled.
    // The drop menu is left out because its two ids have no handler here and would both be greyed;
    // Drop reads the choice itself.
    if (which != 1) {
      ui::CCmdUI cmd(id);
      if (!OnCmdMsg(id, &cmd)) cmd.Enable(false);
      a->setEnabled(cmd.enabled());
    }
    if (id == ID_PRIORITY_PROPERTIES || id == ID_ORDER_MOVE_HERE) menu->setDefaultAction(a);
  }
  return menu;
}

void COrderView::TreeContextMenu(const QPoint& viewportPos) {
  // The item under the pointer is selected first, which updates selected_ through the signal. The
  // menu's item states and the chosen command then refer to that item.
  if (QTreeWidgetItem* item = tree_->itemAt(viewportPos)) tree_->setCurrentItem(item);
  std::unique_ptr<QMenu> menu(makePopupMenu(2, this));
  QAction* chosen = RunPopup(*menu, tree_->viewport()->mapToGlobal(viewportPos));
  if (chosen && chosen->isEnabled()) sendCommand(chosen->data().toUInt());
}

void COrderView::OnExpand() {
  if (QTreeWidgetItem* item = tree_->currentItem()) item->setExpanded(true);
}

void COrderView::OnCollapse() {
  if (QTreeWidgetItem* item = tree_->currentItem()) item->setExpanded(false);
}

void COrderView::OnDeletePriority() {
  // The conditions are tested again here since the command can arrive without its menu state
  // having been asked. The normal family at position 0 cannot go, because it takes in the files of
  // deleted ones.
  CFamilyHelper* entry = selected_;
  if (activePane_ == tree_ && entry && entry != fixed_.get() && positionOf(entry) != 0 &&
      ui::AfxMessageBox(135, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) == ui::IDYES) {
    defaults_ = false;
    // This frees the object that entry points to, so entry must not be used from here on.
    DeleteEntry(entry);
    // The files moved to the normal family and the positions behind it changed: without this
    // the change could be lost with no question at closing, and the other views would not know.
    if (GetDocument()) {
      GetDocument()->SetModifiedFlag();
      GetDocument()->UpdateAllViews(this, kHintFamilies);
    }
  }
  // Runs after a refusal as well. Renumbering closes the gap a deleted level leaves, which
  // FillTree needs to reach the levels behind it.
  RebuildAll(true);
  UpdateCueCard();
}

void COrderView::DeleteEntry(CFamilyHelper* entry) {
  ClearList();
  filling_ = true;
  // The tree finds its item by the entry's family, so this has to happen while both still exist.
  tree_->DeleteEntryItem(entry);
  filling_ = false;
  const int position = positionOf(entry);
  if (Family* family = entry->family) {
    Database* db = family->GetDatabasePtr();
    // The files are gathered in a vector first, so the loop below does not walk a family that is
    // losing its files. They go to the normal family before their own family is deleted.
    std::vector<FNode*> files = GetFamilyFiles(family, 0);
    if (DataDocument* doc = dataDocument()) doc->StopWorker();
    Family* normal = db->GetFamilyAt(0);
    for (FNode* f : files) f->SetFamily(normal);
    db->DeleteFamilyAt(position);
  } else if (DataDocument* doc = dataDocument()) {
    // The remaining levels are copied because ClearFamilies drops the originals, and then added
    // back with their numbers moved towards 0. Deleting 2 turns 3 into 2 and leaves 1 alone;
    // deleting -2 turns -3 into -2.
    CDataPrefs& prefs = doc->dataPrefs();
    std::vector<std::unique_ptr<CFamilyHelper>> kept;
    for (int i = 0; i < prefs.GetSize(); ++i)
      if (prefs.GetAt(i).position != position) kept.push_back(std::make_unique<CFamilyHelper>(prefs.GetAt(i)));
    prefs.ClearFamilies();
    for (auto& e : kept) {
      if (position > 0 && e->position > position) --e->position;
      if (position < 0 && e->position < position) ++e->position;
      prefs.Add(std::move(e));
    }
  }
  // Cleared before the erase, which may free the very entry it points to.
  selected_ = nullptr;
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [entry](const auto& e) { return e.get() == entry; }),
                 entries_.end());
}

// Pairs each command with the test that enables it. The tests read the selection and the list at
// the moment they are asked, so nothing has to be updated when these change.
void COrderView::bindCommands() {
  auto hasEntries = [this](ui::CCmdUI& cmd) { cmd.Enable(!entries_.empty()); };
  auto deletable = [this](ui::CCmdUI& cmd) {
    cmd.Enable(selected_ && selected_ != fixed_.get() && positionOf(selected_) != 0);
  };
  // No update handler is bound for this id here, so the handler repeats the test that deletable
  // makes.
  onCommand(ID_EDIT_CLEAR, [this] {
    if (selected_ && selected_ != fixed_.get() && positionOf(selected_) != 0) OnDeletePriority();
  });
  onCommand(ID_DELETE_PRIORITY, [this] { OnDeletePriority(); });
  onUpdate(ID_DELETE_PRIORITY, deletable);
  onCommand(ID_ORDER_EXPAND, [this] { OnExpand(); });
  onUpdate(ID_ORDER_EXPAND, hasEntries);
  onCommand(ID_ITEM_COLLAPSE, [this] { OnCollapse(); });
  onUpdate(ID_ITEM_COLLAPSE, hasEntries);
  onCommand(ID_VIEW_SPLIT, [this] { ui::StartKeyboardSplit(splitter_); });
  onCommand(ID_FIND_FILES, [this] { OnFindFiles(); });
  onUpdate(ID_FIND_FILES, hasEntries);
  onCommand(ID_REORDER_FILES, [this] { OnReorderFiles(); });
  // Sorting needs two or more rows, and the fixed family or one that does not allow dragging keeps
  // its order.
  onUpdate(ID_REORDER_FILES, [this](ui::CCmdUI& cmd) {
    Family* f = selectedFamily();
    cmd.Enable(pane_->SelectedCount() >= 2 && f && selected_ != fixed_.get() && f->AllowDragDrop());
  });
  onCommand(ID_NEW_PRIORITY, [this] { OnNewPriority(); });
  onUpdate(ID_NEW_PRIORITY, hasEntries);
  onCommand(ID_PRIORITY_PROPERTIES, [this] { OnProperties(); });
  // Follows the pane used last, just as OnProperties does; the two must agree or the command would
  // act on something other than what enabled it.
  onUpdate(ID_PRIORITY_PROPERTIES, [this](ui::CCmdUI& cmd) {
    if (activePane_ == tree_)
      cmd.Enable(tree_->currentItem() != nullptr);
    else
      cmd.Enable(pane_->SelectedCount() == 1);
  });
  onCommand(ID_CHANGE_PRIORITY, [this] { OnChangePriority(); });
  onUpdate(ID_CHANGE_PRIORITY, [this](ui::CCmdUI& cmd) {
    cmd.Enable(pane_->SelectedCount() >= 1 && selected_ && selected_ != fixed_.get());
  });
  // Not part of this view yet.
  onCommand(ID_ORDER_FIND_KEY, [] {});
  onUpdate(ID_ORDER_FIND_KEY, [](ui::CCmdUI& cmd) { cmd.Enable(false); });
}

// ---- the dialogs

void COrderView::OnFindFiles() {
  {
    CFindFilesDlg dlg(this, this);
    dlg.DoModal();
  }
  // The dialog's answer is not looked at, so the view is rebuilt after every run, without
  // renumbering.
  ClearList();
  RebuildAll(false);
  UpdateCueCard();
}

void COrderView::OnReorderFiles() {
  COrderList* list = pane_->list();
  const std::vector<int> rows = list->SelectedRows();
  std::vector<FNode*> files;
  for (int r : rows)
    if (FNode* f = list->FileAt(r)) files.push_back(f);
  // rows[i] and files[i] belong together below. One selected row without a file would shift the
  // pairs, so the command gives up instead.
  if (files.size() != rows.size() || files.empty()) return;
  CReorderFilesDlg dlg(this, files, this);
  dlg.key = 0;
  dlg.direction = 0;
  if (dlg.DoModal() != ui::IDOK) return;
  if (DataDocument* doc = dataDocument()) doc->StopWorker();
  // A row of subgroup k stands for the family position group size x (k - 1) + row.
  const int k = showGroups_ ? tree_->GetSubgroupIndex() : 0;
  const int offset = k > 0 ? groupSize_ * (k - 1) : 0;
  std::vector<FNode*> rowFiles;
  for (int r = 0; r < list->count(); ++r) rowFiles.push_back(list->FileAt(r));
  // The sorted files go back into the selected rows and the others stay put. If rows 2, 5 and 7
  // held A, B, C and the sorted order is C, A, B, row 2 gets C, row 5 A and row 7 B, while 3, 4
  // and 6 keep their files.
  for (std::size_t i = 0; i < files.size(); ++i) rowFiles[std::size_t(rows[i])] = files[i];
  // Placed from the first row on, each file is taken from behind the rows already in place, so
  // the family ends in the rows' order whichever way a move counts its target.
  for (std::size_t r = std::size_t(rows.front()); r < rowFiles.size(); ++r)
    if (rowFiles[r]) rowFiles[r]->SetPositionInFamily(offset + int(r));
  list->ReplaceFiles(rowFiles);
  list->RedrawRows();
  if (GetDocument()) GetDocument()->SetModifiedFlag();
}

void COrderView::OnChangePriority() {
  COrderList* list = pane_->list();
  std::vector<FNode*> files;
  for (int r : list->SelectedRows())
    if (FNode* f = list->FileAt(r)) files.push_back(f);
  if (files.empty()) return;
  std::vector<CFamilyHelper*> entries;
  for (const auto& e : entries_) entries.push_back(e.get());
  int result;
  {
    // The dialog works with pointers to the view's entries. The hint sent after it reaches this
    // view too and rebuilds those entries, so the dialog is closed and destroyed before that.
    CFilePriorityDlg dlg(entries, GetFixedFileCount(), files, dataDocument(), this);
    result = dlg.DoModal();
  }
  if (result == ui::IDOK && GetDocument()) {
    GetDocument()->SetModifiedFlag();
    GetDocument()->UpdateAllViews(nullptr, kHintFamilies);
  }
}

// The dialog edits copies, with the new entry first in the list at position 1 and the upper levels
// moved up by one; 0 and the lower levels keep their numbers. Cancelling therefore leaves the real
// entries untouched.
void COrderView::OnNewPriority() {
  auto created = std::make_unique<CFamilyHelper>(ui::loadString(6003).toStdString(), rgb(128, 0, 0));
  created->positioned = 1;
  created->position = 1;
  CFamilyHelper* entry = created.get();
  SortEntries(false);
  FamilyWorkList work;
  work.push_back(std::move(created));
  for (const auto& e : entries_) {
    auto copy = std::make_unique<CFamilyHelper>(*e);
    if (copy->position > 0) ++copy->position;
    work.push_back(std::move(copy));
  }
  std::vector<std::uint32_t> used;
  // Index 0 is the new entry itself, so the colours of at most twelve existing levels are
  // collected.
  for (std::size_t i = 1; i < work.size() && i <= 12; ++i) used.push_back(work[i]->colour);
  if (std::find(used.begin(), used.end(), entry->colour) != used.end()) {
    static const std::uint32_t candidates[] = {rgb(128, 0, 128), rgb(128, 128, 0), rgb(0, 128, 128), rgb(255, 0, 0),
                                               rgb(0, 0, 255),   rgb(0, 255, 0),   rgb(255, 0, 255), rgb(255, 255, 0),
                                               rgb(0, 255, 255), rgb(0, 0, 128),   rgb(0, 128, 0),   rgb(128, 0, 0)};
    // The first unused candidate wins. The preset colour is also the last candidate, but it is in
    // used when this loop runs; if the others are used as well, the entry keeps the preset.
    for (std::uint32_t c : candidates)
      if (std::find(used.begin(), used.end(), c) == used.end()) {
        entry->colour = c;
        break;
      }
  }
  CNewPriorityDlg dlg(this, entry, work, this);
  if (dlg.DoModal() == ui::IDOK) {
    defaults_ = false;
    if (Database* db = GetDatabase()) {
      // A name the database refuses adds nothing, and then no family may take the new
      // entry's colour and position.
      if (db->AddFamily(entry->name)) {
        // Relies on AddFamily having put the new family at the highest upper position. From there
        // it moves to the place chosen in the dialog, and then the other families receive the
        // positions of their copies.
        if (Family* added = db->GetFamilyAt(db->GetFamilyCountPositive())) {
          added->SetColor(std::int32_t(entry->colour));
          added->SetPosition(dlg.newPosition());
        }
        for (const auto& w : work)
          if (w.get() != entry && w->position != 0 && w->position != kFixedEntryPosition && w->family)
            w->family->SetPosition(w->position);
        if (GetDocument()) {
          GetDocument()->SetModifiedFlag();
          GetDocument()->UpdateAllViews(this, kHintFamilies);
        }
      }
    } else if (DataDocument* doc = dataDocument()) {
      CDataPrefs& prefs = doc->dataPrefs();
      // Without a database the name is what links a copy to the document's level. The new entry is
      // left out of the comparison and added afterwards.
      for (int i = 0; i < prefs.GetSize(); ++i)
        for (const auto& w : work)
          if (w.get() != entry && prefs.GetAt(i).name == w->name) {
            prefs.GetAt(i).colour = w->colour;
            prefs.GetAt(i).positioned = w->positioned;
            prefs.GetAt(i).position = w->position;
          }
      // Ownership of the new entry passes to the document's list, leaving a null pointer in work;
      // entry stays valid for as long as that list keeps the object.
      for (auto& w : work)
        if (w.get() == entry) prefs.Add(std::move(w));
      SortFamilyEntries(prefs.families(), false);
      if (GetDocument()) {
        GetDocument()->SetModifiedFlag();
        GetDocument()->UpdateAllViews(this, kHintFamilies);
      }
    }
  }
  RebuildAll(true);
  UpdateCueCard();
}

void COrderView::OnProperties() {
  if (activePane_ == tree_)
    OnFamilyProperties();
  else if (activePane_ == pane_ || activePane_ == pane_->list())
    OnFileProperties();
}

void COrderView::OnFamilyProperties() {
  QTreeWidgetItem* item = tree_->currentItem();
  while (item && item->parent()) item = item->parent();
  // The dialog needs a family, so a subgroup is first traced to its root. The root's index serves
  // as index into the list built below, which has the fixed entry first if there is one and then
  // the entries in tree order.
  const int start = item ? tree_->indexOfTopLevelItem(item) : -1;
  if (start < 0) return;
  FamilyWorkList list;
  if (fixed_) {
    auto copy = std::make_unique<CFamilyHelper>(*fixed_);
    copy->position = kFixedEntryPosition;
    list.push_back(std::move(copy));
  }
  for (const auto& e : entries_) list.push_back(std::make_unique<CFamilyHelper>(*e));
  int result;
  int final = start;
  {
    CPriorityProperty sheet(this, list, start);
    result = sheet.DoModal();
    final = sheet.editedIndex();
  }
  if (result == ui::IDOK && final >= 0 && final < int(list.size())) {
    defaults_ = false;
    const CFamilyHelper* edited = list[std::size_t(final)].get();
    Database* db = GetDatabase();
    // Despite its name, taken is true when the new name can be used: it is not empty and no entry
    // has it yet. An unchanged name matches its own entry and so leads to no renaming.
    bool taken = !edited->name.empty() && !(fixed_ && fixed_->name == edited->name);
    for (const auto& e : entries_) taken = taken && e->name != edited->name;
    // Turns the tree index into one for entries_. With a fixed entry in front, index 0 becomes -1
    // and is refused below, so the fixed family is not renamed.
    const int I = start - (fixed_ ? 1 : 0);
    if (taken && edited->position != 0 && edited->position < int(entries_.size()) &&
        edited->position != kFixedEntryPosition && I >= 0 && I < int(entries_.size())) {
      CFamilyHelper* target = entries_[std::size_t(I)].get();
      if (db && target->family) {
        target->name = edited->name;
        target->family->SetName(edited->name);
      } else if (DataDocument* doc = dataDocument()) {
        CDataPrefs& prefs = doc->dataPrefs();
        // Renaming comes before the copying of colours and positions, which finds levels by name;
        // under its old name the edited level would have no match there.
        for (int i = 0; i < prefs.GetSize(); ++i)
          if (prefs.GetAt(i).name == target->name) prefs.GetAt(i).name = edited->name;
      }
    }
    if (db) {
      for (const auto& e : list) {
        if (fixed_ && e->position > int(list.size())) continue;
        // The normal and the fixed family are passed over, so their positions and colours stay as
        // they are.
        if (e->position != 0 && e->position != kFixedEntryPosition && e->family) {
          e->family->SetPosition(e->position);
          e->family->SetColor(std::int32_t(e->colour));
        }
      }
      if (GetDocument()) {
        GetDocument()->SetModifiedFlag();
        GetDocument()->UpdateAllViews(this, kHintFamilies);
      }
    } else if (DataDocument* doc = dataDocument()) {
      CDataPrefs& prefs = doc->dataPrefs();
      for (int i = 0; i < prefs.GetSize(); ++i)
        for (const auto& e : list)
          if (prefs.GetAt(i).name == e->name) {
            prefs.GetAt(i).colour = e->colour;
            prefs.GetAt(i).positioned = e->positioned;
            prefs.GetAt(i).position = e->position;
          }
      SortFamilyEntries(prefs.families(), false);
    }
  }
  RebuildAll(false);
  UpdateCueCard();
}

void COrderView::OnFileProperties() {
  COrderList* list = pane_->list();
  // The selected rows are read once, and their dialogs open one after another, with the file
  // looked up again for each.
  for (int r : list->SelectedRows())
    if (FNode* f = list->FileAt(r)) {
      COrderFilePropsDlg dlg(this, f, dataDocument(), this);
      dlg.DoModal();
    }
}

// ---- drag and drop

COrderView::DragResult COrderView::BeginDrag(const std::vector<int>& rows, bool rightButton,
                                             const QPoint& globalStart) {
  // Takes the given rows from refreshed handles, waits for the start and runs the drag to its end.
  // The move itself happens in Drop while the drag is running; the result just tells whether the
  // drag was released early or aborted. The fixed family cannot be dragged from.
  reorder_ = true;
  DragResult result;
  if (!selected_ || selected_ == fixed_.get()) return result;
  // Waiting for the family first: a worker pass that reloads it meanwhile leaves the reload flag
  // set, and the drag would be refused for rows that are current once refreshed.
  if (Family* f = selected_->family) f->IsOKToUpdate();
  RefreshStaleRows();
  // When this is false the drag still runs, since files may go to another family; DragOver and
  // Drop then refuse the places within their own.
  if (Family* f = selected_->family) reorder_ = f->AllowDragDrop() && f->IsOKToUpdate() && !f->IsReloadTime();
  COrderList* list = pane_->list();
  dragList_.clear();
  dropSource_.rightButton = rightButton;
  const auto start = dropSource_.WaitForStart(globalStart, rightButton ? Qt::RightButton : Qt::LeftButton);
  // The worker may have reloaded the family while the drag waited to start (the idle handler
  // runs it): the list is taken from fresh handles.
  RefreshStaleRows();
  // Record numbers are kept beside the handles in the same order, because a handle may stand for
  // another file after a reload while ResolveDragList can find a record again.
  dragRecords_.clear();
  for (int r : rows)
    if (FNode* f = list->FileAt(r)) {
      dragList_.push_back(f);
      dragRecords_.push_back(f->GetRecordNumber());
    }
  Qt::DropAction effect = Qt::IgnoreAction;
  if (start == COrderDropSource::Start::started) {
    dragFamily_ = selectedFamily();
    dragStale_ = false;
    auto* data = new QMimeData;
    // The payload is empty and the format name does the work: Drop checks that it is there and
    // takes the files from dragList_.
    data->setData(QString::fromLatin1(kOrderViewMime), QByteArray());
    if (orderDragRunner()) {
      effect = orderDragRunner()(*this, data);
      // With a runner no QDrag exists to take over the data, so it is deleted here. In the other
      // branch QDrag owns it.
      delete data;
    } else {
      auto* drag = new QDrag(this);
      drag->setMimeData(data);
      effect = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
      drag->deleteLater();
    }
  }
  // Reset once the drag is over, so GetFamilyFiles stops recording reloads for it.
  dragFamily_ = nullptr;
  if (effect == Qt::IgnoreAction) {
    result.releasedEarly = dropSource_.releasedEarly;
    result.aborted = dropSource_.aborted;
  }
  return result;
}

bool COrderView::ResolveDragList() {
  dragFamily_->IsOKToUpdate();
  // Looks up the family's present handles by record number and lists them in the drag's order. If
  // one record is gone the answer is false and dragList_ stays as it was, so the drop is refused
  // as a whole.
  std::map<int, FNode*> found;
  for (int i = 0, n = dragFamily_->GetFileCount(); i < n; ++i)
    if (FNode* f = dragFamily_->GetFileAt(i)) found[f->GetRecordNumber()] = f;
  std::vector<FNode*> fresh;
  for (int r : dragRecords_) {
    auto it = found.find(r);
    if (it == found.end()) return false;
    fresh.push_back(it->second);
  }
  dragList_ = std::move(fresh);
  return true;
}

// Placed one by one from the last at one position, a file dropped behind its own place in the
// family slides the files placed before it ahead of itself: the dropped files end together, but
// reversed. Placed again from the first of them in the drag's order, each is taken from behind
// the ones already in place, so the family keeps the order the user dragged.
void COrderView::KeepDragOrder(Family* target) {
  std::set<std::int32_t> dropped;
  for (FNode* f : dragList_) dropped.insert(f->GetRecordNumber());
  const std::vector<std::int32_t> records = target->Records();
  // Finds where the dropped files begin in the family. If they ended up at indices 2 and 3, start
  // is 2, the drag's first file goes to 2 and its second to 3. With none of them in the family
  // nothing is moved.
  const auto first = std::find_if(records.begin(), records.end(), [&](std::int32_t r) { return dropped.count(r) > 0; });
  if (first == records.end()) return;
  const int start = static_cast<int>(first - records.begin());
  for (std::size_t i = 0; i < dragList_.size(); ++i) dragList_[i]->SetPositionInFamily(start + static_cast<int>(i));
}

// The viewports are tested, not the whole widgets, so scroll bars and the splitter handle count as
// no pane.
COrderView::Pane COrderView::PaneAt(const QPoint& at) const {
  COrderList* list = pane_->list();
  const QPoint inList = list->viewport()->mapFrom(this, at);
  if (list->viewport()->rect().contains(inList)) return Pane::list;
  const QPoint inTree = tree_->viewport()->mapFrom(this, at);
  if (tree_->viewport()->rect().contains(inTree)) return Pane::tree;
  return Pane::none;
}

Qt::DropAction COrderView::DragEnter(const QMimeData* data, const QPoint& at, Qt::MouseButtons buttons) {
  dragOver_ = true;
  dragEntry_ = selected_;
  // The list shows the subgroup selected now, and Drop needs its number to turn a list row into a
  // position in the family.
  dragSubgroup_ = tree_->GetSubgroupIndex();
  // Remembered on entry because the button is no longer down when the drop arrives.
  rightDrag_ = buttons & Qt::RightButton;
  return DragOver(data, at);
}

Qt::DropAction COrderView::DragOver(const QMimeData* data, const QPoint& at) {
  COrderList* list = pane_->list();
  // The answer is also kept in lastEffect_, which Drop follows for a left-button drag, so each
  // early exit leaves the drop refused.
  lastEffect_ = Qt::IgnoreAction;
  if (!data) {
    list->ShowInsertionMark(std::nullopt);
    return lastEffect_;
  }
  dragOver_ = true;
  switch (PaneAt(at)) {
    case Pane::list:
      tree_->SetDropHighlight(nullptr);
      list->AutoScroll(mapToGlobal(at));
      list->ShowInsertionMark(mapToGlobal(at));
      lastEffect_ = reorder_ ? Qt::MoveAction : Qt::IgnoreAction;
      break;
    case Pane::tree: {
      list->ShowInsertionMark(std::nullopt);
      const QPoint p = tree_->viewport()->mapFrom(this, at);
      const QRect r = tree_->viewport()->rect();
      // Within 10 pixels of an edge the tree scrolls one step per call, which brings hidden
      // families into reach during a drag.
      if (p.x() < 10 || p.x() > r.width() - 10) {
        QScrollBar* h = tree_->horizontalScrollBar();
        h->setValue(h->value() + (p.x() < 10 ? -h->singleStep() : h->singleStep()));
      }
      if (p.y() < 10 || p.y() > r.height() - 10) {
        QScrollBar* v = tree_->verticalScrollBar();
        v->setValue(v->value() + (p.y() < 10 ? -1 : 1));
      }
      // Looked up after the scrolling, since another item may now lie under the pointer.
      QTreeWidgetItem* item = tree_->itemAt(tree_->viewport()->mapFrom(this, at));
      tree_->SetDropHighlight(item);
      if (!item) break;
      // The item is highlighted before this test, so the fixed family shows the highlight but
      // still refuses the drop.
      if (COrderTreeCtrl::IsFixedItem(item)) break;
      CFamilyHelper* e = COrderTreeCtrl::EntryOf(item);
      // With reordering off, dropping onto the family the files come from is refused, while other
      // families still accept them.
      if (!reorder_ && e && selected_ && e->name == selected_->name) break;
      lastEffect_ = Qt::MoveAction;
      break;
    }
    case Pane::none: break;
  }
  return lastEffect_;
}

void COrderView::DragLeave() {
  dragOver_ = false;
  pane_->list()->ShowInsertionMark(std::nullopt);
  tree_->SetDropHighlight(nullptr);
  dragEntry_ = nullptr;
  dragSubgroup_ = -1;
  rightDrag_ = false;
}

bool COrderView::Drop(const QMimeData* data, Qt::DropAction effect, const QPoint& at) {
  // File links from outside are turned away with a beep, since this view merely reorders files the
  // project already has.
  if (!data || data->hasUrls() || data->hasFormat(QStringLiteral("text/uri-list"))) {
    Beep();
    DragLeave();
    return false;
  }
  // Read now because DragLeave clears dragOver_. The value tells that a drag was under way and
  // stays true even if no file moves.
  bool answer = dragOver_;
  const Pane pane = PaneAt(at);
  if (pane == Pane::list && !reorder_) {
    Beep();
    DragLeave();
    return false;
  }
  if (pane == Pane::none) {
    DragLeave();
    return answer;
  }
  if (rightDrag_) {
    std::unique_ptr<QMenu> menu(makePopupMenu(1, this));
    QAction* chosen = RunPopup(*menu, mapToGlobal(at));
    // The passed effect is replaced on both paths. Refused drags are still accepted on entry as a
    // move, so the event's action does not tell whether this place takes the files.
    effect = chosen && chosen->data().toUInt() == ID_ORDER_MOVE_HERE ? Qt::MoveAction : Qt::IgnoreAction;
  } else {
    effect = lastEffect_;
  }
  if (effect == Qt::MoveAction) {
    if (!data->hasFormat(QString::fromLatin1(kOrderViewMime))) {
      if (GetDocument()) GetDocument()->UpdateAllViews(nullptr, kHintNoData);
      return false;
    }
    Family* target = nullptr;
    int position = -1;
    const int size = groupSize_;
    if (pane == Pane::list) {
      target = selectedFamily();
      position = pane_->list()->InsertionRow();
      // Rows count from the start of the shown block. With size 1000 and subgroup 3, row 5 becomes
      // 5 + 2000 = 2005, and no row (-1) becomes 3000, the end of the block.
      if (showGroups_ && dragSubgroup_ > 0)
        position = position == -1 ? size * dragSubgroup_ : position + size * (dragSubgroup_ - 1);
    } else if (QTreeWidgetItem* item = tree_->dropHighlight()) {
      CFamilyHelper* e = COrderTreeCtrl::EntryOf(item);
      target = e ? e->family : nullptr;
      const int k = COrderTreeCtrl::SubgroupOf(item);
      if (showGroups_ && k > 0) {
        // A drop on subgroup 3 at size 1000 aims at 2000, or at 2001 when the files come from an
        // earlier subgroup of the same family. On a family item position stays -1, which means the
        // end.
        position = size * (k - 1);
        const bool sameFamily =
            dragEntry_ && dragEntry_->family && target && dragEntry_->family->GetId() == target->GetId();
        if (sameFamily && dragSubgroup_ > 0 && dragSubgroup_ < k) position += 1;
      }
    }
    // A family reloaded during the drag has handed its handles to other files: the dragged
    // files are found again by their records.
    if (dragFamily_ && (dragStale_ || dragFamily_->IsReloadTime()) && !ResolveDragList()) {
      Beep();
      DragLeave();
      RequestRefresh();
      return false;
    }
    Family* source = nullptr;
    bool moved = false;
    if (target && !dragList_.empty()) {
      if (DataDocument* doc = dataDocument()) doc->StopWorker();
      // The files go last to first to one position, so a file placed later pushes the earlier ones
      // back and the drag's order results.
      for (auto it = dragList_.rbegin(); it != dragList_.rend(); ++it) {
        FNode* f = *it;
        source = f->GetFamily();
        const int count = target->GetFileCount();
        f->SetFamily(target);
        // The count is taken before the file joins and is then kept for the rest. In another
        // family with 4 files, dragging A and B puts B at 4, then A at 4 with B moving on to 5.
        if (position == -1) position = count;
        f->SetPositionInFamily(position);
        moved = true;
      }
      KeepDragOrder(target);
    }
    if (moved) {
      dragList_.clear();
      if (GetDocument()) GetDocument()->SetModifiedFlag();
      // Equal positions mean the files stayed in their family, so showing the selection again is
      // enough. Otherwise the hint names the two families concerned, and OnUpdate renews their
      // items without rebuilding the tree.
      if (source && source->GetPosition() == target->GetPosition()) {
        OnSelChanged();
      } else if (GetDocument()) {
        COrderEntryList changed;
        for (const auto& e : entries_)
          if (e->family == source || e->family == target) changed.entries.push_back(e.get());
        GetDocument()->UpdateAllViews(nullptr, kHintFamilies, &changed);
      }
    }
  }
  DragLeave();
  return answer;
}

void COrderView::dragEnterEvent(QDragEnterEvent* e) {
  const Qt::DropAction a = DragEnter(e->mimeData(), e->position().toPoint(), e->buttons());
  // Entered drags are accepted so that a refused one still reaches the drop and its beep.
  e->setDropAction(a == Qt::IgnoreAction ? Qt::MoveAction : a);
  e->accept();
}

void COrderView::dragMoveEvent(QDragMoveEvent* e) {
  const Qt::DropAction a = DragOver(e->mimeData(), e->position().toPoint());
  if (a == Qt::IgnoreAction) {
    e->ignore();
    return;
  }
  e->setDropAction(a);
  e->accept();
}

void COrderView::dragLeaveEvent(QDragLeaveEvent*) { DragLeave(); }

void COrderView::dropEvent(QDropEvent* e) {
  // Drop works out the effect itself; its answer just decides whether Qt reports the drop as
  // accepted to the drag's source.
  const bool ok = Drop(e->mimeData(), e->dropAction(), e->position().toPoint());
  if (ok)
    e->acceptProposedAction();
  else
    e->ignore();
}

}  // namespace discforge::dataview
