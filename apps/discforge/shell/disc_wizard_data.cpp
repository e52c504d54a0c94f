// The disc wizard's data pages and their two dialogs.
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "apps/discforge/dataview/add_dialogs.h"
#include "apps/discforge/dataview/bitmaps.h"
#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_wizard.h"
#include "apps/discforge/shell/disc_wizard_pages.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/file_system.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::shell {

using layoutdb::AllNode;
using layoutdb::Database;
using layoutdb::DNode;
using wizard::CHalvaneWizard;

// ---- DataTrans

CDwDataTransPage::CDwDataTransPage() : CDwPage(7504, 7518, QStringLiteral("Adding Data Files...")) {
  addText(
      QStringLiteral("Disc Wizard will now help you select which data files you want recorded to CD, as well as "
                     "how these files should be formatted on the CD."));
  body()->addStretch();
}

bool CDwDataTransPage::OnInitDialog() {
  const bool ok = CDwPage::OnInitDialog();
  if (shell()) shell()->ShowDataView();
  return ok;
}

// Data and mixed discs return from page 6 to the disc type page 2, skipping the extension and
// image pages 3 to 5, which belong to other kinds. Other kinds leave `index` alone and answer 0.
int CDwDataTransPage::GetPrevPage(CHalvaneWizard&, int& index) {
  const CDiscWizType* t = shell() ? shell()->selectedType() : nullptr;
  if (!t || (t->kind != CDiscWizType::kData && t->kind != CDiscWizType::kMixed)) return 0;
  index = kPageFineType;
  return 1;
}

// ---- FSys

CDwFSysPage::CDwFSysPage() : CDwPage(7511, 7518, QStringLiteral("File System on CD")) {
  group_ = new QButtonGroup(this);
  addText(QStringLiteral("What file system do you want to use on your CD?"));
  // The last argument is the button's id in the group and also the value of `choice`, so checking
  // and reading a radio needs no table.
  addRadio(group_, 7040, QStringLiteral("Use ISO 9660 file system ( default )"), 0);
  addRadio(group_, 7041, QStringLiteral("Use Joliet file system"), 1);
  auto* box = new QGroupBox(QStringLiteral("Notes"), this);
  auto* l = new QVBoxLayout(box);
  notes_ = new QLabel(box);
  notes_->setObjectName(QStringLiteral("control_7039"));
  notes_->setWordWrap(true);
  l->addWidget(notes_);
  body()->addWidget(box, 1);
  connect(group_, &QButtonGroup::idClicked, this, [this] {
    // `choice` still holds the earlier value when the click arrives; it must be read from the
    // buttons before the note is picked.
    UpdateData(true);
    notes_->setText(ui::loadString(choice == 0 ? 7038 : 7039));
  });
}

QRadioButton* CDwFSysPage::radio(int value) const { return static_cast<QRadioButton*>(group_->button(value)); }

void CDwFSysPage::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    const int v = checkedValue(group_);
    // A negative value means that no button is checked; ISO 9660 is then taken.
    choice = v < 0 ? 0 : v;
    return;
  }
  checkValue(group_, choice);
  notes_->setText(ui::loadString(choice == 0 ? 7038 : 7039));
}

// Does more than pick a page: it replaces the session's file system, even when the choice is the
// same as on an earlier visit. The later pages read and set their values on this new file system,
// so it has to exist before any of them becomes active.
int CDwFSysPage::GetNextPage(CHalvaneWizard&, int& index) {
  CDiscWizShell* w = shell();
  if (!w) return 0;
  UpdateData(true);
  // The view is reset while the old file system is still in place, so it does not go on showing
  // the contents of one that is being replaced.
  if (dataview::CDataView* view = w->dataView()) view->ResetView();
  w->SwitchFileSystem(choice == 1 ? "Joliet" : "ISO9660");
  fsgen::FileSystem* fs = w->fileSystem();
  if (!fs) {
    // Without a file system the later pages have nothing to work on, so the wizard is sent to this
    // same page again.
    index = kPageFSys;
    return 1;
  }
  // Joliet needs no choice of file names: type 3 is set here and the wizard goes from page 7 to
  // page 9. CDwVolPage::GetPrevPage looks for the same 3 to come back here, so the two must agree.
  // ISO 9660 falls through to the file names page, which sets its type.
  if (choice == 1) {
    fs->SetFileSysType(fsgen::FSysType(3));
    index = kPageVol;
    return 1;
  }
  return 0;
}

