// The disc-creation setup sheet, its Disc and Summary pages, and the image file dialogs.
#include "apps/discforge/recording_ui/setup_sheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

#include "model/database/vbt_prefs.h"
#include "model/device/target_device.h"
#include "model/engine/audio_services.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/file_system.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace recording::ui {

namespace {

using engine::kDiscAudio;
using engine::kDiscCdPlus;

// The code is one bit of the recorder's speed mask, not the speed factor: the 6X row has code 8.
// The text is also a key, since CDiscPage::Apply finds the code again by comparing it with the
// list's current text.
struct SpeedRow {
  std::uint16_t code;
  const char* text;
};
constexpr SpeedRow kSpeeds[] = {{1, "1X  150KB/sec"}, {2, "2X  300KB/sec"}, {4, "4X  600KB/sec"}, {8, "6X  900KB/sec"}};

// Takes the environment's string table when one is set, else the engine's own strings, so the
// sheet has texts without a prepared environment.
QString setupSheetText(int id) {
  const engine::StringTable* table = engine::CurrentEnvironment().strings;
  return QString::fromStdString((table ? *table : engine::EngineStrings()).Text(id));
}

// Returns the button pressed. The text goes through formatString only when there are arguments;
// otherwise it is shown exactly as stored.
int box(int id, const QStringList& args, unsigned flags) {
  ::ui::MessageBoxRequest r;
  r.text = args.isEmpty() ? setupSheetText(id) : ::ui::formatString(setupSheetText(id), args);
  r.caption = ::ui::loadString(57344);  // the program's title, as its other boxes have
  r.flags = flags;
  r.stringId = unsigned(id);
  return ::ui::messageBoxes()->show(r);
}

// One factory for the whole process. CDiscPage reads it in its constructor, so a change affects
// sheets built afterwards, not an open one.
std::function<std::unique_ptr<RecorderSource>()>& scannerFactory() {
  static std::function<std::unique_ptr<RecorderSource>()> factory;
  return factory;
}

// Adapts the bus scanner to the interface the Disc page works with. Indexes are passed straight
// through, so they must come from the latest Scan and lie below Count().
class BusScannerSource : public RecorderSource {
 public:
  void Scan() override { scanner_.ScanBus(); }
  std::size_t Count() const override { return scanner_.GetCount(); }
  std::string Label(std::size_t i) const override { return scanner_.GetEntryAt(i)->GetLabel(); }
  int Kind(std::size_t i) const override { return scanner_.GetEntryAt(i)->GetKind(); }
  std::unique_ptr<device::TargetDevice> Create(std::size_t i) override { return scanner_.CreateRecorderAt(i); }
  std::string DefaultLabel() override {
    // The default entry is a separate object owned here, so its label is returned as a string that
    // outlives it.
    std::unique_ptr<CDeviceListEntry> entry = scanner_.GetDefaultEntry();
    return entry ? entry->GetLabel() : std::string();
  }
  bool HasConfiguredRecorder() const override { return scanner_.HasConfiguredRecorder(); }

 private:
  CBusScanner scanner_{0, 0, 0};
};

// Null means no session, no file system in it, or no generator behind the file system; callers
// test the result before use.
fsgen::FileSystem* generatorOf(engine::SesnDescriptor* session) {
  if (!session || !session->HasFileSystem()) return nullptr;
  return engine::GeneratorFileSystem::Of(*session).GetGenerator();
}

}  // namespace

std::unique_ptr<RecorderSource> BusRecorders() { return std::make_unique<BusScannerSource>(); }

// Matches one exact code, so a mask of several speeds such as 3 (1X and 2X) gives "Unknown speed".
QString SpeedText(std::uint16_t code) {
  for (const SpeedRow& r : kSpeeds)
    if (r.code == code) return r.text;
  return "Unknown speed";
}

// ---- Disc page

