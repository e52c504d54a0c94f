/*
 * Lets the user rename, recolour and reorder one entry in a list of priority families, and shows
 * file totals for the entries around it. CPriorityEditor holds the shared logic: a row of the list
 * control is an index into the work list, and `index_`, a reference to a member of the dialog or
 * sheet, follows the edited entry when it moves. Button moves and drags both go through MoveEntry
 * and then Renumber, which derives the positions from the order. The sheet's pages share one list
 * and one index, and each page reloads from them when it becomes active.
 */
#include "apps/discforge/dataview/priority_dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "apps/discforge/dataview/data_document.h"
#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/dialogs.h"
#include "apps/discforge/dataview/family_combos.h"
#include "apps/discforge/dataview/order_view.h"
#include "model/database/family.h"
#include "model/database/names.h"
#include "model/preferences/profile_store.h"
#include "ui/core/follow_choice.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::dataview {

namespace {

constexpr char kDefaultLevels[] = "Default Priority Levels";

// An entry that has a family answers with the family's own name, not the copy's, which may have
// been edited.
std::string entryName(const CFamilyHelper* e) { return e->family ? e->family->GetName() : e->name; }

// The id becomes the object name. Auto-default is off so that a focused button does not take Enter
// away from the dialog's default button.
QPushButton* priorityButton(QWidget* parent, const char* text, const char* id) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromLatin1(id));
  b->setAutoDefault(false);
  return b;
}

// One formatter shared by all info pages, created on first use. It stays empty until
// setSizeFormatter is called, and Compute tests for that.
std::function<std::string(std::int64_t)>& sizeFormatter() {
  static std::function<std::string(std::int64_t)> f;
  return f;
}

}  // namespace

// The section is erased first so that levels no longer in the list do not linger in the profile.
// The value starts with the colour as eight hex digits: position -1, colour 0x8000 and name "Slow"
// give Priority-1 = "00008000 Slow".
bool SaveDefaultLevels(preferences::ProfileStore& profile, const FamilyWorkList& list) {
  profile.eraseSection(kDefaultLevels);
  bool ok = true;
  const int count = int(list.size());
  for (const auto& e : list) {
    // Skips the normal entry (0) and the fixed family's copy, whose kFixedEntryPosition lies far
    // above the length of a usual list.
    if (e->position == 0 || e->position >= count) continue;
    char entry[32];
    std::snprintf(entry, sizeof entry, "Priority%d", e->position);
    char colour[16];
    std::snprintf(colour, sizeof colour, "%8.8lx ", static_cast<unsigned long>(e->colour));
    // The write stands before `&& ok` so that one refused entry does not keep the later ones from
    // being written.
    ok = profile.writeString(kDefaultLevels, entry, colour + e->name) && ok;
  }
  return ok;
}

// ---- the shared editor

