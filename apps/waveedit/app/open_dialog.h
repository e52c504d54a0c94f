#pragma once
// The Open and Save As dialog: a non-native file dialog with an "Information" group that shows the
// selected WAV file's format, and (Open only) a Preview button that plays the whole file through
// the process's one wave output, turning into "Stop" meanwhile.
#include <QFileDialog>

#include <memory>

#include "apps/waveedit/model/audio_sequence.h"
#include "apps/waveedit/model/wave_devices.h"
#include "apps/waveedit/model/wave_settings.h"

class QLabel;
class QPushButton;

namespace waveedit {

class COpenFileDlg : public QFileDialog {
  Q_OBJECT
 public:
  // `filter` in the string table's form ("Name|pattern|Name|pattern||").
  COpenFileDlg(bool open, QWidget* parent, const QString& filter, const QString& defaultExtension,
               const CWAVESettings& settings);
  ~COpenFileDlg() override;
  // The information statics 1139..1144 and the Preview button 1041.
  QLabel* InfoLine(unsigned id) const;
  QPushButton* PreviewButton() const { return preview_; }
  bool PreviewIdle() const { return previewIdle_; }
  void OnSelChange(const QString& path);
  void OnPreview();
  void done(int result) override;  // a running preview ends first

 private:
  void OnPreviewDone(WaveHeader* header);
  void EndPreview();
  bool open_;
  const CWAVESettings& settings_;
  QString selected_;
  std::unique_ptr<CAudioSequence> sequence_;
  PlaybackBuffers buffers_;
  bool madeDevice_ = false;
  bool previewIdle_ = true;
  QLabel* lines_[6] = {};
  QPushButton* preview_ = nullptr;
};

}  // namespace waveedit
