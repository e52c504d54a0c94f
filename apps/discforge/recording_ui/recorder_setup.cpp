// The recorder selection dialog and the recorder's property sheet.
#include "apps/discforge/recording_ui/recorder_setup.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "apps/discforge/recording_ui/named_control.h"
#include "apps/discforge/recording_ui/setup_strings.h"
#include "model/recording/driver_device.h"
#include "platform/core/dynlib.h"
#include "platform/core/profile.h"
#include "ui/core/follow_choice.h"
#include "ui/core/help.h"
#include "ui/core/wait_cursor.h"

namespace recording::ui {
namespace {}  // namespace

// --- CD Recorder Setup ---------------------------------------------------------------------

CRecorderSetupDlg::CRecorderSetupDlg(const QString& prompt, bool selectMode, QWidget* parent)
    : CDialog(parent, 2007),
      list_(named(new QListWidget(this), 2003)),
      properties_(named(new QPushButton(QStringLiteral("&Properties"), this), 2040)),
      ok_(named(new QPushButton(QStringLiteral("OK"), this), 1)),
      default_(named(new QLabel(this), 2001)),
      prompt_(named(new QLabel(prompt, this), 2244)),
      scanner_(std::make_unique<CBusScanner>()),
      selectMode_(selectMode) {
  setWindowTitle(QStringLiteral("CD Recorder Setup"));
  auto* cancel = named(new QPushButton(QStringLiteral("Cancel"), this), 2);
  auto* help = named(new QPushButton(QStringLiteral("&Help"), this), 57669);
  ::ui::BindHelpButton(*help, *this);
  prompt_->setWordWrap(true);
  // Row numbers double as scanner entry indexes in GetEntryAt, so the list has to keep the scan
  // order; sorting it would make a row open or save a different recorder.
  list_->setSortingEnabled(false);

  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* defaultRow = new QHBoxLayout;
  defaultRow->addWidget(new QLabel(QStringLiteral("Default recorder:"), this));
  defaultRow->addWidget(default_, 1);
  left->addLayout(defaultRow);
  left->addWidget(prompt_);
  left->addWidget(list_, 1);
  auto* hint =
      new QLabel(QStringLiteral("Double-click on a recorder in the list to make it the default recorder."), this);
  hint->setWordWrap(true);
  left->addWidget(hint);
  top->addLayout(left, 1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {ok_, cancel, properties_, help}) buttons->addWidget(b);
  buttons->addStretch();
  top->addLayout(buttons);
  ok_->setDefault(true);
  resize(460, 260);

  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(properties_, &QPushButton::clicked, this, [this] { OnProperties(); });
  // A click makes a row current before it selects it; Properties follows the selection either way.
  ::ui::FollowChoice(*list_, [this] { OnSelChange(); });
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OnDoubleClick(list_->row(item)); });
}

CRecorderSetupDlg::~CRecorderSetupDlg() = default;

void CRecorderSetupDlg::SetSimulateTwoSpeed(int value) {
  if (scanner_) scanner_->SetListSimulated(value != 0);
}

// Gives null until OnOK has recorded a choice. Each later call builds another device from the
// chosen entry and hands its ownership to the caller; the scanner is still needed for that, so
// call it while this dialog object exists, even though its window has closed.
std::unique_ptr<device::TargetDevice> CRecorderSetupDlg::CreateSelectedRecorder() const {
  if (!scanner_ || !chosen_) return nullptr;
  return scanner_->CreateRecorder(*chosen_);
}

// The default recorder's label has to be in defaultText_ before fillList runs, since fillList
// picks the row to preselect by comparing labels with it. When the scanner is not ready the list
// stays empty and both OK and Properties are disabled.
bool CRecorderSetupDlg::OnInitDialog() {
  if (selectMode_) setWindowTitle(setupText(1366));
  properties_->setEnabled(false);
  if (!IsScannerReady()) {
    ok_->setEnabled(false);
    return true;
  }
  if (const auto entry = scanner_->GetDefaultEntry())
    defaultText_ = QString::fromStdString(entry->GetLabel());
  else
    defaultText_ = setupText(1362);
  selection_ = 0;
  CDialog::OnInitDialog();
  fillList();
  return true;
}

void CRecorderSetupDlg::DoDataExchange(::ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) return;  // the label is shown only
  default_->setText(defaultText_);
}

