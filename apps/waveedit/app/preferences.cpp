/*
 * Edits a CWAVESettings record on four property pages, with a spin button class of their own. A
 * page loads the record into its fields in OnInitDialog, DoDataExchange moves fields to and from
 * the controls, and OnOK writes the fields back; the directory page works straight from its tree
 * instead. Controls find each other by signals: a spin button writes its edit or reports a
 * position, and the page corrects or rejects the value. RunPreferences runs the sheet and, after
 * OK, shows or hides the toolbars by the stored flags.
 */
#include "apps/waveedit/app/preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/wave_resources.h"
#include "apps/waveedit/model/wave_devices.h"
#include "platform/core/volume.h"
#include "ui/core/strings.h"

namespace waveedit {

// ---- spin button ----

CSpinButtonCtrl::CSpinButtonCtrl(unsigned id, QLineEdit* buddy, bool writesBuddy, QWidget* parent)
    : QWidget(parent), buddy_(buddy), writesBuddy_(writesBuddy) {
  setObjectName(QString::number(id));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    // Auto-repeat makes a held arrow click again and again, so Step keeps running until it is let
    // go.
    b->setAutoRepeat(true);
    b->setFixedSize(16, 11);
    // Without focus of their own the arrows leave it in the edit, whose Up and Down keys arrive
    // through the event filter.
    b->setFocusPolicy(Qt::NoFocus);
    box->addWidget(b);
  }
  connect(up_, &QToolButton::pressed, this, [this] { held_.start(); });
  connect(down_, &QToolButton::pressed, this, [this] { held_.start(); });
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  if (buddy_) buddy_->installEventFilter(this);
}

void CSpinButtonCtrl::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
}

void CSpinButtonCtrl::SetPos(int pos) {
  // The bounds are put in order first because std::clamp needs the lower one first. SetPos emits
  // no positionChanged, so code can move the spin without starting a handler, but the buddy's
  // textChanged still fires when the text differs.
  pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
  if (writesBuddy_ && buddy_) buddy_->setText(QString::number(pos_));
}

// The last entry whose time has passed wins, so accel_ must be sorted by rising seconds. With
// {0,1}, {3,2}, {6,3}, 4 seconds since held_ started give a step of 2; with no entries the step is
// 1.
int CSpinButtonCtrl::increment() const {
  int inc = 1;
  if (held_.isValid())
    for (const auto& [seconds, step] : accel_)
      if (held_.elapsed() >= qint64(seconds) * 1000) inc = step;
  return inc;
}

void CSpinButtonCtrl::Step(int direction) {
  const int next = std::clamp(pos_ + direction * increment(), lower_, upper_);
  // At a limit the clamped value equals the old one, and neither the text nor a signal changes.
  if (next == pos_) return;
  SetPos(next);
  // pos_ is sent rather than next, because a textChanged handler on the buddy may have moved the
  // position again during SetPos.
  emit positionChanged(pos_);
}

bool CSpinButtonCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      // Repeats of a held key must not restart the timer, or the held time would never grow enough
      // to reach a larger step.
      if (!key->isAutoRepeat()) held_.start();
      Step(key->key() == Qt::Key_Up ? 1 : -1);
      // Consuming the key keeps it from the edit, which would otherwise handle it too.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

namespace {

QLineEdit* numberEdit(unsigned id, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::number(id));
  // Read-only keeps typed text out, so the number changes through the spin button or the page's
  // own exchange.
  e->setReadOnly(true);
  e->setFixedWidth(72);
  return e;
}

// An edit with its spin button at its right, under a caption.
QWidget* spinField(const QString& caption, QLineEdit* edit, CSpinButtonCtrl* spin, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(caption, w);
  label->setBuddy(edit);  // Alt and the caption's letter reach the box
  v->addWidget(label);
  auto* h = new QHBoxLayout;
  h->setSpacing(0);
  h->addWidget(edit);
  h->addWidget(spin);
  h->addStretch(1);
  v->addLayout(h);
  return w;
}

