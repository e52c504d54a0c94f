#pragma once
// The slide show dialog the source view runs (one picture at a time, the next one handed in by the
// view) and the Rename All dialog the document asks for its base name. UI thread only; the slide
// show measures its delay on ui/core's tick count and ticks on a window timer.
#include <QSize>

#include <memory>

#include "apps/pcdforge/picture/dib.h"
#include "ui/core/dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace photocd {

class CSlideShowDlg : public ui::CDialog {
  Q_OBJECT
 public:
  static constexpr unsigned kTimer = 10;
  static constexpr unsigned kTimerPeriod = 445;
  CSlideShowDlg(bool automatic, int delaySeconds, QWidget* parent = nullptr);
  ~CSlideShowDlg() override;

  // The space the dialog adds around its picture.
  static QSize GetFrameExtra();

  // The view's side of the contract.
  void SetTitle(const QString& t) { title_ = t; }
  void SetNameText(const QString& t) { nameText_ = t; }
  void SetPending(std::unique_ptr<CDib> picture) { pending_ = std::move(picture); }
  bool HasPending() const { return pending_ != nullptr; }
  void SetRemaining(int n) { remaining_ = n; }
  int Remaining() const { return remaining_; }
  void SetPictureSize(QSize s) { pictureWidth_ = s.width(), pictureHeight_ = s.height(); }
  QSize PictureSize() const { return {pictureWidth_, pictureHeight_}; }
  bool Automatic() const { return automatic_; }
  const CDib* Current() const { return current_.get(); }
  QPushButton* Button() const { return button_; }

  void OnOK() override;
  void OnTimer();
  void ShowNextPicture();

 protected:
  bool OnInitDialog() override;
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  class Picture;
  void takePending();

  bool nextRequested_ = false;
  std::unique_ptr<CDib> current_;
  std::uint32_t shownAt_ = 0;
  Picture* picture_;
  QLabel* name_;
  QPushButton* button_;
  bool automatic_;
  int delaySeconds_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  std::unique_ptr<CDib> pending_;
  QString title_, nameText_;
  int remaining_ = 0;
};

class CRenameAllDlg : public ui::CDialog {
  Q_OBJECT
 public:
  // The layout's image count decides how many digits the numbers take.
  CRenameAllDlg(bool longNames, int imageCount, QWidget* parent = nullptr);
  // What the numbers leave of 8 characters (8.3 names) or of 30 with ".PCD" (long names).
  static int Limit(bool longNames, int imageCount);
  int Limit() const { return limit_; }
  QString baseName, example;
  QLineEdit* Edit() const { return edit_; }
  QLabel* ExampleLabel() const { return exampleLabel_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void changed();
  bool longNames_;
  int limit_;
  QLineEdit* edit_;
  QLabel* exampleLabel_;
};

}  // namespace photocd
