#pragma once
// The main frame's level meter: per channel a row of coloured segment widgets, the first
// value / (range / count) of them lit. UI thread.
#include <QColor>
#include <QWidget>

#include <vector>

namespace waveedit {

class CLevelSegment : public QWidget {
  Q_OBJECT
 public:
  CLevelSegment(QColor lit, QColor unlit, QWidget* parent);
  bool IsLit() const { return lit_; }
  void Light(bool on);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor litColour_, unlitColour_;
  bool lit_ = false;
};

class CLevelMeterBar : public QWidget {
  Q_OBJECT
 public:
  explicit CLevelMeterBar(QWidget* parent = nullptr);
  bool SetSegmentCount(int n);
  // One segment per channel for each of `count`; answers the segments of channel 1.
  int AddSegments(QColor lit, QColor unlit, int count);
  void SetRange(int minimum, int maximum);
  void SetLevel(int value, int channel);
  void Reset();
  const std::vector<CLevelSegment*>& Segments(int channel) const { return segments_[channel ? 1 : 0]; }
  // The frame's meter: 8 green, 5 yellow, 2 red.
  static CLevelMeterBar* MakeFrameMeter(QWidget* parent);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void place();
  int count_ = 15;
  int minimum_ = 0, maximum_ = 0, perSegment_ = 0;
  std::vector<CLevelSegment*> segments_[2];
};

}  // namespace waveedit
