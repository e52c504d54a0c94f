/*
 * Takes an effect from its menu command to the changed sound. OnEffect builds a processor, shows
 * it in a modal sheet whose pages edit the processor's params directly, and after OK applies that
 * same processor to the document. Pages generate their controls from the parameter specs, and the
 * sheet adds thumbnails and a preview that plays processed copies of blocks through the shared
 * transport. The processor must outlive the sheet, and ReadControls must run before the params are
 * used, because spin boxes and a typed sample rate are not written back at each change.
 */
#include "apps/waveedit/app/effects.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "apps/waveedit/app/bars.h"
#include "apps/waveedit/app/command_ids.h"
#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/overview_ruler.h"
#include "apps/waveedit/app/wave_view.h"
#include "ui/core/message_box.h"

namespace waveedit {

namespace {

const QString kDefault = QStringLiteral("(Default)");

// A spec without a format gives an empty text, so the value label stays blank.
QString labelText(const FxParamSpec& spec, std::int32_t v) {
  return spec.labelFormat ? QString::asprintf(spec.labelFormat, v) : QString();
}

// Which parameters a page shows for the sound's channel count; the others keep their values.
// The group boxes an effect's page sets its parameters in: a title, the first parameter and how
// many follow it. Effects without an entry lay their parameters out on the page itself.
struct ParamGroup {
  const char* title;
  // The box's object name; title is the text it shows. The range below indexes the effect's
  // params.
  const char* name;
  int first, count;
};
// Chosen by the effect's name, so the ranges must follow its parameter order: Flange's "Delay"
// entry, first 2 and count 2, takes parameters 2 and 3.
std::vector<ParamGroup> paramGroups(const std::string& effect) {
  if (effect == "Flange")
    return {{"Output Mix", "outputMix", 0, 2}, {"Delay", "delay", 2, 2}, {"Sweep", "sweep", 4, 2}};
  if (effect == "Pitch shift") return {{"Output Mix", "outputMix", 0, 2}, {"Pitch", "pitch", 2, 1}};
  if (effect == "Pop removal") return {{"Window Size", "windowSize", 0, 1}, {"Pop Width", "popWidth", 1, 1}};
  return {};
}

// For a mono sound, Invert and DC Offset show parameter 0 alone, otherwise the remaining ones.
// Amplify is arranged differently: mono shows parameter 2, other sounds the rest.
bool shownFor(const std::string& effect, int param, int channels) {
  if (effect == "Invert") return channels == 1 ? param == 0 : param != 0;
  if (effect == "DC Offset") return channels == 1 ? param == 0 : param != 0;
  if (effect == "Amplify") return channels == 1 ? param == 2 : param != 2;
  return true;
}

}  // namespace

// --- Pages ---------------------------------------------------------------------------------------

CFxGenPage::CFxGenPage(CFxProcessor& processor, const FxDocFacts& facts)
    : ui::CPropertyPage(0, QStringLiteral("General")), processor_(processor), info_(*processor.Info()), facts_(facts) {
  const auto count = static_cast<std::uint16_t>(info_.params.size());
  store_ = std::make_unique<CFxPresetStore>(FxPresetPath(info_.presetFile), count);
  // A nonzero result means there is no header to work with, so one is written. A record is the
  // name field plus 4 bytes for each parameter; three parameters add 12 bytes to kNameLength.
  if (store_->GetHeader(nullptr, nullptr) != 0)
    store_->SetHeader(static_cast<std::uint16_t>(CFxPresetStore::kNameLength + 4 * count), CFxPresetStore::kVersion);
}

CFxGenPage::~CFxGenPage() = default;

bool CFxGenPage::OnInitDialog() {
  auto* outer = new QVBoxLayout(this);
  auto* presets = new QHBoxLayout;
  combo_ = new QComboBox(this);
  combo_->setObjectName("preset");
  combo_->setEditable(true);
  // Enter in the edit field must not add an entry by itself: OnSave adds entries, because each
  // needs its record attached as item data.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setMinimumWidth(200);
  save_ = new QPushButton(QStringLiteral("Save"), this);
  save_->setObjectName("save");
  delete_ = new QPushButton(QStringLiteral("Delete"), this);
  delete_->setObjectName("delete");
  auto* presetLabel = new QLabel(QStringLiteral("P&reset:"), this);
  // The name a preset is saved under is typed into the list's edit field.
  presetLabel->setBuddy(combo_->lineEdit());
  presets->addWidget(presetLabel);
  presets->addWidget(combo_, 1);
  presets->addWidget(save_);
  presets->addWidget(delete_);
  outer->addLayout(presets);
  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  outer->addStretch(1);
  // The format page overrides this to place its own controls. It has to run before the Refresh at
  // the end, which fills them.
  BuildControls(grid);

  combo_->addItem(kDefault);
  for (std::uint16_t i = 0; i < store_->Count(); ++i) {
    const FxRecord& r = *store_->Get(i);
    // Sorted, "(Default)" first: '(' sorts before letters and digits.
    const QString name = QString::fromStdString(FxRecordName(r));
    // Starts after "(Default)". With "Bass" at 1 and "Hall" at 2, "Echo" passes the first, stops
    // at the second and is inserted at 2.
    int at = 1;
    while (at < combo_->count() && QString::compare(combo_->itemText(at), name, Qt::CaseInsensitive) < 0) ++at;
    // The whole record travels with the item, so choosing or deleting it later does not depend on
    // its position in the store.
    combo_->insertItem(at, name, QByteArray(reinterpret_cast<const char*>(r.data()), static_cast<int>(r.size())));
  }
  combo_->setCurrentIndex(0);
  // activated fires only for the user's own choice. The setCurrentIndex calls here, in OnSave and
  // in OnDelete therefore do not load a preset over the current parameters.
  connect(combo_, qOverload<int>(&QComboBox::activated), this, [this](int item) { ChoosePreset(item); });
  connect(combo_->lineEdit(), &QLineEdit::textEdited, this, [this] {
    save_->setEnabled(true);
    delete_->setEnabled(true);
  });
  connect(save_, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
  save_->setEnabled(false);
  delete_->setEnabled(false);
  Refresh();
  return true;
}

// Makes a control, a caption and a value label for each parameter and appends them in parameter
// order, so index i means the same parameter in controls_, labels_ and params. That is why a
// parameter not shown for this channel count is hidden rather than left out: skipping it would
// shift the ones after it.
void CFxGenPage::BuildControls(QGridLayout* pageGrid) {
  const std::string effect = info_.name;
  // Fade: the levels in "Fade Levels", the pans in "Crossfade" over "Left", "Both" and "Right".
  QGridLayout* levels = pageGrid;
  QGridLayout* pans = pageGrid;
  if (effect == "Fade") {
    auto* levelBox = new QGroupBox(QStringLiteral("Fade Levels"), this);
    levelBox->setObjectName(QStringLiteral("fadeLevels"));
    auto* panBox = new QGroupBox(QStringLiteral("Crossfade"), this);
    panBox->setObjectName(QStringLiteral("crossfade"));
    levels = new QGridLayout(levelBox);
    pans = new QGridLayout(panBox);
    pageGrid->addWidget(levelBox, 0, 0);
    pageGrid->addWidget(panBox, 1, 0);
  }
  // Grouped parameters: each group box holds its own grid, numbered from its first parameter.
  const std::vector<ParamGroup> groups = paramGroups(effect);
  std::vector<QGridLayout*> groupGrids;
  std::vector<QLabel*> captions;
  if (!groups.empty()) {
    auto* row = new QHBoxLayout;
    for (const ParamGroup& g : groups) {
      auto* box = new QGroupBox(QString::fromLatin1(g.title), this);
      box->setObjectName(QString::fromLatin1(g.name));
      groupGrids.push_back(new QGridLayout(box));
      row->addWidget(box);
    }
    pageGrid->addLayout(row, 0, 0);
  }
  for (std::size_t i = 0; i < info_.params.size(); ++i) {
    const FxParamSpec& spec = info_.params[i];
    const int col = static_cast<int>(i);
    // Both names mean the page's own grid except for Fade, which puts vertical and horizontal
    // sliders in separate boxes.
    QGridLayout* grid = spec.vertical ? levels : pans;
    int at = col;                // the place in its grid
    bool titledByGroup = false;  // a group of this one parameter, named as it is, captions it
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (col >= groups[g].first && col < groups[g].first + groups[g].count) {
        grid = groupGrids[g];
        // Flange's parameter 3 falls in the group that starts at 2, so its place there is 1.
        at = col - groups[g].first;
        titledByGroup = groups[g].count == 1 && std::string(groups[g].title) == spec.name;
      }
    QWidget* control = nullptr;
    // The crossfade's sliders are captioned by the group: "Initial" and "Final".
    auto* caption = new QLabel(effect == "Fade" && !spec.vertical ? QString::fromLatin1(col == 2 ? "Initial" : "Final")
                                                                  : QString::fromUtf8(spec.name),
                               this);
    auto* value = new QLabel(this);
    value->setObjectName(QStringLiteral("label%1").arg(i));
    if (effect == "Invert") {
      auto* box = new QCheckBox(QString::fromUtf8(spec.name), this);
      connect(box, &QCheckBox::toggled, this, [this, col](bool on) {
        // Refresh writes to the controls, which makes them emit their signals. The flag stops
        // those echoes from reaching setParam, which would call Refresh again.
        if (!refreshing_) setParam(col, on ? 1 : 0);
      });
      control = box;
      caption->hide();
      grid->addWidget(box, col, 0);
    } else if (effect == "DC Offset") {
      // No signal is connected: the number reaches the processor only through ReadControls. The
      // range is the signed span of one sample, -128 to 127 for 8 bits.
      auto* spin = new QSpinBox(this);
      const bool eight = facts_.bits == 8;
      spin->setRange(eight ? -128 : -32768, eight ? 127 : 32767);
      control = spin;
      grid->addWidget(caption, col, 0);
      grid->addWidget(spin, col, 1);
    } else if (spec.vertical) {
      auto* slider = new CFxSlider(this);
      // A divisor of 0 leaves the tick interval to the spec's value below. This runs before the
      // connect, so signals raised by setting the range reach no handler.
      slider->Setup(spec.def, spec.max, spec.min, 0);
      slider->setTickPosition(QSlider::TicksBothSides);
      slider->setTickInterval(spec.tick);
      slider->setPageStep(spec.pageStep);
      slider->setMinimumHeight(120);
      // The signal carries the mirrored position, so the handler ignores it and asks Value().
      connect(slider, &QSlider::valueChanged, this, [this, col, slider] {
        if (!refreshing_) setParam(col, slider->Value());
      });
      control = slider;
      // The equaliser's band names stand under the gains, over their caption.
      grid->addWidget(caption, effect == "Graphic EQ" ? 3 : 0, at, Qt::AlignHCenter);
      grid->addWidget(slider, 1, at, Qt::AlignHCenter);
      grid->addWidget(value, 2, at, Qt::AlignHCenter);
    } else {
      auto* slider = new QSlider(Qt::Horizontal, this);
      slider->setRange(spec.min, spec.max);
      slider->setTickPosition(QSlider::TicksBelow);
      slider->setTickInterval(spec.tick);
      slider->setMinimumWidth(200);
      connect(slider, &QSlider::valueChanged, this, [this, col](int v) {
        if (!refreshing_) setParam(col, v);
      });
      control = slider;
      // Below the vertical sliders' caption, slider and label rows; the fade's final pan under
      // the "Left", "Both", "Right" row.
      const int row = effect == "Fade" && col == 3 ? 7 : 3 + at;
      // In Fade, parameter 2 lands in row 3 + 2 = 5, and parameter 3 takes row 7 instead of 6. The
      // slider spans columns 1 to 3, so end labels placed in those columns line up beneath it.
      grid->addWidget(caption, row, 0);
      grid->addWidget(slider, row, 1, 1, 3);
      grid->addWidget(value, row, 4);
      if (effect == "Pop removal" && col == 0) {
        // The window slider's ends, under it: "1" and "25".
        auto* low = new QLabel(QString::number(spec.min), this);
        low->setObjectName(QStringLiteral("windowLow"));
        auto* high = new QLabel(QString::number(spec.max), this);
        high->setObjectName(QStringLiteral("windowHigh"));
        grid->addWidget(low, row + 1, 1, Qt::AlignLeft);
        grid->addWidget(high, row + 1, 3, Qt::AlignRight);
      }
    }
    if (titledByGroup) caption->hide();
    // Set here as well as in Refresh, which skips disabled controls and would leave their labels
    // blank.
    value->setText(labelText(spec, processor_.params[i]));
    control->setObjectName(QStringLiteral("param%1").arg(i));
    if (!shownFor(effect, col, facts_.channels)) {
      control->hide();
      caption->hide();
      value->hide();
    }
    controls_.push_back(control);
    labels_.push_back(value);
    captions.push_back(caption);
    // front() needs a character to look at, so a parameter's name must not be empty.
    if (caption->text().front().isDigit())
      caption->setTextFormat(Qt::PlainText);  // a band's frequency: a value on a scale, no name to type
    else
      caption->setBuddy(control);
  }
  // Each caption takes the first letter of its name that no other control of the sheet has
  // (Preview and Stop, Help, the preset's r), so Alt and it reach the caption's control.
  QString taken = QStringLiteral("pshr");
  for (QLabel* caption : captions) {
    // Hidden captions are passed over so that they use up no letter.
    if (caption->isHidden() || !caption->buddy()) continue;
    QString text = caption->text();
    for (qsizetype k = 0; k < text.size(); ++k)
      if (text[k].isLetter() && !taken.contains(text[k].toLower())) {
        // For a caption "Pitch", p is already taken, so i is claimed and the text becomes
        // "P&itch". A caption whose letters are all taken stays without a shortcut.
        taken.append(text[k].toLower());
        caption->setText(text.insert(k, QLatin1Char('&')));
        break;
      }
  }
  if (effect == "Fade") {
    const char* ends[] = {"Left", "Both", "Right"};
    const Qt::Alignment at[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    auto* row = new QHBoxLayout;
    for (int k = 0; k < 3; ++k) {
      auto* end = new QLabel(QString::fromLatin1(ends[k]), this);
      end->setObjectName(QStringLiteral("pan%1").arg(QString::fromLatin1(ends[k])));
      row->addWidget(end, 1, at[k]);
    }
    // Between the initial (row 5) and the final (row 7) slider.
    pans->addLayout(row, 6, 1, 1, 3);
  }
  if (effect == "Graphic EQ") {
    const int bands = static_cast<int>(info_.params.size());
    auto* gain = new QLabel(QStringLiteral("Gain (dB)"), this);
    gain->setObjectName(QStringLiteral("gainCaption"));
    // Rows 0 and 4 enclose the sliders, values and band names in rows 1 to 3.
    pageGrid->addWidget(gain, 0, 0, 1, bands, Qt::AlignHCenter);
    auto* frequency = new QLabel(QStringLiteral("Center frequency (Hz)"), this);
    frequency->setObjectName(QStringLiteral("frequencyCaption"));
    pageGrid->addWidget(frequency, 4, 0, 1, bands, Qt::AlignHCenter);
  }
  // Indexes 7 to 9 are used unchecked, so the equaliser must have at least ten parameters.
  if (effect == "Graphic EQ")
    for (int k = 7; k < 10; ++k)
      if (!CFxGraphicEQ::BandEnabled(k, facts_.rate)) {
        // The band's frequency greys with its slider and value.
        controls_[static_cast<std::size_t>(k)]->setEnabled(false);
        labels_[static_cast<std::size_t>(k)]->setEnabled(false);
        captions[static_cast<std::size_t>(k)]->setEnabled(false);
      }
  // Parameters 2 and 3 are the pans, which need two channels. They stay visible but disabled, and
  // Refresh then leaves them alone.
  if (effect == "Fade" && facts_.channels != 2)
    for (int k = 2; k < 4; ++k) controls_[static_cast<std::size_t>(k)]->setEnabled(false);
}

// Slider and check box handlers come through here. The value is held to the spec's range, and the
// whole page is refreshed because one parameter can alter another's control, as Pop removal's
// window does with the pop width.
void CFxGenPage::setParam(int i, std::int32_t v) {
  const FxParamSpec& spec = info_.params[static_cast<std::size_t>(i)];
  processor_.params[static_cast<std::size_t>(i)] = std::clamp(v, spec.min, spec.max);
  Refresh();
}

// Copies params into the controls, not the other way, so a spin box edit that ReadControls has not
// yet taken is overwritten.
void CFxGenPage::Refresh() {
  refreshing_ = true;
  const std::string effect = info_.name;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const FxParamSpec& spec = info_.params[i];
    const std::int32_t v = processor_.params[i];
    QWidget* c = controls_[i];
    // Disabled controls are not refreshed.
    if (!c->isEnabled()) continue;
    // The order of the casts matters: a CFxSlider is also a QSlider, and tested later it would be
    // given the value without mirroring.
    if (auto* box = qobject_cast<QCheckBox*>(c))
      box->setChecked(v != 0);
    else if (auto* spin = qobject_cast<QSpinBox*>(c))
      spin->setValue(v);
    else if (auto* fx = qobject_cast<CFxSlider*>(c))
      fx->Setup(v, spec.max, spec.min, 0);
    else if (auto* slider = qobject_cast<QSlider*>(c)) {
      if (effect == "Pop removal" && i == 1) {
        // The pop width runs to half the window; P itself keeps its value.
        const int half = std::max(1, processor_.params[0] / 2);
        // Shrinking the range can move the slider and emit valueChanged. Since refreshing_ is set,
        // the stored width survives: with a width of 10 and a window of 8 the slider stops at 4,
        // but params[1] stays 10 and returns when the window grows.
        slider->setRange(1, half);
        // Integer division again: half = 12 gives 11 / 5 = 2, while a half below 6 gives 0 by
        // either formula, which leaves the tick spacing to Qt.
        slider->setTickInterval(half < 4 ? (half - 1) / (half + 1) : (half - 1) / 5);
      }
      slider->setValue(v);
    }
    labels_[i]->setText(labelText(spec, v));
  }
  refreshing_ = false;
}

// Only spin boxes need collecting; check boxes and sliders have already written their changes
// through setParam.
void CFxGenPage::ReadControls() {
  for (std::size_t i = 0; i < controls_.size(); ++i)
    if (auto* spin = qobject_cast<QSpinBox*>(controls_[i])) processor_.params[i] = spin->value();
}

void CFxGenPage::ChoosePreset(int item) {
  // "(Default)" has no record behind it, so there is nothing to save over or delete.
  if (item <= 0) {
    save_->setEnabled(false);
    delete_->setEnabled(false);
    processor_.SetDefaults();
  } else {
    save_->setEnabled(true);
    delete_->setEnabled(true);
    const QByteArray data = combo_->itemData(item).toByteArray();
    // An item without a record leaves the parameters as they are.
    if (!data.isEmpty()) {
      const FxRecord r(data.begin(), data.end());
      const auto values = FxRecordParams(r, info_.params.size());
      for (std::size_t i = 0; i < values.size(); ++i) processor_.params[i] = values[i];
    }
  }
  Refresh();
}

void CFxGenPage::OnSave() {
  // Spin box values must be in params before the record is made from them.
  ReadControls();
  // 29 characters at most, as the edit field gives them.
  const QString text = combo_->currentText().left(CFxPresetStore::kNameLength - 1);
  int item = -1;
  for (int i = 1; i < combo_->count() && item < 0; ++i)
    if (combo_->itemText(i).startsWith(text, Qt::CaseInsensitive)) item = i;
  FxRecord record = MakeFxRecord(text.toStdString(), processor_.params, store_->RecordSize());
  if (item < 0) {
    item = 1;
    while (item < combo_->count() && QString::compare(combo_->itemText(item), text, Qt::CaseInsensitive) < 0) ++item;
    combo_->insertItem(item, QString::fromStdString(FxRecordName(record)));
  }
  combo_->setCurrentIndex(item);
  // Looked up before Add, so a hit can only be the earlier record. Deleting it makes the save a
  // replacement.
  const std::uint16_t old = store_->Find(record);
  if (old != CFxPresetStore::kNotFound) store_->Delete(old);
  // The item takes its copy before the next line moves the record into the store; the other way
  // round it would copy a moved-from record.
  combo_->setItemData(item, QByteArray(reinterpret_cast<const char*>(record.data()), static_cast<int>(record.size())));
  store_->Add(std::move(record));
}

void CFxGenPage::OnDelete() {
  const int item = combo_->currentIndex();
  // "(Default)" at 0 and an empty selection at -1 both yield no data and end the call here.
  const QByteArray data = item > 0 ? combo_->itemData(item).toByteArray() : QByteArray();
  if (data.isEmpty()) return;
  const std::uint16_t at = store_->Find(FxRecord(data.begin(), data.end()));
  if (at == CFxPresetStore::kNotFound) return;
  // The list entry goes only after the record was found and removed, which keeps list and store in
  // step.
  store_->Delete(at);
  combo_->removeItem(item);
  // Moves to the entry above; deleting item 1 lands on "(Default)". The parameters keep their
  // values, because this does not emit activated.
  combo_->setCurrentIndex(item - 1);
}

CFxAudioFormatGenPage::CFxAudioFormatGenPage(CFxAudioFormat& processor, const FxDocFacts& facts)
    : CFxGenPage(processor, facts) {}

bool CFxAudioFormatGenPage::OnInitDialog() {
  // Must come before the base call, which ends in a Refresh that displays params. The cast holds
  // because the constructor accepts only a CFxAudioFormat.
  static_cast<CFxAudioFormat&>(processor_).SetCurrentAsNew();
  return CFxGenPage::OnInitDialog();
}

// Uses fixed controls instead of generated ones and leaves controls_ empty, which is why this
// class has its own Refresh and ReadControls. Throughout, params[0] is the rate, params[1] the
// bits and params[2] the channels.
void CFxAudioFormatGenPage::BuildControls(QGridLayout* grid) {
  current_ = new QLabel(this);
  current_->setObjectName("current");
  new_ = new QLabel(this);
  new_->setObjectName("new");
  rate_ = new QLineEdit(this);
  rate_->setObjectName("rate");
  rates_ = new QComboBox(this);
  rates_->setObjectName("rateList");
  rates_->addItems({"8000", "11025", "22050", "44100"});
  mono_ = new QRadioButton(QStringLiteral("Mono"), this);
  mono_->setObjectName("mono");
  stereo_ = new QRadioButton(QStringLiteral("Stereo"), this);
  stereo_->setObjectName("stereo");
  bits8_ = new QRadioButton(QStringLiteral("8 Bit"), this);
  bits8_->setObjectName("bits8");
  bits16_ = new QRadioButton(QStringLiteral("16 Bit"), this);
  bits16_->setObjectName("bits16");
  // Radio buttons exclude each other among siblings. The two boxes become their parents, which
  // makes two independent pairs.
  auto* channels = new QGroupBox(QStringLiteral("Channels"), this);
  auto* cl = new QVBoxLayout(channels);
  cl->addWidget(mono_);
  cl->addWidget(stereo_);
  auto* size = new QGroupBox(QStringLiteral("Sample Size"), this);
  auto* sl = new QVBoxLayout(size);
  sl->addWidget(bits8_);
  sl->addWidget(bits16_);
  grid->addWidget(new QLabel(QStringLiteral("Current format:"), this), 0, 0);
  grid->addWidget(current_, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("New format:"), this), 1, 0);
  grid->addWidget(new_, 1, 1, 1, 2);
  auto* rateLabel = new QLabel(QStringLiteral("Sample R&ate (Hz):"), this);
  rateLabel->setBuddy(rate_);
  grid->addWidget(rateLabel, 2, 0);
  grid->addWidget(rate_, 2, 1);
  grid->addWidget(rates_, 2, 2);
  grid->addWidget(channels, 3, 0);
  grid->addWidget(size, 3, 1);
  // Fires on Enter or loss of focus, not at each keystroke, so a half-typed rate is not taken over
  // and rewritten.
  connect(rate_, &QLineEdit::editingFinished, this, [this] { OnRateEdited(); });
  connect(rates_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    processor_.params[0] = rates_->itemText(i).toInt();
    Refresh();
  });
  auto radio = [this](QRadioButton* b, int param, int value) {
    // clicked, unlike toggled, is not emitted by setChecked, so Refresh can set the buttons
    // without a guard flag.
    connect(b, &QRadioButton::clicked, this, [this, param, value] {
      processor_.params[static_cast<std::size_t>(param)] = value;
      Refresh();
    });
  };
  radio(mono_, 2, 1);
  radio(stereo_, 2, 2);
  radio(bits8_, 1, 8);
  radio(bits16_, 1, 16);
}

