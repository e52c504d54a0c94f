/*
 * Shows text, progress and failed settings writes to the user, mostly through one shared status
 * bar. SetMainStatusBar chooses that bar; while there is none, text and progress calls do nothing.
 * CStatusBarProgress lays a child widget over the bar, and CStatusProgress reports block positions
 * through a callback that stores them for the child to paint.
 */
#include "apps/pcdforge/ui/status.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include "ui/core/message_box.h"

namespace photocd {
namespace {

// The QPointer turns null when the bar is destroyed, so the helpers then act as if none were set.
QPointer<QStatusBar>& mainBar() {
  static QPointer<QStatusBar> bar;
  return bar;
}

}  // namespace

void SetMainStatusBar(QStatusBar* bar) { mainBar() = bar; }
QStatusBar* MainStatusBar() { return mainBar().data(); }

void SetStatusText(const QString& text) {
  QStatusBar* bar = MainStatusBar();
  if (!bar) return;
  bar->showMessage(text.isEmpty() ? PcdforgeStrings().text(57345) : text);
  // Paints without waiting for the event loop, which may be held up by long work.
  bar->repaint();
}

bool CheckSettingsWrite(const platform::Result& r) {
  if (r) return true;
  ui::AfxMessageBox(QString::fromStdString(r.message()), ui::MB_OK | ui::MB_ICONEXCLAMATION);
  return false;
}

// Covers the status bar while the progress lasts; paints the text and the filled blocks.
class CStatusBarProgress::Row : public QWidget {
 public:
  // As the bar's child, the row is deleted with it. Its size is taken once, here.
  Row(QStatusBar* bar, QString text) : QWidget(bar), text_(std::move(text)) {
    setGeometry(bar->rect());
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    const QFontMetrics fm(font());
    p.setPen(palette().color(QPalette::ButtonText));
    // drawText expects the baseline, hence the added ascent.
    p.drawText(fm.averageCharWidth(), (height() - fm.height() + 1) / 2 + fm.ascent(), text_);
    for (int x : blocks) p.fillRect(QRect(x, blockY, blockWidth, blockHeight), QColor(0, 0, 128));
  }
  QString text_;
  std::vector<int> blocks;
  int blockY = 0, blockWidth = 0, blockHeight = 0;
};

CStatusBarProgress::CStatusBarProgress(const QString& text) {
  QStatusBar* bar = MainStatusBar();
  if (!bar) return;
  row_ = new Row(bar, text);
  const QFontMetrics fm(row_->font());
  const int w = bar->width(), h = bar->height();
  row_->blockWidth = 2 * fm.averageCharWidth();
  row_->blockHeight = fm.height() / 2;
  row_->blockY = (h - row_->blockHeight) / 2 + 1;
  const int firstX = fm.horizontalAdvance(text) + row_->blockWidth;
  // Each block takes its width plus a one-pixel gap: 330 free pixels and 10-pixel blocks give 30.
  // Text too long for the bar gives 0.
  blockCount_ = std::max(0, (w - firstX) / (row_->blockWidth + 1));
  // The callback holds its own guarded pointer, so a step after the bar is gone is ignored.
  QPointer<Row> row = row_;
  progress_ = std::make_unique<CStatusProgress>(firstX, row_->blockWidth, blockCount_, [row](int x) {
    if (row) row->blocks.push_back(x);
  });
  row_->show();
  row_->raise();
  row_->repaint();
}

// The row may already have gone with its bar.
CStatusBarProgress::~CStatusBarProgress() {
  if (!row_) return;
  QWidget* bar = row_->parentWidget();
  delete row_.data();
  if (bar) bar->update();
}

int CStatusBarProgress::Step(std::uint16_t done, std::uint16_t total) {
  if (!progress_) return -1;
  const int before = progress_->Drawn();
  const int drawn = progress_->Step(done, total);
  // The callback only records positions; this repaint makes them visible, and is skipped when no
  // block was added.
  if (row_ && drawn != before) row_->repaint();
  return drawn;
}

const ui::StringTable& PcdforgeStrings() {
  static const ui::StringTable table{
      {26, "The catalog filename is not valid.  Enter a valid file name, ending with \".TQL\"."},
      {68, "Version %1"},
      {57344, "Halvane Photoforge"},
      {57345, "For Help, press F1"},
  };
  return table;
}

}  // namespace photocd
