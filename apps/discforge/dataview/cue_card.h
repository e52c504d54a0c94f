#pragma once
// A cue card: a small yellow note with a shadow that an empty view shows at its top right,
// saying what the view is for. The card clears its owner's slot when it goes. UI thread.
#include <QWidget>

namespace discforge::dataview {

class CCueCardWnd : public QWidget {
  Q_OBJECT
 public:
  // Shows the text of string `stringId` on `parent`; `*ownerSlot` is set to this card and reset
  // to null when the card goes.
  CCueCardWnd(QWidget* parent, unsigned stringId, CCueCardWnd** ownerSlot);
  ~CCueCardWnd() override;
  // Top right of the parent: 36 pixels from its right edge, 20 from its top.
  void Reposition();
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CCueCardWnd** slot_;
  QString text_;
  QFont font_;
  int textWidth_ = 0, textHeight_ = 0;
};

// Closes every open card.
void CloseAllCueCards();

}  // namespace discforge::dataview
