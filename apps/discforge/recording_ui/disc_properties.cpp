// The Disc Properties sheet.
#include "apps/discforge/recording_ui/disc_properties.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "apps/discforge/recording_ui/cdplus_sheet.h"
#include "apps/discforge/recording_ui/named_control.h"
#include "apps/discforge/recording_ui/setup_strings.h"
#include "model/database/database.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/file_system.h"
#include "model/engine/session_binding.h"
#include "model/engine/vbt.h"
#include "ui/core/strings.h"

namespace recording::ui {
namespace {

// Two property pages edit a disc's settings and one sheet hosts them. OnInitDialog copies the
// model into members, DoDataExchange moves those members to and from the widgets, and OnOK writes
// them to the disc, the file system binding or the layout preferences. Both pages hold the same
// DiscWorkerControl, through which they halt background work before changing what it may depend
// on. On the general page the file system choice and the CD Plus switch constrain each other, so
// their handlers call one another and can undo a click.
constexpr std::uint32_t kCdPlusDisc = 4;

// Adapts a worker that may not exist: with a null pointer each call does nothing, so the pages
// never have to test for one.
class VbtControl : public DiscWorkerControl {
 public:
  explicit VbtControl(engine::CVbt* worker) : worker_(worker) {}
  void StopThread() override {
    if (worker_) worker_->StopThread();
  }
  void ResetReadyEvent() override {
    if (worker_) worker_->ReadyEvent().ResetEvent();
  }
  void EnableGeneration(bool enable) override {
    if (worker_) worker_->EnableGeneration(enable);
  }