CDiscPage::CDiscPage(CDiscCreationPrefs& record, std::unique_ptr<device::TargetDevice>& device,
                     engine::DiscDescriptor& disc)
    : CPropertyPage(2071, "Disc"), record_(record), device_(device), disc_(disc), testMode_(record.SimulateByDefault) {
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel("Select the recorder to be used for disc creation from the following list.", this));
  recorders_ = new QComboBox(this);
  column->addWidget(recorders_);
  auto* form = new QFormLayout;
  speeds_ = new QComboBox(this);
  form->addRow("&Recording speed:", speeds_);
  copies_ = new QLineEdit("1", this);
  form->addRow("&Number of copies:", copies_);
  volume_ = new QLineEdit(this);
  volume_->setMaxLength(11);
  // Stays disabled until OnInitDialog finds a file system in the first session, as a disc without
  // one has no label to set.
  volume_->setEnabled(false);
  volumeCaption_ = new QLabel("&Volume label:", this);
  volumeCaption_->setBuddy(volume_);
  volumeCaption_->setEnabled(false);
  form->addRow(volumeCaption_, volume_);
  column->addLayout(form);
  auto* prefs = new QGroupBox("Preferences", this);
  auto* boxes = new QVBoxLayout(prefs);
  simulate_ = new QCheckBox("Simulate disc creation", prefs);
  createAfter_ = new QCheckBox("Create disc after successful simulation", prefs);
  createAfter_->setEnabled(false);
  writeProtect_ = new QCheckBox("Write protect the disc", prefs);
  boxes->addWidget(simulate_);
  boxes->addWidget(createAfter_);
  boxes->addWidget(writeProtect_);
  column->addWidget(prefs);
  column->addStretch();
  // activated and clicked report user actions, not changes made by code. FillRecorders therefore
  // calls OnRecorderChosen itself after setting the row, and the setChecked calls below do not run
  // the handlers.
  connect(recorders_, qOverload<int>(&QComboBox::activated), this, [this] { OnRecorderChosen(); });
  connect(simulate_, &QCheckBox::clicked, this, [this] { OnSimulate(); });
  connect(createAfter_, &QCheckBox::clicked, this, [this] { OnCreateAfterSimulation(); });
  // setText moves the cursor to the end, so the position is saved and put back; otherwise typing
  // in the middle of the label would jump. textEdited is not sent for setText, so this does not
  // call itself.
  connect(volume_, &QLineEdit::textEdited, this, [this](const QString& t) {
    const int at = volume_->cursorPosition();
    volume_->setText(t.toUpper());
    volume_->setCursorPosition(at);
  });
  // A factory that returns nothing falls back to the bus scanner, so scanner_ is set from here on.
  if (scannerFactory()) scanner_ = scannerFactory()();
  if (!scanner_) scanner_ = BusRecorders();
}

CDiscPage::~CDiscPage() = default;

bool CDiscPage::OnInitDialog() {
  // The sheet initialises the page when it is built, to learn whether any recorder is there.
  if (initialized_) return true;
  initialized_ = true;
  CPropertyPage::OnInitDialog();
  // Set before FillRecorders, which ends in OnRecorderChosen when a recorder is found; that may
  // disable the box again for the chosen recorder.
  writeProtect_->setChecked(record_.WriteProtect != 0);
  writeProtect_->setEnabled(record_.AllowWriteProtect != 0);
  // FillRecorders looks for this text in the list, so it must be known first.
  recorderText_ = QString::fromStdString(scanner_->DefaultLabel());
  FillRecorders();
  engine::SesnDescriptor* first = disc_.GetFirstSession();
  if (first && first->HasFileSystem()) {
    volume_->setEnabled(true);
    volumeCaption_->setEnabled(true);
    if (fsgen::FileSystem* g = generatorOf(first)) volume_->setText(QString::fromLatin1(g->GetVolumeLabel()));
  }
  return true;
}

