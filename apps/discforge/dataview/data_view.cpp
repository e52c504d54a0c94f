/*
 * Runs a view in which a directory tree drives a file list over the document's layout database: a
 * new current item in the tree makes the list show that directory. Commands, the popup menus and
 * the Delete key act on the pane that lastFocus_ names. An edit typically stops the document's
 * worker, changes the database, brings tree and list in line and marks the document modified.
 * Items hold bare node pointers, so they and the file caches must be let go before nodes are
 * removed. A layout that becomes empty is released, and a cue card shows instead.
 */
#include "apps/discforge/dataview/data_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/add_dialogs.h"
#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/dataview/data_document.h"
#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/dialogs.h"
#include "apps/discforge/dataview/drag_drop.h"
#include "apps/discforge/dataview/folder_prefetch.h"
#include "apps/discforge/dataview/validate_progress.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/file_system.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "model/preferences/file_watcher.h"
#include "model/preferences/profile_store.h"
#include "ui/core/keyboard_split.h"
#include "ui/core/message_box.h"
#include "ui/core/wait_cursor.h"

namespace discforge::dataview {

using layoutdb::AllNode;
using layoutdb::Database;
using layoutdb::DNode;
using layoutdb::FNode;

namespace {

// Label editing: the view checks and applies the text; a refused edit starts again.
class LabelEditDelegate : public QStyledItemDelegate {
 public:
  LabelEditDelegate(CDataView* view, bool inList, QObject* parent)
      : QStyledItemDelegate(parent), view_(view), inList_(inList) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    AllNode* node = nodeOf(index);
    // Returning null keeps the editor from opening. The tree's root is refused because its text is
    // the disc's name, not a node name.
    if (!node || node->HasRO() || (!inList_ && !node->GetParent())) return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    // After a refusal the new editor starts with the text kept in restartText_, selected, instead
    // of the item's own.
    if (edit && view_->restartText()) {
      edit->setText(*view_->restartText());
      edit->selectAll();
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    // The model is not written here. EndLabelEdit checks the text and RenameNode updates the
    // items, so a refused name never reaches them.
    if (edit) view_->EndLabelEdit(nodeOf(index), edit->text(), inList_);
  }

 private:
  static AllNode* nodeOf(const QModelIndex& index) {
    // Column 0 alone carries the node, whichever column the index names. The role must match
    // kNodeRole in the tree's code.
    return static_cast<AllNode*>(index.siblingAtColumn(0).data(Qt::UserRole + 1).value<void*>());
  }
  CDataView* view_;
  bool inList_;
};

}  // namespace

CDataView::CDataView(QWidget* parent) : CView(parent), sort_(std::make_unique<CViewSort>()) {
  setObjectName(QStringLiteral("CDataView"));
  sort_->SetColumnMask(31);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("CDataSplitter"));
  tree_ = new CDataTreeCtrl(this, splitter_);
  list_ = new CDataListCtrl(this, sort_.get(), true, splitter_);
  splitter_->addWidget(tree_);
  splitter_->addWidget(list_);
  tree_->setMinimumWidth(48);
  list_->setMinimumWidth(48);
  splitter_->setSizes({180, 100});
  splitter_->setStretchFactor(1, 1);
  layout->addWidget(splitter_);
  // Gives commands a pane to act on before either control has had the focus.
  lastFocus_ = tree_;
  tree_->setItemDelegateForColumn(0, new LabelEditDelegate(this, false, tree_));
  list_->setItemDelegateForColumn(0, new LabelEditDelegate(this, true, list_));
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = tree_->itemAt(at);
    if (!item) return;
    // The clicked item becomes current first, because the menu's commands work on the current
    // item.
    if (item != tree_->currentItem()) tree_->setCurrentItem(item);
    popup(0, tree_, at);
  });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (list_->itemAt(at)) popup(1, list_, at);
  });
  tree_->installEventFilter(this);
  list_->installEventFilter(this);
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { list_->ShowDirectory(item ? tree_->GetNodeOf(item) : nullptr, true); });
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) { columnClicked(column); });
  // Opens a directory when it is the single selected row. SelectDirectory comes last: it refills
  // the list and so deletes the item that was clicked.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    std::vector<AllNode*> selected;
    list_->GetSelectedNodes(selected);
    AllNode* node = static_cast<AllNode*>(item->data(0, Qt::UserRole + 1).value<void*>());
    if (selected.size() != 1 || !node || node->GetType() != 'D') return;
    if (QTreeWidgetItem* caret = tree_->currentItem()) caret->setExpanded(true);
    SelectDirectory(static_cast<DNode*>(node));
  });
  bindCommands();
  drag_ = new CDataViewDrag(this);
}

CDataView::~CDataView() {
  // Its event filters must not see the controls go.
  delete drag_;
  drag_ = nullptr;
  // The card's destructor sets cueCard_ to null through the slot it was given.
  delete cueCard_;
  // Clearing the tree can fire currentItemChanged, whose handler uses list_, so it happens while
  // both controls still exist.
  tree_->DeleteAllItems();
}

// Null both without a document and with one that does not implement DataDocument, so callers test
// for it.
DataDocument* CDataView::dataDocument() const { return dynamic_cast<DataDocument*>(GetDocument()); }

int CDataView::profileInt(const char* section, const char* entry, int def) const {
  DataDocument* doc = dataDocument();
  return doc && doc->profile() ? doc->profile()->getInt(section, entry, def) : def;
}

void CDataView::writeProfileInt(const char* section, const char* entry, int value) {
  DataDocument* doc = dataDocument();
  if (doc && doc->profile()) doc->profile()->writeInt(section, entry, value);
}

// ---- the layout

fsgen::FileSystem* CDataView::GetFileSystem() const {
  DataDocument* doc = dataDocument();
  engine::SesnDescriptor* first = doc ? doc->disc().GetFirstSession() : nullptr;
  // The session's file system may be missing or of another type; both give null here.
  auto* binding = first ? dynamic_cast<engine::GeneratorFileSystem*>(first->GetFileSystem()) : nullptr;
  return binding ? binding->GetGenerator() : nullptr;
}

Database* CDataView::GetDatabase() const {
  DataDocument* doc = dataDocument();
  return doc ? doc->GetDatabase() : nullptr;
}

bool CDataView::CanAddData() const {
  DataDocument* doc = dataDocument();
  return doc && doc->CanAddData();
}

bool CDataView::IsLayoutEmpty() const {
  Database* db = GetDatabase();
  // The root counts as a directory, so an empty layout has one. Without a database the answer is
  // false, not true.
  return db && db->GetTotalFileCount() == 0 && db->GetTotalDirCount() == 1;
}

void CDataView::StopOptimizer() {
  if (DataDocument* doc = dataDocument()) doc->StopWorker();
}