void CFxAudioFormatGenPage::OnRateEdited() {
  bool ok = false;
  const QString text = rate_->text().trimmed();
  // Leading digits as the rate; none, or 0, keeps the rate it had (a rate of 0 would divide by 0).
  int digits = 0;
  while (digits < text.size() && text[digits].isDigit()) ++digits;
  // "44100 Hz" has five leading digits and gives 44100. Text without leading digits passes an
  // empty string, which makes ok false.
  const long long v = text.left(digits).toLongLong(&ok);
  // The upper bound is the largest 32-bit signed value, so the cast cannot overflow. Refresh then
  // rewrites the field with the rate in force, which also removes rejected text.
  if (ok && v > 0 && v <= 0x7FFFFFFF) processor_.params[0] = static_cast<std::int32_t>(v);
  Refresh();
}

// Picks up a rate still sitting in the edit field; the list and the buttons have written theirs
// already.
void CFxAudioFormatGenPage::ReadControls() { OnRateEdited(); }

void CFxAudioFormatGenPage::Refresh() {
  auto describe = [](std::int32_t rate, std::int32_t bits, std::int32_t channels) {
    return QString::asprintf("%i Hz, %i Bit, %s", rate, bits, channels == 1 ? "Mono" : "Stereo");
  };
  const auto& f = static_cast<CFxAudioFormat&>(processor_);
  current_->setText(describe(f.current[0], f.current[1], f.current[2]));
  new_->setText(describe(f.params[0], f.params[1], f.params[2]));
  rate_->setText(QString::number(f.params[0]));
  const int item = rates_->findText(QString::number(f.params[0]), Qt::MatchStartsWith);
  // A rate that is not in the list gives -1, which leaves the list without a selection.
  rates_->setCurrentIndex(item);
  mono_->setChecked(f.params[2] == 1);
  stereo_->setChecked(f.params[2] == 2);
  bits8_->setChecked(f.params[1] == 8);
  bits16_->setChecked(f.params[1] == 16);
}