// Selects the row whose text starts with the remembered recorder text, else the first entry of
// kind 0, else row 0. With kinds 1, 0, 0 and no remembered recorder, row 1 is chosen. Rows are
// added in scan order without gaps, so a row number is also the index that scanner_->Create takes.
void CDiscPage::FillRecorders() {
  int fallback = -1;
  {
    ::ui::CWaitCursor wait;
    recorders_->clear();
    scanner_->Scan();
    for (std::size_t i = 0; i < scanner_->Count(); ++i) {
      recorders_->addItem(QString::fromStdString(scanner_->Label(i)));
      if (fallback < 0 && scanner_->Kind(i) == 0) fallback = int(i);
    }
  }
  if (fallback < 0) fallback = 0;
  if (recorders_->count() > 0) {
    int index = recorderText_.isEmpty() ? -1 : recorders_->findText(recorderText_, Qt::MatchStartsWith);
    if (index < 0) index = fallback;
    recorders_->setCurrentIndex(index);
    OnRecorderChosen();
    return;
  }
  // Nothing was found: the message depends on whether a recorder is configured, and the sheet is
  // marked unusable, which its OnInitDialog turns into a disabled Create button.
  recorderText_.clear();
  if (scanner_->HasConfiguredRecorder())
    box(1184, {}, ::ui::MB_ICONINFORMATION);
  else
    box(1259, {}, ::ui::MB_ICONSTOP);
  if (!createDisabled_) {
    createDisabled_ = true;
    if (auto* s = qobject_cast<CSetupSheet*>(sheet())) s->usable_ = false;
  }
}

// Replaces the sheet's device, which this page holds by reference, and sets the other controls by
// what the new recorder can do.
void CDiscPage::OnRecorderChosen() {
  const int index = recorders_->currentIndex();
  if (index < 0) return;
  // The old device is destroyed before the new one is made. Assigning alone would create the
  // second while the first still exists.
  device_.reset();
  device_ = scanner_->Create(std::size_t(index));
  // Without a usable device the controls are disabled and the remembered recorder text stays as it
  // was. RememberSpeed tests the same conditions, so no speed is stored for such a device.
  if (!device_ || !device_->IsValid() || device_->IsNullDevice()) {
    speeds_->setEnabled(false);
    simulate_->setEnabled(false);
    createAfter_->setEnabled(false);
    writeProtect_->setEnabled(false);
    return;
  }
  common::DriveCaps caps;
  device_->GetDriveCaps(caps);
  // Bit 0x0002 of the capability flags decides whether simulation is offered; without it the tick
  // is removed below, even if the preferences ask for simulation.
  const bool canSimulate = (caps.flags & 0x0002) != 0;
  simulate_->setEnabled(canSimulate);
  createAfter_->setChecked(false);
  if (canSimulate && (simulate_->isChecked() || testMode_)) {
    simulate_->setChecked(true);
    createAfter_->setEnabled(true);
    writeProtect_->setEnabled(false);
  } else {
    simulate_->setChecked(false);
    createAfter_->setEnabled(false);
    // An audio disc can be barred from write protection per recorder, by a profile entry in the
    // section named after the device.
    const bool audioLocked =
        disc_.GetDiscType() == kDiscAudio && engine::ProfileInt(device_->GetName(), "DisableAudioWriteProtect", 0) != 0;
    writeProtect_->setEnabled(record_.AllowWriteProtect != 0 && !audioLocked);
  }
  recorderText_ = recorders_->itemText(index);
  FillSpeeds();
}

// Lists the speeds in the recorder's mask and selects one in this order: stored default, last
// used, the recorder's own default. PreferredSpeed then acts as an upper limit. With mask 7,
// stored 8 and last 4, the stored 8 is not offered, so 4 is taken; a PreferredSpeed of 2 lowers it
// to 2.
void CDiscPage::FillSpeeds() {
  common::DriveCaps caps;
  device_->GetDriveCaps(caps);
  speeds_->setEnabled(true);
  speeds_->clear();
  // The speed chosen last stays chosen while the recorder offers it: the driver puts the
  // recorder back to its own speed after every recording. Chosen in an earlier run, it is the
  // recorder's stored default speed (RememberSpeed).
  const auto offered = [&](std::uint32_t speed) {
    // Accepts a single bit that the mask contains. 4 & 3 is 0, so 4 passes; 6 & 5 is 4, so the
    // mixed value 6 is refused, as is 0.
    return speed != 0 && (speed & (speed - 1)) == 0 && (caps.speedMask & speed) != 0;
  };
  const std::uint32_t stored = storedSpeed();
  const std::uint16_t last = record_.WritingSpeed;
  std::uint16_t preferred = offered(stored) ? std::uint16_t(stored) : offered(last) ? last : caps.defaultSpeed;
  if (record_.PreferredSpeed != 0 && record_.PreferredSpeed < preferred) preferred = record_.PreferredSpeed;
  for (const SpeedRow& r : kSpeeds) {
    if (!(caps.speedMask & r.code)) continue;
    speeds_->addItem(r.text);
    // A preferred code without a row leaves the first row selected, since Qt selects the first
    // item added to an empty list.
    if (r.code == preferred) speeds_->setCurrentIndex(speeds_->count() - 1);
  }
}

