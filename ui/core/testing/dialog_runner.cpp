/*
 * Answers the windows that programs report over a Unix socket, and starts a private X display for
 * such programs. A background thread cuts each client's bytes into lines, hands every line to
 * answer and writes one line of JSON back. The test's thread sets expectations and later collects
 * the windows and problems, with mutex_ guarding the lists both threads touch. VirtualDisplay
 * works apart from this: it starts Xvfb, then openbox if asked, and sets DISPLAY, so programs have
 * to be started after it to inherit the display.
 */
#include "ui/core/testing/dialog_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/core/testing/test_env.h"

// POSIX leaves this declaration to the program. posix_spawn below hands it to the children as
// their environment.
extern char** environ;

namespace ui::testing {

namespace {

// A missing key or a value that is no array reads as an empty list.
std::vector<std::string> strings(const QJsonValue& v) {
  std::vector<std::string> out;
  for (const QJsonValue& s : v.toArray()) out.push_back(s.toString().toStdString());
  return out;
}

ScreenBox boxOf(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  // Anything but four entries, a missing box included, gives a default box.
  if (a.size() != 4) return {};
  return {a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()};
}

// Missing or mistyped keys read as empty texts, zeros and empty lists, so nothing is rejected
// here; answer recognises an unreadable report by its event.
SeenWindow seenOf(const QJsonObject& o) {
  SeenWindow w;
  w.event = o.value(QStringLiteral("event")).toString().toStdString();
  w.title = o.value(QStringLiteral("title")).toString().toStdString();
  w.className = o.value(QStringLiteral("class")).toString().toStdString();
  w.type = o.value(QStringLiteral("type")).toString().toStdString();
  for (const QJsonValue& page : o.value(QStringLiteral("pages")).toArray())
    w.pages.emplace_back(page.toArray().at(0).toString().toStdString(), page.toArray().at(1).toString().toStdString());
  w.texts = strings(o.value(QStringLiteral("texts")));
  w.buttons = strings(o.value(QStringLiteral("buttons")));
  w.greyed = strings(o.value(QStringLiteral("greyed")));
  w.faults = strings(o.value(QStringLiteral("faults")));
  w.focus = o.value(QStringLiteral("focus")).toString().toStdString();
  for (const QJsonValue& tree : o.value(QStringLiteral("trees")).toArray()) w.trees.push_back(strings(tree));
  for (const QJsonValue& d : o.value(QStringLiteral("documents")).toArray())
    w.documents.push_back({d.toObject().value(QStringLiteral("title")).toString().toStdString(),
                           boxOf(d.toObject().value(QStringLiteral("box")))});
  w.pressed = o.value(QStringLiteral("press")).toString().toStdString();
  w.pid = o.value(QStringLiteral("pid")).toInteger();
  w.window = static_cast<unsigned long>(o.value(QStringLiteral("window")).toInteger());
  w.frame = boxOf(o.value(QStringLiteral("frame")));
  w.screen = boxOf(o.value(QStringLiteral("screen")));
  return w;
}

// No separator goes in while the result is still empty, so empty items at the front leave no
// trace.
std::string joined(const std::vector<std::string>& items, const char* between) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : between) + s;
  return out;
}

}  // namespace

std::string ScreenBox::describe() const {
  // The X geometry form: x 10, y 20, width 300, height 200 give "300x200+10+20", which
  // pixelsOfColour also passes to convert as its crop area.
  return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
}

std::string SeenWindow::describe() const {
  return "\"" + title + "\" (" + className + ", process " + std::to_string(pid) + "): " + joined(texts, " | ") +
         " [buttons " + joined(buttons, ", ") + "]" + (greyed.empty() ? "" : " [greyed " + joined(greyed, ", ") + "]");
}

// A case-sensitive search for a part of the title or of one text; an empty string is found in
// every window.
bool SeenWindow::holds(const std::string& text) const {
  if (title.find(text) != std::string::npos) return true;
  for (const std::string& t : texts)
    if (t.find(text) != std::string::npos) return true;
  return false;
}

// The socket already listens when the constructor returns, so a program started right afterwards
// can connect even if the thread has not run yet. On any failure the thread is not started, which
// the destructor tells by joinable().
DialogRunner::DialogRunner(std::filesystem::path socket) : socket_(std::move(socket)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_.string();
  // The path needs room for its closing zero byte as well, hence >= and not >.
  if (path.size() >= sizeof address.sun_path || ::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  // The file at this path is removed next, because bind fails on a name that already exists.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return;
  if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    ::close(listenFd_);
    // Tells the destructor that there is no listening socket to close and no socket file to
    // remove.
    listenFd_ = -1;
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

DialogRunner::~DialogRunner() {
  if (thread_.joinable()) {
    // The byte wakes the poll in serve, which waits without a time limit. The thread is joined
    // before the descriptors are closed, as it uses them until it ends.
    const char stop = 1;
    (void)!::write(stopPipe_[1], &stop, 1);
    thread_.join();
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socket_.c_str());
  }
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
}

void DialogRunner::expect(std::vector<ExpectedWindow> windows) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Earlier expectations go with their counts and without a report; call takeProblems first to
  // learn which of them fell short.
  expected_.clear();
  for (ExpectedWindow& w : windows) expected_.push_back({std::move(w), 0});
}

