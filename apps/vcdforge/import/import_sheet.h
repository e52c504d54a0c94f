#pragma once
// The import sheet: the three pages shown when a file becomes a play item or a play item's
// properties are edited. The General page loads the source on a worker thread while "Loading
// File..." blinks, previews it and picks the item's frame; the Video page shows the source's
// format and the output format of an encoded source; the Audio page chooses the source's own
// audio or a separate file. QtImportSheet runs it for the document.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "apps/vcdforge/model/document.h"
#include "apps/vcdforge/model/media_window.h"
#include "apps/vcdforge/model/resource.h"
#include "ui/core/property_sheet.h"

class QAbstractButton;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace vcdforge {

// Hundredths of a second as "hh:mm:ss:hh", without the hours (and minutes) while they are 0.
std::string FormatPlayTime(std::uint32_t hundredths);

class CImportPI;
class CImportVideo;

// The General page's preview (control 1121): the open resource draws into it.
class CImportPreview : public QWidget, public MediaWindow {
  Q_OBJECT
 public:
  enum State { kNotOpened = 0, kOpened = 1, kOpenFailed = 2 };
  explicit CImportPreview(CImportPI* page);
  State state() const { return state_; }
  void setFailed() { state_ = kOpenFailed; }

  int ClientWidth() const override { return width(); }
  int ClientHeight() const override { return height(); }
  void ShowPicture(const CDib& picture, bool stretch) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CImportPI* page_;
  State state_ = kNotOpened;
  QImage image_;
  bool stretch_ = true;
  bool painting_ = false;
};

class CImportPI : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CImportPI();
  ~CImportPI() override;

  // Set by the document.
  std::string sourcePath;
  int typeCode = 0;
  bool propertiesMode = false;
  const CDib* givenPicture = nullptr;  // the edited item's thumbnail; stays the item's
  CVideoResource* resource = nullptr;  // given, or the one loaded here
  CImportVideo* videoPage = nullptr;

  // Page data.
  QString frameText;
  QString itemName;
  int containsAudio = 0;
  int containsVideo = 0;
  int playTime = 0;
  int sliderPos = 1;

  bool IsLoading() const { return loading_; }
  // The new resource loaded here, handed to the caller.
  std::unique_ptr<CVideoResource> TakeLoaded();
  // What the page shows when it goes: the frame shown now replaces the picture, the resource closes.
  void Finish();
  // The frame shown when the page went, else the picture handed in.
  const CDib* Picture() const { return picture_ ? picture_.get() : givenPicture; }
  CImportPreview* preview() const { return preview_; }
  void SetOkEnabled();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;
  bool OnKillActive() override;

 private:
  void startLoading();
  void loadFinished();
  void onSlider(int action);
  void onFrameEdited();

  QGroupBox* group_;
  CImportPreview* preview_;
  QScrollBar* slider_;
  QLineEdit* frameEdit_;
  QLineEdit* nameEdit_;
  QAbstractButton* audioCheck_;
  QAbstractButton* videoCheck_;
  QLabel* playLabel_;
  QLineEdit* playEdit_;
  QLabel* secLabel_;
  std::unique_ptr<CVideoResource> loaded_;
  std::unique_ptr<CDib> picture_;
  bool loading_ = false;
  bool blink_ = false;
  bool finished_ = false;
  friend class CImportPreview;
};

class CImportVideo : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CImportVideo(CImportPI* general);
  int outputFormat = -1;  // 0 NTSC, 1 PAL, 2 Film, 3 NTSC high-resolution still, 4 PAL high-resolution still
  QAbstractButton* formatButton(int i) const;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  CImportPI* general_;
  QButtonGroup* formats_;
  QLabel *file_, *format_, *videoFormat_, *frames_, *size_, *playTime_, *playLabel_, *rate_;
};

class CImportAudio : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CImportAudio(CImportPI* general);
  int audioSource = -1;  // 0 the video source file, 1 another file
  QString otherPath;
  std::unique_ptr<CAudioResource> newAudio;  // made by Browse
  // What Browse runs: the document's audio file browser; null when nothing was chosen.
  std::function<std::unique_ptr<CAudioResource>()> browse;
  QAbstractButton* sourceButton(int i) const;
  void Refresh();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void onBrowse();
  CImportPI* general_;
  QButtonGroup* sources_;
  QLineEdit* path_;
  QLabel *format_, *audioFormat_, *playTime_;
  std::uint32_t time_ = 0;
};

class CImportPISheet : public ui::CPropertySheet {
  Q_OBJECT
 public:
  explicit CImportPISheet(int captionId, QWidget* parent = nullptr);
  CImportPI& general() { return *general_; }
  CImportVideo& video() { return *video_; }
  CImportAudio& audio() { return *audio_; }
  QPushButton* okButton() const;

 protected:
  bool OnInitDialog() override;

 private:
  CImportPI* general_;
  CImportVideo* video_;
  CImportAudio* audio_;
};

// The document's import sheet on Qt.
class QtImportSheet : public ImportSheet {
 public:
  explicit QtImportSheet(QWidget* parent = nullptr) : parent_(parent) {}
  ImportResult Run(const ImportRequest& request) override;
  // Browse on the Audio page.
  std::function<std::unique_ptr<CAudioResource>()> browseAudio;

 private:
  QWidget* parent_;
};

}  // namespace vcdforge