int CDwFSysPage::GetPrevPage(CHalvaneWizard&, int&) {
  if (shell())
    if (dataview::CDataView* view = shell()->dataView()) view->ResetView();
  return 0;
}

// ---- FNames

CDwFNames::CDwFNames() : CDwPage(7518, 7518, QStringLiteral("File Names on CD")) {
  group_ = new QButtonGroup(this);
  addText(QStringLiteral("What types of file names do you want to use on your CD?"));
  addRadio(group_, 7023, QStringLiteral("Only ISO 9660 8.3 character file names"), 0);
  addRadio(group_, 7024, QStringLiteral("Any MS-DOS 8.3 character file names"), 1);
  addRadio(group_, 7025, QStringLiteral("Long file names "), 2);
  auto* box = new QGroupBox(QStringLiteral("Notes"), this);
  auto* l = new QVBoxLayout(box);
  notes_ = new QLabel(box);
  notes_->setObjectName(QStringLiteral("control_7039"));
  notes_->setWordWrap(true);
  l->addWidget(notes_);
  body()->addWidget(box, 1);
  connect(group_, &QButtonGroup::idClicked, this, [this] {
    UpdateData(true);
    // The three notes have consecutive string numbers, 7031 to 7033 for choices 0 to 2; a new
    // choice needs its note at the next number.
    notes_->setText(ui::loadString(7031 + unsigned(choice)));
  });
}

QRadioButton* CDwFNames::radio(int value) const { return static_cast<QRadioButton*>(group_->button(value)); }

void CDwFNames::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    const int v = checkedValue(group_);
    // With no button checked the middle choice, 1, is taken here, not the first as on the file
    // system page.
    choice = v < 0 ? 1 : v;
    return;
  }
  checkValue(group_, choice);
  notes_->setText(ui::loadString(7031 + unsigned(choice)));
}

// Runs each time the page is shown, because the file system may have been replaced since the last
// visit and its type then decides which button is checked.
bool CDwFNames::OnSetActive() {
  CDwPage::OnSetActive();
  if (fsgen::FileSystem* fs = shell() ? shell()->fileSystem() : nullptr) {
    const int type = int(fs->GetFileSysType());
    // Turns the type back into a choice, the reverse of the mapping in GetNextPage: type 1 is
    // choice 0, type 2 is choice 2, and type 0 (or another value) is choice 1. Change both places
    // together.
    const int mapped = type == 1 ? 0 : type == 2 ? 2 : 1;
    if (mapped != choice) {
      choice = mapped;
      fillControls();
    }
  }
  return true;
}