// Takes the first name that is not empty: the volume label, the disc's name, the document's title,
// and last a backslash.
QString CDataView::RootName() {
  if (DataDocument* doc = dataDocument()) {
    engine::SesnDescriptor* first = doc->disc().GetFirstSession();
    if (first && first->HasFileSystem()) {
      fsgen::FileSystem* generator = engine::GeneratorFileSystem::Of(*first).GetGenerator();
      if (const char* label = generator ? generator->GetVolumeLabel() : nullptr; label && *label)
        return QString::fromUtf8(label);
    }
    if (!doc->disc().GetDiscName().empty()) return QString::fromStdString(doc->disc().GetDiscName());
  }
  if (GetDocument() && !GetDocument()->GetTitle().isEmpty()) return GetDocument()->GetTitle();
  return QStringLiteral("\\");
}

// Returns the existing database or has the document create one, then shows it from its root. The
// result is null when there is no document or none can be created.
Database* CDataView::OpenLayoutDatabase() {
  DataDocument* doc = dataDocument();
  if (!doc) return nullptr;
  StopOptimizer();
  Database* db = GetDatabase();
  if (!db) {
    db = doc->CreateDefaultFileSystem();
    // Only a newly created database gets the document's family list; an existing one keeps its own
    // families.
    if (db) doc->dataPrefs().ApplyFamilies(db, 1);
  }
  if (db) {
    tree_->SetRootNode(db->GetRootNode(), RootName());
    list_->ShowDirectory(db->GetRootNode(), true);
  }
  return db;
}

// Takes the whole layout away. The tree and list are emptied before the file system is released,
// because their items point at its nodes and the list still has to give back a file cache. The
// family entries are detached last, so that none keeps a pointer into the old database.
void CDataView::ResetView() {
  StopOptimizer();
  DataDocument* doc = dataDocument();
  if (doc && doc->fileWatcher()) doc->fileWatcher()->RemoveAllDirectories();
  tree_->DeleteAllItems();
  list_->ShowDirectory(nullptr, true);
  if (!doc) return;
  if (engine::SesnDescriptor* first = doc->disc().GetFirstSession()) first->ReleaseFileSystem();
  doc->dataPrefs().DetachFamilies();
}

// ---- directories

DNode* CDataView::GetSelectedDirectory() const { return tree_->GetSelectedNode(); }

void CDataView::SelectDirectory(DNode* dir) {
  // The list follows through the tree's currentItemChanged; no list call is needed here.
  if (dir) tree_->SelectNode(dir);
}

void CDataView::RefreshFileList() { list_->ShowDirectory(GetSelectedDirectory(), true); }

std::string CDataView::GetNodePath(AllNode* node) {
  if (!node || !node->GetParent()) return "\\";
  std::vector<std::string> names;
  // Collects names from the node upwards, without the root, and joins them in reverse: README.TXT
  // in DOCS gives \DOCS\README.TXT.
  for (AllNode* n = node; n && n->GetParent(); n = n->GetParent()) names.push_back(n->GetName());
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path.append("\\").append(*it);
  return path;
}