QCheckBox* checkBox(unsigned id, const QString& text, QWidget* parent) {
  auto* b = new QCheckBox(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

}  // namespace

// ---- Resource Usage ----

CMemPage::CMemPage(CWAVESettings& settings)
    : CPropertyPage(138, QStringLiteral("Resource Usage")), settings_(settings) {
  blockEdit_ = numberEdit(1160, this);
  blocksEdit_ = numberEdit(1161, this);
  zoomEdit_ = numberEdit(1165, this);
  previewEdit_ = numberEdit(1166, this);
  // With true as the third argument the spin writes its position into the edit itself; the
  // textChanged handlers below rely on that to notice a step.
  blockSpin_ = new CSpinButtonCtrl(1128, blockEdit_, true, this);
  blocksSpin_ = new CSpinButtonCtrl(1129, blocksEdit_, true, this);
  zoomSpin_ = new CSpinButtonCtrl(1130, zoomEdit_, true, this);
  previewSpin_ = new CSpinButtonCtrl(1131, previewEdit_, true, this);
  workCopyBox_ = checkBox(1162, QStringLiteral("Use Work Copy"), this);
  undoBox_ = checkBox(1163, QStringLiteral("Enable Undo"), this);
  backgroundBox_ = checkBox(1167, QStringLiteral("Background Processing"), this);

  auto* cache = new QGroupBox(QStringLiteral("Cache / Read"), this);
  auto* c = new QVBoxLayout(cache);
  c->addWidget(spinField(QStringLiteral("&Block Size (Kbytes)"), blockEdit_, blockSpin_, cache));
  c->addWidget(spinField(QStringLiteral("&Number of Blocks"), blocksEdit_, blocksSpin_, cache));
  c->addStretch(1);
  auto* disk = new QGroupBox(QStringLiteral("Disk Space"), this);
  auto* d = new QVBoxLayout(disk);
  d->addWidget(workCopyBox_);
  d->addWidget(undoBox_);
  d->addStretch(1);
  auto* perf = new QGroupBox(QStringLiteral("Performance"), this);
  auto* p = new QVBoxLayout(perf);
  p->addWidget(spinField(QStringLiteral("&Max Zoom On Startup"), zoomEdit_, zoomSpin_, perf));
  p->addWidget(spinField(QStringLiteral("&Effects Preview Length (sec)"), previewEdit_, previewSpin_, perf));
  p->addWidget(backgroundBox_);
  p->addStretch(1);
  auto* grid = new QGridLayout(this);
  grid->addWidget(cache, 0, 0);
  grid->addWidget(disk, 1, 0);
  grid->addWidget(perf, 0, 1, 2, 1);

  connect(blockEdit_, &QLineEdit::textChanged, this, [this] {
    // attached_ stays false until OnInitDialog has finished, so that the first filling of the
    // edits isn't mistaken for a user's step and rounded.
    if (attached_) PowerOfTwoStep(blockSpin_, lastBlockPos_);
  });
  connect(zoomEdit_, &QLineEdit::textChanged, this, [this] {
    if (attached_) PowerOfTwoStep(zoomSpin_, lastZoomPos_);
  });
}

CSpinButtonCtrl* CMemPage::Spin(unsigned id) const {
  switch (id) {
    case 1128: return blockSpin_;
    case 1129: return blocksSpin_;
    case 1130: return zoomSpin_;
    case 1131: return previewSpin_;
    default: return nullptr;
  }
}

QLineEdit* CMemPage::Edit(unsigned id) const {
  switch (id) {
    case 1160: return blockEdit_;
    case 1161: return blocksEdit_;
    case 1165: return zoomEdit_;
    case 1166: return previewEdit_;
    default: return nullptr;
  }
}

void CMemPage::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(blockEdit_, blockSize_);
  dx.Text(blocksEdit_, blocks_);
  dx.Check(workCopyBox_, workCopy_);
  dx.Check(undoBox_, undo_);
  dx.Check(backgroundBox_, background_);
  dx.Text(zoomEdit_, zoom_);
  dx.Text(previewEdit_, preview_);
}

