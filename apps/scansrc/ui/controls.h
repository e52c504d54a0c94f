#pragma once
// scansrc's own controls as widgets. Each keeps the state its window kept in extra bytes, in the
// same layout (ExtraBytes), and answers the same WM_USER+n numbers through one entry
// (Message), so the dialogs and a scanner driver drive them alike. CreateControl makes one by its
// class name ("HT2Spin", "HT2HRuler", "HT2VRuler", "HT2MRuler", "HT21Progress", and the slider
// class a driver registers). Colours are 0x00BBGGRR values. The UI thread only.
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace scansrc::ui {

inline constexpr std::uint32_t kWmUser = 0x400;

class ControlWidget : public QWidget {
 public:
  ControlWidget(QWidget* parent, std::size_t extraBytes) : QWidget(parent), extra_(extraBytes, 0) {}
  virtual std::int32_t Message(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) = 0;
  std::span<const std::uint8_t> ExtraBytes() const { return extra_; }
  std::uint16_t Word(std::size_t at) const { return static_cast<std::uint16_t>(extra_[at] | extra_[at + 1] << 8); }
  std::uint32_t Long(std::size_t at) const { return Word(at) | std::uint32_t(Word(at + 2)) << 16; }

 protected:
  void SetWord(std::size_t at, std::uint32_t v) {
    extra_[at] = static_cast<std::uint8_t>(v);
    extra_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void SetLong(std::size_t at, std::uint32_t v) {
    SetWord(at, v);
    SetWord(at + 2, v >> 16);
  }

 private:
  std::vector<std::uint8_t> extra_;
};

// Up/down (style bit 0: vertical) spin with auto-repeat every 50 ms; style bit 1 wraps.
// `stepped` is told the control id each time a step changed the value.
class Ht2Spin : public ControlWidget {
 public:
  Ht2Spin(QWidget* parent, std::uint32_t style, int id);
  std::int32_t Message(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) override;
  void Tick();  // one auto-repeat step of the pressed part
  std::function<void(int id)> stepped;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent*) override {}

 private:
  std::uint16_t partAt(QPoint p) const;
  std::uint32_t style_;
  int id_;
  QTimer timer_;
};

// Unit codes of the rulers.
enum : std::uint16_t { kPixels = 101, kInches, kCentimetres, kMillimetres, kPoints, kPicas };

// Horizontal or vertical ruler: unit, origin, resolution and extent.
class Ht2Ruler : public ControlWidget {
 public:
  Ht2Ruler(QWidget* parent, bool vertical);
  std::int32_t Message(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) override;
  struct Label {
    std::int32_t value;
    std::int32_t at;  // pixels from the ruler's start, where the text starts
  };
  std::vector<Label> Labels() const;  // what a paint would write
  std::uint16_t Unit() const { return Word(vertical_ ? 2 : 0); }
  std::uint16_t Origin() const { return Word(vertical_ ? 4 : 2); }
  std::uint16_t Resolution() const { return Word(vertical_ ? 6 : 4); }
  std::uint16_t Extent() const { return Word(vertical_ ? 0 : 6); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  struct Walk;
  template <class F>
  void walk(F&& span) const;
  bool vertical_;
};

// The corner where the rulers meet: the unit's abbreviation.
class Ht2MRuler : public ControlWidget {
 public:
  explicit Ht2MRuler(QWidget* parent);
  std::int32_t Message(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString shown_ = "in";
};

// The percentage bar of the progress dialog.
class Ht21Progress : public QWidget {
 public:
  explicit Ht21Progress(QWidget* parent);
  void SetRange(int n);
  void SetPos(int n);
  int Pos() const { return pos_; }
  int Range() const { return range_; }
  QString Text() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int pos_ = 0, range_ = 100;
};

// The driver's slider: range, position, two colours and the tracked position in 18 bytes. It
// never moves itself while tracking: it stores the tracked value and tells the parent
// (`scroll`, with SB_THUMBTRACK 5), which sets the position.
class SliderBar : public ControlWidget {
 public:
  SliderBar(QWidget* parent, std::uint32_t style);
  ~SliderBar() override;
  std::int32_t Message(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) override;
  void SetRange(std::int16_t min, std::int16_t max);
  std::int16_t SetPosition(std::int16_t pos);  // the old position
  void SetColours(std::uint32_t start, std::uint32_t end);
  std::int16_t Minimum() const { return static_cast<std::int16_t>(Word(0)); }
  std::int16_t Maximum() const { return static_cast<std::int16_t>(Word(2)); }
  std::int16_t Position() const { return static_cast<std::int16_t>(Word(4)); }
  std::int16_t Tracked() const { return static_cast<std::int16_t>(Word(16)); }
  void TrackTo(int p);  // the pointer p pixels from the channel start
  std::uint32_t Handle() const { return handle_; }
  std::function<void(int code, SliderBar*)> scroll;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  int channelLength() const;
  std::uint32_t style_;
  std::uint32_t handle_ = 0;
  int offset_ = 0;
  bool captured_ = false;
};

// Ticks between slider values: 1, 2, 5, 10, 25, 50 (1, 2, 4, 8 for 256 values) or 100 (16).
int TickStep(int length, int values);

// Makes the control `className` names; null for a class nobody registered.
QWidget* CreateControl(const std::string& className, QWidget* parent, std::uint32_t style = 0, int id = 0);
// A driver's slider class: CreateControl makes a SliderBar for it from now on.
void RegisterSliderClass(const std::string& className);

}  // namespace scansrc::ui

namespace scansrc::ui {
// What SliderBarWndProc does: the message for the slider of `handle`; 0 for an unknown handle.
std::int32_t SliderMessage(std::uint32_t handle, std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam);
}  // namespace scansrc::ui
