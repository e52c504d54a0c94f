#pragma once
// The colour and font dialogs through a replaceable service, as the file dialogs: the program
// shows Qt's dialogs, tests install ScriptedCommonDialogs, which records each request and answers
// from a queue (an empty queue is Cancel). UI thread only.
#include <QColor>
#include <QFont>

#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace ui {

struct FontChoice {
  QFont font;    // sized in pixels of the caller's window
  QColor color;  // the text colour, offered when `effects` is asked for
};

class CommonDialogs {
 public:
  virtual ~CommonDialogs() = default;
  // The chosen colour, or nullopt when the user cancelled.
  virtual std::optional<QColor> getColor(const QColor& initial, QWidget* parent) = 0;
  // Scalable screen fonts only; `effects` adds underline, strike-out and the colour.
  virtual std::optional<FontChoice> getFont(const FontChoice& initial, bool effects, QWidget* parent) = 0;
};

class QtCommonDialogs : public CommonDialogs {
 public:
  std::optional<QColor> getColor(const QColor& initial, QWidget* parent) override;
  std::optional<FontChoice> getFont(const FontChoice& initial, bool effects, QWidget* parent) override;
};

// For tests: records each request and answers the next queued answer of its kind, else Cancel.
class ScriptedCommonDialogs : public CommonDialogs {
 public:
  ScriptedCommonDialogs();            // installs itself
  ~ScriptedCommonDialogs() override;  // puts back the service it replaced
  std::optional<QColor> getColor(const QColor& initial, QWidget* parent) override;
  std::optional<FontChoice> getFont(const FontChoice& initial, bool effects, QWidget* parent) override;
  void answerColor(std::optional<QColor> c) { colors_.push_back(c); }
  void answerFont(std::optional<FontChoice> f) { fonts_.push_back(std::move(f)); }
  const std::vector<QColor>& colorsAsked() const { return colorsAsked_; }
  const std::vector<FontChoice>& fontsAsked() const { return fontsAsked_; }

 private:
  CommonDialogs* previous_;
  std::deque<std::optional<QColor>> colors_;
  std::deque<std::optional<FontChoice>> fonts_;
  std::vector<QColor> colorsAsked_;
  std::vector<FontChoice> fontsAsked_;
};

// The installed service (QtCommonDialogs unless replaced); nullptr restores the real dialogs.
CommonDialogs* commonDialogs();
void setCommonDialogs(CommonDialogs* service);

}  // namespace ui