void CRecorderSetupDlg::fillList() {
  ::ui::CWaitCursor wait;
  list_->clear();
  properties_->setEnabled(false);
  scanner_->ScanBus();
  // OK needs only a non-empty list, not a selected row; OnOK itself turns down a press while no
  // row is current.
  ok_->setEnabled(scanner_->GetCount() > 0);
  int selected = -1;
  for (std::size_t i = 0; i < scanner_->GetCount(); ++i) {
    const QString label = QString::fromStdString(scanner_->GetEntryAt(i)->GetLabel());
    list_->addItem(label);
    // The first matching label wins: if rows 1 and 3 carry the same text as the default, row 1 is
    // selected. With no match, selected stays -1 and no row is highlighted.
    if (selected < 0 && label == defaultText_) selected = int(i);
  }
  {
    // The list's own signals are held back while the row is set, so the explicit OnSelChange call
    // after this block is what brings the Properties button into line.
    const QSignalBlocker block(list_);
    list_->setCurrentRow(selected);
    if (selected < 0) list_->clearSelection();
  }
  OnSelChange();
  // An empty scan gets one of two messages: an information box if a recorder is configured but was
  // not found, a stop box if none is configured.
  if (scanner_->GetCount() == 0) {
    if (scanner_->HasConfiguredRecorder())
      setupBox(1184, ::ui::MB_OK | ::ui::MB_ICONINFORMATION);
    else
      setupBox(1259, ::ui::MB_OK | ::ui::MB_ICONSTOP);
  }
}

// Being current is not enough: a row can be current without being highlighted, for instance after
// clearSelection, and Properties must then stay disabled.
void CRecorderSetupDlg::OnSelChange() {
  properties_->setEnabled(scanner_ && list_->currentRow() >= 0 && list_->currentItem() &&
                          list_->currentItem()->isSelected());
}

// The new default is handed to the scanner at once rather than on OK, and the dialog stays open.
// The label is set directly so that it shows the change without another data exchange.
void CRecorderSetupDlg::OnDoubleClick(int row) {
  if (!scanner_ || row < 0) return;
  const CDeviceListEntry* entry = scanner_->GetEntryAt(std::size_t(row));
  if (!entry) return;
  scanner_->SaveDefaultEntry(*entry);
  defaultText_ = QString::fromStdString(entry->GetLabel());
  default_->setText(defaultText_);
}

void CRecorderSetupDlg::OnProperties() {
  const int row = list_->currentRow();
  if (!IsScannerReady() || row < 0) return;
  const CDeviceListEntry* entry = scanner_->GetEntryAt(std::size_t(row));
  if (!entry) return;
  // Declared outside the blocks below because the sheet and its page keep only a raw pointer to
  // it; the device must outlive the modal sheet and is released when this method returns.
  std::unique_ptr<device::TargetDevice> device;
  {
    ::ui::CWaitCursor wait;
    // Creating the recorder may take a while, so the wait cursor covers just this step; its block
    // ends before the sheet opens, giving the user a normal cursor there.
    device = scanner_->CreateRecorder(*entry);
  }
  if (!device) return;
  {
    CDeviceSheet sheet(device.get(), setupText(1327), this);
    sheet.DoModal();
  }
}

void CRecorderSetupDlg::OnOK() {
  const int row = list_->currentRow();
  if (!IsScannerReady() || row < 0) return;
  // This points at an entry held by the scanner, not at a device; CreateSelectedRecorder turns it
  // into one after the dialog has ended.
  chosen_ = scanner_->GetEntryAt(std::size_t(row));
  EndDialog(::ui::IDOK);
}

// --- Recorder Properties: Configuration -------------------------------------------------------

QString DriverLibraryText(const std::string& library) {
  // The name is completed to a file name first: "abc" becomes "libabc.so", while "libabc.so.2"
  // stays as it is because it already has the prefix and contains ".so".
  std::string file = library;
  if (file.rfind("lib", 0) != 0) file = "lib" + file;
  if (file.find(".so") == std::string::npos) file += ".so";
  const std::filesystem::path full = std::filesystem::path(platform::DynamicLibrary::libraryFolder()) / file;
  std::error_code ec;
  // Only a plain name that exists in the library folder is shown as a full path. Otherwise the
  // completed name is shown in capitals, so "abc" gives "LIBABC.SO". The error code overload keeps
  // a failed file lookup from throwing.
  if (library.find('/') == std::string::npos && std::filesystem::is_regular_file(full, ec))
    return QString::fromStdString(full.string());
  return QString::fromStdString(file).toUpper();
}

