#pragma once
// The dialog runner: a test answers the windows of programs it runs as they ship, in processes of
// their own under a display, as a user would. A program started with DISCFORGE_DIALOG_RUNNER set to
// the runner's socket (ui/core's hook) sends each window it shows; the runner reads its title
// and texts, presses the button the test named for it, and notes any window nobody expected (with
// its title and texts) as a problem, closing it. `VirtualDisplay` is the display they run on (Xvfb).
// Any number of programs may hold the socket at once; answers come from a thread of the runner's.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ui::testing {

inline constexpr const char* kDialogRunnerVariable = "DISCFORGE_DIALOG_RUNNER";

// A window the test expects: the first window whose title or one of whose texts holds `match` gets
// `press` pressed (once it is enabled); where several buttons share a text, "Properties... #2"
// presses the second of them, top to bottom and then left to right; a `press` of the form
// "Edit > Undo" chooses that item of the window's menu bar; an empty `press` leaves it open as it
// is (a main window the test only looks at). `times` windows at most, each expected; 0: any
// number, none required.
struct ExpectedWindow {
  std::string match;
  std::string press;
  int times = 1;
  // Before the press (or before the window is left open): the drop-down list (or tab row, list
  // box or tree) showing `first` is set to its entry `second`; an empty `first` names a list box or
  // tree with no entry chosen yet.
  std::vector<std::pair<std::string, std::string>> choose = {};
  // Before the press: the text field (or spin box) whose label reads `first` (without "&") gets the text `second`,
  // once it shows and takes input.
  std::vector<std::pair<std::string, std::string>> fill = {};
  // After the press, these presses in turn, each once no other dialog is in front of the window:
  // a main window driven through several menu commands ("Edit > Add Item...", "File > Exit"). On
  // pages a window shows only later (a wizard's), "from => to" makes a choice as `choose` does and
  // "label := text" fills a field as `fill` does.
  std::vector<std::string> then = {};
  // The press (a button's) waits until the window shows this text, as a user waits to see a
  // progress bar at "100%" before OK; a button the window shows only by then is looked for then.
  std::string until = {};
  // The press waits until the keyboard focus is in the field this label (without "&") names, as a
  // user's Alt key and the label's letter put it there.
  std::string focus = {};
};

// A rectangle on the display, in pixels.
struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool holds(const ScreenBox& inner) const {
    return inner.x >= x && inner.y >= y && inner.x + inner.width <= x + width && inner.y + inner.height <= y + height;
  }
  std::string describe() const;
};

// A main window's document window (a child window of its workspace) as it stood.
struct DocumentWindow {
  std::string title;
  ScreenBox box;  // in the workspace
};

// A window as the program showed it, or as it stood when a button was pressed (`pressed`).
struct SeenWindow {
  std::string event;  // "shown", "pressing", "no button", "no choice" or "no field"
  std::string title, className;
  // The class the program made the window as, with its namespaces (className is Qt's, which a class
  // without Q_OBJECT of its own does not have), and each page of a sheet or wizard in front: its
  // class and caption.
  std::string type;
  std::vector<std::pair<std::string, std::string>> pages;
  std::vector<std::string> texts, buttons;
  // The texts and buttons among them shown greyed (disabled), as a user sees them.
  std::vector<std::string> greyed;
  // What the window does wrong at a glance (ui/core/window_check.h): a label's Alt key that names no
  // field, a Help that is greyed or does nothing.
  std::vector<std::string> faults;
  // The label (without "&") naming the control with the keyboard focus, else the control's class;
  // empty while the focus is in another window.
  std::string focus;
  // Each tree view's items, parents before their children, indented two spaces a level.
  std::vector<std::vector<std::string>> trees;
  std::vector<DocumentWindow> documents;
  std::string pressed;
  long long pid = 0;  // the program's process
  // The window as the display and its window manager know it (DesktopWindow::id). Where it stands
  // and what lies over it are read there: `frame` is the program's own view at the moment it told,
  // which may come before the window manager framed and placed the window.
  unsigned long window = 0;
  ScreenBox frame;   // the window with its frame
  ScreenBox screen;  // the part of its screen windows may take
  // Title and texts on one line each, for messages.
  std::string describe() const;
  bool holds(const std::string& text) const;
};

class DialogRunner {
 public:
  // Listens on `socket` (a path of at most 107 bytes; a file there is replaced).
  explicit DialogRunner(std::filesystem::path socket);
  ~DialogRunner();
  DialogRunner(const DialogRunner&) = delete;
  DialogRunner& operator=(const DialogRunner&) = delete;

  bool listening() const { return listenFd_ >= 0; }
  const std::filesystem::path& socket() const { return socket_; }

  // The windows the next steps are meant to show, in place of those expected before.
  void expect(std::vector<ExpectedWindow> windows);
  // Every window reported since the last call.
  std::vector<SeenWindow> takeSeen();
  // Whether a window holding `match` has been reported (as `event`, when one is named) since the
  // last takeSeen, waiting up to `timeout`.
  bool waitSeen(const std::string& match, std::chrono::milliseconds timeout, const std::string& event = {});
  // Windows nobody expected, buttons not found, expected windows never shown: one line each, and
  // the expectations are cleared. Empty when the program asked just what the test expected.
  std::vector<std::string> takeProblems();
  // From now on, each window shown or pressed in is noted into `file` (appended; an empty path
  // stops): a line "window\t<type>\t<title>", then "page\t<type>\t<caption>" for each page in front.
  void recordInto(std::filesystem::path file) {
    std::lock_guard<std::mutex> lock(mutex_);
    record_ = std::move(file);
  }
  // From now on, each fault of a window shown or pressed in (SeenWindow::faults) is a problem too,
  // once for each window title.
  void reportFaults(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    reportFaults_ = on;
    faultsReported_.clear();
  }

 private:
  struct Expectation {
    ExpectedWindow window;
    int used = 0;
  };
  void serve();
  std::string answer(const std::string& line);

  std::filesystem::path socket_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<Expectation> expected_;
  std::vector<SeenWindow> seen_;
  std::vector<std::string> problems_;
  bool reportFaults_ = false;
  std::set<std::string> faultsReported_;  // fault and window title
  std::filesystem::path record_;
  std::thread thread_;
};

// An X server of the test's own (Xvfb on a free display) for as long as the object lives; DISPLAY
// names it and QT_QPA_PLATFORM is unset, so programs started afterwards show real windows there.
// With a window manager (openbox) windows are framed, stacked and focused as on a desktop: what
// lies above what, and where a click lands, is then the user's experience, not the bare server's.
class VirtualDisplay {
 public:
  enum class Manager { None, Openbox };
  explicit VirtualDisplay(int width = 1280, int height = 1024, Manager manager = Manager::None);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  // Empty when no display could be had; `error` then says why.
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  void startManager();

  pid_t pid_ = -1;
  pid_t managerPid_ = -1;
  std::string display_, error_;
};

}  // namespace ui::testing
