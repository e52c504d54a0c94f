#pragma once
// The Disc Info Bar along the bottom of the main frame: a bar of how much of the disc the layout
// fills (data by priority family, audio tracks, blocks used by earlier sessions), a status picture,
// a scale, and two lines of text: the time (Audio Tracks) or space (Data Files) left, and the
// temporary space the disc needs with the space usable for it. UI thread only.
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "apps/discforge/shell/disc_info.h"
#include "apps/discforge/shell/scale_ruler.h"

namespace discforge::shell {

// The scale of the bar: time labels (base ruler) or, in space mode, sizes and 64,000-block steps.
class CDiscScaleRuler : public CScaleRuler {
  Q_OBJECT
 public:
  explicit CDiscScaleRuler(QWidget* parent = nullptr);
  enum Mode { kTime = 0, kSpace = 1 };
  void SetMode(Mode mode);
  Mode mode() const { return mode_; }
  void FormatLabel(unsigned value, QString& out) const override;
  void ChooseMajorUnit() override;

 private:
  Mode mode_ = kTime;
  static constexpr unsigned kBytesPerUnit = 2048;
};

class CDiscInfoBar : public QWidget {
  Q_OBJECT
 public:
  // `figures` answers the active layout's figures (the document's); `usableBytes` the temporary
  // space usable for a disc of the given type.
  CDiscInfoBar(std::function<DiscInfoFigures()> figures, std::function<std::uint64_t(int discType)> usableBytes,
               QWidget* parent = nullptr);

  void SetMode(CDiscScaleRuler::Mode mode);
  CDiscScaleRuler::Mode mode() const { return scale_->mode(); }
  CDiscScaleRuler* scale() const { return scale_; }

  // Each idle pass and timer tick: takes the figures, and repaints when the layout changed or
  // (every 30,000 ms, or when `forceUsable`) the usable space changed.
  void UpdateFigures(bool forceUsable = false);
  const DiscInfoFigures& figures() const { return figures_; }

  // 0 below 294,751 blocks (layout and used blocks), 1 below 344,251, 2 from there on.
  int statusPicture() const;
  QString firstLine() const;  // label and value, separated by a tab
  QString secondLine() const;
  QString usableText() const { return usableText_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QRect barRect() const;
  std::function<DiscInfoFigures()> source_;
  std::function<std::uint64_t(int)> usable_;
  DiscInfoFigures figures_;
  std::uint64_t lastChange_ = 0;
  std::uint32_t lastUsableTick_ = 0;
  bool usableOnce_ = false;
  QString usableText_;
  CDiscScaleRuler* scale_;
  QImage pictures_;
  QImage pattern_;
};

}  // namespace discforge::shell