bool CMemPage::OnInitDialog() {
  // The fields are filled before the base OnInitDialog call, and the spins are set up after it.
  blocks_ = int(settings_.GetNumberOfBlocks());
  // The record holds bytes and the page shows Kbytes: 65536 >> 10 is 64, and OnOK shifts it back
  // by the same 10 bits.
  blockSize_ = int(settings_.GetBlockSize() >> 10);
  undo_ = int(settings_.GetEnableUndo());
  workCopy_ = int(settings_.GetEnableWorkCopy());
  background_ = int(settings_.GetBackgroundProcessing());
  preview_ = settings_.GetPreviewLength();
  zoom_ = int(settings_.GetMaxZoomOnOpen());
  CPropertyPage::OnInitDialog();
  // PowerOfTwoStep tells the direction of travel by comparing with the last position, so both need
  // a starting value before the first step.
  lastBlockPos_ = blockSize_;
  lastZoomPos_ = zoom_;
  // Positions travel as 16-bit values.
  blockSpin_->SetRange(32, 1024);
  // SetPos clamps into the range just set and rewrites the edit, so a stored block size of 16
  // Kbytes would appear as 32. The range therefore has to come first.
  blockSpin_->SetPos(std::int16_t(blockSize_));
  blocksSpin_->SetRange(2, 100);
  blocksSpin_->SetPos(std::int16_t(blocks_));
  previewSpin_->SetRange(1, 999);
  previewSpin_->SetPos(std::int16_t(preview_));
  zoomSpin_->SetRange(1, 16384);
  zoomSpin_->SetPos(std::int16_t(zoom_));
  // From here on a text change counts as a step.
  attached_ = true;
  return true;
}

// A step from a power of two lands on an odd number (or 2p-1 below): take it to the next power
// of two in the direction of travel.
void CMemPage::PowerOfTwoStep(CSpinButtonCtrl* spin, int& lastPos) {
  // Going up from 64 the spin shows 65, and 2 * 65 - 2 gives 128. Going down it shows 63, and (63
  // + 1) / 2 gives 32. 1 is itself a power of two and is left alone, as is the 2 reached from it.
  int p = std::int16_t(spin->GetPos());
  if (p % 2 != 0 && p != 1) {
    p = lastPos < p ? 2 * p - 2 : (p + 1) / 2;
    lastPos = p;
    // This changes the edit's text and so enters the function again, but the new value is even or
    // 1, and the nested call just records it.
    spin->SetPos(p);
  }
  lastPos = p;
}

void CMemPage::OnOK() {
  // The fields are read here, not the controls, so an exchange in the saving direction must have
  // filled them before OnOK runs.
  settings_.m_enableWorkCopy = std::uint32_t(workCopy_);
  settings_.m_enableUndo = std::uint32_t(undo_);
  settings_.m_blockSize = std::uint32_t(blockSize_) << 10;
  settings_.m_numberOfBlocks = std::uint32_t(blocks_);
  settings_.m_backgroundProcessing = std::uint32_t(background_);
  settings_.m_previewLength = std::uint16_t(preview_);
  settings_.m_maxZoomOnOpen = std::uint32_t(zoom_);
  CPropertyPage::OnOK();
}

// ---- Defaults ----

