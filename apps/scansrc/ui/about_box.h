#pragma once
// scansrc's about box: a tumbling ring of seven prisms in the picture area and, on a double click
// there, a scrolling credits roll. The 50 ms timer and the random numbers are replaceable so tests
// can step it. UI thread only.
#include <QImage>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>

#include "ui/core/dialog.h"

namespace scansrc::ui {

// The credits text, split into lines at each carriage return (a line feed after it is skipped).
QStringList SplitCredits(const QString& text);

class CAboutDlg : public ::ui::CDialog {
 public:
  CAboutDlg(QWidget* parent, const QString& title, const QString& text, QStringList credits,
            std::function<int()> random = nullptr);

  void Tick();           // one timer step: a frame, then the motion
  void ToggleCredits();  // what a double click on the picture area does
  bool CreditsShown() const { return credits_shown_; }
  const QImage& Surface() const { return surface_; }
  QWidget& Picture() { return *picture_; }
  QTimer& Timer() { return timer_; }
  int StartDelay() const { return delay_; }
  int ScrollOffset() const { return offset_; }

 protected:
  bool OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void remakeSurface();
  void drawFrame();
  void drawModel(QPainter& p);
  void drawCredits(QPainter& p);

  QWidget* picture_;      // 4542
  QWidget* creditsArea_;  // 4548: its size is the credits roll's
  QStringList credits_;
  QImage surface_;
  QTimer timer_;
  std::function<int()> random_;
  std::array<double, 3> angle_{}, velocity_{}, acceleration_{};
  int delay_ = 40;
  int offset_ = 0;
  bool credits_shown_ = false;
  QSize saved_;
};

// The export's work: the modal about box over `parent` with the credits of the data source.
void AboutBox(QWidget* parent, const QString& title, const QString& text);

}  // namespace scansrc::ui