CPriorityEditor::CPriorityEditor(QWidget* host, FamilyWorkList& list, int& edited) : work_(list), index_(edited) {
  // `host` must already be a constructed widget, so the deriving classes name their window base
  // before CPriorityEditor. The index may still be unset: CNewPriorityDlg passes a member that is
  // initialised only after this constructor, so index_ must not be read here.
  auto* grid = new QGridLayout;
  auto* nameLabel = new QLabel(QStringLiteral("&Name:"), host);
  grid->addWidget(nameLabel, 0, 0);
  name_ = new QLineEdit(host);
  // The labels name their fields (a screen reader says "Name:" at the field).
  nameLabel->setBuddy(name_);
  name_->setObjectName(QStringLiteral("14003"));
  name_->setMaxLength(128);
  grid->addWidget(name_, 0, 1);
  auto* colourLabel = new QLabel(QStringLiteral("&Color:"), host);
  grid->addWidget(colourLabel, 1, 0);
  colour_ = new CColorCombo(host);
  colourLabel->setBuddy(colour_);
  colour_->setObjectName(QStringLiteral("14004"));
  grid->addWidget(colour_, 1, 1);
  auto* frame = new QGroupBox(host);
  auto* inner = new QHBoxLayout(frame);
  list_ = new CFamilyList(this, frame);
  list_->setObjectName(QStringLiteral("14005"));
  list_->setMinimumSize(200, 150);
  inner->addWidget(list_);
  auto* moves = new QVBoxLayout;
  up_ = priorityButton(frame, "Move &Up", "14006");
  down_ = priorityButton(frame, "Move &Down", "14007");
  // Not connected here: each deriving class connects it, because it supplies the view to save
  // through.
  defaults_ = priorityButton(frame, "Save As &Defaults", "14009");
  moves->addWidget(up_);
  moves->addWidget(down_);
  moves->addStretch();
  moves->addWidget(defaults_);
  inner->addLayout(moves);
  grid->addWidget(frame, 2, 0, 1, 2);
  // CNewPriorityDlg casts this layout back to QVBoxLayout to add its button row, so its type must
  // not change.
  auto* outer = new QVBoxLayout(host);
  outer->addLayout(grid);

  // textEdited and activated fire for the user's input only, not for setText or a choice made in
  // code, so filling the fields does not write back into the entry.
  QObject::connect(name_, &QLineEdit::textEdited, host, [this] { TakeName(); });
  QObject::connect(colour_, &QComboBox::activated, host, [this] { TakeColour(); });
  ui::FollowChoice(*list_, [this] { UpdateButtons(); });
  QObject::connect(up_, &QPushButton::clicked, host, [this] { MoveUp(); });
  QObject::connect(down_, &QPushButton::clicked, host, [this] { MoveDown(); });
}

// Null when index_ lies outside the list, so callers test the result.
CFamilyHelper* CPriorityEditor::edited() const {
  return index_ >= 0 && index_ < int(work_.size()) ? work_[std::size_t(index_)].get() : nullptr;
}

void CPriorityEditor::TakeName() {
  if (CFamilyHelper* e = edited()) {
    e->name = name_->text().toStdString();
    e->colour = colour_->GetSelectedColor();
    list_->viewport()->update();
  }
}

void CPriorityEditor::TakeColour() {
  if (CFamilyHelper* e = edited()) {
    e->colour = colour_->GetSelectedColor();
    list_->viewport()->update();
  }
}

// Rebuilds the rows in work list order, which lets MoveUp and MoveDown use a row as an index. The
// list control gets plain pointers; work_ keeps ownership.
void CPriorityEditor::FillList() {
  list_->clear();
  for (auto& e : work_) list_->AddFamily(e.get());
}

// The fields belong to the edited entry, so selecting another row locks them. With the edited
// entry last of four rows, Up is enabled and Down is not.
void CPriorityEditor::UpdateButtons() {
  const int s = list_->currentRow();
  const bool enabled = s == index_ && editable;
  name_->setEnabled(enabled);
  colour_->setEnabled(enabled);
  up_->setEnabled(enabled && s > 0);
  down_->setEnabled(enabled && s < list_->count() - 1);
}

// `s` keeps the row from before the move: an entry from row 1 is now on top, and one from the last
// row now has a neighbour below it.
void CPriorityEditor::MoveUp() {
  const int s = list_->currentRow();
  if (s > 0) {
    MoveEntry(s, s - 1);
    Renumber();
    if (s == 1) up_->setEnabled(false);
  }
  if (s == list_->count() - 1) down_->setEnabled(true);
}

void CPriorityEditor::MoveDown() {
  const int s = list_->currentRow();
  if (s >= 0 && s < list_->count() - 1) {
    // The target is a gap counted before the entry is taken out, so one row down is s + 2; s + 1
    // would put the entry back where it was.
    MoveEntry(s, s + 2);
    Renumber();
    if (list_->currentRow() == list_->count() - 1) down_->setEnabled(false);
  }
  if (s == 0) up_->setEnabled(true);
}