// --- Thumbnails and the sheet ----------------------------------------------------------------------

CFxThumbnail::CFxThumbnail(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setFixedSize(180, 110);
}

void CFxThumbnail::SetSamples(std::vector<std::int8_t> samples, int channels) {
  samples_ = std::move(samples);
  // Kept at 1 or more because paintEvent divides by it.
  channels_ = std::max(1, channels);
  update();
}

void CFxThumbnail::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter p(this);
  p.fillRect(contentsRect(), palette().base());
  p.setPen(QPen(QColor(255, 0, 0), 1));
  const double h = height();
  // Reserves 280 units of height for each channel, a little more than the 256 values of a sample.
  // For mono at height 110 the scale is about 0.39, so a sample of 127 lies about 50 pixels from
  // the middle line at 55.
  const double scale = h / (channels_ * 280.0);
  if (channels_ == 1) {
    QPointF prev(0, h / 2);
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      const QPointF pt(static_cast<double>(i), samples_[i] * scale + h / 2);
      p.drawLine(prev, pt);
      prev = pt;
    }
    return;
  }
  // Anything but mono is drawn as interleaved pairs, one channel in each half of the height.
  for (int c = 0; c < 2; ++c) {
    const double mid = c == 0 ? h / 4 : 3 * h / 4;
    QPointF prev(0, mid);
    for (std::size_t i = static_cast<std::size_t>(c); i < samples_.size(); i += 2) {
      // Subtracting c starts both curves at x = 0: the second channel's samples at indexes 1 and 3
      // are drawn at 0 and 2.
      const QPointF pt(static_cast<double>(i - static_cast<std::size_t>(c)), samples_[i] * scale + mid);
      p.drawLine(prev, pt);
      prev = pt;
    }
  }
}

