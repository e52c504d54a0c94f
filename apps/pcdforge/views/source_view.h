#pragma once
// The source pane: the thumbnails of the current source (a Photo CD, a catalogue, a stock library
// or a folder of image packs) in a scrolling grid, reloaded when the disc changes (a poll once a
// second on window timer 6), from which pictures go to the layout. UI thread only.
#include <QLabel>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "apps/pcdforge/source/source_disc.h"
#include "apps/pcdforge/views/view_frame.h"
#include "ui/imglist/img_list.h"

namespace photocd {

class CCdcatDoc;
class CSlideShowDlg;

class CCDView : public imglist::CImgList {
  Q_OBJECT
 public:
  static constexpr unsigned kPollTimer = 6;
  static constexpr unsigned kPollPeriod = 1000;
  static constexpr unsigned kSlideTimer = 100;
  enum RefreshMode { kDriveChanged = 1, kRefreshCommand = 2, kEmptyDrive = 3, kPcdFiles = 4, kInitial = 5 };

  // Reads "ImagePath" and "CheckName" and, unless "DiscPolling" is 0, starts polling.
  CCDView(CCdcatDoc& doc, PcdViewFrame& frame, SourceDrives& drives, QWidget* parent = nullptr);
  ~CCDView() override;  // writes the two paths back

  void OnInitialUpdate();
  void OnUpdate();
  void Refresh(int mode, const std::vector<std::string>* names = nullptr);
  // Takes a source made elsewhere (a catalogue's other series) as the loaded one; null empties.
  void LoadSource(std::unique_ptr<CSourceDisc> source);
  // The document talks to discforge: no polling meanwhile.
  void PauseDiscPolling(bool pause);
  void PollDrive();
  // New thumbnail mode and size from the options.
  void SetThumbnailMode(int mode, int size);

  // Commands.
  void OnAddAll();
  void OnAddSelected();
  void OnViewSelected();
  void OnViewAll();
  void OnCopy();
  void OnFind();
  void OnFindNext();
  void OnProperties();
  void OnSelectDrive();
  void OnDiscProperties();
  void OnShowPcdFiles();
  // Whether each command is enabled now.
  bool CanAdd() const { return source_ != nullptr; }
  bool CanView() const;
  bool CanViewAll() const;
  bool CanUseSelection() const;

  CSourceDisc* Source() const { return source_.get(); }
  int Kind() const { return kind_; }
  std::vector<std::uint8_t>& Marks() { return marks_; }
  const std::string& ImagePath() const { return imagePath_; }
  void SetImagePath(const std::string& p) { imagePath_ = p; }
  const std::string& CheckName() const { return checkName_; }
  const std::string& DiscLabel() const { return discLabel_; }
  const QString& FindText() const { return findText_; }
  void SetFind(const QString& text, bool up) { findText_ = text, findUp_ = up ? 1 : 0; }
  QLabel* Hint() const { return hint_; }
  // The source's thumbnail of image n in the current mode.
  std::unique_ptr<CDib> Thumbnail(int n);
  // The slide show's picture of image n, as the dialog gets it; null when it cannot be read.
  std::unique_ptr<CDib> SlidePicture(int n, QSize area, bool* fit = nullptr);

  // CImgList
  QImage GetItemImage(int item) override;
  bool IsItemMarked(int item, int purpose) override;
  void OnItemSelected(int item) override;
  bool GetDropTarget(QWidget** target, int* scrollRows, QPoint* point) override;
  void DropItems(QWidget* target, QPoint* point) override;
  bool SelectAt(bool shift, int x, int y) override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  void showSource();
  void addRange(int first, int last, bool doubleClick);
  void slideShow(int first, int last);
  void search();
  void updateHint();
  void labelTest(int drive);
  std::string rootOfLocation() const;
  int cellSize() const;

  CCdcatDoc& doc_;
  PcdViewFrame& frame_;
  SourceDrives& drives_;
  std::unique_ptr<CSourceDisc> source_;
  std::string imagePath_;
  std::string checkName_;
  int kind_ = 0;
  std::vector<std::uint8_t> marks_;
  int mode_ = 1;
  int customSize_ = 124;
  QString findText_;
  int findUp_ = 0;
  CSlideShowDlg* slideShow_ = nullptr;
  std::uint16_t nextShown_ = 0, lastShown_ = 0;
  QPointer<QLabel> hint_;
  std::string discLabel_;
  int discSeen_ = 0;
  bool polling_ = false;
};

}  // namespace photocd