// Moves an entry in front of row `before` and makes it the edited one, so callers pass the edited
// entry only. In A B C D, MoveEntry(1, 3) takes B out, lowers `before` to 2 and gives A C B D;
// MoveEntry(2, 1) gives the same order by moving C up.
void CPriorityEditor::MoveEntry(int from, int before) {
  if (from < 0 || from >= int(work_.size())) return;
  const int p = work_[std::size_t(from)]->position;
  // The normal entry and the fixed family's copy keep their places, though other entries may be
  // moved past them.
  if (p == 0 || p == kFixedEntryPosition) {
    COrderView::Beep();
    return;
  }
  auto moving = std::move(work_[std::size_t(from)]);
  work_.erase(work_.begin() + from);
  if (from < before) --before;
  if (before < 0 || before > int(work_.size())) before = int(work_.size());
  work_.insert(work_.begin() + before, std::move(moving));
  // Set before the row is selected, because UpdateButtons compares the current row with index_.
  index_ = before;
  FillList();
  list_->setCurrentRow(before);
}

// Entries above the normal one count 1, 2 and so on from the top; those below it count -1, -2 and
// so on. Fixed, A, Normal, B, C become 100000, 1, 0, -1, -2: the fixed copy uses up no number.
// Moving an entry across the normal one therefore flips its sign.
void CPriorityEditor::Renumber() {
  int counter = 0;
  int step = 1;
  const int length = int(work_.size());
  for (auto& e : work_) {
    if (e->position == 0) {
      counter = 0;
      step = -1;
      continue;
    }
    if (e->position >= length) continue;  // the fixed family's copy
    counter += step;
    e->position = counter;
    e->positioned = 1;
  }
}

// TakeName runs before the comparison, so the entry holds the typed name and colour even when the
// answer is false.
bool CPriorityEditor::CheckUniqueName() {
  CFamilyHelper* self = edited();
  if (!self) return true;
  TakeName();
  const std::string name = name_->text().toStdString();
  for (const auto& e : work_) {
    if (e.get() == self || e->position == self->position) continue;
    // The database refuses a name that differs only in letter case, so the check does too.
    if (layoutdb::compareNoCase(entryName(e.get()), name) == 0) {
      COrderView::Beep();
      ui::messageBox(14013, {QString::fromStdString(name)}, ui::MB_OK | ui::MB_ICONEXCLAMATION);
      return false;
    }
  }
  return true;
}

// CheckUniqueName also stores the fields in the entry, so the saved levels match what is on
// screen. Without a view, document or profile nothing is written.
void CPriorityEditor::SaveDefaults(COrderView* view) {
  if (!CheckUniqueName()) return;
  DataDocument* doc = view ? view->dataDocument() : nullptr;
  if (doc && doc->profile()) SaveDefaultLevels(*doc->profile(), work_);
}

// MoveEntry makes the moved row the edited one, so no other row may be dragged.
bool CPriorityEditor::OnFamilyDragQuery(CFamilyList&, int index) { return index == index_; }

void CPriorityEditor::OnFamilyMove(CFamilyList&, int insertBefore, int dragged) {
  // A negative insertBefore stands for the end of the list.
  MoveEntry(dragged, insertBefore < 0 ? int(work_.size()) : insertBefore);
  Renumber();
  UpdateButtons();
}

// ---- New Priority

CNewPriorityDlg::CNewPriorityDlg(COrderView* view, CFamilyHelper* entry, FamilyWorkList& list, QWidget* parent)
    : ui::CDialog(parent, 14004), CPriorityEditor(this, list, newIndex_), entry_(entry), view_(view) {
  setWindowTitle(QStringLiteral("New Priority"));
  auto* row = new QHBoxLayout;
  auto* ok = priorityButton(this, "OK", "1");
  ok->setDefault(true);
  auto* cancel = priorityButton(this, "Cancel", "2");
  auto* help = priorityButton(this, "&Help", "57669");
  ConnectHelp(help);
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  row->addWidget(help);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(defaults_, &QPushButton::clicked, this, [this] { SaveDefaults(view_); });
}

bool CNewPriorityDlg::OnInitDialog() {
  ui::CDialog::OnInitDialog();
  // Done after the base call, because a load through DoDataExchange would write nameText_ to the
  // field, and nothing fills nameText_ from the entry.
  name_->setText(QString::fromStdString(entry_->name));
  FillList();
  newIndex_ = 0;
  list_->setCurrentRow(0);
  list_->SetDragAllowed(true);
  list_->setAcceptDrops(true);
  // An item view gets its drag events through the viewport, so the viewport must accept drops too.
  list_->viewport()->setAcceptDrops(true);
  UpdateButtons();
  up_->setEnabled(false);
  return true;
}

void CNewPriorityDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(name_, nameText_);
  dx.MaxChars(name_, nameText_, 128);
  if (dx.m_bSaveAndValidate) {
    entry_->name = nameText_.toStdString();
    entry_->colour = colour_->GetSelectedColor();
    // newPosition() is current only after this saving pass; until then it holds its initial 1.
    newPosition_ = GetNewPosition();
  } else {
    colour_->FillColors();
    colour_->SelectColor(entry_->colour);
  }
}

// Derives the position from the entry just above: at the top it is 1, below 2 it is 3, below the
// normal 0 it is -1, below -1 it is -2. Where that entry has a family, the family's own position
// is read, because Renumber may already have shifted the copy's.
int CNewPriorityDlg::GetNewPosition() const {
  if (newIndex_ <= 0) return 1;
  const CFamilyHelper* above = work_[std::size_t(newIndex_ - 1)].get();
  int p = 0;
  if (above->family)
    p = above->family->GetPosition();
  else if (above->positioned)
    p = above->position;
  return p > 0 ? p + 1 : p < 0 ? p - 1 : -1;
}

// Returning before the base call leaves the dialog open for a correction.
void CNewPriorityDlg::OnOK() {
  if (!CheckUniqueName()) return;
  if (name_->text().size() > 128) return;
  ui::CDialog::OnOK();
}

// ---- Priority Properties

CPriorityProperty::CPriorityProperty(COrderView* view, FamilyWorkList& list, int index, int startPage)
    : ui::CPropertySheet(ui::loadString(14004), view, startPage), view_(view), list_(list), index_(index) {
  // The page binds references to list_ and index_, so a move made on it changes the sheet's own
  // index.
  edit_ = new CPriorityEditPage(this);
  AddPage(edit_);
  // The totals come from families, so when the first entry has none the page is left out and
  // infoPage() stays null.
  if (!list_.empty() && list_.front()->family) {
    info_ = new CPriorityInfoPage(this);
    AddPage(info_);
  }
}

CPriorityProperty::~CPriorityProperty() = default;

bool CPriorityProperty::OnInitDialog() {
  // The sheet offers OK and Cancel only.
  applyButton()->hide();
  return ui::CPropertySheet::OnInitDialog();
}

CPriorityEditPage::CPriorityEditPage(CPriorityProperty* sheet)
    : ui::CPropertyPage(14005, QStringLiteral("Priority")),
      CPriorityEditor(this, sheet->list(), sheet->editedIndex()),
      owner_(sheet) {
  connect(defaults_, &QPushButton::clicked, this, [this] { SaveDefaults(owner_->view()); });
}

bool CPriorityEditPage::OnInitDialog() {
  editable = true;
  CFamilyHelper* e = edited();
  name_->setText(e ? QString::fromStdString(e->name) : QString());
  FillList();
  list_->SetDragAllowed(true);
  list_->setAcceptDrops(true);
  list_->viewport()->setAcceptDrops(true);
  if (e) list_->setCurrentRow(index_);
  UpdateButtons();
  if (index_ == 0)
    up_->setEnabled(false);
  else if (index_ == list_->count() - 1)
    down_->setEnabled(false);
  // A copy without a family counts as normal only if `positioned` is set as well as the position
  // being 0.
  const bool normal = e && (e->family ? e->family->GetPosition() == 0 : e->positioned && e->position == 0);
  const bool fixedOnTop = e && index_ == 0 && e->position == kFixedEntryPosition;
  if (normal || fixedOnTop) {
    // Clearing `editable` keeps the fields locked when UpdateButtons runs again; the loop is
    // needed because it has already run with `editable` set.
    editable = false;
    for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(colour_), static_cast<QWidget*>(up_),
                       static_cast<QWidget*>(down_)})
      w->setEnabled(false);
  }
  return true;
}

// Reloading loses no input, because TakeName and TakeColour have already stored each change in the
// entry.
bool CPriorityEditPage::OnSetActive() {
  ui::CPropertyPage::OnSetActive();
  UpdateData(false);
  return true;
}