CFxSheet::CFxSheet(const QString& caption, CWAVEMDIChildWnd* child, CFxProcessor* processor)
    : ui::CPropertySheet(caption), child_(child), processor_(processor) {
  auto* vbox = qobject_cast<QVBoxLayout*>(layout());
  auto* tabs = findChild<QTabWidget*>();
  auto* row = new QHBoxLayout;
  if (vbox && tabs) {
    // removeWidget only detaches the tabs from the layout; they stay alive as a child and return
    // on the left of the new row, beside the thumbnails.
    vbox->removeWidget(tabs);
    row->addWidget(tabs, 1);
    vbox->insertLayout(0, row, 1);
  }
  auto* side = new QVBoxLayout;
  thumb1_ = new CFxThumbnail(this);
  thumb1_->setObjectName("1");
  thumb2_ = new CFxThumbnail(this);
  thumb2_->setObjectName("2");
  preview_ = new QPushButton(QStringLiteral("&Preview"), this);
  preview_->setObjectName("1056");
  preview_->setFixedSize(75, 23);
  side->addSpacing(20);
  side->addWidget(thumb1_);
  side->addSpacing(15);
  side->addWidget(thumb2_);
  side->addStretch(1);
  side->addWidget(preview_, 0, Qt::AlignHCenter);
  row->addLayout(side);
  applyButton()->hide();
  connect(preview_, &QPushButton::clicked, this, [this] { OnPreview(); });
}