// Uses `choice` without reading the buttons again, which works because the click handler stores it
// at each click.
int CDwFNames::GetNextPage(CHalvaneWizard&, int& index) {
  fsgen::FileSystem* fs = shell() ? shell()->fileSystem() : nullptr;
  if (fs) fs->SetFileSysType(fsgen::FSysType(choice == 0 ? 1 : choice == 1 ? 0 : 2));
  // Long names need a Yes before the wizard goes on; any other answer names this page as the next
  // one. The type has already been set by then and stays until Next is pressed again with another
  // choice.
  if (choice == 2 && ui::AfxMessageBox(7036, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES) {
    index = kPageFNames;
    return 1;
  }
  return 0;
}

// ---- Vol

CDwVolPage::CDwVolPage() : CDwPage(7512, 7518, QStringLiteral("Other Disc Properties")) {
  QLabel* question = addText(QStringLiteral("What &Volume Label do you want to use for the CD?"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("control_7028"));
  question->setBuddy(edit_);
  body()->addWidget(edit_);
  addText(QStringLiteral("Click below to view or modify advanced properties for the disc, such as its block size."));
  QPushButton* advanced = addButton(7027, QStringLiteral("Advanced &Properties"));
  body()->addWidget(advanced, 0, Qt::AlignLeft);
  body()->addStretch();
  connect(advanced, &QPushButton::clicked, this, [this] { OnAdvanced(); });
}

void CDwVolPage::DoDataExchange(ui::CDataExchange& dx) {
  fsgen::FileSystem* fs = shell() ? shell()->fileSystem() : nullptr;
  if (!dx.m_bSaveAndValidate) {
    // A label in the file system replaces the page's text; when it has none, what the page already
    // holds is shown.
    if (fs && fs->GetVolumeLabel()) volumeLabel = QString::fromUtf8(fs->GetVolumeLabel());
    edit_->setMaxLength(11);
    dx.Text(edit_, volumeLabel);
    return;
  }
  dx.Text(edit_, volumeLabel);
  // Matches the length limit set on loading, so the two figures of 11 belong together.
  dx.MaxChars(edit_, volumeLabel, 11);
  if (fs) fs->SetVolumeLabelA(volumeLabel.toUtf8().constData());
}

// The typed label is saved first so that the property sheet starts from it, and the controls are
// loaded again afterwards because the sheet may have changed the label. If saving fails, the sheet
// is not opened.
void CDwVolPage::OnAdvanced() {
  if (!UpdateData(true)) return;
  if (fsgen::FileSystem* fs = shell() ? shell()->fileSystem() : nullptr) fs->LoadPropertySheet();
  fillControls();
}

// Mirrors the jump made by the file system page: with type 3 the file names page was not visited
// on the way here, so Back passes over it too.
int CDwVolPage::GetPrevPage(CHalvaneWizard&, int& index) {
  fsgen::FileSystem* fs = shell() ? shell()->fileSystem() : nullptr;
  if (!fs || int(fs->GetFileSysType()) != 3) return 0;
  index = kPageFSys;
  return 1;
}

// ---- DataAnchor

CDwDataAnchor::CDwDataAnchor() : CDwPage(7508, 7520, QStringLiteral("Adding Data Files")) {
  addText(
      QStringLiteral("Click \"Add\" to add one or more files or folders to your CD Layout, or drag files and "
                     "folders from a file manager to this window."));
  group_ = new QButtonGroup(this);
  auto* where = new QGroupBox(QStringLiteral("Add Where?"), this);
  auto* wl = new QVBoxLayout(where);
  auto* top = new QRadioButton(QStringLiteral("&Top-level of CD Layout"), where);
  top->setObjectName(QStringLiteral("control_7009"));
  auto* folderRow = new QHBoxLayout;
  auto* folder = new QRadioButton(QStringLiteral("&Folder"), where);
  folder->setObjectName(QStringLiteral("control_7010"));
  // The ids 0 and 1 are the values of `where`, which the data exchange reads and sets directly.
  group_->addButton(top, 0);
  group_->addButton(folder, 1);
  folder_ = new QLineEdit(where);
  folder_->setObjectName(QStringLiteral("control_7011"));
  browse_ = addButton(7012, QStringLiteral("..."));
  // The button sits in the group box's layout, so it has to be a child of that box like its
  // neighbours.
  browse_->setParent(where);
  wl->addWidget(top);
  folderRow->addWidget(folder);
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(browse_);
  wl->addLayout(folderRow);
  body()->addWidget(where);
  auto* buttons = new QHBoxLayout;
  QPushButton* add = addButton(7013, QStringLiteral("&Add..."));
  remove_ = addButton(7015, QStringLiteral("&Remove..."));
  buttons->addWidget(add);
  buttons->addWidget(remove_);
  buttons->addStretch();
  body()->addLayout(buttons);
  auto* info = new QGroupBox(QStringLiteral("Disc Info"), this);
  auto* il = new QVBoxLayout(info);
  graph_ = new CDwCapacityGraph(info);
  il->addWidget(graph_);
  body()->addWidget(info);
  connect(top, &QRadioButton::clicked, this, [this] { OnTopLevel(); });
  connect(folder, &QRadioButton::clicked, this, [this] { OnFolder(); });
  connect(browse_, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(remove_, &QPushButton::clicked, this, [this] { OnRemove(); });
  setAcceptDrops(true);
}

bool CDwDataAnchor::OnInitDialog() {
  graph_->Init();
  if (shell()) graph_->SetDocument(&shell()->document());
  return CDwPage::OnInitDialog();
}

// Saving just reads the controls. Loading also corrects the page's state against the layout, which
// is why the methods that change the layout end in fillControls().
void CDwDataAnchor::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    const int v = checkedValue(group_);
    where = v < 0 ? 0 : v;
    dx.Text(folder_, folderPath);
    return;
  }
  Database* db = shell() ? shell()->document().GetDatabase() : nullptr;
  // A layout with a size of 0 blocks has no folder to choose and nothing to remove, so the folder
  // controls and Remove are disabled and the choice goes back to the top level.
  const bool filled = db && db->GetTotalSizeBlocks() != 0;
  for (QWidget* w : {static_cast<QWidget*>(folder_), static_cast<QWidget*>(group_->button(1)),
                     static_cast<QWidget*>(browse_), static_cast<QWidget*>(remove_)})
    w->setEnabled(filled);
  if (filled) {
    // The folder may have been removed since it was chosen. A path that no longer finds a node is
    // dropped, and the page falls back to the top level.
    if (!folderPath.isEmpty() && !db->GetTheNode(folderPath.toStdString())) {
      folderPath.clear();
      where = 0;
    }
  } else {
    where = 0;
    folderPath.clear();
  }
  checkValue(group_, where);
  dx.Text(folder_, folderPath);
}

// The page's choice takes effect through the directory selected in the Data Files view, so the
// radio button has to move that selection and not just store a value.
void CDwDataAnchor::OnTopLevel() {
  UpdateData(true);
  dataview::CDataView* view = shell() ? shell()->dataView() : nullptr;
  Database* db = view ? view->GetDatabase() : nullptr;
  if (db && view->GetSelectedDirectory() != db->GetRootNode()) view->SelectDirectory(db->GetRootNode());
}

void CDwDataAnchor::OnFolder() {
  UpdateData(true);
  dataview::CDataView* view = shell() ? shell()->dataView() : nullptr;
  Database* db = view ? view->GetDatabase() : nullptr;
  // With no path yet there is nowhere to go: the view's selection stays until the user browses for
  // a folder. A path that finds no node leaves it alone as well.
  if (!db || folderPath.isEmpty()) return;
  DNode* dir = db->GetTheNode(folderPath.toStdString());
  if (dir && dir != view->GetSelectedDirectory()) selectInView(*view, dir);
}

// Whether the selection worked is found by reading it back; the costly rebuild of the tree happens
// just when the first try did not end on `dir`.
void CDwDataAnchor::selectInView(dataview::CDataView& view, DNode* dir) {
  view.SelectDirectory(dir);
  if (view.GetSelectedDirectory() == dir) return;
  // Folders added while the wizard ran may not be in the view's tree yet: it is made again from
  // the layout, or the next items would land at the top level instead of in the chosen folder.
  view.OnUpdate(nullptr, 0, nullptr);
  view.SelectDirectory(dir);
}

void CDwDataAnchor::OnBrowse() {
  dataview::CDataView* view = shell() ? shell()->dataView() : nullptr;
  Database* db = view ? view->GetDatabase() : nullptr;
  if (!db) return;
  CDwSelectFolderDlg dlg(db, view->GetSelectedDirectory(), view->RootName(), this);
  // OK can be pressed with nothing selected in the tree, so the node is tested as well as the
  // answer.
  if (dlg.DoModal() != ui::IDOK || !dlg.chosen) return;
  selectInView(*view, dlg.chosen);
  // The path is kept as text and looked up again with GetTheNode when needed, so the page holds no
  // pointer to a node that might be removed later.
  folderPath = QString::fromStdString(dataview::CDataView::GetNodePath(dlg.chosen));
  where = 1;
  fillControls();
}

// Common end of a removal and a drop. The controls come last, since they depend on what the layout
// now holds: the last item gone disables Remove, a first item with a size enables it.
void CDwDataAnchor::afterChange() {
  graph_->Refresh();
  shell()->document().SetModifiedFlag();
  fillControls();
}

void CDwDataAnchor::OnAdd() {
  dataview::CDataView* view = shell() ? shell()->dataView() : nullptr;
  if (!view) return;
  // The document's worker is stopped before the dialog gets the database, so the two do not work
  // on it at the same time.
  shell()->document().StopWorker();
  // Opening the layout's database afresh would show its root again and take the "Add Where?"
  // choice's folder away: the items go where the page chose.
  Database* db = view->GetDatabase() ? view->GetDatabase() : view->OpenLayoutDatabase();
  dataview::CAddDataItemsDlg dlg(db, view, this);
  // The answer is not looked at; the graph and the controls are refreshed whichever way the dialog
  // closes.
  dlg.DoModal();
  graph_->Refresh();
  fillControls();
}

// The dialog just collects a directory and a selection; the removal is done here through the view.
void CDwDataAnchor::OnRemove() {
  dataview::CDataView* view = shell() ? shell()->dataView() : nullptr;
  Database* db = view ? view->GetDatabase() : nullptr;
  if (!db) return;
  CDwRemoveItemsDlg dlg(db, view->GetSelectedDirectory(), view->RootName(), this);
  if (dlg.DoModal() != ui::IDOK || !dlg.directory || dlg.chosen.empty()) return;
  // The directory is the one the dialog ended on. The user may have moved to another folder there,
  // so the view's own selection would not do.
  view->RemoveNodes(dlg.directory, dlg.chosen, true);
  afterChange();
  shell()->RefreshDiscInfoBar();
}

void CDwDataAnchor::OnDropFiles(const std::vector<std::string>& paths) {
  dataview::CDataView* view = shell() ? shell()->dataView() : nullptr;
  if (paths.empty() || !view) return;
  activateWindow();
  // The outcome is not examined: after a drop that reaches this line the document counts as
  // modified.
  view->AddFiles(paths, false, nullptr, true, this, true);
  afterChange();
}

// A data disc has no audio step, so it goes from page 10 to page 14 and this page becomes the
// target of Back there. A mixed disc goes on to the audio pages, whose anchor sets that target
// instead, and needs the audio view brought up now.
int CDwDataAnchor::GetNextPage(CHalvaneWizard&, int& index) {
  const CDiscWizType* t = shell() ? shell()->selectedType() : nullptr;
  if (!t) return 0;
  if (t->kind == CDiscWizType::kData) {
    index = kPageMainTerm;
    shell()->mainTermPage()->SetBackTarget(this);
    return 1;
  }
  if (t->kind == CDiscWizType::kMixed) {
    index = kPageAudioTrans;
    shell()->ShowAudioView();
    return 1;
  }
  return 0;
}

bool CDwDataAnchor::ConfirmNext() {
  CDiscWizShell* w = shell();
  // The limit itself still fits. Earlier sessions count too: 200000 blocks of them and 144250 new
  // ones make 344250 and pass, one block more is refused.
  if (w->layoutBlocks() > kDiscCapacityBlocks) {
    ui::AfxMessageBox(7035, ui::MB_ICONEXCLAMATION);
    return false;
  }
  dataview::CDataView* view = w->dataView();
  // An empty layout is refused without a message, ahead of the question.
  if (!view || view->IsLayoutEmpty() || !view->GetDatabase()) return false;
  return ui::AfxMessageBox(7008, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) == ui::IDYES;
}

// Going back empties the data layout, so it needs a Yes; when there is no view, no database or no
// item, it is allowed at once.
bool CDwDataAnchor::ConfirmBack() {
  dataview::CDataView* view = shell()->dataView();
  if (!view || !view->GetDatabase() || view->IsLayoutEmpty()) return true;
  if (ui::AfxMessageBox(7010, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES) return false;
  DeleteAllDataItems();
  return true;
}

void CDwDataAnchor::DeleteAllDataItems() {
  CDiscWizShell* w = shell();
  w->document().StopWorker();
  dataview::CDataView* view = w->dataView();
  Database* db = view ? view->GetDatabase() : nullptr;
  if (!db) return;
  DNode* root = db->GetRootNode();
  // The nodes are copied to a list of their own before anything is removed, as removing while
  // walking the root by index would skip entries. Taking the root's direct folders and files is
  // enough: what lies deeper goes with its folder.
  std::vector<AllNode*> nodes;
  for (int i = 0; i < root->GetSDirCount(); ++i) nodes.push_back(root->GetSDirAt(i));
  for (int i = 0; i < root->GetFileCount(); ++i) nodes.push_back(static_cast<AllNode*>(root->GetFileAt(i)));
  view->RemoveNodes(root, nodes, false);
  w->document().UpdateAllViews(nullptr, dataview::kHintItemsDeleted);
  w->RefreshDiscInfoBar();
  graph_->Refresh();
  // Needed after the removal so that a folder path from the old contents is cleared.
  fillControls();
}

// ---- Select Folder

CDwSelectFolderDlg::CDwSelectFolderDlg(Database* db, DNode* start, QString rootName, QWidget* parent)
    : ui::CDialog(parent, 7516), chosen(start), db_(db), rootName_(std::move(rootName)) {
  setWindowTitle(QStringLiteral("Select Folder"));
  auto* l = new QVBoxLayout(this);
  tree_ = new dataview::CDataTreeCtrl(nullptr, this);
  tree_->setObjectName(QStringLiteral("control_7033"));
  l->addWidget(tree_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  l->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  resize(320, 300);
}

void CDwSelectFolderDlg::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    // May be null when no folder is selected, which the caller has to test. After Cancel the
    // answer is not IDOK, and `chosen` is not to be used.
    chosen = tree_->GetSelectedNode();
    return;
  }
  tree_->DeleteAllItems();
  // The root has to be in the tree before a node can be selected in it; `chosen` starts as the
  // caller's folder, so the dialog opens there.
  tree_->SetRootNode(db_->GetRootNode(), rootName_);
  if (chosen) tree_->SelectNode(chosen);
}

// ---- Remove Data Items

class CDwFolderPathCombo : public QComboBox {
 public:
  CDwFolderPathCombo(QString rootName, QWidget* parent) : QComboBox(parent), rootName_(std::move(rootName)) {
    setObjectName(QStringLiteral("control_7035"));
    setIconSize(QSize(16, 15));
  }
  // Each folder from the root down to `dir`, with the folder pictures of the Data Files tree: the
  // folder shown open.
  void FillPath(DNode* dir) {
    // Clearing, adding and selecting entries would each report a changed index, and the dialog
    // answers that by calling showDirectory(), which calls this method again. Blocking the signals
    // breaks that circle.
    blockSignals(true);
    clear();
    std::vector<DNode*> chain;
    // Walks up from the folder and puts each parent in front, so the list starts at the root: for
    // B inside A it is root, A, B.
    for (DNode* d = dir; d; d = d->GetParent()) chain.insert(chain.begin(), d);
    static const QIcon closed(dataview::treeImage(1)), open(dataview::treeImage(0));
    for (DNode* d : chain) {
      const QString name = d->GetParent() ? QString::fromStdString(d->GetName()) : rootName_;
      // Two blanks for each level make the indent, so a folder of level 2 gets four. The entry
      // carries its node for GetSelectedNode().
      addItem(d == dir ? open : closed, QString(int(d->GetLevel()) * 2, ' ') + name, QVariant::fromValue<void*>(d));
    }
    // The last entry is `dir` itself. With a null `dir` the list is empty, the index is -1 and
    // GetSelectedNode() answers null.
    setCurrentIndex(count() - 1);
    blockSignals(false);
  }
  DNode* GetSelectedNode() const {
    return currentIndex() < 0 ? nullptr : static_cast<DNode*>(currentData().value<void*>());
  }

 private:
  QString rootName_;
};

CDwRemoveItemsDlg::CDwRemoveItemsDlg(Database* db, DNode* start, QString rootName, QWidget* parent)
    : ui::CDialog(parent, 7517), directory(start ? start : db->GetRootNode()), db_(db) {
  setWindowTitle(QStringLiteral("Remove Data Items"));
  auto* l = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* where = new QLabel(QStringLiteral("Remove &in:"), this);
  row->addWidget(where);
  combo_ = new CDwFolderPathCombo(std::move(rootName), this);
  where->setBuddy(combo_);
  row->addWidget(combo_, 1);
  l->addLayout(row);
  list_ = new dataview::CDataListCtrl(nullptr, nullptr, false, this);
  list_->setObjectName(QStringLiteral("control_7034"));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  l->addWidget(list_, 1);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* remove = buttons->addButton(QStringLiteral("&Remove"), QDialogButtonBox::AcceptRole);
  remove->setObjectName(QStringLiteral("control_1"));
  buttons->addButton(QDialogButtonBox::Cancel);
  l->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  // The list holds the path down to the current folder, so picking an entry moves up the tree;
  // moving down is done by a double click in the list below.
  connect(combo_, &QComboBox::currentIndexChanged, this, [this] {
    if (DNode* d = combo_->GetSelectedNode()) showDirectory(d);
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    std::vector<AllNode*> nodes;
    list_->GetSelectedNodes(nodes);
    // Other nodes are files, so the type must be checked before the cast to a folder; with several
    // rows selected there is no single folder to open.
    if (nodes.size() == 1 && nodes[0]->GetType() == 'D') showDirectory(static_cast<DNode*>(nodes[0]));
  });
  resize(380, 320);
}

QComboBox* CDwRemoveItemsDlg::combo() const { return combo_; }

// Every move to another folder goes through here, which keeps the member, the item list and the
// path box on the same folder.
void CDwRemoveItemsDlg::showDirectory(DNode* dir) {
  directory = dir;
  list_->ShowDirectory(dir, true);
  combo_->FillPath(dir);
}

void CDwRemoveItemsDlg::DoDataExchange(ui::CDataExchange& dx) {
  if (!dx.m_bSaveAndValidate) {
    showDirectory(directory);
    return;
  }
  directory = combo_->GetSelectedNode();
  // Cleared first so that nodes from an earlier save, perhaps of another folder, do not remain
  // among the chosen ones.
  chosen.clear();
  list_->GetSelectedNodes(chosen);
}

}  // namespace discforge::shell
