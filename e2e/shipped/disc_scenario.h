// What the scenarios that record discs through the shipped discforge share: a blank disc in the
// simulated recorder, discforge from its .service file over automation, the steps a script takes
// (file system, Add Items, Import Session, Create CD) and the disc's files as outside readers
// (xorriso, pycdlib through disc_names.py) find them. A program that includes this defines
// E2E_SHIPPED_SOURCE_DIR.
#pragma once

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/core/volume.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {

namespace fs = std::filesystem;
using discforge::automation::testing::BusCall;
using platform::automation::CDispatchDriver;
using platform::automation::WireValue;
using platform::testing::runTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

inline const ExpectedWindow kProgressOk{"the composition of the disc currently being created", "OK"};

// `size` bytes of a pattern of its own for each seed.
inline std::string bytesOf(std::size_t size, unsigned seed) {
  std::string b(size, '\0');
  for (std::size_t i = 0; i < size; ++i) b[i] = char((i * 131 + seed * 7919 + (i >> 7)) & 0xFF);
  return b;
}

// The files pycdlib finds in one tree of a disc image ("iso" under an ISO 9660 name convention, or
// "joliet"), each path (from the root, without ";1") with the md5 sum of its extent's bytes; every
// identifier that breaks the tree's rules (disc_names.py holds them, written from the file
// systems' terms) is a failure.
inline std::multimap<std::string, std::string> pycdlibFiles(const fs::path& image, const std::string& tree,
                                                            int convention) {
  std::string out;
  EXPECT_EQ(runTool({"/usr/bin/python3", E2E_SHIPPED_SOURCE_DIR "/disc_names.py", image.string(), tree,
                     std::to_string(convention)},
                    &out),
            0)
      << out;
  std::multimap<std::string, std::string> files;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("F ", 0) == 0) {
      std::string path = line.substr(2 + 32 + 1);
      if (const std::size_t version = path.rfind(";1"); version != std::string::npos && version + 2 == path.size())
        path.resize(version);
      files.emplace(path, line.substr(2, 32));
    } else if (!line.empty()) {
      ADD_FAILURE() << tree << ": " << line;
    }
  }
  return files;
}

// The md5 sums of those files, sorted.
inline std::vector<std::string> pycdlibSums(const fs::path& image, const std::string& tree, int convention) {
  std::vector<std::string> sums;
  for (const auto& [path, sum] : pycdlibFiles(image, tree, convention)) sums.push_back(sum);
  std::sort(sums.begin(), sums.end());
  return sums;
}

class ShippedDiscTest : public ShippedTest {
 protected:
  explicit ShippedDiscTest(const char* homeVariable, std::vector<const char*> tools = {})
      : ShippedTest(homeVariable, std::move(tools)) {}

