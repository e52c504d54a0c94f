#include "ui/core/keyboard_split.h"

#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>

#include <algorithm>

namespace ui {

namespace {

constexpr const char* kSplitName = "keyboardSplit";
constexpr int kStep = 16;     // pixels an arrow moves the bar
constexpr int kFineStep = 1;  // with Ctrl

// Lives on the splitter while the split runs: holds the sizes to go back to and takes the keys.
class KeyboardSplit : public QObject {
 public:
  explicit KeyboardSplit(QSplitter* splitter) : QObject(splitter), splitter_(splitter), saved_(splitter->sizes()) {
    setObjectName(QString::fromLatin1(kSplitName));
    handle_ = splitter->handle(1);
    handle_->setFocusPolicy(Qt::StrongFocus);
    handle_->installEventFilter(this);
    handle_->setFocus(Qt::ShortcutFocusReason);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      finish(false);
      return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();  // every key is the split's while it runs
      return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool horizontal = splitter_->orientation() == Qt::Horizontal;
    const int step = key->modifiers() & Qt::ControlModifier ? kFineStep : kStep;
    switch (key->key()) {
      case Qt::Key_Left:
        if (horizontal) move(-step);
        break;
      case Qt::Key_Right:
        if (horizontal) move(step);
        break;
      case Qt::Key_Up:
        if (!horizontal) move(-step);
        break;
      case Qt::Key_Down:
        if (!horizontal) move(step);
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter: finish(true); break;
      case Qt::Key_Escape: finish(false); break;
      default: break;
    }
    return true;
  }

 private:
  void move(int by) {
    QList<int> sizes = splitter_->sizes();
    if (sizes.size() < 2) return;
    const int total = sizes[0] + sizes[1];
    sizes[0] = std::clamp(sizes[0] + by, 0, total);
    sizes[1] = total - sizes[0];
    splitter_->setSizes(sizes);
  }
  void finish(bool keep) {
    if (done_) return;
    done_ = true;
    setObjectName(QString());  // no longer found by InKeyboardSplit
    handle_->removeEventFilter(this);
    if (!keep) splitter_->setSizes(saved_);
    // The pane before the bar gets the focus back, as after a split with the mouse.
    if (QWidget* pane = splitter_->widget(0); pane && handle_->hasFocus()) pane->setFocus(Qt::OtherFocusReason);
    handle_->setFocusPolicy(Qt::NoFocus);
    deleteLater();
  }

  QSplitter* splitter_;
  QPointer<QSplitterHandle> handle_;
  QList<int> saved_;
  bool done_ = false;
};

}  // namespace

bool StartKeyboardSplit(QSplitter* splitter) {
  if (!splitter || splitter->count() < 2) return false;
  if (!InKeyboardSplit(splitter)) new KeyboardSplit(splitter);
  return true;
}

bool InKeyboardSplit(const QSplitter* splitter) {
  if (!splitter) return false;
  return splitter->findChild<QObject*>(QString::fromLatin1(kSplitName), Qt::FindDirectChildrenOnly) != nullptr;
}

}  // namespace ui
