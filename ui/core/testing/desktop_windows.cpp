/*
 * Reads a display by running command line tools and parsing what they print: xprop and xwininfo
 * for windows, ImageMagick's import and convert for pixels. stackingList takes the ids from the
 * root window and reads each window in turn, and windowNamed and stackingPlace search such a list.
 * Every window takes several tool runs, so a list is a series of readings and not a single
 * instant. A tool that fails counts as empty output, which leaves the fields it would have filled
 * at their defaults.
 */
#include "ui/core/testing/desktop_windows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/core/testing/test_env.h"

namespace ui::testing {

namespace {

// The tool's output for the display, or "" when it failed.
std::string displayToolOutput(const char* tool, const std::string& display, std::vector<std::string> args) {
  std::vector<std::string> argv{platform::testing::findTool(tool)};
  if (argv.front().empty()) return {};
  if (!display.empty()) argv.insert(argv.end(), {"-display", display});
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  return platform::testing::runTool(argv, &out) == 0 ? out : std::string();
}

DesktopWindow readDesktopWindow(const std::string& display, unsigned long id) {
  DesktopWindow w;
  w.id = id;
  const std::string ids = std::to_string(id);
  const std::string pid = displayToolOutput("xprop", display, {"-id", ids, "_NET_WM_PID"});
  // From "_NET_WM_PID(CARDINAL) = 4242" the three characters of " = " are skipped and 4242 is
  // read. A window without the property has no " = " and keeps pid 0.
  if (const auto at = pid.find(" = "); at != std::string::npos) w.pid = std::atol(pid.c_str() + at + 3);
  const std::string name = displayToolOutput("xprop", display, {"-id", ids, "_NET_WM_NAME"});
  // The outermost quotes bound the title, so quotes inside it do not cut it short.
  if (const auto open = name.find('"'), close = name.rfind('"'); open != std::string::npos && close > open)
    w.name = name.substr(open + 1, close - open - 1);
  std::istringstream info(displayToolOutput("xwininfo", display, {"-id", ids}));
  for (std::string line; std::getline(info, line);) {
    // Gives the number after the key, or -1 on a line without it, which the tests below pass over.
    const auto value = [&](const char* key) {
      const auto at = line.find(key);
      return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + std::strlen(key));
    };
    if (int v = value("Absolute upper-left X:"); v >= 0) w.box.x = v;
    if (int v = value("Absolute upper-left Y:"); v >= 0) w.box.y = v;
    if (int v = value("Width:"); v >= 0) w.box.width = v;
    if (int v = value("Height:"); v >= 0) w.box.height = v;
    if (line.find("Map State: IsViewable") != std::string::npos) w.viewable = true;
  }
  // left, right, top, bottom; a window the manager has not framed has none.
  int left = 0, right = 0, top = 0, bottom = 0;
  const std::string extents = displayToolOutput("xprop", display, {"-id", ids, "_NET_FRAME_EXTENTS"});
  if (const auto at = extents.find(" = "); at != std::string::npos)
    if (std::sscanf(extents.c_str() + at + 3, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
      left = right = top = bottom = 0;
  // With extents 1, 1, 20, 5 a 300x200 client at 101,120 gets a 302x225 frame at 100,100.
  w.frame = {w.box.x - left, w.box.y - top, w.box.width + left + right, w.box.height + top + bottom};
  return w;
}

}  // namespace

DesktopWindow desktopWindow(unsigned long id, const std::string& display) { return readDesktopWindow(display, id); }

std::string DesktopWindow::describe() const {
  return "\"" + name + "\" (window " + std::to_string(id) + ", process " + std::to_string(pid) + ") frame " +
         frame.describe();
}

std::vector<DesktopWindow> stackingList(const std::string& display) {
  const std::string list = displayToolOutput("xprop", display, {"-root", "_NET_CLIENT_LIST_STACKING"});
  std::vector<DesktopWindow> out;
  const auto hash = list.find('#');
  if (hash == std::string::npos) return out;
  std::istringstream ids(list.substr(hash + 1));
  for (std::string id; std::getline(ids, id, ',');) {
    // Base 16 accepts the 0x prefix, and the blank after each comma is skipped. A piece without a
    // number gives 0, which X never uses for a window.
    const unsigned long number = std::strtoul(id.c_str(), nullptr, 16);
    if (number == 0) continue;
    DesktopWindow w = readDesktopWindow(display, number);
    // A window that closed between the listing and this reading is not viewable and drops out
    // here.
    if (w.viewable) out.push_back(w);
  }
  return out;
}

const DesktopWindow* windowNamed(const std::vector<DesktopWindow>& windows, const std::string& name) {
  // The result points into the caller's vector and is good only while that vector stays unchanged.
  for (const DesktopWindow& w : windows)
    if (w.name == name) return &w;
  return nullptr;
}

int stackingPlace(const std::vector<DesktopWindow>& windows, unsigned long id) {
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (windows[i].id == id) return int(i);
  return -1;
}

bool waitUntil(const std::function<bool()>& holds, std::chrono::seconds timeout) {
  for (const auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(200)))
    if (holds()) return true;
  // Asked once more after the deadline, so a change during the last sleep still counts and a zero
  // timeout still asks once.
  return holds();
}

bool screenPicture(const std::string& display, const std::filesystem::path& file) {
  const std::string import = platform::testing::findTool("import");
  if (import.empty()) return false;
  std::vector<std::string> argv{import};
  if (!display.empty()) argv.insert(argv.end(), {"-display", display});
  argv.insert(argv.end(), {"-window", "root", file.string()});
  std::string out;
  return platform::testing::runTool(argv, &out) == 0;
}

int pixelsOfColour(const std::filesystem::path& picture, const std::string& colour, const ScreenBox& box) {
  const std::string convert = platform::testing::findTool("convert");
  if (convert.empty()) return -1;
  std::vector<std::string> argv{convert, picture.string()};
  if (box.width > 0 && box.height > 0) argv.insert(argv.end(), {"-crop", box.describe(), "+repage"});
  // All other colours turn black and the wanted one white, so the mean is the share of matching
  // pixels: 50 of them in a 100x100 picture give 0.005 * 10000 = 50.
  argv.insert(argv.end(), {"-fill", "black", "+opaque", colour, "-fill", "white", "-opaque", colour, "-format",
                           "%[fx:round(mean*w*h)]", "info:"});
  std::string out;
  if (platform::testing::runTool(argv, &out) != 0 || out.empty()) return -1;
  return std::atoi(out.c_str());
}

}  // namespace ui::testing
