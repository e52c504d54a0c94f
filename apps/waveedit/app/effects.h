#pragma once
// The Effects menu's user interface: the effect pages over a processor's parameters with their
// named presets, the format conversion page, and the effect sheet with its waveform thumbnails
// and Preview, which plays processed copies of the blocks through the process's one transport.
#include <QFrame>
#include <QPointer>

#include <memory>
#include <vector>

#include "apps/waveedit/model/fx_effects.h"
#include "apps/waveedit/model/fx_presets.h"
#include "apps/waveedit/model/wave_devices.h"
#include "ui/core/property_sheet.h"

class QAbstractSlider;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace waveedit {

class CWAVEMDIChildWnd;

// What a page needs of the active document.
struct FxDocFacts {
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16, channels = 2;
};

// One effect's page: a control per parameter (vertical sliders show the maximum at the top), the
// value labels, and the preset combo box with Save and Delete over the effect's preset file.
class CFxGenPage : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CFxGenPage(CFxProcessor& processor, const FxDocFacts& facts);
  ~CFxGenPage() override;
  CFxPresetStore& store() { return *store_; }
  QComboBox* presetCombo() const { return combo_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* deleteButton() const { return delete_; }
  QWidget* control(int param) const { return controls_.at(static_cast<std::size_t>(param)); }
  QLabel* valueLabel(int param) const { return labels_.at(static_cast<std::size_t>(param)); }

  // Parameters to controls and labels, and back from the controls that are not sliders.
  virtual void Refresh();
  virtual void ReadControls();
  void ChoosePreset(int item);
  void OnSave();
  void OnDelete();

 protected:
  bool OnInitDialog() override;
  virtual void BuildControls(QGridLayout* grid);
  void setParam(int i, std::int32_t v);

  CFxProcessor& processor_;
  const FxEffectInfo& info_;
  FxDocFacts facts_;
  std::unique_ptr<CFxPresetStore> store_;
  QComboBox* combo_ = nullptr;
  QPushButton *save_ = nullptr, *delete_ = nullptr;
  std::vector<QWidget*> controls_;
  std::vector<QLabel*> labels_;
  bool refreshing_ = false;
};

// Format conversion: the current and new format, the rate as text or from the list, the channel
// and size radio buttons.
class CFxAudioFormatGenPage : public CFxGenPage {
  Q_OBJECT
 public:
  CFxAudioFormatGenPage(CFxAudioFormat& processor, const FxDocFacts& facts);
  void Refresh() override;
  void ReadControls() override;
  // The rate field lost the focus: a text without a positive number keeps the previous rate.
  void OnRateEdited();

 protected:
  void BuildControls(QGridLayout* grid) override;
  bool OnInitDialog() override;

 private:
  QLabel *current_ = nullptr, *new_ = nullptr;
  QLineEdit* rate_ = nullptr;
  QComboBox* rates_ = nullptr;
  QRadioButton *mono_ = nullptr, *stereo_ = nullptr, *bits8_ = nullptr, *bits16_ = nullptr;
};

// The waveform thumbnail beside the pages: the view's display array sampled to the width.
class CFxThumbnail : public QFrame {
  Q_OBJECT
 public:
  explicit CFxThumbnail(QWidget* parent = nullptr);
  void SetSamples(std::vector<std::int8_t> samples, int channels);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::int8_t> samples_;
  int channels_ = 1;
};

// The effect sheet: the processor's pages, two thumbnails and Preview (control 1056). A preview
// plays at most PreviewLength seconds from the selection's start, or without a selection from the
// cursor to the end, processing a copy of each block as the device hands buffers back, two in
// flight at most.
class CFxSheet : public ui::CPropertySheet {
  Q_OBJECT
 public:
  CFxSheet(const QString& caption, CWAVEMDIChildWnd* child, CFxProcessor* processor);
  ~CFxSheet() override;
  QPushButton* previewButton() const { return preview_; }
  bool Idle() const { return idle_; }
  void OnPreview();
  int MaxInFlight() const { return maxInFlight_; }
  int BlocksQueued() const { return queued_; }

 protected:
  bool OnInitDialog() override;

 private:
  bool startPreview();
  bool queueBlock(std::uint32_t index);
  void onBufferDone(WaveHeader* header);
  void endPreview();
  CWAVEMDIChildWnd* child_;
  CFxProcessor* processor_;
  QPushButton* preview_ = nullptr;
  CFxThumbnail *thumb1_ = nullptr, *thumb2_ = nullptr;
  bool idle_ = true, previewing_ = false;
  std::uint32_t savedStart_ = 0, savedEnd_ = 0;
  std::uint32_t start_ = 0, end_ = 0, next_ = 0, last_ = 0;
  int inFlight_ = 0, maxInFlight_ = 0, queued_ = 0;
};

// The processor of an Effects command (32779 ... 32800) for the document's format and range.
std::unique_ptr<CFxProcessor> MakeFxProcessor(unsigned command, const FxDocFacts& facts, std::uint64_t rangeStart,
                                              std::uint64_t rangeEnd);
// The page of a processor made by MakeFxProcessor.
CFxGenPage* MakeFxPage(CFxProcessor& processor, const FxDocFacts& facts);

}  // namespace waveedit