CGeneralPage::CGeneralPage(CWAVESettings& settings)
    : CPropertyPage(141, QStringLiteral("Defaults")), settings_(settings) {
  InstallWaveStrings();
  auto* outer = new QGroupBox(QStringLiteral("Default Audio Format"), this);
  auto* grid = new QGridLayout(outer);
  grid->addWidget(new QLabel(QStringLiteral("Current Format"), outer), 0, 0);
  current_ = new QLabel(QStringLiteral("44100 Hz, 16 Bit, Stereo"), outer);
  current_->setObjectName(QStringLiteral("1168"));
  grid->addWidget(current_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("New Format"), outer), 1, 0);
  newFormat_ = new QLabel(outer);
  newFormat_->setObjectName(QStringLiteral("1169"));
  grid->addWidget(newFormat_, 1, 1);

  auto* rateBox = new QGroupBox(QStringLiteral("Sample Rate"), outer);
  auto* r = new QHBoxLayout(rateBox);
  rateEdit_ = numberEdit(1170, rateBox);
  // This spin doesn't write its buddy: its position is a small offset to be applied to the rate,
  // and the edit gets the rate itself through DoDataExchange.
  spin_ = new CSpinButtonCtrl(1171, rateEdit_, false, rateBox);
  combo_ = new QComboBox(rateBox);
  combo_->setObjectName(QStringLiteral("1172"));
  combo_->setEditable(true);
  // NoInsert keeps a typed rate from being added to the list.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  r->setSpacing(0);
  r->addWidget(rateEdit_);
  r->addWidget(spin_);
  r->addSpacing(12);
  r->addWidget(combo_);
  r->addStretch(1);
  auto* sizeBox = new QGroupBox(QStringLiteral("Sample Size"), outer);
  auto* s = new QVBoxLayout(sizeBox);
  bits8_ = new QRadioButton(QStringLiteral("8 Bit"), sizeBox);
  bits16_ = new QRadioButton(QStringLiteral("16 Bit"), sizeBox);
  s->addWidget(bits8_);
  s->addWidget(bits16_);
  auto* chBox = new QGroupBox(QStringLiteral("Channels"), outer);
  auto* ch = new QVBoxLayout(chBox);
  mono_ = new QRadioButton(QStringLiteral("Mono"), chBox);
  stereo_ = new QRadioButton(QStringLiteral("Stereo"), chBox);
  ch->addWidget(mono_);
  ch->addWidget(stereo_);
  const std::pair<QRadioButton*, unsigned> radios[] = {{bits8_, 1173}, {bits16_, 1174}, {mono_, 1175}, {stereo_, 1176}};
  for (const auto& [b, id] : radios) {
    b->setObjectName(QString::number(id));
    // clicked comes from the user alone, so setChecked in DoDataExchange doesn't run OnRadio. The
    // id = id copy is there because lambdas could not capture a structured binding directly before
    // C++20.
    connect(b, &QRadioButton::clicked, this, [this, id = id] { OnRadio(id); });
  }
  grid->addWidget(rateBox, 2, 0, 1, 2);
  grid->addWidget(sizeBox, 3, 0);
  grid->addWidget(chBox, 3, 1);
  auto* v = new QVBoxLayout(this);
  v->addWidget(outer);
  v->addStretch(1);

  connect(spin_, &CSpinButtonCtrl::positionChanged, this, [this](int pos) { OnRateStep(pos); });
  // activated isn't emitted by setCurrentIndex, so selectRate can put the old choice back without
  // coming here again.
  connect(combo_, qOverload<int>(&QComboBox::activated), this, [this](int index) { OnRateChosen(index); });
}

QRadioButton* CGeneralPage::Radio(unsigned id) const {
  switch (id) {
    case 1173: return bits8_;
    case 1174: return bits16_;
    case 1175: return mono_;
    case 1176: return stereo_;
    default: return nullptr;
  }
}

namespace {
// Rate 44100, 16 bits and stereo give "44100 Hz, 16 " followed by string 5010, a comma and string
// 5009; mono takes 5008 instead.
QString formatText(unsigned rate, unsigned bits, bool stereo) {
  return QStringLiteral("%1 Hz, %2 ").arg(rate).arg(bits) + ui::loadString(5010) + QStringLiteral(", ") +
         ui::loadString(stereo ? 5009 : 5008);
}

void selectRate(QComboBox* combo, unsigned rate) {
  const QString text = QString::number(rate);
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemText(i).startsWith(text)) {
      combo->setCurrentIndex(i);
      return;
    }
  // A rate that starts none of the entries, such as 12000, leaves the list without a current item.
  combo->setCurrentIndex(-1);
}
}  // namespace

void CGeneralPage::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    // The fields are radio indexes: 0 for mono or 8 bit, 1 for stereo or 16 bit, and -1 when
    // neither button is checked, which QueryInputFormat turns down.
    channels_ = mono_->isChecked() ? 0 : stereo_->isChecked() ? 1 : -1;
    size_ = bits8_->isChecked() ? 0 : bits16_->isChecked() ? 1 : -1;
  } else {
    // Radios of a group: one of them checked, or none for a choice out of the group.
    for (QRadioButton* b : {bits8_, bits16_, mono_, stereo_}) b->setAutoExclusive(false);
    // Qt won't uncheck the checked button of an exclusive group, so exclusion has to be off while
    // an index such as 3 clears both buttons.
    mono_->setChecked(channels_ == 0);
    stereo_->setChecked(channels_ == 1);
    bits8_->setChecked(size_ == 0);
    bits16_->setChecked(size_ == 1);
    for (QRadioButton* b : {bits8_, bits16_, mono_, stereo_}) b->setAutoExclusive(true);
    current_->setText(currentText_);
  }
  dx.Text(rateEdit_, rate_);
}

