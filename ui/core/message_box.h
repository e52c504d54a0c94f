#pragma once
// Message boxes by text or string id, with the MB_* button and icon flags and ID* answers the callers store.
// They go through a replaceable service: the program shows real boxes, tests install
// ScriptedMessageBoxes, which records every box and answers from a queue. UI thread only.
#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace ui {

// Buttons (low nibble), icons, the default button (the first unless one of these), and answers:
// the numbers stored records and messages carry.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  // A "&Help" button beside the others: it opens the Help of the window the box belongs to, as a
  // dialog's Help does, and leaves the box open for its answer.
  MB_HELP = 0x4000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
  QString text;
  QString caption;
  unsigned flags = 0;
  unsigned stringId = 0;  // 0 when shown by text
  unsigned helpId = 0;
  // Labels for the buttons the flags choose, in their order ("" keeps a standard label); the
  // answers stay those of the standard buttons.
  QStringList buttonTexts;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual int show(const MessageBoxRequest& request) = 0;
};

// Real boxes (QMessageBox) parented to the active window.
class QtMessageBoxes : public MessageBoxes {
 public:
  int show(const MessageBoxRequest& request) override;
};

// For tests: records each box; answers the next queued answer, else the first button's answer
// (IDOK, IDYES, IDABORT or IDRETRY).
class ScriptedMessageBoxes : public MessageBoxes {
 public:
  ScriptedMessageBoxes();            // installs itself
  ~ScriptedMessageBoxes() override;  // puts back the service it replaced
  int show(const MessageBoxRequest& request) override;
  void answer(int reply) { answers_.push_back(reply); }
  const std::vector<MessageBoxRequest>& shown() const { return shown_; }
  std::vector<unsigned> shownIds() const;
  void clear() { shown_.clear(); }

 private:
  MessageBoxes* previous_;
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> shown_;
};

// What a real box shows of a text: a path or word longer than kLongestShownWord characters keeps its
// beginning and end around "…", and a text longer than kLongestShownText ends in "…". A name of
// megabytes would otherwise keep the UI thread laying the box out for minutes.
inline constexpr qsizetype kLongestShownWord = 260;
inline constexpr qsizetype kLongestShownText = 4000;
QString elidedForDisplay(const QString& text);

// The installed service (QtMessageBoxes unless replaced); nullptr restores the real boxes.
MessageBoxes* messageBoxes();
void setMessageBoxes(MessageBoxes* service);

// The caption is string 57344 (the application's title).
int AfxMessageBox(const QString& text, unsigned flags = MB_OK, unsigned helpId = 0);
int AfxMessageBox(unsigned stringId, unsigned flags = MB_OK, unsigned helpId = unsigned(-1));
// The message `stringId` with %1, %2 ... replaced by the arguments.
int messageBox(unsigned stringId, const QStringList& args, unsigned flags = MB_OK);

}  // namespace ui