// Builds the controls only; OnInitDialog fills in the recorder's values. The device is borrowed
// and may be null, which the later methods check for.
CDeviceConfig::CDeviceConfig(device::TargetDevice* device)
    : CPropertyPage(2048, QStringLiteral("Configuration")),
      device_(device),
      defaultSpeed_(named(new QComboBox(this), 2162)),
      firmware_(named(new QLabel(this), 2215)),
      deviceName_(named(new QLabel(this), 2240)),
      driver_(named(new QLabel(this), 2242)) {
  auto* column = new QVBoxLayout(this);
  auto* facts = new QGridLayout;
  facts->addWidget(new QLabel(QStringLiteral("Device:"), this), 0, 0);
  facts->addWidget(deviceName_, 0, 1);
  facts->addWidget(new QLabel(QStringLiteral("Device driver:"), this), 1, 0);
  facts->addWidget(driver_, 1, 1);
  facts->addWidget(new QLabel(QStringLiteral("Firmware version:"), this), 2, 0);
  facts->addWidget(firmware_, 2, 1);
  facts->setColumnStretch(1, 1);
  column->addLayout(facts);
  auto* group = new QGroupBox(QStringLiteral("Buffer sizes"), this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QStringLiteral("Speed"), group), 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("Read size"), group), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Write size"), group), 0, 2);
  // The row order set here is shared by the speed codes, the value numbers, the speed strings from
  // 1047 up and the arrays of chosen sizes; changing it in one place means changing it in all.
  const QString templateLabels[kSpeeds] = {QStringLiteral("1X  150 KB/sec"), QStringLiteral("2X  300KB/sec"),
                                           QStringLiteral("4X  600KB/sec"), QStringLiteral("6X  900KB/sec")};
  for (int row = 0; row < kSpeeds; ++row) {
    const auto r = std::size_t(row);
    // Control numbers follow the row: row 2 gets label 2069, read list 2047 and write list 2053.
    labels_[r] = named(new QLabel(templateLabels[row], group), unsigned(2067 + row));
    read_[r] = named(new QComboBox(group), unsigned(2045 + row));
    write_[r] = named(new QComboBox(group), unsigned(2051 + row));
    for (QComboBox* list : {read_[r], write_[r]}) {
      for (std::uint32_t size = 2048; size <= kLargestSize; size += 2048) list->addItem(QString::number(size));
      // Adding the first item makes a combo box select it, so the choice is cleared again. This
      // happens before the handlers are connected and does not count as a change.
      list->setCurrentIndex(-1);
    }
    grid->addWidget(labels_[r], row + 1, 0);
    grid->addWidget(read_[r], row + 1, 1);
    grid->addWidget(write_[r], row + 1, 2);
    connect(read_[r], &QComboBox::currentIndexChanged, this, [this, row] { sizeChosen(row, false); });
    connect(write_[r], &QComboBox::currentIndexChanged, this, [this, row] { sizeChosen(row, true); });
  }
  column->addWidget(group);
  auto* speedRow = new QHBoxLayout;
  auto* speedLabel = new QLabel(QStringLiteral("&Default speed:"), this);
  speedLabel->setBuddy(defaultSpeed_);
  speedRow->addWidget(speedLabel);
  speedRow->addWidget(defaultSpeed_, 1);
  column->addLayout(speedRow);
  column->addStretch();
  connect(defaultSpeed_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (initialising_) return;
    defaultSpeedText_ = text;
    SetModified(true);
  });
}

// Brings a stored size to one the lists offer: 5000 is rounded down to 4096, 0 is raised to 2048,
// and anything too large is cut to the largest size. That is why findText can locate the result.
std::uint32_t CDeviceConfig::PreselectedSize(std::uint32_t stored) {
  const std::uint32_t clamped = std::clamp<std::uint32_t>(stored, 2048, kLargestSize);
  return clamped / 2048 * 2048;
}

// Loading and saving both go through this key, named after the drive, so each recorder has its own
// settings. A missing device or name falls back to an empty subkey name.
platform::RegistryKey CDeviceConfig::recorderKey() const {
  const char* name = device_ ? device_->GetDriveName() : nullptr;
  return platform::RegistryKey(platform::Hive::localMachine, std::string(platform::kDiscforgeProductKey))
      .subKey(name ? name : "");
}

// Remembers the size until Save. Zero stands for no choice, and Save leaves the stored value alone
// in that case.
void CDeviceConfig::sizeChosen(int row, bool write) {
  if (initialising_) return;
  QComboBox* list = write ? write_[std::size_t(row)] : read_[std::size_t(row)];
  const std::uint16_t value = list->currentIndex() < 0 ? 0 : std::uint16_t(list->currentText().toUInt());
  (write ? chosenWrite_ : chosenRead_)[std::size_t(row)] = value;
  SetModified(true);
}