// Selects the directory at a path, creating what is missing. A leading backslash starts at the
// root, otherwise the path is relative to the selected directory. Names are compared without
// regard to case.
bool CDataView::SetCurrentDirectory(const std::string& original) {
  std::string path = original;
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  Database* db = GetDatabase();
  // A database made while the view was not looking (an automation client's first call) has no
  // root in the tree yet, and nothing could be selected in it.
  if (!db || !tree_->GetItemOf(db->GetRootNode())) db = OpenLayoutDatabase();
  if (!db) return false;
  // A lone backslash, which the trimming above leaves in place, selects the root and leaves
  // nothing to walk.
  if (!path.empty() && path.front() == '\\') {
    SelectDirectory(db->GetRootNode());
    path.erase(0, 1);
  }
  DNode* dir = GetSelectedDirectory() ? GetSelectedDirectory() : db->GetRootNode();
  std::size_t start = 0;
  while (start < path.size()) {
    // The last name has no separator after it; the minimum then turns npos into the path's length.
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    dir->ExpandNode(1);
    DNode* next = nullptr;
    for (DNode* d = dir->GetFirstSubdir(); d && !next; d = d->GetNextSibling())
      if (QString::fromStdString(d->GetName()).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
        next = d;
    if (!next) {
      SelectDirectory(dir);
      // Hands over the rest of the path from the missing name on. For A\B\C without B, start is 4
      // after reading B, and 4 - 1 - 1 = 2 gives B\C.
      CreateDirectoryPath(path.substr(start - name.size() - 1));
      // Creating a directory selects it, so an unchanged selection means nothing was made.
      return GetSelectedDirectory() != dir;
    }
    dir = next;
  }
  SelectDirectory(dir);
  return true;
}

// Creates the directories of a path one below the other. Each new one is selected and so becomes
// the parent for the next name. It stops at the first name that is refused or fails, and the
// directories made until then stay.
void CDataView::CreateDirectoryPath(std::string path) {
  DataDocument* doc = dataDocument();
  if (!doc) return;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  if (!path.empty() && path.front() == '\\') {
    Database* db = GetDatabase() ? GetDatabase() : OpenLayoutDatabase();
    if (!db) return;
    SelectDirectory(db->GetRootNode());
    RefreshFileList();
    path.erase(0, 1);
  }
  while (!path.empty()) {
    const std::size_t cut = path.find('\\');
    std::string name = path.substr(0, cut);
    std::string rest = cut == std::string::npos ? std::string() : path.substr(cut + 1);
    // Drops a second backslash between two names, so that the next round does not start with an
    // empty name.
    if (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
    StopOptimizer();
    if (!GetDatabase() && !OpenLayoutDatabase()) return;
    closeCueCard();
    DNode* dir = GetSelectedDirectory();
    if (!dir) dir = GetDatabase()->GetRootNode();
    if (QTreeWidgetItem* item = tree_->GetItemOf(dir)) item->setExpanded(true);
    // Merge mode 1 holds for this check alone; the caller's value is put back whatever the answer.
    const int savedMerge = mergeMode_;
    mergeMode_ = 1;
    AllNode* existing = nullptr;
    const int answer = checkDirName(dir, name, std::string(), nullptr, existing);
    mergeMode_ = savedMerge;
    // Only the answer 2 goes on to create; another one ends the whole path. An existing node
    // handed back is removed first to free the name.
    if (answer != 2) break;
    if (existing) RemoveNode(existing, true, false);
    // Success needs both the return value and a handle, since the new directory is used right
    // below.
    DNode* made = nullptr;
    if (!dir->AddNode(name, &made, std::int32_t(std::time(nullptr))) || !made) {
      ui::AfxMessageBox(115, ui::MB_ICONEXCLAMATION);
      break;
    }
    made->SetAttributes(0x10);
    tree_->InsertDirectory(dir, made, nullptr, false);
    tree_->SelectNode(made);
    list_->ShowDirectory(made, true);
    GetDocument()->SetModifiedFlag();
    path = rest;
    if (IsLayoutEmpty()) {
      ResetView();
      ShowCueCardIfEmpty();
    } else {
      doc->CheckMixedModeOptimizer();
    }
  }
}

// Matches case-sensitively. A question mark takes one character, and a star takes characters up to
// the next dot or the end and gives none back. With *.TXT and README.TXT the star stops at
// position 6 and the rest matches letter by letter; a lone star matches README but not README.TXT.
bool CDataView::MatchPattern(const std::string& pattern, const std::string& name) {
  std::size_t p = 0, n = 0;
  while (p < pattern.size() && n <= name.size()) {
    const char c = pattern[p];
    if (c == '*') {
      while (n < name.size() && name[n] != '.') ++n;
      ++p;
    } else if (n < name.size() && (c == '?' || c == name[n])) {
      ++p;
      ++n;
    } else {
      return false;
    }
  }
  return p == pattern.size() && n == name.size();
}

// Appends matching nodes to `out` and returns 2 when something matched, 1 when a wildcard pattern
// matched nothing, and 0 when a plain name does not exist.
int CDataView::FindItems(DNode* dir, const std::string& pattern, std::vector<AllNode*>& out) {
  auto append = [&out](AllNode* n) {
    // Keeps a node from entering twice when several patterns match it.
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  };
  if (pattern.find_first_of("*?") == std::string::npos) {
    AllNode* n = dir->ValidateName(pattern);
    if (!n) return 0;
    append(n);
    return 2;
  }
  bool found = false;
  dir->ExpandNode(1);
  for (DNode* d = dir->GetFirstSubdir(); d; d = d->GetNextSibling())
    if (MatchPattern(pattern, d->GetName())) append(d), found = true;
  // The files are cached just for this search. A caller that goes on to use the file handles in
  // `out` must hold the directory's cache itself.
  dir->CacheFiles(1);
  for (int i = 0; i < dir->GetFileCount(); ++i)
    if (FNode* f = dir->GetFileAt(i); f && MatchPattern(pattern, f->GetName())) append(f), found = true;
  dir->CacheFiles(0);
  return found ? 2 : 1;
}

// Removes a file or a directory and mends the panes. With checkEmpty set, removing the root, or
// the last thing below it, releases the whole layout. Callers in the middle of a larger change
// pass false, so the database stays while they work on it.
void CDataView::RemoveNode(AllNode* node, bool refreshList, bool checkEmpty) {
  if (!node) return;
  if (checkEmpty && !node->GetParent()) {
    ResetView();
    ShowCueCardIfEmpty();
    return;
  }
  {
    ui::CWaitCursor wait;
    DNode* parent = node->GetParent();
    if (node->GetType() == 'F') {
      // A handle the directory's cache does not hold has no position.
      const int at = parent ? parent->GetPosition(static_cast<FNode*>(node)) : -1;
      if (at < 0) return;
      parent->RemoveFileAt(at);
      // The list is refilled on request only, so that removing many files does not rebuild it each
      // time.
      if (refreshList && parent == GetSelectedDirectory()) list_->ShowDirectory(parent, true);
    } else {
      auto* dir = static_cast<DNode*>(node);
      // The order matters: the selection moves to the parent, the list lets go of the directory,
      // its items leave the tree, and only then is the node removed. Otherwise the panes would
      // hold pointers to a node that is gone.
      if (dir == GetSelectedDirectory() && parent) tree_->SelectNode(parent);
      if (list_->shownDirectory() == dir) list_->ShowDirectory(nullptr, true);
      tree_->DeleteNodeItem(dir);
      dir->RemoveNode();
      if (parent && parent == GetSelectedDirectory()) list_->ShowDirectory(parent, true);
    }
  }
  if (checkEmpty && IsLayoutEmpty()) {
    ResetView();
    ShowCueCardIfEmpty();
  }
}

void CDataView::RemoveNodes(DNode* dir, const std::vector<AllNode*>& nodes, bool checkEmpty) {
  {
    ui::CWaitCursor wait;
    StopOptimizer();
    // Holding the cache keeps the handles in `nodes` alive from the first removal to the last.
    dir->CacheFiles(1);
    // Emptiness is checked at the last node only; a reset earlier would release the database under
    // the nodes still to come.
    for (AllNode* n : nodes) RemoveNode(n, false, checkEmpty && n == nodes.back());
    // Without a database the layout was reset above and `dir` went with it, so it must not be
    // touched.
    if (GetDatabase()) dir->CacheFiles(0);
  }
  if (GetDatabase()) RefreshFileList();
  afterChange(kHintItemsDeleted);
}

// Renames without checking the name; callers have to check it first. The root is left alone.
void CDataView::RenameNode(AllNode* node, const std::string& name) {
  if (!node || !node->GetParent()) return;
  node->SetName(name);
  if (node->GetType() == 'D') {
    if (QTreeWidgetItem* item = tree_->GetItemOf(static_cast<DNode*>(node))) {
      item->setText(0, QString::fromStdString(name));
      // The new name may belong elsewhere among its siblings, and InsertDirectory's search needs
      // them in order.
      if (item->parent()) item->parent()->sortChildren(0, Qt::AscendingOrder);
    }
  }
  // The row only: showing the directory again would drop the handles its cache holds.
  if (list_->shownDirectory() == node->GetParent()) {
    const int row = list_->FindNodeRow(node);
    if (row >= 0) list_->topLevelItem(row)->setText(0, QString::fromStdString(name));
  }
  GetDocument()->SetModifiedFlag();
}

// Returns 1 when the file can go in under `name`, which may have been changed, and 0 when it is to
// be left out. invalidMode_ carries the user's answer from file to file: 0 asks, 1 repairs names
// without asking, 2 refuses them.
int CDataView::CheckFileName(DNode* dir, std::string& name, const std::string& location) {
  fsgen::FileSystem* fs = GetFileSystem();
  // Without a file system there are no rules to check against, so the name passes.
  if (!fs || fs->IsFileNameValid(name)) return 1;
  if (invalidMode_ == 1) {
    fs->MakeFileNameValid(name);
    return 1;
  }
  if (invalidMode_ == 2) return 0;
  CInvalidNameDlg dlg(false, fs, dir, false, this);
  dlg.m_currentName = QString::fromStdString(name);
  std::string proposal = name;
  fs->MakeFileNameValid(proposal);
  dlg.m_newName = QString::fromStdString(proposal);
  dlg.m_location = QString::fromLocal8Bit(location.c_str());
  switch (dlg.DoModal()) {
    // Changing all also accepts the name from this dialog; later invalid names are repaired
    // without asking.
    case kIdChangeAll: invalidMode_ = 1; [[fallthrough]];
    case ui::IDOK: name = dlg.m_newName.toStdString(); return 1;
    case kIdCancelAll: invalidMode_ = 2; return 0;
    default: return 0;
  }
}

// Tests the whole set before anything changes: one unfit node refuses them all. Refused are nodes
// with HasRO set, the target itself and nodes that are in the target already.
bool CDataView::CanMoveOrCopy(DNode* target, const std::vector<AllNode*>& nodes) const {
  if (!target) return false;
  for (AllNode* n : nodes) {
    if (n->HasRO() || n == target || n->GetParent() == target) return false;
    // Walking up from the target finds `n` when the target lies inside it; a directory cannot go
    // into itself.
    if (n->GetType() == 'D')
      for (AllNode* up = target; up; up = up->GetParent())
        if (up == n) return false;
    // Replacing a same-named directory of the target that holds the node would take the node too.
    AllNode* same = target->ValidateName(n->GetName());
    // For example, moving \DOCS\OLD\DOCS to the root would replace the root's DOCS, which holds
    // the node being moved.
    if (same && same->GetType() == 'D')
      for (AllNode* up = n->GetParent(); up; up = up->GetParent())
        if (up == same) return false;
  }
  return true;
}

// Clears the way for a node of the same name and returns true when the target is free for it.
// replaceMode_ is 0 to ask, 1 to replace without asking and 2 to keep what is there.
bool CDataView::replaceCheck(DNode* target, AllNode* node) {
  AllNode* existing = target->ValidateName(node->GetName());
  if (!existing) return true;
  if (replaceMode_ == 0) {
    CReplaceItemDlg dlg(existing, node, this);
    switch (dlg.DoModal()) {
      case kIdYesToAll: replaceMode_ = 1; break;
      case ui::IDOK: break;
      case kIdNoToAll: replaceMode_ = 2; return false;
      default: return false;
    }
  } else if (replaceMode_ == 2) {
    return false;
  }
  // Such an item stays even after the user has chosen to replace all.
  if (existing->HasRO()) {
    ui::messageBox(6062, {QString::fromStdString(existing->GetName())}, ui::MB_ICONEXCLAMATION);
    return false;
  }
  // The empty check is off, because a reset here would release the database that is about to
  // receive the node.
  RemoveNode(existing, true, false);
  return true;
}

// Does the work of MoveNodes and CopyNodes. Nodes the user chooses not to replace are skipped and
// the rest go on; the result is true when at least one got through.
bool CDataView::moveOrCopy(bool move, DNode* target, const std::vector<AllNode*>& nodes) {
  if (!CanMoveOrCopy(target, nodes)) return false;
  StopOptimizer();
  target->ExpandNode(1);
  // Held across the loop and given back after it, so the target's file handles stay valid while
  // files are replaced and added.
  target->CacheFiles(1);
  // Null when the tree has no item for the target; directories then go into the database without
  // getting tree items.
  QTreeWidgetItem* targetItem = tree_->GetItemOf(target);
  bool any = false, dirWent = false;
  {
    ui::CWaitCursor wait;
    for (AllNode* n : nodes) {
      if (!replaceCheck(target, n)) continue;
      bool done = false;
      if (n->GetType() == 'D') {
        auto* d = static_cast<DNode*>(n);
        if (move) {
          // The directory's items leave their old place before the move and are built again, with
          // the levels below, under the target.
          tree_->DeleteNodeItem(d);
          done = target->MoveNode(d);
          if (done && targetItem) tree_->InsertDirectory(target, d, targetItem, true);
        } else {
          DNode* copy = nullptr;
          done = target->AddNode(d, &copy) && copy;
          if (done && targetItem) tree_->InsertDirectory(target, copy, targetItem, true);
        }
        dirWent = dirWent || done;
      } else {
        auto* f = static_cast<FNode*>(n);
        FNode* copy = nullptr;
        done = move ? target->MoveFileA(f) : target->AddFile(f, 0, &copy);
      }
      any = any || done;
    }
  }
  target->CacheFiles(0);
  if (any) {
    if (!targetItem && dirWent)
      if (QTreeWidgetItem* caret = tree_->currentItem()) caret->setExpanded(true);
    tree_->SelectNode(target);
    // Shown again by force, since selecting a target that was current already sends no signal and
    // the list would keep its old rows.
    list_->ShowDirectory(target, true);
    afterChange(kHintItemsAdded);
  }
  return any;
}

bool CDataView::MoveNodes(DNode* target, const std::vector<AllNode*>& nodes) { return moveOrCopy(true, target, nodes); }
bool CDataView::CopyNodes(DNode* target, const std::vector<AllNode*>& nodes) {
  return moveOrCopy(false, target, nodes);
}

void CDataView::moveCopyCommand(bool move) {
  DNode* current = GetSelectedDirectory();
  if (!current) return;
  // Answers given for all items hold for one command; the modes are cleared before and after it.
  replaceMode_ = invalidMode_ = 0;
  std::unique_ptr<CMoveCopyItemsDlg> dlg;
  if (move)
    dlg = std::make_unique<CMoveItemsDlg>(this, current, this);
  else
    dlg = std::make_unique<CCopyItemsDlg>(this, current, this);
  // Only a selection in the list is handed to the dialog, without the nodes that have HasRO set.
  if (lastFocus_ == list_) {
    std::vector<AllNode*> selected;
    list_->GetSelectedNodes(selected);
    for (AllNode* n : selected)
      if (!n->HasRO()) dlg->m_items.push_back(n);
  }
  if (dlg->DoModal() == ui::IDOK && dlg->m_target && !dlg->m_items.empty()) {
    StopOptimizer();
    if (move) {
      MoveNodes(dlg->m_target, dlg->m_items);
    } else {
      // The list may be what keeps these file handles alive, and copying makes it show the target;
      // this hold carries them through.
      current->CacheFiles(1);
      CopyNodes(dlg->m_target, dlg->m_items);
      current->CacheFiles(0);
    }
  }
  replaceMode_ = invalidMode_ = 0;
}

void CDataView::OnMove() { moveCopyCommand(true); }
void CDataView::OnCopy() { moveCopyCommand(false); }

void CDataView::OnRename() {
  if (lastFocus_ == list_) {
    QList<QTreeWidgetItem*> rows = list_->selectedItems();
    // Renaming needs exactly one row.
    if (rows.size() != 1) return;
    auto* node = static_cast<AllNode*>(rows.front()->data(0, Qt::UserRole + 1).value<void*>());
    if (!node) return;
    if (node->HasRO()) {
      ui::messageBox(6060, {QString::fromStdString(node->GetName())}, ui::MB_ICONEXCLAMATION);
      return;
    }
    list_->editItem(rows.front(), 0);
    return;
  }
  QTreeWidgetItem* item = tree_->currentItem();
  DNode* dir = item ? tree_->GetNodeOf(item) : nullptr;
  if (!dir) return;
  if (dir->HasRO()) {
    ui::messageBox(6060, {QString::fromStdString(dir->GetName())}, ui::MB_ICONEXCLAMATION);
    return;
  }
  // The root has no node name to edit.
  if (dir->GetParent()) tree_->editItem(item, 0);
}

// Checks a typed label and applies it. True means the name stands, also when it did not change;
// after a clash or an invalid name a new edit is scheduled and the result is false.
bool CDataView::EndLabelEdit(AllNode* node, const QString& typed, bool inList) {
  if (!node || typed.isEmpty()) return false;
  // Named as the adder names what it enters: in capitals, on Joliet as typed.
  std::string name = LayoutNameOf(typed.toStdString());
  const QString text = QString::fromStdString(name);
  DNode* parent = node->GetParent();
  if (!parent) return false;
  // Finding the node itself is no clash, so keeping its own name is allowed.
  if (AllNode* other = parent->ValidateName(name); other && other != node) {
    ui::messageBox(6004, {text, QString::fromStdString(parent->GetName())}, ui::MB_ICONEXCLAMATION);
    restartLabelEdit(node, inList, text);
    return false;
  }
  if (fsgen::FileSystem* fs = GetFileSystem()) {
    const bool dir = node->GetType() == 'D';
    if (!(dir ? fs->IsDirNameValid(name) : fs->IsFileNameValid(name))) {
      ui::messageBox(dir ? 6005 : 6006, {text}, ui::MB_ICONEXCLAMATION);
      if (dir)
        fs->MakeDirNameValid(name);
      else
        fs->MakeFileNameValid(name);
      // An invalid name comes back repaired as a proposal, whereas a clashing name comes back as
      // typed.
      restartLabelEdit(node, inList, QString::fromStdString(name));
      return false;
    }
  }
  // An unchanged name neither stops the worker nor marks the document modified.
  if (name == node->GetName()) return true;
  StopOptimizer();
  RenameNode(node, name);
  return true;
}

void CDataView::restartLabelEdit(AllNode* node, bool inList, const QString& text) {
  QTreeWidgetItem* item = nullptr;
  QTreeWidget* control = inList ? static_cast<QTreeWidget*>(list_) : tree_;
  if (inList) {
    const int row = list_->FindNodeRow(node);
    item = row >= 0 ? list_->topLevelItem(row) : nullptr;
  } else if (node->GetType() == 'D') {
    item = tree_->GetItemOf(static_cast<DNode*>(node));
  }
  if (!item) return;
  // Kept in the view because the delegate fetches it when the next editor opens.
  restartText_ = text;
  // After the closing editor has gone; the delegate puts the text in the new editor.
  QTimer::singleShot(0, control, [this, control, item] {
    if (control == list_) setFocus();
    control->setCurrentItem(item);
    control->editItem(item, 0);
    // The editor has read the text by now; clearing it lets later edits start from the item's own
    // label.
    restartText_.reset();
  });
}

void CDataView::EditNodeProperties(AllNode* node) {
  if (!node) return;
  // Changes the hidden bit, 0x02, and leaves the others: 0x20 becomes 0x22 and back. If the bit is
  // right already, the worker runs on and the document stays unmodified.
  auto setHidden = [this, node](bool hidden) {
    const std::uint8_t before = node->GetAttributes();
    if (((before & 0x02) != 0) == hidden) return;
    StopOptimizer();
    node->SetAttributes(std::uint8_t(hidden ? before | 0x02 : before & ~0x02));
    GetDocument()->SetModifiedFlag();
  };
  if (node->GetType() == 'F') {
    auto* file = static_cast<FNode*>(node);
    // The handle lives in its directory's cache, which a refreshed list lets go of.
    DNode* parent = file->GetParent();
    if (parent) parent->CacheFiles(1);
    // Gives the cache back on every way out, including a cancelled dialog. It is declared before
    // the dialog and so outlives it, which keeps `file` valid as long as the dialog exists.
    struct Release {
      DNode* dir;
      ~Release() {
        if (dir) dir->CacheFiles(0);
      }
    } release{parent};
    CFilePropertiesDlg dlg(this, file, this);
    if (dlg.DoModal() != ui::IDOK) return;
    const std::string name = dlg.m_name.toStdString();
    if (!name.empty() && name != file->GetName()) {
      StopOptimizer();
      RenameNode(file, name);
    }
    // A null choice or the same family changes nothing.
    if (dlg.m_family && dlg.m_family != file->GetFamily()) {
      StopOptimizer();
      file->SetFamily(dlg.m_family);
      // Refilling the list gives up its own hold on the cache; `file` stays usable for setHidden
      // below through the hold taken above.
      RefreshFileList();
      GetDocument()->SetModifiedFlag();
    }
    setHidden(dlg.m_hidden != 0);
    return;
  }
  auto* dir = static_cast<DNode*>(node);
  CDirPropertiesDlg dlg(this, dir, this);
  // For the root the dialog can only inform: its changes are dropped even after OK.
  if (dlg.DoModal() != ui::IDOK || !dir->GetParent()) return;
  const std::string name = dlg.m_name.toStdString();
  if (!name.empty() && name != dir->GetName()) {
    StopOptimizer();
    RenameNode(dir, name);
  }
  setHidden(dlg.m_hidden != 0);
}

namespace {

// Only files take a priority, and neither fixed ones nor those already on the disc can change
// theirs. The command's enabling and its execution share this test.
bool priorityMayChange(AllNode* n) {
  if (!n || n->GetType() != 'F') return false;
  auto* f = static_cast<FNode*>(n);
  return !f->IsFixed() && !f->IsAlreadyOnFSys();
}

}  // namespace

void CDataView::OnChangePriority() {
  std::vector<AllNode*> selected;
  list_->GetSelectedNodes(selected);
  // Unfit rows of a mixed selection are left out quietly; the command goes on with the rest.
  std::vector<FNode*> files;
  for (AllNode* n : selected)
    if (priorityMayChange(n)) files.push_back(static_cast<FNode*>(n));
  if (files.empty() || !GetDatabase()) return;
  CDataPriorityDlg dlg(GetDatabase(), this);
  // The dialog opens on the first file's family, which then applies to all the chosen files.
  dlg.m_family = files.front()->GetFamily();
  if (dlg.DoModal() != ui::IDOK || !dlg.m_family) return;
  StopOptimizer();
  for (FNode* f : files) {
    f->SetFamily(dlg.m_family);
    // Each row is renewed in place; refilling the list here could drop handles still waiting in
    // `files`.
    list_->UpdatePriorityRow(f);
  }
  // Under another key the new priorities do not change the order.
  if (sort_->GetSortKey() == CViewSort::kPriority) list_->SortRows();
  afterChange(kHintPriorities);
}

namespace {
// One pointer serves all views. It is not owned, and while it is null importing stays disabled.
SessionImportService* importService = nullptr;
}  // namespace

void setSessionImportService(SessionImportService* service) { importService = service; }

bool CDataView::CanImportSession() const {
  DataDocument* doc = dataDocument();
  if (!importService || !doc || !CanAddData() || doc->disc().GetDiscType() == engine::kDiscCdPlus) return false;
  engine::SesnDescriptor* first = doc->disc().GetFirstSession();
  // A first session that has been imported already rules out another import; having no session at
  // all does not.
  return !(first && first->IsFSysImported());
}

void CDataView::OnImportSession() {
  DataDocument* doc = dataDocument();
  if (!doc || !importService) return;
  StopOptimizer();
  engine::SesnDescriptor* first = doc->disc().GetFirstSession();
  if (!first) return;
  if (first->HasAudioTracks()) {
    ui::AfxMessageBox(6023, ui::MB_ICONSTOP);
    return;
  }
  // The import needs a database, so a default one is made if necessary; if nothing comes into it,
  // the check at the end takes it away again.
  Database* db = GetDatabase() ? GetDatabase() : OpenLayoutDatabase();
  if (db && importService->RunImportDialog(*doc, this)) {
    GetDocument()->SetModifiedFlag();
    closeCueCard();
    // Asked for again after the dialog, so that the tree is built on the database the session has
    // now.
    if (Database* now = GetDatabase()) {
      now->GetRootNode()->ExpandNode(0);
      tree_->SetRootNode(now->GetRootNode(), RootName());
      list_->ShowDirectory(now->GetRootNode(), true);
      GetDocument()->UpdateAllViews(this, kHintItemsAdded);
    }
  }
  if (IsLayoutEmpty()) {
    ResetView();
    ShowCueCardIfEmpty();
  }
}

void CDataView::OnValidateLayout() {
  fsgen::FileSystem* fs = GetFileSystem();
  if (!fs || !GetDatabase()) return;
  StopOptimizer();
  runValidation(*fs, window());
  if (GetDocument()) GetDocument()->SetModifiedFlag();
  // Validation may have changed files, so the list is rebuilt, and a layout left empty is
  // released.
  RefreshFileList();
  if (IsLayoutEmpty()) {
    ResetView();
    ShowCueCardIfEmpty();
  }
}

void CDataView::OnProperties() {
  if (lastFocus_ == list_) {
    QList<QTreeWidgetItem*> rows = list_->selectedItems();
    if (rows.size() == 1)
      EditNodeProperties(static_cast<AllNode*>(rows.front()->data(0, Qt::UserRole + 1).value<void*>()));
    return;
  }
  if (DNode* dir = GetSelectedDirectory()) EditNodeProperties(dir);
}

namespace {

CDataView::PopupRunner& popupRunner() {
  // A function-local static, shared by all views and made at first use; empty means the menu runs
  // itself.
  static CDataView::PopupRunner runner;
  return runner;
}

}  // namespace

void CDataView::setPopupRunner(PopupRunner runner) { popupRunner() = std::move(runner); }

QAction* CDataView::runPopup(QMenu& menu, const QPoint& global) {
  return popupRunner() ? popupRunner()(menu, global) : menu.exec(global);
}

// Builds the tree's menu for 0 and the list's otherwise. The caller owns the result. A null text
// in the tables stands for a separator.
QMenu* CDataView::makePopupMenu(int which, QWidget* parent) {
  static const std::pair<unsigned, const char*> tree[] = {{ID_ITEM_MOVE, "Mo&ve..."},
                                                          {ID_ITEM_COPY, "&Copy..."},
                                                          {ID_ITEM_RENAME, "Rena&me"},
                                                          {ID_ITEM_DELETE, "&Delete"},
                                                          {0, nullptr},
                                                          {ID_ITEM_EXPAND, "E&xpand"},
                                                          {ID_ITEM_COLLAPSE, "Co&llapse"},
                                                          {0, nullptr},
                                                          {ID_ITEM_PROPERTIES, "&Properties"}};
  static const std::pair<unsigned, const char*> list[] = {{ID_ITEM_MOVE, "Mo&ve..."},
                                                          {ID_ITEM_COPY, "&Copy..."},
                                                          {ID_ITEM_RENAME, "Rena&me"},
                                                          {ID_ITEM_DELETE, "&Delete"},
                                                          {0, nullptr},
                                                          {ID_CHANGE_PRIORITY, "C&hange Priority..."},
                                                          {ID_ITEM_PROPERTIES, "&Properties"}};
  auto* menu = new QMenu(parent);
  menu->setObjectName(which == 0 ? QStringLiteral("_dirtree_") : QStringLiteral("_filelist_"));
  auto add = [this, menu](unsigned id, const char* text) {
    if (!text) {
      menu->addSeparator();
      return;
    }
    QAction* a = menu->addAction(QString::fromLatin1(text));
    a->setData(id);
    // The view's own update handlers decide whether the entry is enabled, as for the same command
    // elsewhere. They look at lastFocus_, which must be set before the menu is built.
    ui::CCmdUI cmd(id);
    OnCmdMsg(id, &cmd);
    a->setEnabled(cmd.enabled());
  };
  if (which == 0)
    for (auto [id, text] : tree) add(id, text);
  else
    for (auto [id, text] : list) add(id, text);
  return menu;
}

void CDataView::popup(int which, QWidget* control, const QPoint& at) {
  // Set before the menu is made, since both the enabling and the commands depend on it.
  lastFocus_ = control;
  control->setFocus();
  std::unique_ptr<QMenu> menu(makePopupMenu(which, this));
  // The position came in viewport coordinates, which start below the list's header, so the
  // viewport does the mapping.
  const QPoint global = static_cast<QAbstractScrollArea*>(control)->viewport()->mapToGlobal(at);
  QAction* chosen = runPopup(*menu, global);
  // Null when the menu was closed without a choice.
  if (!chosen || !chosen->isEnabled()) return;
  const unsigned id = chosen->data().toUInt();
  // A sink, when set, gets the command in place of the view's own handler.
  if (commandSink_)
    commandSink_(id);
  else
    OnCmdMsg(id, nullptr);
}

// Finds the directory under the pointer. File rows, empty space and points outside both panes
// leave dropTarget_ null.
void CDataView::SetDropTargetAt(const QPoint& globalPos) {
  dropTarget_ = nullptr;
  const QPoint inTree = tree_->viewport()->mapFromGlobal(globalPos);
  if (tree_->viewport()->rect().contains(inTree)) {
    if (QTreeWidgetItem* item = tree_->itemAt(inTree)) dropTarget_ = tree_->GetNodeOf(item);
    return;
  }
  const QPoint inList = list_->viewport()->mapFromGlobal(globalPos);
  if (!list_->viewport()->rect().contains(inList)) return;
  if (QTreeWidgetItem* item = list_->itemAt(inList)) {
    auto* node = static_cast<AllNode*>(item->data(0, Qt::UserRole + 1).value<void*>());
    if (node && node->GetType() == 'D') dropTarget_ = static_cast<DNode*>(node);
  }
}

// ---- cue card and updates

void CDataView::closeCueCard() {
  delete cueCard_;
  cueCard_ = nullptr;
}

// Judges by what the panes show, not by the database, so callers empty them with ResetView first.
void CDataView::ShowCueCardIfEmpty() {
  const bool empty = tree_->topLevelItemCount() == 0 && list_->rowCount() == 0;
  if (!empty) {
    closeCueCard();
    return;
  }
  // The pointer is not kept here: the card writes itself into cueCard_ and, as a child of the
  // view, is also deleted with it.
  if (!cueCard_ && profileInt("Settings", "bCueCards", 1) != 0) new CCueCardWnd(this, 124, &cueCard_);
}

void CDataView::OnInitialUpdate() {
  // Read here because the profile is reached through the document, which the constructor does not
  // have.
  list_->SetDetails(profileInt("Settings", "Data Files Details", 0) != 0);
  CView::OnInitialUpdate();
}

void CDataView::OnUpdate(CView* sender, long hint, platform::CObject*) {
  // The view has already brought its own panes in line before telling the others.
  if (sender == this) return;
  if (!GetDatabase()) {
    StopOptimizer();
    tree_->DeleteAllItems();
    list_->ShowDirectory(nullptr, true);
  } else {
    // Hint 0 means anything may have changed, so everything is rebuilt from the root. The other
    // hints are bits and can be combined.
    if (hint == 0) {
      tree_->SetRootNode(GetDatabase()->GetRootNode(), RootName());
      list_->ShowDirectory(GetDatabase()->GetRootNode(), true);
      RefreshCdPlusFiles();
    }
    ShowLayoutRoot();
    tree_->SetRootName(RootName());
    if (hint & (0x1000 | kHintPriorities)) RefreshFileList();
    if (hint & 8) {
      // A changed priority can move rows when they are sorted by it; otherwise repainting is
      // enough.
      if (sort_->GetSortKey() == CViewSort::kPriority)
        RefreshFileList();
      else
        list_->viewport()->update();
    }
    // Handled last, so the panes end up empty even if an earlier step filled them, and the cue
    // card can show.
    if (hint & 4) {
      StopOptimizer();
      tree_->DeleteAllItems();
      list_->ShowDirectory(nullptr, true);
    }
  }
  ShowCueCardIfEmpty();
}

void CDataView::RefreshCdPlusFiles() {
  DataDocument* doc = dataDocument();
  if (!doc || doc->disc().GetDiscType() != engine::kDiscCdPlus) return;
  engine::DiscDescriptor& disc = doc->disc();
  // Both files first: the layout takes them only when both could be written.
  const bool info = disc.WriteInfoCDPFile();
  const bool sub = disc.WriteSubInfoFile();
  if (!info || !sub) return;
  disc.AddCDPlusFilesToLayout();
  disc.RemoveJacketPictures();
}

// Passes this view as the sender, so OnUpdate skips it; callers must have updated the tree and
// list themselves.
void CDataView::afterChange(long hint) {
  if (GetDocument()) {
    GetDocument()->SetModifiedFlag();
    GetDocument()->UpdateAllViews(this, hint);
  }
}

// The disc's name or label may have changed elsewhere meanwhile (the setup sheet, automation).
void CDataView::showEvent(QShowEvent* e) {
  CView::showEvent(e);
  ShowLayoutRoot();
  tree_->SetRootName(RootName());
}

// A database made while the view was not looking (an automation client's calls) has no root in
// the tree yet: the tree and the list show it from its root.
void CDataView::ShowLayoutRoot() {
  Database* db = GetDatabase();
  // The root's entry in the tree's map tells whether this database is on show, so repeated calls
  // cost little and keep the selection.
  if (!db || tree_->GetItemOf(db->GetRootNode())) return;
  tree_->SetRootNode(db->GetRootNode(), RootName());
  list_->ShowDirectory(db->GetRootNode(), true);
}

void CDataView::resizeEvent(QResizeEvent* e) {
  CView::resizeEvent(e);
  if (cueCard_) cueCard_->Reposition();
}

bool CDataView::eventFilter(QObject* watched, QEvent* e) {
  // Recorded on arrival and kept when the focus leaves, so a command from a menu still knows which
  // pane was used last.
  if (e->type() == QEvent::FocusIn && (watched == tree_ || watched == list_))
    lastFocus_ = static_cast<QWidget*>(watched);
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    lastFocus_ = static_cast<QWidget*>(watched);
    OnDelete();
    // The key is used up here and does not reach the control.
    return true;
  }
  return CView::eventFilter(watched, e);
}

// ---- commands

void CDataView::setSortKey(int key) {
  // Sets the key outright; choosing the same one again does not reverse the order, unlike a click
  // on a column.
  sort_->SetSortKey(key);
  list_->SortRows();
}

// A click on the column already sorted by reverses the order, another column becomes the key. The
// remarks column sorts by priority, and column 0 by name.
void CDataView::columnClicked(int column) {
  const int key = column == 1   ? CViewSort::kSize
                  : column == 2 ? CViewSort::kDate
                  : column == 3 ? CViewSort::kPriority
                                : CViewSort::kName;
  if (key == sort_->GetSortKey())
    sort_->ToggleDirection();
  else
    sort_->SetSortKey(key);
  list_->SortRows();
}

void CDataView::OnCreateDirectory() {
  CCreateDirDlg dlg(this);
  if (dlg.DoModal() != ui::IDOK) return;
  ui::CWaitCursor wait;
  CreateDirectoryPath(LayoutNameOf(dlg.m_name.toStdString()));
}

void CDataView::OnAddItems() {
  Database* db = GetDatabase() ? GetDatabase() : OpenLayoutDatabase();
  if (!db) return;
  {
    // The inner block ends the dialog before ResetView can release the database it was given.
    CAddDataItemsDlg dlg(db, this, this);
    dlg.DoModal();
  }
  // The user may have added nothing to a database made just for the dialog; it goes again, and the
  // cue card returns.
  if (IsLayoutEmpty()) ResetView();
  ShowCueCardIfEmpty();
}

void CDataView::OnDelete() {
  if (lastFocus_ == tree_) {
    DNode* dir = tree_->GetSelectedNode();
    if (!dir) return;
    if (ui::AfxMessageBox(135, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES) return;
    StopOptimizer();
    if (dir->HasRO()) {
      ui::messageBox(6061, {QString::fromStdString(dir->GetName())}, ui::MB_ICONEXCLAMATION);
      return;
    }
    // With the empty check on, deleting the root clears the whole layout.
    RemoveNode(dir, true, true);
    afterChange(kHintItemsDeleted);
    return;
  }
  std::vector<AllNode*> selected;
  list_->GetSelectedNodes(selected);
  if (selected.empty()) return;
  if (ui::AfxMessageBox(135, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES) return;
  std::vector<AllNode*> going;
  for (AllNode* n : selected) {
    // Each such item is reported and kept, while the others are still deleted.
    if (n->HasRO())
      ui::messageBox(6061, {QString::fromStdString(n->GetName())}, ui::MB_ICONEXCLAMATION);
    else
      going.push_back(n);
  }
  if (!going.empty() && list_->shownDirectory()) RemoveNodes(list_->shownDirectory(), going, true);
}

// Ties command ids to actions and to the tests that enable them. The handlers read the panes and
// lastFocus_ when they run, so nothing has to be bound again when the selection changes.
void CDataView::bindCommands() {
  auto canAdd = [this](ui::CCmdUI& cmd) { cmd.Enable(CanAddData()); };
  auto hasDb = [this](ui::CCmdUI& cmd) { cmd.Enable(GetDatabase() != nullptr); };
  onCommand(ID_CREATE_DIRECTORY, [this] { OnCreateDirectory(); });
  onUpdate(ID_CREATE_DIRECTORY, canAdd);
  onCommand(ID_ADD_ITEMS, [this] { OnAddItems(); });
  onUpdate(ID_ADD_ITEMS, canAdd);
  // The tree needs a current item, the list at least one selected row; only the pane used last
  // counts.
  auto selection = [this](ui::CCmdUI& cmd) {
    std::vector<AllNode*> nodes;
    list_->GetSelectedNodes(nodes);
    cmd.Enable((lastFocus_ == tree_ && tree_->currentItem()) || (lastFocus_ == list_ && !nodes.empty()));
  };
  for (unsigned id : {ID_ITEM_DELETE, ID_EDIT_CLEAR}) {
    onCommand(id, [this] { OnDelete(); });
    onUpdate(id, selection);
  }
  onCommand(ID_ITEM_MOVE, [this] { OnMove(); });
  onCommand(ID_ITEM_COPY, [this] { OnCopy(); });
  onCommand(ID_ITEM_RENAME, [this] { OnRename(); });
  onUpdate(ID_ITEM_MOVE, selection);
  onUpdate(ID_ITEM_COPY, selection);
  onUpdate(ID_ITEM_RENAME, [this](ui::CCmdUI& cmd) {
    cmd.Enable((lastFocus_ == tree_ && tree_->currentItem()) ||
               (lastFocus_ == list_ && list_->selectedItems().size() == 1));
  });
  onCommand(ID_CHANGE_PRIORITY, [this] { OnChangePriority(); });
  onUpdate(ID_CHANGE_PRIORITY, [this](ui::CCmdUI& cmd) {
    std::vector<AllNode*> nodes;
    // With the tree used last the vector stays empty, and any_of over nothing is false, so the
    // command is disabled.
    if (lastFocus_ == list_) list_->GetSelectedNodes(nodes);
    cmd.Enable(std::any_of(nodes.begin(), nodes.end(), priorityMayChange));
  });
  onCommand(ID_IMPORT_SESSION, [this] { OnImportSession(); });
  onUpdate(ID_IMPORT_SESSION, [this](ui::CCmdUI& cmd) { cmd.Enable(CanImportSession()); });
  onCommand(ID_VALIDATE_LAYOUT, [this] { OnValidateLayout(); });
  onUpdate(ID_VALIDATE_LAYOUT, hasDb);
  onCommand(ID_ITEM_PROPERTIES, [this] { OnProperties(); });
  onUpdate(ID_ITEM_PROPERTIES, [this](ui::CCmdUI& cmd) {
    cmd.Enable(lastFocus_ == list_ ? list_->selectedItems().size() == 1 : GetSelectedDirectory() != nullptr);
  });
  onCommand(ID_ITEM_EXPAND, [this] {
    if (QTreeWidgetItem* item = tree_->currentItem()) item->setExpanded(true);
  });
  // Opens the current item and all levels below it, where ID_ITEM_EXPAND opens one.
  onCommand(ID_ORDER_EXPAND, [this] { tree_->ExpandAll(tree_->currentItem()); });
  onCommand(ID_ITEM_COLLAPSE, [this] { tree_->Collapse(tree_->currentItem()); });
  for (unsigned id : {ID_ITEM_EXPAND, ID_ORDER_EXPAND, ID_ITEM_COLLAPSE}) onUpdate(id, hasDb);
  // The ids must run without gaps in the order of the sort keys, because the distance from
  // ID_SORT_NAME is used as the key.
  for (unsigned id = ID_SORT_NAME; id <= ID_SORT_PRIORITY; ++id) {
    onCommand(id, [this, id] { setSortKey(int(id - ID_SORT_NAME)); });
    onUpdate(id, [this, id](ui::CCmdUI& cmd) { cmd.SetRadio(sort_->GetSortKey() == int(id - ID_SORT_NAME)); });
  }
  onCommand(ID_VIEW_LIST, [this] {
    // Choosing the mode already shown does nothing, so the profile is written only on a change.
    if (!list_->details()) return;
    list_->SetDetails(false);
    writeProfileInt("Settings", "Data Files Details", 0);
  });
  onUpdate(ID_VIEW_LIST, [this](ui::CCmdUI& cmd) { cmd.SetRadio(!list_->details()); });
  onCommand(ID_VIEW_DETAILS, [this] {
    if (list_->details()) return;
    list_->SetDetails(true);
    writeProfileInt("Settings", "Data Files Details", 1);
  });
  onUpdate(ID_VIEW_DETAILS, [this](ui::CCmdUI& cmd) { cmd.SetRadio(list_->details()); });
  onCommand(ID_VIEW_SPLIT, [this] { ui::StartKeyboardSplit(splitter_); });
  onUpdate(ID_VIEW_NAMES_ONLY, [this](ui::CCmdUI& cmd) { cmd.SetCheck(sort_->GetColumnMask() == 0); });
  onUpdate(ID_VIEW_ALL_INFO, [this](ui::CCmdUI& cmd) { cmd.SetCheck(sort_->GetColumnMask() != 0); });
}

}  // namespace discforge::dataview