bool CGeneralPage::OnInitDialog() {
  // Counts become radio indexes by subtracting one: 2 channels give index 1, and 2 bytes per
  // sample give index 1. OnOK adds the one back.
  channels_ = settings_.GetNumberOfChannels() - 1;
  size_ = settings_.GetBytesPerSample() - 1;
  rate_ = settings_.GetSamplingRate();
  // Built once from the stored settings, so the current format stays on show while the new one
  // changes.
  currentText_ = formatText(rate_, 8u * settings_.GetBytesPerSample(), settings_.GetNumberOfChannels() != 1);
  CPropertyPage::OnInitDialog();
  newFormat_->setText(BuildFormatText());
  combo_->clear();
  combo_->addItems({QStringLiteral("8000"), QStringLiteral("11025"), QStringLiteral("22050"), QStringLiteral("44100")});
  selectRate(combo_, rate_);
  // The spin rests at 0 and its position is read as an offset of -3 to 3; a longer hold raises the
  // step to 2 and then 3, which OnRateStep turns into bigger changes of rate.
  spin_->SetRange(-3, 3);
  spin_->SetPos(0);
  spin_->SetAccel({{0, 1}, {3, 2}, {6, 3}});
  return true;
}

QString CGeneralPage::BuildFormatText() const { return formatText(rate_, 8u * unsigned(size_ + 1), channels_ != 0); }

// The gate for every change of format on this page: callers set the fields first, ask here, and
// restore the old value on false.
bool CGeneralPage::QueryInputFormat() const {
  // The settings record keeps the rate in 16 bits.
  if (rate_ < 1 || rate_ > 65535 || channels_ < 0 || size_ < 0) return false;
  WaveFormat f;
  f.formatTag = 1;
  f.channels = std::uint16_t(channels_ + 1);
  f.samplesPerSec = rate_;
  f.bitsPerSample = std::uint16_t(8 * (size_ + 1));
  // For 44100 Hz, 16 bit stereo this gives 2 * 2 = 4 bytes per frame and 176400 bytes per second
  // below.
  f.blockAlign = std::uint16_t(f.channels * (size_ + 1));
  f.avgBytesPerSec = rate_ * f.blockAlign;
  // This object just answers the question and goes at the end of the function; nothing is opened
  // on it here.
  CWaveInDevice in(0, nullptr);
  return in.IsFormatSupported(f);
}

void CGeneralPage::OnRateStep(int offset) {
  // Offset 1 picks index 5 and adds 1 Hz, 2 adds 10 and 3 adds 100; negative offsets mirror them,
  // and -4 also takes off 100.
  static constexpr int kDelta[] = {-100, -100, -10, -1, 0, 1, 10, 100};  // offsets -4..3
  const int delta = offset >= -4 && offset <= 3 ? kDelta[offset + 4] : 0;
  const unsigned old = rate_;
  // Taking 100 from a rate of 50 gives a value outside 1 to 65535, so QueryInputFormat refuses it
  // and the old rate returns.
  rate_ = unsigned(int(rate_) + delta);
  if (QueryInputFormat()) {
    newFormat_->setText(BuildFormatText());
    // The spin must go back to 0 after each step, or a second single step would arrive as offset 2
    // and add 10 instead of 1. SetPos emits no positionChanged, so this doesn't call back here.
    spin_->SetPos(0);
    UpdateData(false);
  } else {
    rate_ = old;
    spin_->SetPos(0);
  }
}

void CGeneralPage::OnRateChosen(int index) {
  if (index < 0) return;
  const unsigned old = rate_;
  // toUInt gives 0 for text that isn't a number, and a rate of 0 fails QueryInputFormat like any
  // other unusable one.
  rate_ = combo_->itemText(index).toUInt();
  if (QueryInputFormat()) {
    newFormat_->setText(BuildFormatText());
    UpdateData(false);
  } else {
    rate_ = old;
    selectRate(combo_, old);
  }
}

