#pragma once
// CAboutDlg: the About box (dialog 130): product name, version, notices and a small picture of a
// figure of seven blocks that tumbles with randomly drifting speeds. A click on the picture
// enlarges it to the size of the hidden placeholder 1075 and scrolls the credits over the figure;
// another click shrinks it again. Frames are composed off screen (COffscreenDC) every 25 ms.
// UI thread.
#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>

#include "ui/core/dialog.h"

class QLabel;
class QPainter;

namespace discforge::shell {

// The C runtime's rand(): a linear congruential generator of 15-bit numbers, seeded by tests.
class AboutRandom {
 public:
  explicit AboutRandom(std::uint32_t seed = 1) : state_(seed) {}
  void seed(std::uint32_t s) { state_ = s; }
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return int((state_ >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t state_;
};

// The picture the dialog composes its frames in, sized to the picture control.
class COffscreenDC {
 public:
  // False when the picture cannot be made (an empty size).
  bool Create(int width, int height);
  QImage& image() { return image_; }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

// Button 1074: shows the last composed frame.
class CAboutPicture : public QPushButton {
  Q_OBJECT
 public:
  explicit CAboutPicture(QWidget* parent);
  void setFrame(const QImage* frame) {
    frame_ = frame;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const QImage* frame_ = nullptr;
};

class CAboutDlg : public ui::CDialog {
  Q_OBJECT
 public:
  struct Point3 {
    std::int16_t x, y, z;
    bool operator==(const Point3&) const = default;
  };
  static constexpr int kPoints = 56;
  static constexpr int kBlocks = 7;
  static constexpr int kStartDelay = 70;
  static constexpr int kTimerId = 3;
  static constexpr int kTimerMs = 25;

  explicit CAboutDlg(QWidget* parent = nullptr);
  ~CAboutDlg() override;

  // The credits from their text: lines end at each carriage return (the character after it, the
  // line feed, is skipped); a trailing zero byte ends the text.
  void LoadCredits(const QByteArray& text);
  void OnOK() override;

  // One timer tick: a frame, then (after the start delay) the motion.
  void OnTimer();
  void RenderFrame();
  void OnPictureClicked();
  void RotatePoints();
  // Projects the rotated points for a picture of `width` x `height`.
  void ProjectPoints(int width, int height);

  // How a credits line is drawn: its text, and whether in the heading font (`previous` is the
  // previous line's choice).
  struct CreditLine {
    QString text;
    bool heading;
  };
  static CreditLine creditStyle(const QString& line, bool previous);

  // What tests look at and set.
  static const std::array<Point3, kPoints>& model();
  std::array<Point3, kPoints>& points() { return points_; }
  std::array<double, 3>& angles() { return angles_; }
  std::array<double, 3>& speeds() { return speeds_; }
  std::array<double, 3>& accelerations() { return accelerations_; }
  AboutRandom& random() { return random_; }
  int startDelay() const { return startDelay_; }
  int scrollOffset() const { return scrollOffset_; }
  int linesDrawn() const { return linesDrawn_; }
  bool enlarged() const { return enlarged_ != 0; }
  bool timerActive() const { return timer_.isActive(); }
  QStringList& credits() { return credits_; }
  const QImage& frame() const { return offscreen_.image(); }
  const QFont& normalFont() const { return normalFont_; }
  const QFont& headingFont() const { return headingFont_; }
  QWidget* picture() const;
  QWidget* fullImage() const;
  const QString& versionText() const { return version_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void drawCredits(QPainter& p, int width, int height);

  QString version_;
  std::array<Point3, kPoints> points_{};
  std::array<double, 3> angles_{};
  std::array<double, 3> speeds_{};
  std::array<double, 3> accelerations_{};
  COffscreenDC offscreen_;
  QTimer timer_;
  int startDelay_ = kStartDelay;
  QStringList credits_;
  int scrollOffset_ = 0;
  QFont normalFont_, headingFont_;
  int enlarged_ = 0;
  QSize smallSize_;
  int linesDrawn_ = 0;
  AboutRandom random_;
  QLabel* versionLabel_ = nullptr;
  CAboutPicture* picture_ = nullptr;
  QPushButton* fullImage_ = nullptr;
};

}  // namespace discforge::shell
