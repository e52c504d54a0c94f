#pragma once
// CPercentBar: a progress bar with a sunken frame, the done part in the selection colour and one
// centred text ("45% Complete") whose characters change colour exactly at the edge of the done
// part. The text format is copied from the global percent format at construction. UI thread only.
#include <QString>
#include <QWidget>

namespace discforge::shell {

// "%d%% Done" until start-up sets string 74 "%d%% Complete".
void setGlobalPercentFormat(const QString& format);
QString globalPercentFormat();

class CPercentBar : public QWidget {
  Q_OBJECT
 public:
  explicit CPercentBar(QWidget* parent = nullptr);
  // Clamps to 0..100; repaints only when the value changes.
  void SetPercent(int value);
  int percent() const { return percent_; }
  QString text() const;
  int invalidations() const { return invalidations_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int percent_ = 0;
  QString format_;
  int invalidations_ = 0;
};

}  // namespace discforge::shell
