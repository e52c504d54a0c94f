#pragma once
// The view options the main frame holds for the run (never stored) and the Options sheet's three
// pages. UI thread.
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "apps/pcdforge/picture/dib.h"
#include "ui/core/property_sheet.h"

class QRadioButton;
class QCheckBox;
class QSpinBox;
class QLabel;

namespace photocd::app {

struct FrameOptions {
  int viewSize = 0;
  int slideAutomatic = 1;
  int slideDelay = 2;
  int longNames = 0;
  int showNewName = 1, showBrief = 1, showDate = 1, showSize = 1, showSourceType = 1;
  std::uint32_t sourceThumbSize = 0;  // choice in the high 16 bits, pixels in the low
  std::uint8_t layoutStyle = 1;
  bool operator==(const FrameOptions&) const = default;
};

// What taking new options asks of the views and the document.
struct OptionChanges {
  bool thumbSize = false;      // the source view's new thumbnail size
  bool layoutStyle = false;    // the layout view's style
  bool details = false;        // the layout view's detail texts
  bool rebuildLayout = false;  // discforge's layout, for the names
};
// Stores `next` into `current` and answers what changed that anyone must hear of.
OptionChanges TakeOptions(FrameOptions& current, const FrameOptions& next);

// The sample square of the source images page.
class CThumbPreview : public QWidget {
 public:
  explicit CThumbPreview(QWidget* parent);
  void SetPicture(std::unique_ptr<CDib> picture) { picture_ = std::move(picture); }
  // Without `activate` a preview not yet active ignores the size.
  void SetSize(int size, bool activate);
  int Size() const { return size_; }
  QSize sizeHint() const override { return {141, 141}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int size_ = 0;
  bool active_ = false;
  std::unique_ptr<CDib> picture_;
};

// Dialog 122.
class COptCDView : public ui::CPropertyPage {
 public:
  // `sourceLargest`: the source's largest thumbnail side, 0 without a source view; `cellSize`:
  // the source view's cell, 0 without one.
  COptCDView(std::uint32_t packed, int sourceLargest, int cellSize, std::unique_ptr<CDib> sample);
  int mode = 0;
  int size = 0;
  CThumbPreview* preview() const { return preview_; }
  QLineEdit* sizeEdit() const { return edit_; }
  void ClickMode(int m);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  int standardSize(int m) const;
  int sourceLargest_;
  QRadioButton* radios_[4];
  QLineEdit* edit_;
  QSpinBox* spin_;
  CThumbPreview* preview_;
  bool filling_ = false;
};

// Dialog 117.
class CViewOpt : public ui::CPropertyPage {
 public:
  CViewOpt(const FrameOptions& o);
  int viewSize, automatic, delay;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void enableDelay();
  QRadioButton* sizes_[4];
  QCheckBox* automatic_;
  QLineEdit* delay_;
  QLabel *delayLabel_, *secLabel_;
};

// Dialog 119.
class COptionsMisc : public ui::CPropertyPage {
 public:
  COptionsMisc(const FrameOptions& o);
  int longNames, style;
  int columns[5];  // New Name, Brief, Creation Date, File Size, Source Type

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void enableColumns();
  QCheckBox* longNames_;
  QRadioButton* styles_[2];
  QCheckBox* columns_[5];
};

}  // namespace photocd::app
