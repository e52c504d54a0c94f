#pragma once
// A page of the remover's wizard: a dialog with a picture panel on the left, the Back, main
// (Next or Finish) and Exit buttons along the bottom right above which an etched line runs, and
// virtual operations a page overrides. A page ends with the identifier of the button that ended
// it. UI thread only.
#include <QDialog>
#include <QPixmap>

class QPushButton;

namespace remover::app {

enum : int { kExitButton = 21, kBackButton = 22, kMainButton = 23, kPictureButton = 30 };
enum : unsigned { kBackEnabled = 0x01, kNextButton = 0x02, kFinishButton = 0x04, kExitEnabled = 0x10 };

class CSetupPage : public QDialog {
  Q_OBJECT
 public:
  CSetupPage(unsigned flags, QWidget* owner);
  ~CSetupPage() override;

  // Makes the page: call once, after construction.
  void InitPage();
  unsigned flags() const { return flags_; }
  // Presses a button as the user would: 21, 22 or 23.
  void PressButton(int id);
  QPushButton* button(int id) const;

  virtual QString GetCaption() const { return {}; }
  virtual QPixmap GetPicture() const { return {}; }
  virtual QString GetNextText() const { return {}; }
  virtual bool OnButton(int) { return true; }
  virtual bool OnNext() { return true; }
  virtual bool AskBeforeExit() const { return true; }

 protected:
  // The page's own controls, placed in the client area right of the picture.
  virtual void CreateControls() {}
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  int pictureRight() const;

 private:
  void exitPressed();
  unsigned flags_;
  QPixmap picture_;
};

// The picture of the pages: a disc over a blue ground.
QPixmap RemoverPicture();

}  // namespace remover::app