void CDiscPage::OnSimulate() {
  createAfter_->setEnabled(simulate_->isChecked());
  // Write protection matters when a real disc gets written: with simulation off, or with creation
  // following the simulation.
  if (record_.AllowWriteProtect) writeProtect_->setEnabled(!simulate_->isChecked() || createAfter_->isChecked());
}

void CDiscPage::OnCreateAfterSimulation() {
  // Creating the disc straight after its simulation is limited to one copy, so the field is set to
  // 1 and locked.
  if (createAfter_->isChecked()) {
    copies_->setText("1");
    copies_->setEnabled(false);
  } else {
    copies_->setEnabled(true);
  }
  if (record_.AllowWriteProtect) writeProtect_->setEnabled(createAfter_->isChecked());
}

// Accepts 1 to 999, with spaces around the number allowed. An empty text, "0" and "1000" bring the
// message and put the focus back in the field.
bool CDiscPage::CheckCopies() {
  bool ok = false;
  const long n = copies_->text().trimmed().toLong(&ok);
  // A text that is no number converts to 0, as the usual conversion does.
  if (!ok || n <= 0 || n > 999) {
    box(1293, {}, ::ui::MB_OK);
    copies_->setFocus();
    return false;
  }
  return true;
}

// Copies the controls into the record and the disc, both when the page is left and when Create is
// pressed. Without a device the record stays unchanged.
void CDiscPage::Apply() {
  if (!device_) return;
  record_.WriteProtect = writeProtect_->isChecked() ? 1 : 0;
  record_.Simulate = simulate_->isChecked() ? 1 : 0;
  // Stored only with simulation on; otherwise the record keeps its earlier value, whatever the
  // disabled box shows.
  if (simulate_->isChecked()) record_.CreateDiscAfterSimulation = createAfter_->isChecked() ? 1 : 0;
  // Leaving the page gets here without CheckCopies, so the number is forced into range: "abc"
  // converts to 0 and becomes 1, "5000" becomes 999.
  record_.NumberOfCopies = std::uint16_t(std::clamp(copies_->text().trimmed().toInt(), 1, 999));
  if (disc_.HasFileSystem()) disc_.SetVolumeLabel(volume_->text().toStdString());
  // Looked up by text because the list skips speeds the recorder lacks, so its row number is no
  // index into the table. An empty list leaves WritingSpeed alone.
  const QString speed = speeds_->currentText();
  for (const SpeedRow& r : kSpeeds)
    if (speed == r.text) {
      record_.WritingSpeed = r.code;
      break;
    }
}

// Gives no key when there is no device or its drive name is empty; both callers handle that case.
std::optional<platform::RegistryKey> CDiscPage::recorderKey() const {
  const char* name = device_ ? device_->GetDriveName() : nullptr;
  if (!name || !*name) return std::nullopt;
  return platform::RegistryKey(platform::Hive::localMachine, std::string(platform::kDiscforgeProductKey)).subKey(name);
}

std::uint32_t CDiscPage::storedSpeed() const {
  const std::optional<platform::RegistryKey> key = recorderKey();
  // 0 stands for nothing stored, and FillSpeeds refuses 0 as a speed.
  return key ? key->getDword("DefaultSpeed", 0) : 0;
}

// Reads the speed from the record, so Apply must have run first. FillSpeeds prefers this stored
// value to the record's, which is how the choice comes back the next time.
void CDiscPage::RememberSpeed() {
  if (!device_ || !device_->IsValid() || device_->IsNullDevice() || !speeds_->isEnabled()) return;
  const std::uint16_t speed = record_.WritingSpeed;
  std::optional<platform::RegistryKey> key = recorderKey();
  if (!key || speed == 0 || (speed & (speed - 1)) != 0) return;
  // Written only when it differs. A failed write is ignored, as the record still holds the speed
  // for this recording.
  if (key->getDword("DefaultSpeed", 0) != speed) (void)key->setDword("DefaultSpeed", speed);
}

