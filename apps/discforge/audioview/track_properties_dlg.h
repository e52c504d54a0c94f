#pragma once
// The dialogs that show a track's audio sources: Track Properties (template 104: title, number,
// the sources, CD Plus Info) and the audio source chooser (template 131). Both list the sources
// in a CFontListBox: two lines and an icon per source. Modal, UI thread.
#include <QListWidget>
#include <QString>

#include <functional>
#include <vector>

#include "ui/core/dialog.h"

class QLineEdit;
class QPushButton;

namespace engine {
class AudioResource;
class DiscDescriptor;
class TrackDescriptor;
class TrackResource;
}  // namespace engine

namespace discforge::audioview {

// The source icons: image 0 for a WAV file, image 1 for any other source, 16 x 15 each.
QPixmap SourceIcon(int image);

// The beep of a refused entry (tests replace it).
void SetTrackDialogBeeper(std::function<void()> beeper);

class CFontListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CFontListBox(QWidget* parent = nullptr);
  void addSource(engine::AudioResource* source);
  engine::AudioResource* sourceAt(int row) const;
  int itemHeight() const { return itemHeight_; }

 protected:
  void changeEvent(QEvent* e) override;

 private:
  int itemHeight_ = 32;
};

class CTrackPropertiesDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CTrackPropertiesDlg(engine::DiscDescriptor& disc, engine::TrackDescriptor& track, QWidget* parent = nullptr);

  int trackNumber = 0;
  QString title;

  QLineEdit* titleEdit() const { return titleEdit_; }
  QLineEdit* numberEdit() const { return numberEdit_; }
  CFontListBox* sourceList() const { return sources_; }
  QPushButton* cdPlusButton() const { return cdPlus_; }

  void OnOK() override;
  // Button 1218: the CD Plus sheet for the selected source with the number in the dialog.
  void OnCDPlusInfo();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  engine::DiscDescriptor& disc_;
  engine::TrackDescriptor& track_;
  QLineEdit* titleEdit_;
  QLineEdit* numberEdit_;
  CFontListBox* sources_;
  QPushButton* cdPlus_;
};

class CAudioSourceDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CAudioSourceDlg(const std::vector<engine::TrackResource*>& offered, QWidget* parent = nullptr);
  // The chosen source after OK (none before).
  engine::TrackResource* chosen() const { return chosen_; }
  CFontListBox* sourceList() const { return sources_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  const std::vector<engine::TrackResource*>& offered_;
  engine::TrackResource* chosen_ = nullptr;
  CFontListBox* sources_;
};

}  // namespace discforge::audioview