CFxSheet::~CFxSheet() {
  // Covers a sheet destroyed during a preview. The device is shared through the transport, which
  // would otherwise stay occupied. busy is cleared before the reset because onBufferDone queues
  // another block only while it is set.
  if (previewing_ && Transport().device) {
    Transport().busy = false;
    Transport().device->Reset();
    Transport().device->Close();
    Transport().device.reset();
  }
}

bool CFxSheet::OnInitDialog() {
  const bool r = CPropertySheet::OnInitDialog();
  if (child_) {
    // The view's display array sampled down to the thumbnail's width.
    const WaveViewState& s = child_->state();
    const int channels = child_->document().GetSequence() ? child_->document().GetSequence()->GetChannels() : 1;
    const int width = thumb1_->width();
    // A display 900 wide over a thumbnail of 180 gives a step of 5. A display narrower than the
    // thumbnail would give 0 and is raised to 1.
    const int step = std::max(1, s.displayWidth / width);
    std::vector<std::int8_t> thumb;
    for (std::size_t i = 0; i < static_cast<std::size_t>(width * channels); ++i) {
      const std::size_t at = i * static_cast<std::size_t>(step);
      // The display array may hold fewer values than the thumbnail has room for; the curve then
      // ends early.
      if (at >= s.display.size()) break;
      thumb.push_back(s.display[at]);
    }
    thumb1_->SetSamples(thumb, channels);
    thumb2_->SetSamples(thumb, channels);
  }
  return r;
}

