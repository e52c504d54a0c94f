#pragma once
// CScaleRuler: a thin ruler with a groove along its top, tick marks and labels, scaled so that its
// width is `total` units. A time scale by default (m:ss labels, `unitsPerSecond` units a second);
// derived classes change the labels and the spacing. The mouse does nothing. UI thread only.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

namespace discforge::shell {

class CScaleRuler : public QWidget {
  Q_OBJECT
 public:
  explicit CScaleRuler(QWidget* parent = nullptr);

  struct Step {
    unsigned threshold;  // seconds
    int step;            // seconds
  };

  int unitsPerSecond = 1;
  unsigned total() const { return total_; }
  int majorUnit() const { return majorUnit_; }
  int margin = 4;
  int endMark = 0;

  void InitTickTable();
  void Recalc();
  void SetTotal(unsigned total);
  virtual void FormatLabel(unsigned value, QString& out) const;
  virtual void ChooseMajorUnit();

  // The labels a paint at the current width draws, left to right.
  QStringList labelsAtWidth(int width) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  int majorUnit_ = 0;
  std::array<Step, 7> steps_{};

 private:
  unsigned total_ = 0;
};

}  // namespace discforge::shell