void CGeneralPage::OnRadio(unsigned id) {
  // choice refers to the field of the clicked group, so the same lines serve both groups. 1174
  // stores 1 in size_, while 1175 stores 0 in channels_.
  int& choice = id == 1173 || id == 1174 ? size_ : channels_;
  choice = id == 1173 || id == 1175 ? 0 : 1;
  if (QueryInputFormat()) {
    newFormat_->setText(BuildFormatText());
  } else {
    choice = 1 - choice;
    // The click has already checked the button on screen, so the exchange is needed to make the
    // radios follow the fields again.
    UpdateData(false);
  }
}

void CGeneralPage::OnOK() {
  // The three values are stored together or not at all. The check also bounds the rate to 65535,
  // so the 16-bit cast loses nothing.
  if (QueryInputFormat()) {
    settings_.m_samplingRate = std::uint16_t(rate_);
    settings_.m_channels = std::uint16_t(channels_ + 1);
    settings_.m_bytesPerSample = std::uint16_t(size_ + 1);
  }
  CPropertyPage::OnOK();
}

// ---- Display ----

CDisplayPage::CDisplayPage(CWAVESettings& settings)
    : CPropertyPage(143, QStringLiteral("Display")), settings_(settings) {
  auto* group = new QGroupBox(QStringLiteral("Toolbars"), this);
  auto* v = new QVBoxLayout(group);
  mainBox_ = checkBox(1177, QStringLiteral("Main Toolbar"), group);
  transportBox_ = checkBox(1178, QStringLiteral("Playback / Record Toolbar"), group);
  meterBox_ = checkBox(1195, QStringLiteral("Level Meter"), group);
  v->addWidget(mainBox_);
  v->addWidget(transportBox_);
  v->addWidget(meterBox_);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(group);
  outer->addStretch(1);
}

QCheckBox* CDisplayPage::Box(unsigned id) const {
  return id == 1177 ? mainBox_ : id == 1178 ? transportBox_ : id == 1195 ? meterBox_ : nullptr;
}

void CDisplayPage::DoDataExchange(ui::CDataExchange& dx) {
  dx.Check(mainBox_, main_);
  dx.Check(transportBox_, transport_);
  dx.Check(meterBox_, meter_);
}

bool CDisplayPage::OnInitDialog() {
  // RunPreferences may just have cleared the first two flags for hidden toolbars, so the boxes
  // match the screen.
  main_ = int(settings_.m_showMainToolbar);
  transport_ = int(settings_.m_showTransportToolbar);
  meter_ = int(settings_.m_showLevelMeter);
  return CPropertyPage::OnInitDialog();
}

// Just the record changes here; the toolbars themselves follow in RunPreferences once the sheet
// has closed.
void CDisplayPage::OnOK() {
  settings_.m_showMainToolbar = std::uint32_t(main_);
  settings_.m_showTransportToolbar = std::uint32_t(transport_);
  settings_.m_showLevelMeter = std::uint32_t(meter_);
  CPropertyPage::OnOK();
}

// ---- Directories ----

namespace {
// Kernel interfaces mounted as file systems hold no files of the user's.
bool isKernelFileSystem(const std::string& type) {
  static const std::set<std::string> kinds = {"proc",        "sysfs",      "cgroup",    "cgroup2",    "devpts",
                                              "devtmpfs",    "securityfs", "debugfs",   "tracefs",    "pstore",
                                              "bpf",         "mqueue",     "hugetlbfs", "configfs",   "fusectl",
                                              "binfmt_misc", "autofs",     "efivarfs",  "rpc_pipefs", "nsfs"};
  return kinds.count(type) != 0;
}

// Safe to apply twice: "/home" and "/home/" both give "/home/". An empty string gives "/".
QString withSlash(QString s) {
  if (!s.endsWith('/')) s += '/';
  return s;
}
}  // namespace