  void SetUp() override {
    ShippedTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scsi::seedDevices().isOk());
    ASSERT_NO_FATAL_FAILURE(insertBlank("recorder"));
  }
  // The bus's discforge let go of, and gone.
  void release() {
    if (doc.isBound()) doc.ReleaseDispatch();
    const QString name = QString::fromStdString(platform::automation::DBusNameFromProgId(kDiscforgeProgId));
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         QDBusConnection::sessionBus().interface()->isServiceRegistered(name) &&
         std::chrono::steady_clock::now() < end;)
      QThread::msleep(100);
  }
  void TearDown() override {
    ShippedTest::TearDown();
    release();
  }

  // The windows of the step: just those expected; the final status of its one progress dialog.
  std::string answered() {
    e2e::failOnProblems(*runner);
    std::vector<std::string> ends;
    for (const SeenWindow& w : runner->takeSeen())
      if (w.event == "pressing" && w.holds(kProgressOk.match)) ends.push_back(w.describe());
    EXPECT_EQ(ends.size(), 1u) << ::testing::PrintToString(ends);
    return ends.empty() ? std::string() : ends[0];
  }

  // The windows seen until the progress dialog's OK was pressed (its View errors may come first).
  std::vector<SeenWindow> seenUntilTheEnd() {
    std::vector<SeenWindow> all;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    const auto ended = [&] {
      return std::any_of(all.begin(), all.end(), [](const SeenWindow& w) {
        return w.event == "pressing" && w.pressed == "OK" && w.holds(kProgressOk.match);
      });
    };
    while (!ended() && std::chrono::steady_clock::now() < until) {
      runner->waitSeen(kProgressOk.match, std::chrono::seconds(5), "pressing");
      for (SeenWindow& w : runner->takeSeen()) all.push_back(std::move(w));
    }
    EXPECT_TRUE(ended()) << "the progress dialog's OK was not pressed";
    e2e::failOnProblems(*runner);
    return all;
  }
  // Each window of `type` among `seen`, as it stood when pressed.
  static std::vector<SeenWindow> pressed(const std::vector<SeenWindow>& seen, const std::string& type) {
    std::vector<SeenWindow> found;
    for (const SeenWindow& w : seen)
      if (w.event == "pressing" && w.type == type) found.push_back(w);
    return found;
  }
  // `folder` made into a data CD (genisoimage) in the simulated CD-ROM drive; where the drive's
  // files show.
  fs::path insertDataCd(const fs::path& folder) {
    const fs::path iso = work / "source.iso", cd = work / "source.disc";
    std::string out;
    EXPECT_EQ(runTool({platform::testing::findTool("genisoimage"), "-quiet", "-V", "SOURCE", "-o", iso.string(),
                       folder.string()},
                      &out),
              0)
        << out;
    EXPECT_EQ(runTool({(kBin / "discimg").string(), "load-iso", cd.string(), iso.string()}, &out), 0) << out;
    EXPECT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:CD-ROM", cd.string()}, &out), 0) << out;
    fs::remove(iso);
    fs::path mounted;
    EXPECT_TRUE(scsi::mountedFolder("sim:CD-ROM", mounted).isOk());
    return mounted;
  }
  CDispatchDriver recorder() {
    CDispatchDriver recorders = object(BusCall(doc, "GetRecorders"));
    BusCall(recorders, "ScanBus");
    return object(BusCall(recorders, "ItemByID", {WireValue::Int16(0)}));
  }
  WireValue createCd() {
    CDispatchDriver target = recorder();
    return BusCall(doc, "CreateCD", {WireValue::Path(target.path().toStdString())});
  }
  // The windows of the steps so far were just those expected; then the layout is recorded (the
  // windows `also` answered on the way) and its progress dialog ends without errors.
  void recordWithoutErrors(std::vector<ExpectedWindow> also = {}) {
    e2e::failOnProblems(*runner);
    runner->takeSeen();
    also.push_back(kProgressOk);
    runner->expect(std::move(also));
    EXPECT_TRUE(createCd().integer);
    EXPECT_NE(answered().find("Completed without errors"), std::string::npos);
  }
  // The data layout, and `tree` added to it as Disc > Add Items adds it (a pattern such as
  // "folder/*": the items it matches, as chosen in the folder's list).
  CDispatchDriver addTree(const fs::path& tree) {
    CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
    CDispatchDriver priorities = object(BusCall(view, "GetPriorities"));
    const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
    BusCall(view, "AddItems2", {WireValue::String(tree.string()), WireValue::Boolean(true), normal});
    return view;
  }
  // The layout's file system: "ISO9660" under a name convention (0 MS-DOS 8.3, 1 ISO 9660 8.3,
  // 2 long names), or "Joliet".
  void useFileSystem(const std::string& type, int convention) {
    CDispatchDriver fileSystems = object(BusCall(doc, "GetFileSystems"));
    BusCall(fileSystems, "SetCurrentFileSystemType", {WireValue::String(type)});
    if (type == "Joliet") return;
    CDispatchDriver current = object(BusCall(fileSystems, "Item", {WireValue::String(type)}));
    BusCall(current, "FileSystemType", {WireValue::Int16(std::int16_t(convention))}, nullptr,
            platform::automation::DISPATCH_PROPERTYPUT);
  }
  // The next recording leaves the disc open for another session (or closes it).
  void leaveDiscOpen(bool open) {
    CDispatchDriver global = object(BusCall(doc, "GetGlobalPreferences"));
    CDispatchDriver prefs = object(BusCall(global, "GetDiscCreationPreferences"));
    BusCall(prefs, "WriteProtect", {WireValue::Boolean(!open)}, nullptr, platform::automation::DISPATCH_PROPERTYPUT);
  }
  // Disc > Import Session on the layout: the recorder's last session, chosen in the dialog.
  void importLastSession() {
    CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
    runner->expect({{"Select Session to import", "Import"}});
    EXPECT_TRUE(BusCall(view, "ImportMultisessionLayout").integer);
    e2e::failOnProblems(*runner);
    runner->takeSeen();
  }
  // The recorder test asks for a test file of `sizeMB` in `temp`, the temporary folder, whose drive
  // has been measured as the test requires.
  void prepareRecorderTest(const fs::path& temp, int sizeMB) {
    fs::create_directories(temp);
    platform::Profile profile;
    ASSERT_TRUE(profile.WriteProfileString("Settings", "TempDir", temp.string()).isOk());
    ASSERT_TRUE(profile.WriteProfileInt("Settings", "bUseWindowsTempDir", 0).isOk());
    ASSERT_TRUE(profile.WriteProfileInt("Advanced", "CreateTestFile", 0).isOk());
    ASSERT_TRUE(profile.WriteProfileInt("Advanced", "TestFileSizeInMB", sizeMB).isOk());
    ASSERT_TRUE(platform::RegistryKey(platform::Hive::currentUser,
                                      std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests")
                    .subKey(platform::volumeRoot(temp).string())
                    .setDword("Rate", 4096)
                    .isOk());
  }
  // A fresh blank disc in the recorder.
  void insertBlank(const std::string& name) {
    const fs::path blank = work / (name + ".disc");
    std::string out;
    ASSERT_EQ(runTool({DISCFORGE_BINARY_DIR "/bin/discimg", "blank", blank.string()}, &out), 0) << out;
    ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
  }
  // The recorder's disc as outside readers open its last session: its tracks at their sectors in
  // one image (exported and cut by bchunk), the last session's volume descriptors copied to block
  // 16, where a reader of an image file looks.
  fs::path lastSessionImage(const fs::path& folder) {
    scsi::DiscFile disc;
    EXPECT_TRUE(scsi::DiscFile::open(recorderDisc(), disc).isOk());
    std::vector<std::uint32_t> starts;
    for (const scsi::DiscTrack& t : disc.description().tracks) starts.push_back(t.start);
    const std::vector<std::string> kinds = recorded(folder);
    EXPECT_EQ(kinds.size(), starts.size());
    std::string image;
    for (std::size_t i = 0; i < kinds.size() && i < starts.size(); ++i) {
      const std::string name = (i + 1 < 10 ? "track0" : "track") + std::to_string(i + 1) + ".iso";
      std::ifstream in(folder / name, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::size_t at = std::size_t(starts[i]) * 2048;
      if (image.size() < at + bytes.size()) image.resize(at + bytes.size(), '\0');
      image.replace(at, bytes.size(), bytes);
    }
    if (!starts.empty()) {
      // Descriptors up to the set terminator (type 255).
      const std::size_t from = (std::size_t(starts.back()) + 16) * 2048;
      for (std::size_t b = 0; from + (b + 1) * 2048 <= image.size(); ++b) {
        image.replace((16 + b) * 2048, 2048, image.substr(from + b * 2048, 2048));
        if (static_cast<unsigned char>(image[from + b * 2048]) == 255) break;
      }
    }
    const fs::path out = folder / "last-session.iso";
    std::ofstream(out, std::ios::binary) << image;
    return out;
  }
  // Every file of an image's ISO 9660 tree (or Joliet tree, where the disc has one) as xorriso
  // extracts it.
  fs::path extractedFrom(const fs::path& image, const fs::path& into) {
    std::string out;
    EXPECT_EQ(runTool({"xorriso", "-osirrox", "on", "-indev", image.string(), "-extract", "/", into.string()}, &out), 0)
        << out;
    return into;
  }
  fs::path recorderDisc() {
    return platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
        .subKey("Recorder")
        .getString("discFile");
  }
  std::vector<std::string> recorded(const fs::path& folder) {
    return scsi::testing::exportAndCut(recorderDisc(), folder);
  }
  // Every file of the data track's ISO 9660 tree as xorriso extracts it.
  fs::path extracted(const fs::path& folder) {
    std::string out;
    EXPECT_EQ(runTool({"xorriso", "-osirrox", "on", "-indev", (folder / "track01.iso").string(), "-extract", "/",
                       (folder / "files").string()},
                      &out),
              0)
        << out;
    return folder / "files";
  }
  // Windows seen until one holding `match` was pressed, or `seconds` passed.
  std::vector<SeenWindow> seenUntilPressed(const std::string& match, int seconds) {
    std::vector<SeenWindow> all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (SeenWindow& w : runner->takeSeen()) all.push_back(std::move(w));
      for (const SeenWindow& w : all)
        if (w.event == "pressing" && w.holds(match)) return all;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return all;
  }
};

}  // namespace e2e::shipped
