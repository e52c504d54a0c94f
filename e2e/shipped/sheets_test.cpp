// discforge's property sheets and its recorder test as a user works them, on a desktop (Xvfb,
// openbox, a fresh HOME, the session bus starting discforge from its .service file), its windows
// answered by the dialog runner: the Joliet sheet of Disc > Properties (a refused date, then the
// identifiers, a date of its own and Save As Default) judged on the recorded disc by pycdlib and
// isoinfo and in the saved settings; the CD Plus sheet judged by the CDPLUS files xorriso takes
// from the recorded disc and the tracks cd-info lists; the recorder test's file dialog refusing a
// file too small, its size shown, and taking one big enough (typed by xdotool).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/core/volume.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

constexpr const char* kHomeVariable = "E2E_SHIPPED_SHEETS_HOME";
const char* const kMainWindow = " - Halvane Discforge";

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A Joliet volume descriptor's identifiers and one file's recorded date as pycdlib reads them, one
// "name=value" line each.
std::map<std::string, std::string> jolietDescriptor(const fs::path& image, const std::string& file) {
  // The fields hold the text, one zero code unit and single 0x20 bytes: what a reader shows is the
  // text before the zero.
  static const char* const kScript = R"py(
import sys, pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
vd = iso.joliet_vd
def text(field):
    raw = field.text if hasattr(field, 'text') else field
    units = [raw[i:i + 2] for i in range(0, len(raw) - 1, 2)]
    end = units.index(b'\0\0') if b'\0\0' in units else len(units)
    return b''.join(units[:end]).decode('utf-16-be').rstrip(' ')
for name in ('volume_identifier', 'publisher_identifier', 'preparer_identifier', 'copyright_file_identifier',
             'abstract_file_identifier', 'bibliographic_file_identifier'):
    print(name + '=' + text(getattr(vd, name)))
for child in iso.list_children(joliet_path='/'):
    raw = child.file_identifier()
    if len(raw) % 2:
        continue
    name = raw.decode('utf-16-be')
    if name.split(';')[0] == sys.argv[2]:
        d = child.date
        print('date=%04d-%02d-%02d %02d:%02d:%02d' % (1900 + d.years_since_1900, d.month, d.day_of_month, d.hour,
                                                       d.minute, d.second))
)py";
  std::string out;
  EXPECT_EQ(runTool({"/usr/bin/python3", "-c", kScript, image.string(), file}, &out), 0) << out;
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (const std::size_t eq = line.find('='); eq != std::string::npos)
      fields[line.substr(0, eq)] = line.substr(eq + 1);
  return fields;
}

// The packets of a sub-information file: pack type to its bytes (the last of a type), after the
// count in its header was found to match them.
std::map<int, std::string> subInfoPackets(const std::string& file) {
  std::map<int, std::string> packets;
  if (file.size() < 46) {
    ADD_FAILURE() << "sub-information file of " << file.size() << " bytes";
    return packets;
  }
  const int count = (static_cast<unsigned char>(file[44]) << 8) | static_cast<unsigned char>(file[45]);
  std::size_t at = 46;
  int found = 0;
  while (at + 2 <= file.size() && found < count) {
    const int type = static_cast<unsigned char>(file[at]);
    const std::size_t length = static_cast<unsigned char>(file[at + 1]);
    packets[type] = file.substr(at + 2, length);
    at += 2 + length + (length % 2);
    ++found;
  }
  EXPECT_EQ(found, count) << "packets the header counts";
  return packets;
}

