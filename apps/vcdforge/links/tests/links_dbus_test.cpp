// The document's links on a session bus of their own, with the real encoding server and the real
// discforge started by D-Bus activation: a missing server ends the program with a failure (and a
// missing encoding server keeps discforge from starting at all), the wrappers' members by id
// against discforge, and the callback object that answers only discforge.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/vcdforge/links/callback_export.h"
#include "apps/vcdforge/links/document_links.h"
#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "platform/automation/auto_errors.h"
#include "platform/automation/dbus_link.h"
#include "platform/automation/dispatch_driver.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/autoclient/testing/bus_session.h"

extern char** environ;

namespace vcdforge {
namespace {

namespace fs = std::filesystem;
using namespace autoclient;
using platform::automation::AutomationException;

namespace bus = autoclient::testing;
// Set only for the copy of this program that runs under its own session bus: main reads it to tell
// the two runs apart, and a test reads it as the folder to work in.
constexpr const char* kHomeVariable = "VCD_LINKS_DBUS_TEST_HOME";

// The path of the running executable, used to start this same program again in one of its child
// modes.
std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

// Runs this program in a child mode under a bus whose data folder has only `services`.
int runChild(const std::vector<std::string>& args, const std::vector<bus::ServiceFile>& services,
             const fs::path& root) {
  // These variables are saved before the root is prepared and put back after the child ends, so
  // the tests that follow in this process keep the folders they started with.
  const char* keep[] = {"DISCFORGE_HOME", "HOME", "XDG_DATA_HOME", "TMPDIR"};
  std::vector<std::string> saved;
  for (const char* k : keep) saved.push_back(std::getenv(k) ? std::getenv(k) : "");
  int status = -1;
  if (bus::PrepareRoot(root, services)) {
    std::vector<std::string> command{self()};
    command.insert(command.end(), args.begin(), args.end());
    status = bus::RunOnOwnBus(command);
  }
  for (std::size_t i = 0; i < saved.size(); ++i) setenv(keep[i], saved[i].c_str(), 1);
  return status;
}

std::string readText(const fs::path& p) {
  const auto b = platform::testing::readFile(p);
  return std::string(b.begin(), b.end());
}

// The child's exit status is what Connect answered, and its message boxes are read from a file.
// Three cases follow: no encoding server, no discforge, and a discforge that exits as soon as the
// bus starts it.
TEST(LinksOnTheBus, AServerThatCannotStartEndsTheProgramWithAFailure) {
  platform::testing::TempDir a, b;
  // discforge's file only touches a marker: it must never be run when the encoding server is missing.
  const fs::path marker = a / "discforge-started", out = a / "messages.txt";
  EXPECT_NE(runChild({"--links-child", out.string()}, {{"Discforge.Document.1", "/usr/bin/touch", {marker.string()}}},
                     a / "root"),
            0);
  // rfind with position 0 matches only at the start, so the text must begin with the message
  // number the child wrote.
  EXPECT_EQ(readText(out).rfind("54 Clipserve could not be started.", 0), 0u) << readText(out);
  EXPECT_NE(readText(out).find("knows no service \"Clipserve.Document\""), std::string::npos) << readText(out);
  // The encoding server is connected first, so its failure must stop Connect before the bus is
  // asked for discforge.
  EXPECT_FALSE(fs::exists(marker));

  const fs::path out2 = b / "messages.txt";
  EXPECT_NE(runChild({"--links-child", out2.string()}, {bus::MpegServerService()}, b / "root"), 0);
  EXPECT_EQ(readText(out2).rfind("102 Discforge could not be started.", 0), 0u) << readText(out2);
  EXPECT_NE(readText(out2).find("knows no service \"Discforge.Document.1\""), std::string::npos) << readText(out2);

  // A server the bus starts that ends at once, as a windowed one without a display does.
  platform::testing::TempDir c;
  const fs::path out3 = c / "messages.txt";
  // /bin/false exits at once without taking its bus name, which leads to the advice about the
  // bus's environment and not to the one about a missing service.
  EXPECT_NE(runChild({"--links-child", out3.string()},
                     {bus::MpegServerService(), {"Discforge.Document.1", "/bin/false", {}}}, c / "root"),
            0);
  EXPECT_EQ(readText(out3).rfind("102 Discforge could not be started.", 0), 0u) << readText(out3);
  EXPECT_NE(readText(out3).find("but it ended at once"), std::string::npos) << readText(out3);
  EXPECT_NE(readText(out3).find("dbus-update-activation-environment DISPLAY"), std::string::npos) << readText(out3);
}

// A member's automation error code; 0 when it succeeded.
template <class F>
int errorOf(F&& f) {
  // Only automation errors become a code; an exception of another type passes through and fails
  // the test.
  try {
    f();
  } catch (const AutomationException& x) {
    return x.code();
  }
  return 0;
}

// Calls the wrappers against a running discforge. Values are read back through a second, plain
// driver where possible, so a wrong member number in a wrapper cannot confirm itself.
TEST(LinksOnTheBus, WrappersDriveTheRealDiscforgeByDispatchId) {
  const fs::path src = fs::path(std::getenv(kHomeVariable)) / "tmp" / "video source";
  fs::create_directories(src);
  platform::testing::writeFile(src / "AVSEQ01.DAT", std::vector<std::uint8_t>(20000, 3));
  // Four blocks of 2332 bytes, 9328 in all, the same size that is passed to AddFile and
  // SetEmbeddedSubheaders below.
  platform::testing::writeFile(src / "ITEM0001.DAT", std::vector<std::uint8_t>(2332 * 4, 5));

  // discforge's chosen file system, as an installation's first use leaves it.
  ASSERT_TRUE(platform::Profile().WriteProfileString("File System Properties", "DefaultFileSystem", "ISO9660").isOk());
  testing::FakeUi ui;
  int posts = 0;
  // Declared outside the block so that it outlives the links and the discforge that holds its
  // path.
  CallbackExport callback([&] { return ++posts > 0; });
  {
    // The peer is taken from the discforge just attached, so the object answers that connection
    // and no other.
    DocumentLinksImpl links(ui, BusChannels(), [&](const ICDWriterDoc& d) { return callback.Export(d.Peer()); });
    ASSERT_EQ(links.Connect(), 0);
    EXPECT_TRUE(ui.messages.empty());
    ICDWriterDoc& doc = links.discforge();

    // What the preparation set, read back by name.
    platform::automation::CDispatchDriver raw(
        QString::fromStdString(doc.Peer()), "/",
        QString::fromStdString(platform::automation::DBusInterfaceFromProgId(kDiscforgeProgId)));
    // The second argument of Invoke is the kind of call, 1 for a method and 2 for reading a
    // property. Members 32 and then 3 lead to the general preferences, the way prepareDiscforge
    // goes with GetGlobalPreferences and GetGeneralPreferences.
    auto general = raw.Object(raw.Invoke(32, 1));
    general = general.Object(general.Invoke(3, 1));
    // The four wizard and cue card switches, which the preparation set to false.
    for (int id : {2, 3, 5, 6}) EXPECT_EQ(general.Invoke(id, 2).integer, 0) << id;

    const auto temp = links.GetDiscforgeTempPath();
    ASSERT_TRUE(temp);
    // Either a folder or the system's own must be named; with neither, a caller would have no
    // place to write.
    EXPECT_FALSE(temp->path.empty() && !temp->useSystemTemp);

    doc.NewLayout(true);
    doc.SetDiscFormat(5);
    EXPECT_EQ(raw.Invoke(2, 2).integer, 5);  // DiscFormat's get side
    // A format that is out of range raises an error instead of being ignored, and the code 11033
    // comes back below for empty directory names.
    EXPECT_EQ(errorOf([&] { doc.SetDiscFormat(7); }), 11033);
    doc.ShowWindow(true);
    doc.SetForegroundWindow();
    doc.ShowWindow(false);
    doc.StopOptimizerRestart();
    doc.StartOptimizerRestart();
    // The null object path is refused with a plain false, not with an error.
    EXPECT_FALSE(doc.SetCallBackInterface(WireValue::Path(platform::automation::kNullObjectPath), "PostDiscCreation"));

    IAutoFileSystems systems(doc.GetFileSystems());
    const std::string name = systems.GetDefaultFileSystemType();
    ASSERT_FALSE(name.empty());
    systems.SetCurrentFileSystemType(name);
    // An unknown file system raises 11045, unlike an unknown file further down, which is answered
    // with a null object.
    EXPECT_EQ(errorOf([&] { systems.Item("NO SUCH SYSTEM"); }), 11045);
    IAutoFileSystem fsys(systems.Item(name));
    ASSERT_TRUE(fsys.IsAttached());
    fsys.SetVolumeLabel("VIDEOCD");
    fsys.SetPublisher("HALVANE");
    fsys.SetPreparer("REELFORGE");
    fsys.SetVolumeSetLabel("SET");
    fsys.SetApplicationName("CDI/CDI_VCD.APP;1");
    fsys.SetCopyright("");
    fsys.SetAbstract("");
    fsys.SetBibliography("");
    fsys.SetFileSystemType(1);
    EXPECT_EQ(fsys.GetFileSystemType(), 1);
    EXPECT_EQ(errorOf([&] { fsys.SetFileSystemType(4); }), 11010);

    IAutoView& view = links.dataObject();
    ASSERT_TRUE(view.IsAttached());
    EXPECT_EQ(errorOf([&] { view.SetCurrentDir1(""); }), 11033);
    EXPECT_TRUE(view.SetCurrentDir1("\\MPEGAV"));
    // Priority 99 does not exist and raises 11041; priority 0 does, and its object is passed on as
    // an argument to each AddFile.
    EXPECT_EQ(errorOf([&] { links.priorities().ItemByPriorityID(99); }), 11041);
    CAutoDriver normal(links.priorities().ItemByPriorityID(0));
    ASSERT_TRUE(normal.IsAttached());
    EXPECT_TRUE(
        view.AddFile((src / "AVSEQ01.DAT").string(), "AVSEQ01.DAT", normal.AsArgument(), "", "", 20000, 0, true));
    // The same source with size 0 is turned down by a false answer, so callers have to look at the
    // result and not only catch errors.
    EXPECT_FALSE(view.AddFile((src / "AVSEQ01.DAT").string(), "EMPTY.DAT", normal.AsArgument(), "", "", 0, 0, true));
    EXPECT_TRUE(view.SetCurrentDir1("\\SEGMENT"));
    // With an empty name the file is listed under its source's name: it is found as ITEM0001.DAT
    // below.
    EXPECT_TRUE(view.AddFile((src / "ITEM0001.DAT").string(), "", normal.AsArgument(), "", "", 2332 * 4, 0, true));

    IAutoFiles files(view.GetFiles("\\MPEGAV"));
    ASSERT_TRUE(files.IsAttached());
    // An unknown directory gives an object that is not attached instead of an error.
    EXPECT_FALSE(IAutoFiles(view.GetFiles("\\NOWHERE")).IsAttached());
    EXPECT_EQ(files.Item("NOTHERE.DAT"), nullptr);
    IAutoFile file(files.Item("AVSEQ01.DAT"));
    ASSERT_TRUE(file.IsAttached());
    // Written through the wrapper and read through a driver on the file's own object path, where
    // member 4 must then be 100. The mode is set to 2 afterwards.
    file.SetDataMode(100);
    EXPECT_EQ(platform::automation::CDispatchDriver(
                  QString::fromStdString(doc.Peer()), QString::fromStdString(file.AsArgument().text),
                  QString::fromStdString(platform::automation::DBusInterfaceFromProgId(kDiscforgeProgId)))
                  .Invoke(4, 2)
                  .integer,
              100);
    file.SetDataMode(2);
    file.SetNonDeletable(true);
    file.SetFileNumber(1);
    file.SetFixedLogicalBlockNumber(150);
    EXPECT_GE(file.GetLogicalBlockNumber(), 0);
    IAutoFile item(IAutoFiles(view.GetFiles("\\SEGMENT")).Item("ITEM0001.DAT"));
    ASSERT_TRUE(item.IsAttached());
    item.SetEmbeddedSubheaders(true, 2332 * 4);
    item.SetFixedTrackNumber(1);

    // An empty name is refused, while EmptyDiscLayout names the root with a backslash and takes
    // \MPEGAV with it.
    EXPECT_EQ(errorOf([&] { view.RemoveDirectory(""); }), 11033);
    EXPECT_TRUE(links.EmptyDiscLayout());
    EXPECT_EQ(IAutoFiles(view.GetFiles("\\MPEGAV")).IsAttached(), false);
  }
  // Checked after the links are gone: neither the layout work nor quitting discforge may call the
  // object, as no disc or image was written.
  EXPECT_EQ(posts, 0);
}

// discforge ends while vcdforge still runs (its user closed it, or it failed): emptying the layout
// and disconnecting ask nothing, and the next use starts and prepares a discforge again.
TEST(LinksOnTheBus, ADiscforgeThatEndedIsStartedAgainWithoutAQuestion) {
  testing::FakeUi ui;
  CallbackExport callback([] { return true; });
  DocumentLinksImpl links(ui, BusChannels(), [&](const ICDWriterDoc& d) { return callback.Export(d.Peer()); });
  ASSERT_EQ(links.Connect(), 0);
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  // Ends discforge without giving it a chance to say goodbye. The peer name is read before the
  // kill, because links.discforge() would start a new one afterwards.
  const auto end = [&] {
    const QString peer = QString::fromStdString(links.discforge().Peer());
    const uint pid = bus->servicePid(peer).value();
    ASSERT_GT(pid, 0u);
    ::kill(pid_t(pid), SIGKILL);
    // The bus drops the name some time after the process dies, and discforgeGone relies on the
    // bus, so the test waits up to 30 s for that before it goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (bus->isServiceRegistered(peer).value() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(bus->isServiceRegistered(peer).value());
  };
  const std::string first = links.discforge().Peer();
  end();
  // True without a new discforge being started: the layout went with the old process.
  EXPECT_TRUE(links.EmptyDiscLayout());
  EXPECT_TRUE(ui.messages.empty());

  // The creation's first look at discforge starts another, prepared as the first was.
  ASSERT_TRUE(links.GetDiscforgeTempPath());
  const std::string second = links.discforge().Peer();
  // A bus does not hand out a unique name twice, so a different one proves that a new connection
  // was made.
  EXPECT_NE(second, first);
  EXPECT_TRUE(links.dataObject().IsAttached());
  EXPECT_TRUE(links.dataObject().SetCurrentDir1("\\MPEGAV"));
  platform::automation::CDispatchDriver raw(
      QString::fromStdString(second), "/",
      QString::fromStdString(platform::automation::DBusInterfaceFromProgId(kDiscforgeProgId)));
  auto general = raw.Object(raw.Invoke(32, 1));
  general = general.Object(general.Invoke(3, 1));
  // One of the preparation's switches stands for the rest: it reads 0 only if the new discforge
  // was prepared too.
  EXPECT_EQ(general.Invoke(6, 2).integer, 0) << "no wizard on a new layout";
  EXPECT_TRUE(ui.messages.empty());

  // Gone again when the program closes: nothing is asked either.
  end();
  // This also releases the dead discforge, so the destructor finds nothing attached and sends no
  // Quit.
  EXPECT_TRUE(links.EmptyDiscLayout());
  EXPECT_TRUE(ui.messages.empty());
}

// Another program calls the callback object: refused, whatever it asks.
TEST(LinksOnTheBus, TheCallbackAnswersOnlyTheDiscforgeItWasLentTo) {
  int posts = 0;
  CallbackExport callback([&] { return ++posts > 0; });
  // The object is lent to a name that the intruder's connection does not have, so its call must be
  // refused before it reaches the function.
  const WireValue path = callback.Export(":1.9999");  // a discforge that is not the caller
  ASSERT_EQ(path.type, 'o');
  pid_t pid = 0;
  // Both strings are kept in variables because argv only points into them. The service is this
  // connection's own unique name, where the object is published.
  const std::string me = self(), service = QDBusConnection::sessionBus().baseService().toStdString();
  char* argv[] = {const_cast<char*>(me.c_str()), const_cast<char*>("--intruder"), const_cast<char*>(service.c_str()),
                  const_cast<char*>(path.text.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&pid, me.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // WNOHANG keeps the wait from blocking: this thread must go on handling events, or the
  // intruder's call would never be answered and neither side would finish.
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    QCoreApplication::processEvents();  // the exporter answers from this thread
    // After 60 s the child is killed and then waited for, so that it does not stay behind as a
    // zombie.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the intruder did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(WIFEXITED(status));
  // The intruder returns 3 only for an access error; 0 would mean that the call was answered and 4
  // that it failed for another reason.
  EXPECT_EQ(WEXITSTATUS(status), 3);  // access denied
  EXPECT_EQ(posts, 0);
}

// Child modes.
int linksChild(const std::string& out) {
  // Writes each message as its number and text on one line, so the parent can read it once this
  // process has ended, then lets the fake answer as usual.
  struct FileUi : testing::FakeUi {
    std::ofstream file;
    int MessageBox(int id, const std::string& text, Buttons b) override {
      file << id << " " << text << "\n";
      file.flush();
      return testing::FakeUi::MessageBox(id, text, b);
    }
  } ui;
  ui.file.open(out);
  DocumentLinksImpl links(ui, BusChannels());
  // The answer goes through main to the exit status, which is what the parent test checks.
  return links.Connect();
}

int intruder(const std::string& service, const std::string& path) {
  platform::automation::CDispatchDriver d(
      QString::fromStdString(service), QString::fromStdString(path),
      QString::fromStdString(platform::automation::DBusInterfaceFromProgId(kDiscforgeProgId)));
  try {
    // Calls member 1 as a method, the same way discforge would reach the callback.
    d.Invoke(1, 1);
    return 0;
  } catch (const std::exception& x) {
    return std::string(x.what()).find("AccessDenied") != std::string::npos ? 3 : 4;
  }
}

}  // namespace
}  // namespace vcdforge

// The program plays several parts. The two child modes are tested first, since a child inherits
// the home variable and would otherwise run the tests itself.
int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--links-child") {
    QCoreApplication app(argc, argv);
    return vcdforge::linksChild(argv[2]);
  }
  if (argc >= 4 && std::string(argv[1]) == "--intruder") {
    QCoreApplication app(argc, argv);
    return vcdforge::intruder(argv[2], argv[3]);
  }
  // The first run only starts this program again under a session bus that knows both servers, with
  // the home variable set; the second run finds it and goes on to the tests. Listing the tests
  // needs no bus and skips that step.
  if (!autoclient::testing::ListingTests(argc, argv) && !std::getenv(vcdforge::kHomeVariable))
    return autoclient::testing::RunTestsUnderSessionBus(
        argc, argv, vcdforge::kHomeVariable,
        {autoclient::testing::MpegServerService(), autoclient::testing::DiscforgeService()});
  // The application object has to exist before the tests use the session bus.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