 private:
  // Not owned: nothing here deletes it, so the worker has to outlive this object.
  engine::CVbt* worker_;
};

// Ignores case, so "Joliet" and "JOLIET" count as the same file system.
bool sameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

// The caller owns the returned wrapper but not the worker inside it. A null worker is accepted and
// gives a control that does nothing.
std::unique_ptr<DiscWorkerControl> MakeWorkerControl(engine::CVbt* worker) {
  return std::make_unique<VbtControl>(worker);
}

// --- General ---------------------------------------------------------------------------------

CDiscGeneralPage::CDiscGeneralPage(engine::DiscDescriptor& disc, std::vector<fsgen::InstalledFileSystem> fileSystems,
                                   DiscWorkerControl& worker)
    : CPropertyPage(152, QStringLiteral("General")),
      disc_(disc),
      session_(disc.GetSession(0)),
      fileSystems_(std::move(fileSystems)),
      worker_(worker),
      title_(named(new QLineEdit(this), 1007)),
      artist_(named(new QLineEdit(this), 1006)),
      audioCount_(named(new QLabel(this), 1150)),
      dataCount_(named(new QLabel(this), 1151)),
      list_(named(new QComboBox(this), 1183)),
      fsProperties_(named(new QPushButton(QStringLiteral("&Properties..."), this), 1184)),
      defaultName_(named(new QLabel(this), 1189)),
      cdPlusBox_(named(new QCheckBox(QStringLiteral("Enable CD Plus format "), this), 1050)),
      cdPlusProperties_(named(new QPushButton(QStringLiteral("P&roperties..."), this), 1196)) {
  title_->setMaxLength(40);
  artist_->setMaxLength(40);
  auto* column = new QVBoxLayout(this);
  auto* names = new QGridLayout;
  auto* titleLabel = new QLabel(QStringLiteral("Disc &Title:"), this);
  titleLabel->setBuddy(title_);
  names->addWidget(titleLabel, 0, 0);
  names->addWidget(title_, 0, 1);
  auto* artistLabel = new QLabel(QStringLiteral("Artist &Name:"), this);
  artistLabel->setBuddy(artist_);
  names->addWidget(artistLabel, 1, 0);
  names->addWidget(artist_, 1, 1);
  column->addLayout(names);
  column->addWidget(audioCount_);
  column->addWidget(dataCount_);
  auto* fsGroup = new QGroupBox(QStringLiteral("File system"), this);
  auto* fsGrid = new QGridLayout(fsGroup);
  fsGrid->addWidget(list_, 0, 0);
  fsGrid->addWidget(fsProperties_, 0, 1);
  fsGrid->addWidget(new QLabel(QStringLiteral("Default file system:"), fsGroup), 1, 0);
  fsGrid->addWidget(defaultName_, 1, 1);
  column->addWidget(fsGroup);
  auto* cdPlusRow = new QHBoxLayout;
  cdPlusRow->addWidget(cdPlusBox_);
  cdPlusRow->addStretch();
  cdPlusRow->addWidget(cdPlusProperties_);
  column->addLayout(cdPlusRow);
  column->addStretch();

  // textEdited is emitted for the user's typing and not for setText, so filling the field from the
  // disc does not mark the page as modified.
  connect(title_, &QLineEdit::textEdited, this, [this](const QString& t) {
    titleText_ = t;
    SetModified(true);
  });
  connect(artist_, &QLineEdit::textEdited, this, [this](const QString& t) {
    artistText_ = t;
    SetModified(true);
  });
  // activated reports a user's choice, even of the entry already shown. The setCurrentIndex calls
  // in the handlers do not emit it, so they cannot re-enter OnFileSystemSelected.
  connect(list_, &QComboBox::activated, this, [this] { OnFileSystemSelected(); });
  connect(list_->view(), &QAbstractItemView::doubleClicked, this, [this] { OnFileSystemDoubleClick(); });
  connect(fsProperties_, &QPushButton::clicked, this, [this] { OnFileSystemProperties(); });
  connect(cdPlusBox_, &QCheckBox::clicked, this, [this] { OnCdPlusClicked(); });
  connect(cdPlusProperties_, &QPushButton::clicked, this, [this] { OnCdPlusProperties(); });
}

// Decides whether the file system may still be changed. No session or no file system counts as
// empty, and so does a layout with no files and at most one directory; a single file or a second
// directory makes it non-empty.
bool CDiscGeneralPage::layoutEmpty() const {
  const engine::SessionFileSystem* fs = session_ ? session_->GetFileSystem() : nullptr;
  if (!fs) return true;
  return fs->GetTotalFileCount() < 1 && fs->GetTotalDirCount() <= 1;
}

bool CDiscGeneralPage::OnInitDialog() {
  titleText_ = QString::fromStdString(disc_.GetDiscName());
  artistText_ = QString::fromStdString(disc_.GetArtistName());
  audioText_ = ::ui::formatString(setupText(196), {QString::number(session_ ? session_->GetAudioTrackCount() : 0)});
  const std::uint32_t files = session_ ? session_->GetTotalFileCount() : 0;
  // The layout's "size in blocks" is bytes, each file rounded up to whole blocks.
  const std::uint64_t bytes = session_ ? session_->GetTotalSizeBlocks() : 0;
  dataText_ = ::ui::formatString(setupText(197),
                                 {QString::number(files), QString::fromStdString(engine::FormatByteSize(bytes))});
  const std::string defaultName = engine::FileSystemBinding::GetDefaultFileSystemName();
  defaultText_ = defaultName.empty() ? QStringLiteral("No file system selected") : QString::fromStdString(defaultName);
  // The layout's own file system is shown: the bound one, else the one it will be bound to.
  std::string layoutName = engine::SesnDescriptor::CurrentFileSystemName();
  // The names are tried from weakest to strongest: the default stands in when there is no current
  // name, and the bound file system below overrides both.
  if (layoutName.empty()) layoutName = defaultName;
  if (session_ && session_->HasFileSystem())
    if (const fsgen::CFileSystemProperties* bound =
            engine::GeneratorFileSystem::Of(*session_).GetFileSystemProperties())
      layoutName = bound->GetFileSysName();
  list_->clear();
  // With no match in the list, selection_ stays -1 and selectedName_ stays empty, and OnOK then
  // leaves the session's file system alone.
  selection_ = -1;
  selectedName_.clear();
  for (std::size_t i = 0; i < fileSystems_.size(); ++i) {
    list_->addItem(QString::fromStdString(fileSystems_[i].name));
    // The first match wins. The name is taken from the installed list, so its spelling there is
    // what OnOK later hands to the binding.
    if (selection_ < 0 && sameName(fileSystems_[i].name, layoutName)) {
      selection_ = int(i);
      selectedName_ = fileSystems_[i].name;
    }
  }
  cdPlus_ = disc_.GetDiscType() == kCdPlusDisc ? 1 : 0;
  // Each initialisation of the page allows the CD Plus question to be asked again.
  asked_ = false;
  showControls();
  const bool any = !fileSystems_.empty();
  // CD Plus fixes the file system, so the list is locked while it is on; the properties button
  // stays usable.
  list_->setEnabled(any && !cdPlus_);
  fsProperties_->setEnabled(any);
  defaultName_->setEnabled(any);
  cdPlusProperties_->setEnabled(cdPlus_ != 0);
  return true;
}

void CDiscGeneralPage::showControls() {
  // The blockers are named so that they last until the function returns and cover the whole of
  // UpdateData. Temporaries would be gone before it ran.
  const QSignalBlocker a(title_), b(artist_), c(list_), d(cdPlusBox_);
  UpdateData(false);
}

void CDiscGeneralPage::DoDataExchange(::ui::CDataExchange& dx) {
  dx.Text(title_, titleText_);
  dx.Text(artist_, artistText_);
  dx.Check(cdPlusBox_, cdPlus_);
  // Title, artist and the check box travel both ways, but the labels and the list are only
  // written. UpdateData(true) therefore never changes selection_; only the handlers and
  // OnInitDialog do.
  if (dx.m_bSaveAndValidate) return;
  audioCount_->setText(audioText_);
  dataCount_->setText(dataText_);
  defaultName_->setText(defaultText_);
  list_->setCurrentIndex(selection_);
}

void CDiscGeneralPage::OnFileSystemSelected() {
  // CD Plus forces ISO9660, whatever entry was picked. If ISO9660 is not installed, findText gives
  // -1 and the current entry stands.
  if (cdPlus_) {
    const int iso = list_->findText(QStringLiteral("ISO9660"), Qt::MatchFixedString);
    if (iso >= 0) list_->setCurrentIndex(iso);
  }
  const int chosen = list_->currentIndex();
  // selection_ still holds the previous choice here. Re-choosing it is always accepted, while a
  // different one needs an empty layout.
  if (chosen == selection_ || layoutEmpty()) {
    selection_ = chosen;
    selectedName_ = chosen >= 0 ? list_->itemText(chosen).toStdString() : std::string();
    if (sameName(selectedName_, "JOLIET")) setupBox(253, ::ui::MB_OK | ::ui::MB_ICONEXCLAMATION);
    SetModified(true);
  } else {
    setupBox(cdPlus_ ? 254 : 252, ::ui::MB_OK | ::ui::MB_ICONEXCLAMATION);
    // A refused change puts the old entry back and also switches CD Plus off, because CD Plus may
    // be what demanded the change. The check box has to follow cdPlus_, or the next exchange would
    // read the stale tick back.
    list_->setCurrentIndex(selection_);
    cdPlus_ = 0;
    const QSignalBlocker block(cdPlusBox_);
    cdPlusBox_->setChecked(false);
    cdPlusProperties_->setEnabled(false);
  }
  // Runs after both branches, since the refusal above may have just cleared cdPlus_ and the list
  // must then be unlocked.
  list_->setEnabled(!cdPlus_ && !fileSystems_.empty());
}

void CDiscGeneralPage::OnFileSystemDoubleClick() {
  selection_ = list_->currentIndex();
  selectedName_ = selection_ >= 0 ? list_->itemText(selection_).toStdString() : std::string();
  // A double click proposes the entry as the default file system. Only the label changes now; OnOK
  // stores it.
  defaultText_ = QString::fromStdString(selectedName_);
  defaultName_->setText(defaultText_);
}

void CDiscGeneralPage::OnFileSystemProperties() {
  if (!session_ || selectedName_.empty()) return;
  // Brings cdPlus_ in line with the check box before it decides the settings below.
  UpdateData(true);
  engine::GeneratorFileSystem& binding = engine::GeneratorFileSystem::Of(*session_);
  fsgen::CFileSystemProperties* container = binding.GetPropertyContainer(selectedName_);
  if (!container) return;
  // Cleared first and set again only for CD Plus, so a container flagged by an earlier visit does
  // not keep the flag. The CD Plus values match those OnOK applies, so the sheet opens with what
  // will be used.
  container->SetCDPlusFlag(0);
  if (cdPlus_) {
    layoutdb::Database::SetGlobalDataMode(fsgen::DataMode(2));
    container->SetDataMode(fsgen::DataMode(2));
    container->SetLogicalBlockSize(2048);
    container->SetCDPlusFlag(1);
  }
  // The session's own generator opens the sheet over its layout, so what the layout's files forbid
  // (another name convention) stays refused; a file system not yet in use has no layout.
  fsgen::FileSystem* generator = binding.GetGenerator();
  if (generator && generator->GetFileSystemProperties() == container)
    generator->LoadPropertySheet();
  else
    container->LoadPropertySheet();
}

// The check box has already toggled when clicked arrives, while cdPlus_ still holds the old state.
// That is why calling showControls and returning is enough to undo the click.
void CDiscGeneralPage::OnCdPlusClicked() {
  if (session_ && session_->IsFSysImported()) {
    setupBox(258, ::ui::MB_OK | ::ui::MB_ICONINFORMATION);
    showControls();
    return;
  }
  // Asked only when switching on, and once per initialisation. asked_ is set before the answer is
  // known, so after a "No" the next click goes ahead without the question.
  if (!cdPlus_ && !asked_) {
    asked_ = true;
    if (setupBox(208, ::ui::MB_YESNO | ::ui::MB_ICONEXCLAMATION) != ::ui::IDYES) {
      showControls();
      return;
    }
  }
  cdPlus_ = cdPlusBox_->isChecked() ? 1 : 0;
  titleText_ = title_->text();
  artistText_ = artist_->text();
  cdPlusProperties_->setEnabled(cdPlus_ != 0);
  SetModified(true);
  // Must come last, as it can take the switch back. With JOLIET selected and files in the layout,
  // ISO9660 becomes the current entry, differs from selection_ and is refused: JOLIET returns and
  // cdPlus_ drops to 0. With ISO9660 already selected, CD Plus stays on.
  OnFileSystemSelected();
}

void CDiscGeneralPage::OnCdPlusProperties() {
  CCDPlusSheet sheet(230, &disc_, this);
  // The sheet starts from the text in the edit fields, because the disc does not receive it until
  // OnOK.
  sheet.generalPage().albumTitle.text = title_->text();
  sheet.generalPage().artist.text = artist_->text();
  sheet.DoModal();
}

// Commits the page. Names and file system go first, then the CD Plus branch adds or removes the
// extra files to match cdPlus_.
void CDiscGeneralPage::OnOK() {
  disc_.SetDiscName(titleText_.toStdString());
  disc_.SetArtistName(artistText_.toStdString());
  if (session_ && !selectedName_.empty()) {
    engine::GeneratorFileSystem::Of(*session_).SetFileSystemName(selectedName_);
    // The placeholder text is not a file system name and must not be stored as the default.
    if (!fileSystems_.empty() && defaultName_->isEnabled() && defaultText_ != QStringLiteral("No file system selected"))
      engine::FileSystemBinding::SetDefaultFileSystemName(defaultText_.toStdString());
  }
  fsgen::CFileSystemProperties* container =
      session_ && !selectedName_.empty()
          ? engine::GeneratorFileSystem::Of(*session_).GetPropertyContainer(selectedName_)
          : nullptr;
  if (cdPlus_) {
    disc_.SetDiscType(kCdPlusDisc);
    // The worker is stopped and kept from generating before the layout gains files below.
    worker_.StopThread();
    worker_.EnableGeneration(false);
    engine::CSubInfo* existing = nullptr;
    // An existing "US" entry is kept as it is; a new one is made only when the lookup fails.
    if (!disc_.LookupSubInfo("US", existing)) {
      auto info = std::make_unique<engine::CSubInfo>();
      info->SetText(0x30, std::string());
      disc_.SetSubInfo("US", std::move(info));
    }
    // Both files are written before they are added to the layout, so keep this order.
    disc_.WriteSubInfoFile();
    disc_.WriteInfoCDPFile();
    disc_.AddCDPlusFilesToLayout();
    disc_.AddJacketPicturesToLayout();
    if (container) {
      layoutdb::Database::SetGlobalDataMode(fsgen::DataMode(2));
      container->SetDataMode(fsgen::DataMode(2));
      container->SetLogicalBlockSize(2048);
      container->SetCDPlusFlag(1);
    }
  } else {
    // Removal runs whether or not the disc was CD Plus before.
    disc_.RemoveCDPlusFiles();
    disc_.RemoveJacketPictures();
    // Only a CD Plus disc falls back to its base type; a disc of another type keeps the one it
    // has.
    if (disc_.GetDiscType() == kCdPlusDisc) disc_.SetDiscType(disc_.GetBaseDiscType());
    worker_.EnableGeneration(true);
    if (container) container->SetCDPlusFlag(0);
  }
  CPropertyPage::OnOK();
}

// --- Disc Optimizer ----------------------------------------------------------------------------

CVBTPreferencePage::CVBTPreferencePage(CVBTPrefs* prefs, DiscWorkerControl& worker)
    : CPropertyPage(170, QStringLiteral("Disc Optimizer")),
      prefs_(prefs),
      worker_(worker),
      goals_{named(new QRadioButton(QStringLiteral("Preserve normal file ordering"), this), 1158),
             named(new QRadioButton(QStringLiteral("Re-order files to maximize disc creation speed"), this), 1159),
             named(new QRadioButton(QStringLiteral("Re-order files to maximize usable disc space"), this), 1160)},
      master_(named(new QCheckBox(QStringLiteral("Create a master disc (single data track)"), this), 1050)),
      swap_(named(new QCheckBox(QStringLiteral("Minimize source media swap"), this), 1185)),
      postgap_(named(new QCheckBox(QStringLiteral("Add 150 sector postgap to data tracks"), this), 1051)),
      save_(named(new QPushButton(QStringLiteral("&Save as default"), this), 1127)),
      goal_(prefs ? 0 : -1) {
  auto* column = new QVBoxLayout(this);
  auto* main = new QGroupBox(QStringLiteral("Main options"), this);
  auto* mainColumn = new QVBoxLayout(main);
  auto* group = new QButtonGroup(this);
  for (int g = 0; g < 3; ++g) {
    goals_[g]->setParent(main);
    mainColumn->addWidget(goals_[g]);
    // The button ids 0, 1 and 2 are the goal values themselves, the same numbers that goal_ and
    // the preferences hold.
    group->addButton(goals_[g], g);
    connect(goals_[g], &QRadioButton::clicked, this, [this, g] { OnGoalClicked(g); });
  }
  column->addWidget(main);
  auto* more = new QGroupBox(QStringLiteral("Additional options"), this);
  auto* moreColumn = new QVBoxLayout(more);
  for (QCheckBox* box : {master_, swap_, postgap_}) {
    box->setParent(more);
    moreColumn->addWidget(box);
    connect(box, &QCheckBox::clicked, this, [this] {
      UpdateData(true);
      SetModified(true);
    });
  }
  column->addWidget(more);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(save_);
  column->addLayout(row);
  column->addStretch();
  connect(save_, &QPushButton::clicked, this, [this] { OnSaveAsDefault(); });
}

bool CVBTPreferencePage::OnInitDialog() {
  // Without preferences the constructor's goal of -1 stands, and setEnabling then disables both
  // the master disc and the media swap boxes.
  if (prefs_) {
    goal_ = prefs_->Goal;
    masterDisc_ = prefs_->MasterDisc;
    minimizeSwap_ = prefs_->MinimizeSwap;
    addPostgap_ = prefs_->AddPostgap;
  }
  UpdateData(false);
  setEnabling();
  return true;
}

void CVBTPreferencePage::DoDataExchange(::ui::CDataExchange& dx) {
  dx.Check(master_, masterDisc_);
  dx.Check(swap_, minimizeSwap_);
  dx.Check(postgap_, addPostgap_);
  if (dx.m_bSaveAndValidate) {
    // Stays -1 if no button is checked.
    goal_ = -1;
    for (int g = 0; g < 3; ++g)
      if (goals_[g]->isChecked()) goal_ = g;
    return;
  }
  // No goal: no button checked, which an exclusive group only allows by switching it off.
  for (int g = 0; g < 3; ++g) {
    const bool exclusive = goals_[g]->autoExclusive();
    goals_[g]->setAutoExclusive(false);
    goals_[g]->setChecked(g == goal_);
    goals_[g]->setAutoExclusive(exclusive);
  }
}

void CVBTPreferencePage::setEnabling() {
  // Goal 0 allows a master disc, goals 1 and 2 allow minimising media swap, and -1 allows neither.
  // Only the enabled state changes: a tick in a disabled box is not cleared. The postgap box does
  // not depend on the goal.
  const bool masterOn = goal_ == 0, swapOn = goal_ == 1 || goal_ == 2;
  if (master_->isEnabled() != masterOn) master_->setEnabled(masterOn);
  if (swap_->isEnabled() != swapOn) swap_->setEnabled(swapOn);
}

void CVBTPreferencePage::OnGoalClicked(int goal) {
  // After a real click the button is already checked; this makes a direct call work too.
  // UpdateData then reads goal_ from the buttons, which setEnabling needs.
  goals_[goal]->setChecked(true);
  UpdateData(true);
  setEnabling();
  SetModified(true);
}

void CVBTPreferencePage::OnOK() {
  // The thread is stopped before the preferences change, and the ready event is reset only after
  // they are written, so an earlier "ready" does not stand for the new settings.
  worker_.StopThread();
  if (prefs_) {
    prefs_->Goal = goal_;
    prefs_->MasterDisc = masterDisc_;
    prefs_->MinimizeSwap = minimizeSwap_;
    prefs_->AddPostgap = addPostgap_;
  }
  worker_.ResetReadyEvent();
  CPropertyPage::OnOK();
}

void CVBTPreferencePage::OnSaveAsDefault() {
  if (!prefs_) return;
  // Applies the page first, because SaveAsDefault works on the preferences object and not on the
  // widgets. Saving as default therefore also stops the worker and changes this disc's settings.
  OnOK();
  prefs_->SaveAsDefault();
}

// --- the sheet ---------------------------------------------------------------------------------

namespace {
// The read's result is ignored and the list is returned as it stands. If it is empty, the general
// page disables its file system controls.
std::vector<fsgen::InstalledFileSystem> installedFileSystems() {
  std::vector<fsgen::InstalledFileSystem> list;
  (void)fsgen::readInstalledFileSystems(list);
  return list;
}
}  // namespace

// Reads the installed file systems and passes them to the constructor below, which can also be
// given a list directly.
CDiscPropertiesSheet::CDiscPropertiesSheet(engine::DiscDescriptor& disc, DiscWorkerControl& worker, QWidget* parent,
                                           int firstPage)
    : CDiscPropertiesSheet(disc, installedFileSystems(), worker, parent, firstPage) {}

// A disc without a first session gives the optimizer page null preferences, which it accepts. disc
// and worker are held by reference in the pages and must outlive the sheet.
CDiscPropertiesSheet::CDiscPropertiesSheet(engine::DiscDescriptor& disc,
                                           std::vector<fsgen::InstalledFileSystem> fileSystems,
                                           DiscWorkerControl& worker, QWidget* parent, int firstPage)
    : CPropertySheet(QStringLiteral("Disc Properties"), parent, firstPage),
      general_(new CDiscGeneralPage(disc, std::move(fileSystems), worker)),
      optimizer_(new CVBTPreferencePage(disc.GetSession(0) ? disc.GetSession(0)->GetPrefs() : nullptr, worker)) {
  AddPage(general_);
  AddPage(optimizer_);
}

}  // namespace recording::ui