bool CDeviceConfig::OnInitDialog() {
  if (!device_ || !device_->IsValid()) return true;
  // While this is set, the change handlers ignore the selections made below, so loading the page
  // neither marks it modified nor records sizes as chosen by the user.
  initialising_ = true;
  deviceText_ = QString::fromStdString(device_->GetName());
  if (device_->IsNullDevice()) {
    firmwareText_ = setupText(1364);
    driverText_ = setupText(1363);
  } else if (auto* driver = dynamic_cast<CDriverDevice*>(device_)) {
    firmwareText_ = QString::fromStdString(driver->GetRevision());
    driverText_ = DriverLibraryText(driver->GetLibraryName());
  }
  common::DriveCaps caps;
  device_->GetDriveCaps(caps);
  defaultSpeedText_.clear();
  for (int row = 0; row < kSpeeds; ++row)
    if (caps.defaultSpeed == kSpeedCodes[row]) defaultSpeedText_ = setupText(1047 + unsigned(row));
  const platform::RegistryKey key = recorderKey();
  defaultSpeed_->clear();
  for (int row = 0; row < kSpeeds; ++row) {
    const auto r = std::size_t(row);
    // A speed missing from the recorder's mask is greyed out and left off the default speed list.
    // Positions in that list can therefore differ from row numbers, which is why speeds are looked
    // up by text.
    if (!(caps.speedMask & kSpeedCodes[row])) {
      for (QWidget* w :
           {static_cast<QWidget*>(labels_[r]), static_cast<QWidget*>(read_[r]), static_cast<QWidget*>(write_[r])})
        w->setEnabled(false);
      continue;
    }
    const std::string number = std::to_string(kValueNumbers[row]) + "X";
    const std::uint32_t readSize = PreselectedSize(key.getDword("ReadBuf_" + number, kLargestSize));
    const std::uint32_t writeSize = PreselectedSize(key.getDword("WriteBuf_" + number, kLargestSize));
    read_[r]->setCurrentIndex(read_[r]->findText(QString::number(readSize)));
    write_[r]->setCurrentIndex(write_[r]->findText(QString::number(writeSize)));
    defaultSpeed_->addItem(setupText(1047 + unsigned(row)));
  }
  // If the drive's default speed is not among those offered, findText gives -1 and the first
  // offered speed is taken instead.
  if (!defaultSpeedText_.isEmpty())
    defaultSpeed_->setCurrentIndex(std::max(0, defaultSpeed_->findText(defaultSpeedText_)));
  else
    defaultSpeed_->setCurrentIndex(-1);
  // Read back from the control because the handler was muted during loading; Save then stores the
  // speed actually shown, even if the user never touched the list.
  defaultSpeedText_ = defaultSpeed_->currentText();
  UpdateData(false);
  initialising_ = false;
  return true;
}

void CDeviceConfig::DoDataExchange(::ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) return;  // the handlers keep the members current
  firmware_->setText(firmwareText_);
  deviceName_->setText(deviceText_);
  // The path fitted to the control: its end stays visible.
  driver_->setText(fontMetrics().elidedText(driverText_, Qt::ElideMiddle, std::max(driver_->width(), 240)));
  // The label may show a shortened path, so the tooltip carries the whole text.
  driver_->setToolTip(driverText_);
}

void CDeviceConfig::Save() {
  platform::RegistryKey key = recorderKey();
  // The speed is kept as display text, so it is matched against each row's string to find the code
  // to store. An empty text writes no default.
  for (int row = 0; row < kSpeeds; ++row)
    if (!defaultSpeedText_.isEmpty() && defaultSpeedText_ == setupText(1047 + unsigned(row)))
      (void)key.setDword("DefaultSpeed", kSpeedCodes[row]);
  for (int row = 0; row < kSpeeds; ++row) {
    const auto r = std::size_t(row);
    const std::string number = std::to_string(kValueNumbers[row]) + "X";
    if (chosenRead_[r]) (void)key.setDword("ReadBuf_" + number, chosenRead_[r]);
    if (chosenWrite_[r]) (void)key.setDword("WriteBuf_" + number, chosenWrite_[r]);
  }
}

// The registry is written here, not in the change handlers, which merely note the choices.
void CDeviceConfig::OnOK() {
  Save();
  CPropertyPage::OnOK();
}

// The sheet borrows the device, so the caller must keep it alive until the sheet is gone.
CDeviceSheet::CDeviceSheet(device::TargetDevice* device, const QString& caption, QWidget* parent, int firstPage)
    : CPropertySheet(caption, parent, firstPage), device_(device), page_(new CDeviceConfig(device)) {
  AddPage(page_);
}

}  // namespace recording::ui