CDirectoriesPage::CDirectoriesPage(CWAVESettings& settings)
    : CPropertyPage(144, QStringLiteral("Directories")), settings_(settings) {
  InstallWaveStrings();
  auto* group = new QGroupBox(QStringLiteral("Working Directory:"), this);
  auto* v = new QVBoxLayout(group);
  tree_ = new QTreeWidget(group);
  tree_->setObjectName(QStringLiteral("1128"));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setSortingEnabled(false);
  tree_->setDragEnabled(false);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  v->addWidget(tree_);
  collapse_ = new QPushButton(QStringLiteral("Collapse All"), this);
  collapse_->setObjectName(QStringLiteral("1040"));
  auto* h = new QHBoxLayout(this);
  h->addWidget(group, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(collapse_);
  side->addStretch(1);
  h->addLayout(side);

  connect(collapse_, &QPushButton::clicked, this, [this] { OnCollapseAll(); });
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    // An item expanded by the program has been filled already, and filling it again would list
    // each folder twice.
    if (programmatic_) return;
    if (item == root_)
      FillDrives();
    else
      FillFolders(item);
  });
  connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    // Dropping the children makes the next expansion read the disk again. takeChildren hands them
    // over, so they have to be deleted here.
    qDeleteAll(item->takeChildren());
    // With its children gone the item would lose its expander, so it is marked again from what the
    // folder holds.
    MarkExpandable(item);
  });
}

// Walks past every sibling that sorts before or equal to the text, which keeps the list in locale
// order as long as all children are added through here. The new item shows no expander until
// MarkExpandable finds a subfolder.
QTreeWidgetItem* CDirectoriesPage::InsertFolderItem(QTreeWidgetItem* parent, const QString& text) {
  int at = 0;
  while (at < parent->childCount() && QString::localeAwareCompare(parent->child(at)->text(0), text) <= 0) ++at;
  auto* item = new QTreeWidgetItem(QStringList{text});
  item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  parent->insertChild(at, item);
  return item;
}

// The comparison is exact, and drive items end in a slash while folder items don't. A null parent
// simply finds nothing.
QTreeWidgetItem* CDirectoriesPage::FindChildItem(QTreeWidgetItem* parent, const QString& text) const {
  for (int i = 0; parent && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == text) return parent->child(i);
  return nullptr;
}

void CDirectoriesPage::FillDrives() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  std::set<std::string> seen;
  for (const platform::MountEntry& m : platform::parseMountInfo(text.str())) {
    // The same mount point can be listed more than once, and seen lets the first through. Kernel
    // types are tested first, so they don't use up the path for a real file system mounted there.
    if (isKernelFileSystem(m.fsType) || !seen.insert(m.mountPoint.string()).second) continue;
    platform::VolumeInfo v;
    if (!platform::volumeInfo(m.mountPoint, v)) continue;
    using platform::DriveType;
    if (v.driveType != DriveType::fixed && v.driveType != DriveType::remote && v.driveType != DriveType::ramdisk)
      continue;
    MarkExpandable(InsertFolderItem(root_, withSlash(QString::fromStdString(m.mountPoint.string()))));
  }
}

void CDirectoriesPage::MarkExpandable(QTreeWidgetItem* item) {
  // root_ is a heading without a folder of its own, so it gets its expander without looking at the
  // disk.
  if (item == root_) {
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return;
  }
  std::error_code ec;
  // Stops at the first subfolder, since one is enough to need an expander. The error_code forms
  // don't throw, so an unreadable folder is treated as having none.
  for (std::filesystem::directory_iterator it(GetItemPath(item), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_directory(typeEc)) {
      item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
      return;
    }
  }
}

// Adds to whatever children the item has, so call it on an empty item. Links to folders count as
// folders, because is_directory follows them.
void CDirectoriesPage::FillFolders(QTreeWidgetItem* item) {
  std::error_code ec;
  std::vector<QString> names;
  for (std::filesystem::directory_iterator it(GetItemPath(item), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_directory(typeEc)) names.push_back(QString::fromStdString(it->path().filename().string()));
  }
  for (const QString& name : names) MarkExpandable(InsertFolderItem(item, name));
}

std::string CDirectoriesPage::GetItemPath(QTreeWidgetItem* item) const {
  QString path;
  // Climbs towards root_, putting each name in front: "music" below the drive "/home/" becomes
  // "music/" and then "/home/music/". For root_ itself the loop doesn't run and the result is "/".
  for (QTreeWidgetItem* i = item; i && i != root_; i = i->parent()) path = withSlash(i->text(0)) + path;
  return withSlash(path).toStdString();
}