std::string bigEndian32(std::uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

class ShippedSheets : public ShippedDiscTest {
 protected:
  ShippedSheets() : ShippedDiscTest(kHomeVariable) {}

  // The main window shown (again), its Data Files view's Disc > Properties chosen and the windows `windows` answered;
  // the windows seen until the Disc Properties sheet was closed with `closedWith`.
  std::vector<SeenWindow> discProperties(std::vector<ExpectedWindow> windows, const std::string& closedWith) {
    e2e::failOnProblems(*runner);
    runner->takeSeen();
    BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
    windows.push_back({kMainWindow, "View > Data Files", 1, {}, {}, {"Disc > Properties"}});
    // A mixed-mode layout tells of the optimizer settings it takes, and the insert offers to follow
    // a changed layout.
    windows.push_back({"Mixed-mode CDs must be created", "OK", 0});
    windows.push_back({"reposition the track objects", "No", 0});
    runner->expect(std::move(windows));
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    std::vector<SeenWindow> all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end) {
      for (SeenWindow& w : runner->takeSeen()) all.push_back(std::move(w));
      for (const SeenWindow& w : all)
        if (w.event == "pressing" && w.title == "Disc Properties" && w.pressed == closedWith) {
          e2e::failOnProblems(*runner);
          return all;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "Disc Properties was not closed with " << closedWith;
    return all;
  }
  static int count(const std::vector<SeenWindow>& seen, const std::string& event, const std::string& match) {
    int n = 0;
    for (const SeenWindow& w : seen) n += w.event == event && w.holds(match);
    return n;
  }
  // The recorder's disc, exported; the tracks' kinds as cd-info reads them.
  std::vector<std::string> recordedInto(const fs::path& folder, std::vector<ExpectedWindow> also = {}) {
    recordWithoutErrors(std::move(also));
    return recorded(folder);
  }
};

// Disc > Properties, the Joliet file system's Properties...: a specific date of 2/30/96 is refused by
// "Save As Default" with its message, the sheet staying open; then the identifiers typed in lower
// case (the fields make capitals of them), 4/4/1996 10:30:00 and Save As Default. The recorded
// disc's Joliet descriptor holds the identifiers and its file that date (pycdlib), and the saved
// settings hold them as the Joliet defaults; a new layout then records with them unasked.
TEST_F(ShippedSheets, JolietSheetIdentifiesTheDiscAndItsSavedDefaultsServeANewLayout) {
  std::string out;
  ASSERT_EQ(runTool({"/usr/bin/python3", "-c", "import pycdlib"}, &out), 0) << "pycdlib is not installed: " << out;
  REQUIRE_TOOL(isoinfo, "isoinfo");
  std::ofstream(work / "notes.txt") << "notes of the disc";
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("Joliet", 0);
  addTree(work / "notes.txt");

  const std::string refused = "The date \"2/30/96\" is invalid.";
  std::vector<SeenWindow> seen = discProperties(
      {{refused, "OK"},
       {"Disc Properties", "Properties... #1", 1, {}, {}, {"Cancel"}},
       {"Joliet", "Use specific date:", 1, {}, {{"Use specific date:", "2/30/96"}}, {"Save As Default", "Cancel"}}},
      "Cancel");
  EXPECT_EQ(count(seen, "shown", refused), 1);
  // The sheet stayed open after the message: its Cancel was pressed.
  bool cancelled = false;
  for (const SeenWindow& w : seen) cancelled |= w.event == "pressing" && w.title == "Joliet" && w.pressed == "Cancel";
  EXPECT_TRUE(cancelled) << "the refused date closed the sheet";

  seen = discProperties({{"Disc Properties", "Properties... #1", 1, {}, {}, {"OK"}},
                         {"Joliet",
                          "Use specific date:",
                          1,
                          {},
                          {{"Volume Label:", "shipped_vol"},
                           {"Publisher Name:", "halvane press"},
                           {"Prepared By:", "sheets team"},
                           {"Copyright:", "copy.txt"},
                           {"Abstract:", "abst.txt"},
                           {"Bibliography:", "biblio.txt"},
                           {"Use specific date:", "4/4/1996"},
                           {"time:", "10:30:00"}},
                          {"Save As Default"}}},
                        "OK");
  EXPECT_EQ(count(seen, "shown", "is invalid"), 0);

  const std::map<std::string, std::string> expected = {
      {"volume_identifier", "SHIPPED_VOL"},     {"publisher_identifier", "HALVANE PRESS"},
      {"preparer_identifier", "SHEETS TEAM"},   {"copyright_file_identifier", "COPY.TXT"},
      {"abstract_file_identifier", "ABST.TXT"}, {"bibliographic_file_identifier", "BIBLIO.TXT"},
      {"date", "1996-04-04 10:30:00"}};
  ASSERT_EQ(recordedInto(work / "disc1"), std::vector<std::string>{"data"});
  EXPECT_EQ(jolietDescriptor(work / "disc1" / "track01.iso", "notes.txt"), expected);
  ASSERT_EQ(runTool({isoinfo, "-d", "-i", (work / "disc1" / "track01.iso").string()}, &out), 0) << out;
  EXPECT_NE(out.find("Volume id: SHIPPED_VOL\n"), std::string::npos) << out;

  // The defaults as saved: the Joliet key of the file systems' settings.
  const platform::RegistryKey defaults(
      platform::Hive::currentUser, std::string(platform::kDiscforgeProductKey) + "\\File System Properties\\Joliet");
  EXPECT_EQ(defaults.getString("VolumeLabel"), "SHIPPED_VOL");
  EXPECT_EQ(defaults.getString("PublisherId"), "HALVANE PRESS");
  EXPECT_EQ(defaults.getString("BibliographyId"), "BIBLIO.TXT");
  EXPECT_EQ(defaults.getDword("FileNameConvention", 0), 3u);
  EXPECT_EQ(defaults.getDword("TimeStampMode", 0), 1u);  // a date of its own
  std::tm when{};
  when.tm_year = 96;
  when.tm_mon = 3;
  when.tm_mday = 4;
  when.tm_hour = 10;
  when.tm_min = 30;
  when.tm_isdst = -1;
  EXPECT_EQ(defaults.getDword("TimeStampOverride", 0), std::uint32_t(std::mktime(&when)));

  // A new layout starts from the defaults.
  runner->expect({e2e::kNoDiscWizardNow});
  BusCall(doc, "NewLayout", {WireValue::Boolean(true)});
  useFileSystem("Joliet", 0);
  addTree(work / "notes.txt");
  ASSERT_NO_FATAL_FAILURE(insertBlank("recorder2"));
  ASSERT_EQ(recordedInto(work / "disc2"), std::vector<std::string>{"data"});
  EXPECT_EQ(jolietDescriptor(work / "disc2" / "track01.iso", "notes.txt"), expected);
}

// Two tones and a file with CD Plus switched on in Disc > Properties, titled through the jewel
// case: the CD Plus sheet's General Info gets a publisher and a copyright, its Product ID a UPC of 20
// characters, an ISBN and two dates, after 2/30/96 was refused with its message. Recorded, the disc
// holds the tones in its first session and the data in its second (cd-info); the data's CDPLUS
// folder (xorriso) holds INFO.CDP naming the UPC's first 16 characters and the sub-information
// file's block and size (isoinfo's listing), and SUB_INFO.US the texts as packets, the dates as
// eight digits.
TEST_F(ShippedSheets, CdPlusSheetTextsReachTheDiscsInformationFiles) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  std::string out;
  const fs::path tones[] = {work / "dawn.wav", work / "dusk.wav"};
  for (const fs::path& tone : tones)
    ASSERT_EQ(
        runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", tone.string(), "synth", "4", "sine", "440"}, &out), 0)
        << out;
  std::ofstream(work / "readme.txt") << "read me";
  ASSERT_NO_FATAL_FAILURE(start());
  // Audio beside data tells of the optimizer settings a mixed-mode disc takes.
  runner->expect({{"Mixed-mode CDs must be created", "OK", 0}, {"reposition the track objects", "No", 0}});
  addTree(work / "readme.txt");
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  for (const fs::path& tone : tones) BusCall(audio, "AddWavTrack", {WireValue::String(tone.string())});
  CDispatchDriver jewel = object(BusCall(doc, "GetJewelCaseObject"));
  BusCall(jewel, "DiscTitle", {WireValue::String("Sunrise Sessions")}, nullptr,
          platform::automation::DISPATCH_PROPERTYPUT);
  BusCall(jewel, "ArtistName", {WireValue::String("The Early Birds")}, nullptr,
          platform::automation::DISPATCH_PROPERTYPUT);

  // CD Plus switched on; its sheet's General Info filled in.
  discProperties({{"Are you sure you want to create a CD Plus disc?", "Yes"},
                  {"CD Plus Disc Information",
                   "OK",
                   1,
                   {},
                   {{"Publisher", "Halvane Records"}, {"Copyright", "(C) 1996 Halvane Records"}}},
                  {"Disc Properties", "Enable CD Plus format ", 1, {}, {}, {"Properties... #2", "OK"}}},
                 "OK");
  // A date that does not exist is refused, the sheet staying open.
  const std::string refused = "The date \"2/30/96\" is invalid.";
  std::vector<SeenWindow> seen = discProperties({{refused, "OK"},
                                                 {"CD Plus Disc Information",
                                                  "OK",
                                                  1,
                                                  {{"General Info", "Product ID"}},
                                                  {{"Creation Date", "2/30/96"}},
                                                  {"Cancel"}},
                                                 {"Disc Properties", "Properties... #2", 1, {}, {}, {"Cancel"}}},
                                                "Cancel");
  EXPECT_EQ(count(seen, "shown", refused), 1);
  seen = discProperties({{"CD Plus Disc Information",
                          "OK",
                          1,
                          {{"General Info", "Product ID"}},
                          {{"UPC", "01234567890123456789"},
                           {"ISBN", "0-306-40615-2"},
                           {"Creation Date", "4/4/96"},
                           {"Publishing Date", "5/5/1997"}}},
                         {"Disc Properties", "Properties... #2", 1, {}, {}, {"OK"}}},
                        "OK");
  EXPECT_EQ(count(seen, "shown", "is invalid"), 0);

  const fs::path folder = work / "disc";
  ASSERT_EQ(recordedInto(folder, {{"less than 20 minutes long", "Yes"}}),
            (std::vector<std::string>{"audio", "audio", "data"}));
  const fs::path image = lastSessionImage(folder);
  const fs::path files = extractedFrom(image, folder / "files");
  const std::string info = fileBytes(files / "CDPLUS" / "INFO.CDP");
  const std::string sub = fileBytes(files / "CDPLUS" / "SUB_INFO.US");
  ASSERT_EQ(info.size(), 2048u);
  ASSERT_GE(sub.size(), 46u);

  // Where the sub-information file lies: isoinfo's extent of it.
  ASSERT_EQ(runTool({isoinfo, "-l", "-i", image.string()}, &out), 0) << out;
  std::uint32_t block = 0;
  {
    std::istringstream lines(out.substr(out.find("Directory listing of /CDPLUS/")));
    for (std::string line; std::getline(lines, line);)
      if (line.find("SUB_INFO.US") != std::string::npos) {
        const std::size_t open = line.find('[');
        ASSERT_NE(open, std::string::npos) << line;
        block = std::uint32_t(std::stoul(line.substr(open + 1)));
        break;
      }
  }
  ASSERT_NE(block, 0u) << out;
  std::string header = std::string("CD_PLUS 0090") + "0123456789012345" + std::string("\0\1\0\1\1", 5) +
                       std::string(15, '\0') + "US" + bigEndian32(block) + bigEndian32(std::uint32_t(sub.size()));
  header.resize(2048, '\0');
  EXPECT_EQ(info, header);

  EXPECT_EQ(sub.substr(0, 12), "SUB_INFO0090");
  const std::map<int, std::string> packets = subInfoPackets(sub);
  const std::map<int, std::string> texts = {{2, "Sunrise Sessions"}, {3, "01234567890123456789"},
                                            {4, "0-306-40615-2"},    {5, "(C) 1996 Halvane Records"},
                                            {8, "The Early Birds"},  {12, "19960404"},
                                            {13, "19970505"},        {14, "Halvane Records"}};
  for (const auto& [type, text] : texts) {
    const auto found = packets.find(type);
    EXPECT_TRUE(found != packets.end() && found->second == text)
        << "pack type " << type << ": " << (found == packets.end() ? "missing" : found->second);
  }
  // The jacket pictures' table: four entries of number, 0, block and size, none of them laid out.
  std::string table;
  for (char i = 0; i < 4; ++i) table += std::string(1, i) + std::string(9, '\0');
  EXPECT_EQ(packets.count(48) ? packets.at(48) : std::string("missing"), table);
}

// System Tests, the recorder test with a test file to choose of 1 MB at least: "small.bin" (512 KB)
// typed and opened is refused, the dialog staying open with "512 KB" under its list (opened a
// second time it says so again); "big.bin" (1.5 MB) typed over it by xdotool and Enter start the
// test, which ends in its results.
TEST_F(ShippedSheets, RecorderTestFileDialogShowsTheSizeAndRefusesAFileTooSmall) {
  REQUIRE_TOOL(xdotool, "xdotool");
  const fs::path temp = work / "temp";
  ASSERT_NO_FATAL_FAILURE(prepareRecorderTest(temp, 1));
  std::ofstream(temp / "small.bin", std::ios::binary) << std::string(512 * 1024, 's');
  std::ofstream(temp / "big.bin", std::ios::binary) << std::string(1536 * 1024, 'b');
  ASSERT_NO_FATAL_FAILURE(start());
  runner->takeSeen();
  const std::string dialog = "Select test file";
  runner->expect({{"check a variety of aspects of your system", "Do Test", 1, {{"All", "Recorder"}}},
                  {dialog, "Open", 1, {}, {{"File name:", "small.bin"}}, {"Open"}},
                  {"Recorder test progress", "", 0},
                  {"Recorder test results", "OK"},
                  {"This test ensures that a CD recorder is accessible", "Close"},
                  {"System Tests", "", 0}});
  // The user types the other name once the dialog has refused the first twice; the System Tests run
  // inside the call below, so the typing waits on a thread of its own.
  std::vector<SeenWindow> seen;
  std::string typed;
  std::thread user([&] {
    int opens = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         opens < 2 && std::chrono::steady_clock::now() < end;) {
      for (SeenWindow& w : runner->takeSeen()) {
        opens += w.event == "pressing" && w.title == dialog;
        seen.push_back(std::move(w));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (opens < 2) return;
    std::string id;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         id.empty() && std::chrono::steady_clock::now() < end;) {
      runTool({xdotool, "search", "--name", "^" + dialog + "$"}, &id);
      id = id.substr(0, id.find('\n'));
    }
    if (!keysReach(std::strtoul(id.c_str(), nullptr, 10))) return;
    runTool({xdotool, "type", "--delay", "30", "big.bin"}, &typed);
    runTool({xdotool, "key", "Return"}, &typed);
  });
  BusCall(doc, "PerformSystemTests");
  user.join();
  for (SeenWindow& w : runner->takeSeen()) seen.push_back(std::move(w));
  e2e::failOnProblems(*runner);

  std::vector<SeenWindow> opens, results;
  for (const SeenWindow& w : seen) {
    if (w.event == "pressing" && w.title == dialog) opens.push_back(w);
    if (w.event == "pressing" && w.holds("Recorder test results")) results.push_back(w);
  }
  ASSERT_EQ(opens.size(), 2u) << "the dialog closed on a file too small";
  // Pressed a second time, the dialog shows the size of the file it refused.
  EXPECT_TRUE(opens[1].holds("512 KB")) << opens[1].describe();
  EXPECT_TRUE(opens[1].holds("Select a file of size greater than or equal to 1MB.")) << opens[1].describe();
  ASSERT_EQ(results.size(), 1u) << "the test did not run on the file typed: " << typed;
  EXPECT_TRUE(results[0].holds("Successful")) << results[0].describe();
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_sheets", true, true});
}