// Serves both Preview and Stop. The first click stays in the event loop below while the sound
// plays. A click on Stop enters again from that loop, finds idle_ false and goes straight to the
// clean-up, which resets the device. Once the outstanding buffers have come back, endPreview
// clears previewing_ and the first call leaves its loop.
void CFxSheet::OnPreview() {
  QDialogButtonBox* box = buttonBox();
  if (idle_ && child_) {
    idle_ = false;
    WaveViewState& s = child_->state();
    // startPreview may shorten the selection to the part it plays, so both ends are kept and put
    // back afterwards.
    savedStart_ = s.selStart;
    savedEnd_ = s.selEnd;
    box->setEnabled(false);
    preview_->setText(QStringLiteral("&Stop"));
    if (startPreview()) {
      // Processing events can destroy this sheet, so the guarded pointer is tested before members
      // are touched again.
      QPointer<CFxSheet> self(this);
      while (self && previewing_) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      if (!self) return;
    }
  }
  idle_ = true;
  if (child_) {
    child_->state().selStart = savedStart_;
    child_->state().selEnd = savedEnd_;
  }
  box->setEnabled(true);
  preview_->setText(QStringLiteral("&Preview"));
  if (previewing_ && Transport().device) {
    Transport().busy = false;
    Transport().device->Reset();
  }
}