bool CDiscPage::OnKillActive() {
  Apply();
  return CPropertyPage::OnKillActive();
}

// ---- Summary page

CDiscSummary::CDiscSummary(engine::DiscDescriptor& disc, CDiscCreationPrefs&)
    : CPropertyPage(2078, "Summary"), disc_(disc) {
  auto* column = new QVBoxLayout(this);
  // An id of 0 leaves the group out of controls_; a group with an id can be found later and greyed
  // as a whole.
  auto group = [&](const QString& title, unsigned id) {
    auto* g = new QGroupBox(title, this);
    if (id) controls_[id] = g;
    column->addWidget(g);
    return new QGridLayout(g);
  };
  QGridLayout* output = group("Output", 0);
  addRow(output, 0, "Disc Type:", 0, 2263);
  addRow(output, 1, "Number of tracks:", 2287, 2264);
  addRow(output, 2, "User data to be recorded:", 0, 2265);
  addRow(output, 3, "Temporary space required:", 0, 2266);
  QGridLayout* optimizer = group("Optimizer", 0);
  addRow(optimizer, 0, "Layout optimization:", 0, 2267);
  addRow(optimizer, 1, "Create a master disc:", 2274, 2268);
  addRow(optimizer, 2, "Add 150 sector postgap:", 0, 2269);
  addRow(optimizer, 3, "Minimize source media swap:", 2275, 2270);
  QGridLayout* files = group("Data files", 2276);
  addRow(files, 0, "File system type:", 2277, 2271);
  addRow(files, 1, "Long file names:", 2278, 2272);
  addRow(files, 2, "Data mode:", 2279, 2004);
  addRow(files, 3, "Logical block size:", 2280, 2273);
  column->addStretch();
  // The timer is only prepared here. It runs from OnSetActive to OnKillActive, so a hidden page
  // computes nothing.
  timer_.setInterval(500);
  connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
}

QLabel* CDiscSummary::addRow(QGridLayout* grid, int row, const QString& label, unsigned labelId, unsigned valueId) {
  auto* l = new QLabel(label, this);
  auto* v = new QLabel(this);
  grid->addWidget(l, row, 0);
  grid->addWidget(v, row, 1);
  if (labelId) controls_[labelId] = l;
  controls_[valueId] = v;
  return v;
}