void CPriorityEditPage::DoDataExchange(ui::CDataExchange& dx) {
  CFamilyHelper* e = edited();
  if (dx.m_bSaveAndValidate) {
    dx.Text(name_, nameText_);
    dx.MaxChars(name_, nameText_, 128);
    if (e) {
      e->name = nameText_.toStdString();
      e->colour = colour_->GetSelectedColor();
    }
  } else if (e) {
    nameText_ = QString::fromStdString(e->name);
    dx.Text(name_, nameText_);
    colour_->FillColors();
    colour_->SelectColor(e->colour);
  }
}

CPriorityInfoPage::CPriorityInfoPage(CPriorityProperty* sheet)
    : ui::CPropertyPage(14006, QStringLiteral("Files")), owner_(sheet) {
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Priority:"), this));
  // Slots: 0 name, 1 same count, 2 same size, 3 higher count, 4 higher size, 5 lower count, 6 lower size.
  static const int ids[7] = {14012, 14013, 14014, 14015, 14016, 14017, 14018};
  for (int i = 0; i < 7; ++i) {
    labels_[i] = new QLabel(this);
    labels_[i]->setObjectName(QString::number(ids[i]));
  }
  top->addWidget(labels_[0], 1);
  outer->addLayout(top);
  // `slot` is the count label and slot + 1 the size label, hence the starts at 1, 3 and 5.
  auto frame = [&](const char* title, int slot) {
    auto* box = new QGroupBox(QString::fromUtf8(title), this);
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel(QStringLiteral("No. of files:"), box), 0, 0);
    g->addWidget(labels_[slot], 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Size of files:"), box), 1, 0);
    g->addWidget(labels_[slot + 1], 1, 1);
    g->setColumnStretch(1, 1);
    outer->addWidget(box);
  };
  frame("Files with same priority", 1);
  frame("Files with higher priority", 3);
  frame("Files with lower priority", 5);
  outer->addStretch();
}

void CPriorityInfoPage::setSizeFormatter(std::function<std::string(std::int64_t)> f) { sizeFormatter() = std::move(f); }

// Reads the labels rather than texts_, so it answers what was last shown; an unknown id gives an
// empty string.
QString CPriorityInfoPage::text(int id) const {
  for (QLabel* l : labels_)
    if (l->objectName() == QString::number(id)) return l->text();
  return {};
}

// Rows are in display order with the highest priority first: with entry 1 of four edited, entry 0
// counts as higher and entries 2 and 3 as lower. Entries without a family add nothing. An index
// outside the list leaves the former texts in place.
void CPriorityInfoPage::Compute() {
  FamilyWorkList& list = owner_->list();
  const int e = owner_->editedIndex();
  if (e < 0 || e >= int(list.size())) return;
  long counts[3] = {0, 0, 0};  // higher, same, lower
  std::int64_t sizes[3] = {0, 0, 0};
  for (int i = 0; i < int(list.size()); ++i) {
    layoutdb::Family* f = list[std::size_t(i)]->family;
    if (!f) continue;
    const int slot = i < e ? 0 : i == e ? 1 : 2;
    counts[slot] += f->GetFileCount();
    sizes[slot] += f->GetFileSize();
  }
  auto size = [](std::int64_t n) {
    if (sizeFormatter()) return QString::fromStdString(sizeFormatter()(n));
    return QStringLiteral("%1 bytes").arg(n);
  };
  // The texts follow the label slots, which put "same" before "higher", unlike the order in counts
  // and sizes.
  texts_[0] = QString::fromStdString(list[std::size_t(e)]->name);
  texts_[1] = QString::number(counts[1]);
  texts_[2] = size(sizes[1]);
  texts_[3] = QString::number(counts[0]);
  texts_[4] = size(sizes[0]);
  texts_[5] = QString::number(counts[2]);
  texts_[6] = size(sizes[2]);
}

bool CPriorityInfoPage::OnSetActive() {
  ui::CPropertyPage::OnSetActive();
  // Must precede UpdateData(false), which only copies texts_ into the labels.
  Compute();
  UpdateData(false);
  return true;
}

void CPriorityInfoPage::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) return;
  for (int i = 0; i < 7; ++i) labels_[i]->setText(texts_[i]);
}

}  // namespace discforge::dataview