void CDirectoriesPage::ExpandByProgram(QTreeWidgetItem* item) {
  // The itemExpanded signal is handled inside setExpanded, so the flag needs to be up for that one
  // call.
  programmatic_ = true;
  item->setExpanded(true);
  programmatic_ = false;
}

void CDirectoriesPage::InsertRoot() {
  root_ = new QTreeWidgetItem(QStringList{ui::loadString(5007)});
  tree_->addTopLevelItem(root_);
  // The drives have to be in place before the expansion, because the handler skips programmatic
  // ones. setExpanded in turn needs the item to be in the tree already.
  FillDrives();
  MarkExpandable(root_);
  ExpandByProgram(root_);
}

bool CDirectoriesPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  InsertRoot();
  std::string dir = settings_.GetWorkingDirectory();
  // An empty or relative directory can't be followed from the drives, so the tree stays open at
  // the root with no folder chosen.
  if (dir.empty() || dir.front() != '/') return true;
  if (dir.back() != '/') dir += '/';
  // The first component is the mount point the folder lies in: the longest drive item that starts it.
  QString component;
  // For "/home/music/" with drives "/" and "/home/", both match and the longer one wins, leaving
  // "music/" as the rest.
  for (int i = 0; i < root_->childCount(); ++i) {
    const QString drive = root_->child(i)->text(0);
    if (QString::fromStdString(dir).startsWith(drive) && drive.size() > component.size()) component = drive;
  }
  QString rest = QString::fromStdString(dir).mid(component.size());
  QTreeWidgetItem* current = root_;
  // Each round opens one level: first "/home/", then "music", which is selected because nothing is
  // left. If a folder no longer exists the walk ends at its parent without a selection, and OnOK
  // then keeps the stored directory.
  while (QTreeWidgetItem* found = FindChildItem(current, component)) {
    FillFolders(found);
    ExpandByProgram(found);
    if (rest.isEmpty()) {
      tree_->setCurrentItem(found);
      break;
    }
    const qsizetype slash = rest.indexOf('/');
    component = rest.left(slash);
    rest = slash < 0 ? QString() : rest.mid(slash + 1);
    current = found;
  }
  return true;
}

void CDirectoriesPage::OnCollapseAll() {
  // clear() deletes root_ with all the other items, so InsertRoot must follow at once to give it a
  // new value; it also reads the drives again.
  tree_->clear();
  InsertRoot();
}

void CDirectoriesPage::OnOK() {
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  // The root heading names no folder, so choosing it, or nothing, leaves the stored directory as
  // it was.
  if (!selected.isEmpty() && selected.front() != root_) settings_.m_workingDirectory = GetItemPath(selected.front());
  CPropertyPage::OnOK();
}

// ---- the sheet ----

void RunPreferences(CWAVESettings& settings, CMainFrame* frame, QWidget* parent) {
  QToolBar* bars[3] = {};
  if (frame) {
    // The order matches flags further down: main toolbar, transport toolbar, level meter. Without
    // a frame the pointers stay null and just the settings are edited.
    const char* names[3] = {"61226", "61224", "61225"};
    for (int i = 0; i < 3; ++i) bars[i] = frame->findChild<QToolBar*>(QString::fromLatin1(names[i]));
  }
  // The pages show the bars as they are.
  if (bars[0] && bars[0]->isHidden()) settings.m_showMainToolbar = 0;
  // A hidden bar clears its flag before the sheet is built, so the change stays in the record
  // whichever way the sheet is closed.
  if (bars[1] && bars[1]->isHidden()) settings.m_showTransportToolbar = 0;
  ui::CPropertySheet sheet(QStringLiteral("Preferences"), parent);
  sheet.AddPage(new CMemPage(settings));
  sheet.AddPage(new CDirectoriesPage(settings));
  sheet.AddPage(new CDisplayPage(settings));
  sheet.AddPage(new CGeneralPage(settings));
  const int result = sheet.DoModal();
  // Any other result skips the toolbars, which keep the visibility they had.
  if (result != ui::IDOK) return;
  const std::uint32_t flags[3] = {settings.m_showMainToolbar, settings.m_showTransportToolbar,
                                  settings.m_showLevelMeter};
  for (int i = 0; i < 3; ++i)
    if (bars[i]) bars[i]->setVisible(flags[i] != 0);
}

}  // namespace waveedit
