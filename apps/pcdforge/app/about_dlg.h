#pragma once
// The About box (dialog 100): "Version %1" (control 1120) and, every second, a thumbnail of the
// source view's images picked at random (control 1119). UI thread.
#include <functional>
#include <memory>
#include <random>

#include "apps/pcdforge/picture/dib.h"
#include "ui/core/dialog.h"

class QLabel;

namespace photocd {
class CFramedPicture;
}

namespace photocd::app {

// The source view's images as the About box sees them.
struct AboutSource {
  std::function<int()> imageCount;                            // 0 without a source
  std::function<std::unique_ptr<CDib>(int image)> thumbnail;  // images count from 1
};

class CCdcatAboutDlg : public ui::CDialog {
 public:
  CCdcatAboutDlg(AboutSource source, QWidget* parent = nullptr, unsigned seed = std::random_device{}());
  ~CCdcatAboutDlg() override;
  // Timer 11's tick.
  void OnTimer();
  int lastImage() const { return last_; }
  QLabel* version() const { return version_; }
  CFramedPicture* picture() const { return picture_; }

 protected:
  bool OnInitDialog() override;
  void done(int r) override;

 private:
  AboutSource source_;
  std::mt19937 random_;
  QLabel* version_;
  CFramedPicture* picture_;
  int last_ = 0;
};

}  // namespace photocd::app