std::vector<SeenWindow> DialogRunner::takeSeen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(seen_, {});
}

bool DialogRunner::waitSeen(const std::string& match, std::chrono::milliseconds timeout, const std::string& event) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    {
      // The lock covers only the scan and is released before the sleep, so answer can add windows
      // meanwhile. Windows seen before the call count too, until takeSeen removes them.
      std::lock_guard<std::mutex> lock(mutex_);
      for (const SeenWindow& w : seen_)
        if (w.holds(match) && (event.empty() || w.event == event)) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::vector<std::string> DialogRunner::takeProblems() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a positive times is a demand: 2 with one use gives "shown 1 of 2 times", while 0 sets
  // neither a minimum nor a limit.
  for (const Expectation& e : expected_)
    if (e.window.times > 0 && e.used < e.window.times)
      problems_.push_back("expected window \"" + e.window.match + "\" shown " + std::to_string(e.used) + " of " +
                          std::to_string(e.window.times) + " times");
  expected_.clear();
  return std::exchange(problems_, {});
}

// Runs on the serving thread. The line is parsed before the lock is taken, so the test's thread
// waits only for the bookkeeping.
std::string DialogRunner::answer(const std::string& line) {
  const QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
  SeenWindow w = seenOf(message);
  std::lock_guard<std::mutex> lock(mutex_);
  QJsonObject reply;
  // A wizard's later pages and a window's later state are read at each press: each fault once.
  if (reportFaults_)
    for (const std::string& fault : w.faults)
      if (faultsReported_.insert(fault + '\n' + w.title).second)
        problems_.push_back(fault + " in window " + w.describe());
  if (w.event == "shown") {
    for (Expectation& e : expected_) {
      // The first match with uses left wins, so order matters: two expectations for the same text
      // with times 1 answer the first and the second such window in turn.
      if ((e.window.times > 0 && e.used >= e.window.times) || !w.holds(e.window.match)) continue;
      ++e.used;
      // A match puts either "leave" or "press" into the reply, so a reply still empty after the
      // loop means that no expectation fitted.
      if (e.window.press.empty())
        reply.insert(QStringLiteral("leave"), true);
      else
        reply.insert(QStringLiteral("press"), QString::fromStdString(e.window.press));
      QJsonArray choose;
      for (const auto& [from, to] : e.window.choose)
        choose.append(QJsonArray{QString::fromStdString(from), QString::fromStdString(to)});
      if (!choose.isEmpty()) reply.insert(QStringLiteral("choose"), choose);
      QJsonArray fill;
      for (const auto& [label, text] : e.window.fill)
        fill.append(QJsonArray{QString::fromStdString(label), QString::fromStdString(text)});
      if (!fill.isEmpty()) reply.insert(QStringLiteral("fill"), fill);
      QJsonArray then;
      for (const std::string& next : e.window.then) then.append(QString::fromStdString(next));
      if (!then.isEmpty()) reply.insert(QStringLiteral("then"), then);
      if (!e.window.until.empty()) reply.insert(QStringLiteral("until"), QString::fromStdString(e.window.until));
      if (!e.window.focus.empty()) reply.insert(QStringLiteral("focus"), QString::fromStdString(e.window.focus));
      break;
    }
    // The program still gets its line, an empty JSON object, so it is not left waiting for an
    // answer.
    if (reply.isEmpty()) problems_.push_back("unexpected window " + w.describe());
  } else if (w.event == "no button") {
    problems_.push_back("no button \"" + w.pressed + "\" in window " + w.describe());
  } else if (w.event == "no choice") {
    problems_.push_back("no list to choose \"" + w.pressed + "\" in window " + w.describe());
  } else if (w.event == "no field") {
    problems_.push_back("no text field labelled \"" + w.pressed + "\" to fill in window " + w.describe());
  } else if (w.event != "pressing") {
    // A line that is not a JSON object ends up here too, since its event reads as empty.
    problems_.push_back("unreadable report from a program: " + line);
  }
  if (!record_.empty() && (w.event == "shown" || w.event == "pressing")) {
    // Tabs and line ends inside a title would break the line apart.
    const auto field = [](std::string text) {
      std::replace_if(
          text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
      return text;
    };
    std::ofstream out(record_, std::ios::app);
    out << "window\t" << field(w.type) << '\t' << field(w.title) << '\n';
    for (const auto& [type, caption] : w.pages) out << "page\t" << field(type) << '\t' << field(caption) << '\n';
  }
  // Moved from last, as everything above still reads w. Reports of every event are kept, which is
  // what waitSeen's event argument selects from.
  seen_.push_back(std::move(w));
  return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

void DialogRunner::serve() {
  std::map<int, std::string> clients;  // descriptor -> bytes of a line not yet complete
  while (true) {
    // Rebuilt on each round, so accepted clients join and closed ones vanish. The stop pipe and
    // the listening socket stay at 0 and 1, and clients start at 2.
    std::vector<pollfd> fds = {{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    for (const auto& c : clients) fds.push_back({c.first, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Looked at before any client, so a stop request wins over reports that arrive at the same
    // moment.
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      // Indexing alone creates the entry with an empty buffer; the client is polled from the next
      // round on.
      if (fd >= 0) clients[fd];
    }
    // The walk goes over fds and not over clients, so erasing a client inside it is harmless to
    // the iteration.
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // 0 means the client closed its end; an unfinished line it left behind is dropped with its
      // entry.
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        ::close(fd);
        clients.erase(fd);
        continue;
      }
      // Reads need not end at line ends: after one and a half lines the first is answered and the
      // half waits here for its rest.
      std::string& pending = clients[fd];
      pending.append(buffer, std::size_t(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string reply = answer(pending.substr(0, end));
        pending.erase(0, end + 1);
        // A write may take only part of the reply, so it goes on from the bytes already sent.
        for (std::size_t done = 0; done < reply.size();) {
          const ssize_t w = ::write(fd, reply.data() + done, reply.size() - done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) break;
          done += std::size_t(w);
        }
      }
    }
  }
  // Only the clients' descriptors belong to this thread; the destructor closes the listening
  // socket and the pipe.
  for (const auto& c : clients) ::close(c.first);
}

// A failure leaves its reason in error_ and display_ empty.
VirtualDisplay::VirtualDisplay(int width, int height, Manager manager) {
  const std::string xvfb = platform::testing::findTool("Xvfb");
  if (xvfb.empty()) {
    error_ = "Xvfb is not installed";
    return;
  }
  int ready[2];
  // Close-on-exec keeps the two original ends out of the server, while the copy made at descriptor
  // 3 stays open in it.
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  // The server writes the display it took to descriptor 3 once it accepts clients.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // -noreset: by default the server resets when its last client leaves and refuses connections
  // meanwhile, so a program started just as another ended could not open its display.
  std::vector<std::string> args = {
      xvfb,        "-displayfd", "3",
      "-nolisten", "tcp",        "-noreset",
      "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24"};
  // The pointers lead into the strings of args, which must stay unchanged until the spawn has
  // returned.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
  // Once our write end is closed below, the server holds the only one, so its early death ends the
  // read at once and not at the deadline.
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    pid_ = -1;
    error_ = std::string("Xvfb could not be started: ") + std::strerror(spawned);
    ::close(ready[0]);
    return;
  }
  std::string number;
  pollfd p{ready[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Each poll waits at most a second, so the deadline is checked even when the server stays
  // silent.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (::poll(&p, 1, 1000) <= 0) continue;
    char c;
    if (::read(ready[0], &c, 1) != 1) break;
    number.push_back(c);
  }
  ::close(ready[0]);
  // Without the line end the number may be cut short and would name another display; "99" with its
  // line end becomes ":99".
  if (number.empty() || number.back() != '\n') {
    error_ = "Xvfb named no display";
    return;
  }
  number.pop_back();
  display_ = ":" + number;
  // Set in this process for the children to inherit, and before startManager, whose openbox and
  // wmctrl find the display through it. A Qt platform named in the environment, such as offscreen,
  // would keep programs off this display, so it is removed.
  setenv("DISPLAY", display_.c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");
  if (manager == Manager::Openbox) startManager();
}

// Each failure here clears display_, so a display without the manager that was asked for does not
// pass as usable. The server itself runs on until the destructor ends it.
void VirtualDisplay::startManager() {
  const std::string openbox = platform::testing::findTool("openbox");
  const std::string wmctrl = platform::testing::findTool("wmctrl");
  if (openbox.empty() || wmctrl.empty()) {
    error_ = "openbox and wmctrl are needed for a window manager";
    display_.clear();
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {openbox, "--sm-disable"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&managerPid_, openbox.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    managerPid_ = -1;
    error_ = std::string("openbox could not be started: ") + std::strerror(spawned);
    display_.clear();
    return;
  }
  // Windows mapped before the manager owns the screen would go unframed: wait until it answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string out;
    // wmctrl -m prints the name of the running window manager and fails while there is none.
    if (platform::testing::runTool({wmctrl, "-m"}, &out) == 0 && out.find("Openbox") != std::string::npos) return;
    ::usleep(100 * 1000);
  }
  error_ = "openbox did not take the screen";
  display_.clear();
}

VirtualDisplay::~VirtualDisplay() {
  // The manager goes first, while the server it is connected to still runs. Waiting for each child
  // keeps it from staying behind as a zombie.
  if (managerPid_ > 0) {
    ::kill(managerPid_, SIGTERM);
    ::waitpid(managerPid_, nullptr, 0);
  }
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace ui::testing