// Returns null for an unknown id. OnSetActive uses some results without a test, so the ids it
// enables must be registered in the constructor.
QWidget* CDiscSummary::control(unsigned id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

QString CDiscSummary::value(unsigned id) const {
  // Ids of group boxes give an empty text too, because the cast accepts labels only.
  auto* l = qobject_cast<QLabel*>(control(id));
  return l ? l->text() : QString();
}

namespace {
void set(QWidget* w, const QString& t) {
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
}
QString yesNo(std::int32_t v) { return v ? "yes" : "no"; }
}  // namespace

// Fills what is read once per showing of the page; the values that may change while it is visible
// are left to Refresh.
bool CDiscSummary::OnSetActive() {
  CPropertyPage::OnSetActive();
  static const char* const types[] = {"None", "Data", "Mixed", "Audio", "CD Plus", "Video", "Miscellaneous"};
  const std::uint32_t type = disc_.GetDiscType();
  // The track count is greyed for CD Plus, and Refresh leaves its value blank for the same type.
  control(2287)->setEnabled(type != kDiscCdPlus);
  set(control(2263), type < 7 ? types[type] : "");
  Refresh();
  timer_.start();
  const QString notApplicable = "not applicable to current layout.";
  // Cleared first, so that missing preferences or an invalid goal leave blanks instead of the
  // texts from an earlier showing.
  for (unsigned id : {2267u, 2268u, 2269u, 2270u}) set(control(id), "");
  // IsValidGoal has to pass before Goal is used as an index into the three texts.
  if (const CVBTPrefs* prefs = disc_.GetPrefs(); prefs && CVBTPrefs::IsValidGoal(prefs->Goal)) {
    static const char* const goals[] = {"Preserve normal file order", "maximize disc creation speed.",
                                        "maximize usable disc space"};
    set(control(2267), goals[prefs->Goal]);
    // The master disc choice belongs to goal 0 and the swap choice to the other goals, so one of
    // the two rows reads "not applicable".
    if (prefs->Goal == 0) {
      set(control(2268), yesNo(prefs->MasterDisc));
      set(control(2270), notApplicable);
    } else {
      set(control(2268), notApplicable);
      set(control(2270), yesNo(prefs->MinimizeSwap));
    }
    set(control(2269), yesNo(prefs->AddPostgap));
  }
  engine::SesnDescriptor* first = disc_.GetFirstSession();
  fsgen::FileSystem* generator = generatorOf(first);
  const bool files = first && first->HasFileSystem();
  // The group and its captions are greyed together, and the values are emptied before being filled
  // again.
  for (unsigned id : {2276u, 2277u, 2278u, 2279u, 2280u}) control(id)->setEnabled(files);
  for (unsigned id : {2271u, 2272u, 2004u, 2273u}) set(control(id), "");
  if (files) {
    static const char* const modes[] = {"0", "1 - CDROM", "2 - CDROM XA", "3", "4", "5"};
    set(control(2271), QString::fromStdString(engine::SesnDescriptor::CurrentFileSystemName()));
    if (generator) {
      set(control(2272), yesNo(generator->LongNames()));
      set(control(2273), QString::asprintf("%ld", long(generator->GetLogicalBlockSize())));
    }
    const std::uint32_t mode = first->GetDataMode();
    set(control(2004), mode < 6 ? modes[mode] : "");
  }
  return true;
}

bool CDiscSummary::OnKillActive() {
  timer_.stop();
  return CPropertyPage::OnKillActive();
}

void CDiscSummary::Refresh() {
  const engine::SesnDescriptor* first = disc_.GetFirstSession();
  set(control(2264),
      disc_.GetDiscType() == kDiscCdPlus || !first ? QString() : QString::asprintf("%d", int(first->GetTrackCount())));
  set(control(2265), QString::asprintf("%ld blocks", long(disc_.GetTotalBlocks(false))));
  const std::string folder = engine::CurrentEnvironment().temp->GetDirectory();
  // With no temporary folder the free space counts as 0, and the volume is not asked.
  const std::uint64_t freeBytes = folder.empty() ? 0 : engine::CurrentVolumeFacts().GetFreeBytes(folder);
  set(control(2266), QString::fromStdString(engine::FormatByteSize(disc_.GetTempSpaceRequired(freeBytes))));
}

// ---- the sheet

void CSetupSheet::SetRecorderSourceFactory(std::function<std::unique_ptr<RecorderSource>()> factory) {
  scannerFactory() = std::move(factory);
}

CSetupSheet::CSetupSheet(CDiscCreationPrefs& record, engine::DiscDescriptor& disc, const QString& caption,
                         QWidget* parent)
    : CPropertySheet(caption, parent), record_(record), disc_(disc) {
  // The page gets device_ by reference, so the recorder chosen there is the one OnCreate asks for
  // its capabilities.
  discPage_ = new CDiscPage(record, device_, disc);
  summary_ = new CDiscSummary(disc, record);
  AddPage(discPage_);
  AddPage(summary_);
  // The Disc page fills its recorder list now: an empty one makes the sheet unusable.
  discPage_->OnInitDialog();
}

CSetupSheet::~CSetupSheet() = default;

// Turns the standard buttons into this sheet's own: OK is hidden, Cancel closes, and Apply becomes
// Create.
bool CSetupSheet::OnInitDialog() {
  const bool r = CPropertySheet::OnInitDialog();
  if (QDialogButtonBox* b = buttonBox()) {
    if (QPushButton* ok = b->button(QDialogButtonBox::Ok)) ok->hide();
    if (QPushButton* cancel = b->button(QDialogButtonBox::Cancel)) cancel->setText("C&lose");
  }
  if (QPushButton* create = applyButton()) {
    create->setText("&Create");
    create->setEnabled(usable_);
    // Drops the connections from this button to the sheet, so a click runs OnCreate alone, and
    // once even if the dialog is initialised again.
    disconnect(create, nullptr, this, nullptr);
    connect(create, &QPushButton::clicked, this, [this] { OnCreate(); });
  }
  return r;
}

// Checks first, then stores, then remembers the speed, because the last step reads what Apply put
// in the record. Discs other than a CD Plus made from a layout end the sheet at once; the rest go
// through the jacket picture step.
void CSetupSheet::OnCreate() {
  if (!discPage_->CheckCopies()) return;
  discPage_->Apply();
  discPage_->RememberSpeed();
  if (record_.InputType != kFromLayout || disc_.GetStoredDiscType() != kDiscCdPlus) {
    EndDialog(::ui::IDOK);
    return;
  }
  try {
    common::DriveCaps caps;
    if (device_) device_->GetDriveCaps(caps);
    // With capability bit 0x0010 the pictures are made and added to the layout; if making them
    // returns false, the sheet stays open. Without the bit the user decides whether to go on
    // without them.
    if (caps.moreFlags & 0x0010) {
      if (!disc_.MakeJacketPictures()) return;
      disc_.AddJacketPicturesToLayout();
      EndDialog(::ui::IDOK);
      return;
    }
    if (box(1466, {}, ::ui::MB_YESNO | ::ui::MB_ICONEXCLAMATION) == ::ui::IDYES) EndDialog(::ui::IDOK);
  } catch (const std::exception&) {
    // An exception from the picture step does not end the sheet: OK continues to the recording,
    // Cancel returns to the pages.
    if (box(256, {}, ::ui::MB_OKCANCEL | ::ui::MB_ICONEXCLAMATION) == ::ui::IDOK) EndDialog(::ui::IDOK);
  }
}

// ---- image file dialogs

namespace {
// Strips trailing slashes but keeps a lone one: "/media/disc/" becomes "/media/disc", while "/"
// stays.
QString rootWithoutSlash(const std::string& path) {
  std::string root = engine::CurrentVolumeFacts().GetRoot(path);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return QString::fromStdString(root);
}
// A bare name such as "image.cif" has no parent, so "." is returned and the current folder's drive
// is examined.
std::string folderOf(const QString& path) {
  const std::filesystem::path p(path.toStdString());
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}
::ui::FileDialogRequest imageRequest(bool save, const QString& proposed) {
  ::ui::FileDialogRequest r;
  r.save = save;
  r.caption = "Select image file";
  r.filter = "CD Image Files (*.cif);;All Files (*)";
  r.fileName = proposed;
  return r;
}
}  // namespace

// Asks again until the folder is on an acceptable drive or the user cancels, which gives an empty
// string.
QString AskImageFileToSave(const QString& proposed) {
  for (;;) {
    QString path = ::ui::fileDialogs()->getFileName(imageRequest(true, proposed));
    if (path.isEmpty()) return {};
    // Added only when the name has no extension: "backup" becomes "backup.cif", "backup.img"
    // stays.
    if (std::filesystem::path(path.toStdString()).extension().empty()) path += ".cif";
    switch (engine::CurrentVolumeFacts().GetDriveType(folderOf(path))) {
      case platform::DriveType::unknown:
      // continue applies to the loop around the switch, so after the message the file dialog opens
      // again.
      case platform::DriveType::noRootDir: box(1311, {}, ::ui::MB_OK); continue;
      case platform::DriveType::cdrom: box(1312, {}, ::ui::MB_OK); continue;
      case platform::DriveType::ramdisk: box(1313, {}, ::ui::MB_OK); continue;
      default: return path;
    }
  }
}

QString AskImageFileToOpen(const QString& proposed) {
  for (;;) {
    const QString path = ::ui::fileDialogs()->getFileName(imageRequest(false, proposed));
    if (path.isEmpty()) return {};
    // A file on a fixed disk is taken without a question. For other drive types the user confirms,
    // shown the path and its root; No opens the file dialog again.
    if (engine::CurrentVolumeFacts().GetDriveType(path.toStdString()) == platform::DriveType::fixed) return path;
    if (box(1360, {path, rootWithoutSlash(path.toStdString())}, ::ui::MB_YESNO) == ::ui::IDYES) return path;
  }
}

}  // namespace recording::ui
