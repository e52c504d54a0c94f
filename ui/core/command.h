#pragma once
// Command ids bound to handlers, and update handlers that set a command's enabled, checked, radio
// and text state before a menu, tool bar button or status pane shows it.
//
// A CCmdTarget keeps its own bindings; routing from one target to the next (active view, its
// document, the frame, the application) is the frame's job. UI thread only.
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace ui {

// The state an update handler sets for one command.
class CCmdUI {
 public:
  explicit CCmdUI(unsigned id) : m_nID(id) {}
  unsigned m_nID;

  void Enable(bool on = true) {
    enabled_ = on;
    enableSet_ = true;
  }
  void SetCheck(int check = 1) {
    checked_ = check != 0;
    radio_ = false;
  }
  void SetRadio(bool on = true) {
    checked_ = on;
    radio_ = on;
  }
  void SetText(const QString& text) { text_ = text; }

  bool enabled() const { return enabled_; }
  bool enableSet() const { return enableSet_; }
  bool checked() const { return checked_; }
  bool radio() const { return radio_; }
  const std::optional<QString>& text() const { return text_; }

 private:
  bool enabled_ = true;
  bool enableSet_ = false;
  bool checked_ = false;
  bool radio_ = false;
  std::optional<QString> text_;
};

class CCmdTarget {
 public:
  using Handler = std::function<void()>;
  using RangeHandler = std::function<void(unsigned id)>;
  using UpdateHandler = std::function<void(CCmdUI&)>;

  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // Binds a command; a later binding of the same id replaces the earlier one.
  void onCommand(unsigned id, Handler h);
  void onCommandRange(unsigned first, unsigned last, RangeHandler h);
  void onUpdate(unsigned id, UpdateHandler h);
  void onUpdateRange(unsigned first, unsigned last, UpdateHandler h);

  // Runs the command (ui == nullptr) or its update handler (ui given) when this target binds it.
  // Answers whether it did. A command bound without an update handler is enabled.
  virtual bool OnCmdMsg(unsigned id, CCmdUI* ui);

  bool handlesCommand(unsigned id) const;

 private:
  struct Range {
    unsigned first, last;
    RangeHandler handler;
  };
  struct UpdateRange {
    unsigned first, last;
    UpdateHandler handler;
  };
  std::map<unsigned, Handler> commands_;
  std::map<unsigned, UpdateHandler> updates_;
  std::vector<Range> ranges_;
  std::vector<UpdateRange> updateRanges_;
};

// A target that routes through an ordered chain of others (first answer wins). Commands nobody
// handles are disabled when `autoDisable` is set, as the class library's frames do.
class CommandRoute {
 public:
  virtual ~CommandRoute() = default;
  // The targets to ask, in order; entries may be null.
  virtual std::vector<CCmdTarget*> commandTargets() = 0;

  // Runs the command; answers whether some target handled it.
  bool execute(unsigned id);
  // Fills `ui` from the first target that has an update handler or a command handler for the id;
  // with none, disables it. Answers whether some target knew the id.
  bool update(CCmdUI& ui);
};

}  // namespace ui