// Returns true once at least one block is queued. When nothing can be played, a device opened here
// is closed again so that the transport does not stay occupied.
bool CFxSheet::startPreview() {
  TransportState& t = Transport();
  CAudioSequence* seq = child_->document().GetSequence();
  if (!t.Free() || !seq) return false;
  const WaveFormat f = seq->CurrentFormat();
  if (!t.device) {
    QPointer<CFxSheet> self(this);
    t.device = std::make_unique<CWaveOutDevice>(seq->GetBlockSize(), [self](WaveHeader* h) {
      // The callback only posts: onBufferDone runs later from the event loop, not inside the
      // device's call, so it may close and destroy the device. The pointer is tested again on
      // delivery, in case the sheet has gone meanwhile.
      QMetaObject::invokeMethod(
          self.data(),
          [self, h] {
            if (self) self->onBufferDone(h);
          },
          Qt::QueuedConnection);
    });
    if (!t.device->Open(f)) {
      t.device.reset();
      return false;
    }
  }
  WaveViewState& s = child_->state();
  // Seconds times bytes per second, divided by bytes per frame, gives frames: 5 * 176400 / 4 =
  // 220500. The product is formed in 64 bits because it can exceed 32.
  const std::uint64_t length = std::uint64_t{child_->PreviewLength()} * f.avgBytesPerSec / f.blockAlign;
  const std::uint32_t frames = seq->GetFrameCount();
  if (s.selection) {
    // Either end of the selection may be the larger one, so they are put in order first.
    start_ = std::min(s.selStart, s.selEnd);
    end_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(s.selStart, s.selEnd), start_ + length));
    s.selEnd = end_;
  } else {
    // Without a selection the whole rest of the sound plays; Stop ends it.
    start_ = s.cursor;
    end_ = frames;
  }
  // Nothing to play: an empty range, or a cursor at the end of the sound.
  if (start_ >= end_ || start_ >= frames) {
    t.device->Close();
    t.device.reset();
    return false;
  }
  t.busy = true;
  previewing_ = true;
  const std::uint64_t fs = f.blockAlign, bs = seq->GetBlockSize();
  next_ = static_cast<std::uint32_t>(start_ * fs / bs);
  // end_ is exclusive, hence the -1: an end exactly on a block boundary does not pull in the next
  // block. Frames 3000 to 10000 at 4 bytes each with blocks of 16384 run from block 0 to 39999 /
  // 16384 = 2.
  last_ = static_cast<std::uint32_t>((end_ * fs - 1) / bs);
  inFlight_ = 0;
  // Two blocks are queued at the start, so one is waiting while the other plays; onBufferDone then
  // adds one for each that finishes.
  for (int i = 0; i < 2 && next_ <= last_; ++i) queueBlock(next_++);
  // With no block queued no completion will arrive, and OnPreview would wait in its loop without
  // end.
  if (inFlight_ == 0) endPreview();
  return previewing_;
}

// Reads one block, runs the effect on it and hands it to the device. After a successful Queue the
// block and its request belong to the playback and are freed in onBufferDone; on failure they are
// freed here.
bool CFxSheet::queueBlock(std::uint32_t index) {
  TransportState& t = Transport();
  CAudioSequence* seq = child_->document().GetSequence();
  auto* b = new CDataBlock(index, {}, seq->GetBlockSize());
  const bool read = seq->ReadBlock(*b, false);
  if (!read || b->length_ == 0) {
    delete b;
    return false;
  }
  // Works on the block just read, and nothing here writes it back, so a preview does not alter the
  // document.
  processor_->Process(b, 0, b->GetFrameCount(), nullptr);
  const std::uint64_t fs = seq->CurrentFormat().blockAlign, bs = seq->GetBlockSize();
  auto* r = new PlayRequest{seq, b, index, 1, last_, 0, static_cast<std::int32_t>(b->length_)};
  // start and end are byte offsets within this block. In the example of frames 3000 to 10000,
  // block 0 starts at byte 12000 and block 2 ends at 40000 - 32768 = 7232.
  if (index == static_cast<std::uint32_t>(start_ * fs / bs))
    r->start = static_cast<std::int32_t>(start_ * fs - bs * index);
  if (index == last_) r->end = static_cast<std::int32_t>(std::min<std::uint64_t>(b->length_, end_ * fs - bs * index));
  // A short block can end before the start offset; it then plays as empty instead of with a
  // negative length.
  if (r->end < r->start) r->end = r->start;
  if (!t.device || !t.device->Queue(*b, r)) {
    delete b;
    delete r;
    return false;
  }
  ++queued_;
  ++inFlight_;
  maxInFlight_ = std::max(maxInFlight_, inFlight_);
  return true;
}

void CFxSheet::onBufferDone(WaveHeader* header) {
  TransportState& t = Transport();
  // Fetched first, because the header is released just below.
  PlayRequest* r = header->user;
  if (t.device)
    t.device->UnprepareHeader(header);
  else
    delete header;
  --inFlight_;
  delete r->block;
  delete r;
  // After Stop, busy is false: nothing more is queued, the count runs down to 0 and the last
  // completion ends the preview.
  if (t.busy && previewing_ && next_ <= last_) queueBlock(next_++);
  if (inFlight_ == 0) endPreview();
}

// Gives the transport back for other playback. Clearing previewing_ is what releases the loop in
// OnPreview.
void CFxSheet::endPreview() {
  TransportState& t = Transport();
  if (t.device) t.device->Close();
  t.device.reset();
  t.busy = false;
  previewing_ = false;
}

// --- Making processors and pages -----------------------------------------------------------------

std::unique_ptr<CFxProcessor> MakeFxProcessor(unsigned command, const FxDocFacts& f, std::uint64_t rangeStart,
                                              std::uint64_t rangeEnd) {
  // Bytes per frame: 2 channels of 16 bits give 4.
  const int align = f.channels * f.bits / 8;
  switch (command) {
    case ID_ECHO: return std::make_unique<CFxEcho>();
    case ID_FLANGE: return std::make_unique<CFxFlange>();
    case ID_PITCH_SHIFT: return std::make_unique<CFxPitchShift>();
    case ID_POP_REMOVAL: return std::make_unique<CFxPopRemoval>();
    case ID_GRAPHIC_EQ: return std::make_unique<CFxGraphicEQ>();
    case ID_FORMAT_CONVERSION: return std::make_unique<CFxAudioFormat>(f.rate, f.bits, f.channels);
    case ID_FADE: return std::make_unique<CFxFade>(rangeStart, rangeEnd);
    case ID_INVERT: return std::make_unique<CFxInvert>(f.channels);
    case ID_DC_OFFSET: return std::make_unique<CFxDCOffset>(f.channels, align);
    case ID_AMPLIFY: return std::make_unique<CFxAmplify>(f.channels, align);
    // Other commands have no processor; OnEffect then returns without showing a sheet.
    default: return nullptr;
  }
}

CFxGenPage* MakeFxPage(CFxProcessor& processor, const FxDocFacts& facts) {
  // The format conversion is recognised by its type, since its page needs controls that the
  // parameter specs do not describe.
  if (auto* format = dynamic_cast<CFxAudioFormat*>(&processor)) return new CFxAudioFormatGenPage(*format, facts);
  return new CFxGenPage(processor, facts);
}

// --- The commands --------------------------------------------------------------------------------

void CWAVEMDIChildWnd::BindEffectCommands() {
  for (unsigned id : {ID_ECHO, ID_FLANGE, ID_PITCH_SHIFT, ID_POP_REMOVAL, ID_GRAPHIC_EQ, ID_FORMAT_CONVERSION, ID_FADE,
                      ID_INVERT, ID_DC_OFFSET, ID_AMPLIFY})
    onCommand(id, [this, id] { OnEffect(id); });
}

// Returns 0 on success, on Cancel and when the effect cannot start; otherwise the number of the
// message shown.
int CWAVEMDIChildWnd::OnEffect(unsigned id) {
  CAudioSequence* seq = doc_->GetSequence();
  if (!seq || !doc_->CanApplyEffect() || !Transport().Free()) return 0;
  const WaveFormat f = seq->CurrentFormat();
  const FxDocFacts facts{f.samplesPerSec, f.bitsPerSample, f.channels};
  FxSelection selection;
  // A selection with equal ends counts as none, and the effect then covers the whole sound.
  if (state_->selection && state_->selStart != state_->selEnd)
    selection = {true, std::min(state_->selStart, state_->selEnd), std::max(state_->selStart, state_->selEnd)};
  const std::uint64_t rangeStart = selection.has ? selection.first : 0;
  const std::uint64_t rangeEnd = selection.has ? selection.end : seq->GetFrameCount();
  std::unique_ptr<CFxProcessor> processor = MakeFxProcessor(id, facts, rangeStart, rangeEnd);
  if (!processor) return 0;
  int result = 0;
  {
    // The sheet lives only in this block: its destructor has released a running preview before the
    // sound is changed, while the processor, declared outside, keeps the chosen parameters.
    CFxSheet sheet(QString::fromUtf8(processor->Info()->caption), this, processor.get());
    for (int i = 0; i < processor->GetPageCount(); ++i) sheet.AddPage(MakeFxPage(*processor, facts));
    // Cancel needs no undoing, because the pages have changed only the processor.
    if (sheet.DoModal() != ui::IDOK) return 0;
    // Must happen before the sheet and its pages go out of scope.
    for (int i = 0; i < sheet.GetPageCount(); ++i)
      if (auto* page = qobject_cast<CFxGenPage*>(sheet.GetPage(i))) page->ReadControls();
  }
  StopOverview(pyramid_);
  if (auto* format = dynamic_cast<CFxAudioFormat*>(processor.get())) {
    // A conversion concerns the whole document, so the selection is not passed on. The zoom is
    // recomputed because a new rate can change the number of frames.
    result = doc_->ConvertFormat({static_cast<std::uint32_t>(format->params[0]),
                                  static_cast<std::uint16_t>(format->params[1]),
                                  static_cast<std::uint16_t>(format->params[2])});
    state_->RecomputeZoom(state_->displayWidth, std::max<std::uint32_t>(state_->zoom, 1));
    fitZoom_ = state_->fitZoom;
  } else {
    result = doc_->ApplyEffect(*processor, selection);
  }
  // A nonzero result is itself the message number. The views are refreshed after a failure too.
  if (result != 0) ui::AfxMessageBox(static_cast<unsigned>(result));
  StartOverview(pyramid_, *this, background_);
  view_->OnUpdate(doc_->IsNewDocument(), progress_);
  ruler_->update();
  overview_->update();
  UpdatePanes();
  return result;
}

}  // namespace waveedit
