// discdup as a user drives it: started from the build tree on an X server of the test's own, under
// a session bus that starts discforge from the .service file its /REGSERVER wrote, a disc in the
// simulated CD-ROM drive. The dialog runner presses the wizard's buttons page by page and reads
// each page as it stood at the press (its texts, its greyed buttons), the messages it refuses with
// and the disc property sheet. The copy it records is judged by cd-info, bchunk, isoinfo and cmp
// against the source disc.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shipped/shipped_support.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::discdup {
namespace {

namespace fs = std::filesystem;
using e2e::shipped::contains;
using e2e::shipped::kBin;
using platform::testing::runTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_DISCDUP_HOME";

constexpr const char* kWelcome = "Welcome to Halvane Twinforge";
constexpr const char* kSourcePage = "Choose the type of disc image you would like to duplicate.";
constexpr const char* kImagePage = "to select the Halvane CD Image file you wat to duplicate.";
constexpr const char* kDiscPage = "Insert the disc you want to duplicate into your CD-ROM reader.";
constexpr const char* kDevicePage = "Select the CD Recorder and writing speed you wish to use from the choices below.";
constexpr const char* kSimulationPage =
    "Do you want Discforge to simulate recording this disc first, in order to verify that your system can "
    "correctly record this disc image?";
constexpr const char* kFinalPage = "Your disc(s) are ready to be duplicated.  Click \"Finish\" to begin duplication.";
constexpr const char* kSpeedTest = "tests the performance of your CD-ROM Reader";

class Discdup : public e2e::shipped::ShippedTest {
 protected:
  Discdup() : e2e::shipped::ShippedTest(kHomeVariable) {}

  void SetUp() override {
    e2e::shipped::ShippedTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scsi::seedDevices().isOk());
  }

  // discdup from the build tree; its exit status. A limit stops a hung one.
  int run(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> command{"timeout", "-k", "5", "240", (kBin / "discdup").string()};
    command.insert(command.end(), args.begin(), args.end());
    return runTool(command, out);
  }

  // An ISO 9660 image of one file of `bytes` bytes made by genisoimage (padded to `blocks` blocks
  // when given, the last of them a pattern, so that a copy without it differs), put into the
  // simulated CD-ROM drive as a disc of one data track.
  fs::path insertDataDisc(std::size_t bytes, const std::string& volume, std::uintmax_t blocks = 0) {
    const fs::path iso = makeDataDisc(bytes, volume, blocks, "source");
    std::string log;
    (void)runTool({(kBin / "discimg").string(), "eject", "sim:CD-ROM"}, &log);
    EXPECT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:CD-ROM", (work / "source.disc").string()}, &log), 0)
        << log;
    return iso;
  }

  // The image and the disc file NAME.disc of insertDataDisc's disc, not put in: NAME.iso.
  fs::path makeDataDisc(std::size_t bytes, const std::string& volume, std::uintmax_t blocks, const std::string& name) {
    const std::string genisoimage = platform::testing::findTool("genisoimage");
    EXPECT_FALSE(genisoimage.empty()) << "outside tool 'genisoimage' is not installed";
    const fs::path tree = work / (name + "_tree");
    fs::remove_all(tree);
    fs::create_directories(tree / "DOCS");
    std::vector<std::uint8_t> content(bytes);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 13 + (i >> 9));
    platform::testing::writeFile(tree / "DOCS" / "DATA.BIN", content);
    const fs::path iso = work / (name + ".iso"), disc = work / (name + ".disc");
    std::string log;
    EXPECT_EQ(runTool({genisoimage, "-quiet", "-V", volume, "-o", iso.string(), tree.string()}, &log), 0) << log;
    if (blocks) {
      EXPECT_LE(fs::file_size(iso), blocks * 2048) << "the image is larger than the track wanted";
      fs::resize_file(iso, blocks * 2048);
      std::FILE* f = std::fopen(iso.string().c_str(), "r+b");
      EXPECT_NE(f, nullptr);
      if (f) {
        std::vector<std::uint8_t> last(2048);
        for (std::size_t i = 0; i < last.size(); ++i) last[i] = std::uint8_t(i * 7 + 1);
        EXPECT_EQ(std::fseek(f, long((blocks - 1) * 2048), SEEK_SET), 0);
        EXPECT_EQ(std::fwrite(last.data(), 1, last.size(), f), last.size());
        std::fclose(f);
      }
    }
    EXPECT_EQ(runTool({(kBin / "discimg").string(), "load-iso", disc.string(), iso.string()}, &log), 0) << log;
    return iso;
  }

  // A blank disc in the simulated recorder, whatever an earlier scenario of this run recorded; the
  // disc file the copy will be on.
  fs::path insertBlankRecorderDisc(const std::string& name) {
    const fs::path blank = work / name;
    std::string log;
    EXPECT_EQ(runTool({(kBin / "discimg").string(), "blank", blank.string()}, &log), 0) << log;
    EXPECT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
    return blank;
  }

  // The wizard as it stood at each press, in order.
  static std::vector<SeenWindow> presses(const std::vector<SeenWindow>& seen) {
    std::vector<SeenWindow> out;
    for (const SeenWindow& w : seen)
      if (w.event == "pressing" && w.className == "discdup::app::CDiscdup") out.push_back(w);
    return out;
  }
};

// From the first page on: page 0 with Back greyed and the version; the CD choice on page 1; the
// disc page refuses a disc whose only track is shorter than four seconds with string 178 and
// stays; Back leads to page 1; the image choice leads to page 2, where Next with no path stays
// without a message; Cancel ends the wizard without recording.
TEST_F(Discdup, PagesInOrderRefuseAShortTrackAndGoBack) {
  // A disc of one track of about 254 blocks: long enough for the read test (230 blocks of run-out
  // and two reads), short of the 300 blocks of four seconds.
  insertDataDisc(160000, "SHORT");
  ASSERT_FALSE(HasFailure());
  runner->expect({{kWelcome,
                   "Next >",
                   1,
                   {},
                   {},
                   {"Copy from CD to CD", "Next >", "Next >", "< Back", "Copy from Disc Image File to CD", "Next >",
                    "Next >", "Cancel"}},
                  {kSpeedTest, "", 0},
                  {"less than 4 seconds long", "OK"}});
  std::string out;
  EXPECT_EQ(run({}, &out), 1) << out;  // cancelled: nothing recorded
  const std::vector<SeenWindow> seen = windowsSeen();
  const std::vector<SeenWindow> pages = presses(seen);
  ASSERT_EQ(pages.size(), 9u);
  const auto page = [&](std::size_t i, const char* pressed, const char* shows) {
    EXPECT_EQ(pages[i].pressed, pressed) << i;
    EXPECT_TRUE(pages[i].holds(shows)) << "press " << i << " (" << pressed << "): " << pages[i].describe();
  };
  // Page 0.
  page(0, "Next >", kWelcome);
  EXPECT_TRUE(
      pages[0].holds("You can use this wizard to create CDs based on image files; and to copy directly from "
                     "one CD to another."))
      << pages[0].describe();
  EXPECT_TRUE(pages[0].holds("To begin, click \"Next>\".")) << pages[0].describe();
  EXPECT_TRUE(pages[0].holds("Twinforge will use Halvane Discforge to record your disc image to CD."));
  EXPECT_TRUE(contains(pages[0].greyed, "< Back")) << pages[0].describe();
  EXPECT_FALSE(contains(pages[0].greyed, "Next >")) << pages[0].describe();
  const bool versioned = std::any_of(pages[0].texts.begin(), pages[0].texts.end(),
                                     [](const std::string& t) { return t.rfind("Version ", 0) == 0 && t.size() > 8; });
  EXPECT_TRUE(versioned) << pages[0].describe();
  // Page 1: both choices, the CD one open as the simulated drive is a CD player.
  page(1, "Copy from CD to CD", kSourcePage);
  EXPECT_TRUE(contains(pages[1].buttons, "Copy from Disc Image File to CD")) << pages[1].describe();
  EXPECT_FALSE(contains(pages[1].greyed, "Copy from CD to CD")) << pages[1].describe();
  EXPECT_FALSE(contains(pages[1].greyed, "< Back")) << pages[1].describe();
  page(2, "Next >", kSourcePage);
  // Page 3: the reader, the speed measured on the disc, the disc's buttons open.
  page(3, "Next >", kDiscPage);
  EXPECT_TRUE(pages[3].holds("CD-ROM Drive sim:CD-ROM")) << pages[3].describe();
  EXPECT_TRUE(pages[3].holds("Maximum Read Speed: ")) << pages[3].describe();
  EXPECT_FALSE(contains(pages[3].greyed, "Properties")) << pages[3].describe();
  EXPECT_FALSE(contains(pages[3].greyed, "Retest Speed")) << pages[3].describe();
  // Refused: still page 3.
  page(4, "< Back", kDiscPage);
  page(5, "Copy from Disc Image File to CD", kSourcePage);
  page(6, "Next >", kSourcePage);
  page(7, "Next >", kImagePage);
  // Next with no path stayed on page 2.
  page(8, "Cancel", kImagePage);
  EXPECT_TRUE(pages[8].holds("Image File:")) << pages[8].describe();
  EXPECT_TRUE(pages[8].buttons.end() != std::find(pages[8].buttons.begin(), pages[8].buttons.end(), "Select..."))
      << pages[8].describe();

  int refusals = 0;
  for (const SeenWindow& w : seen)
    if (w.event == "pressing" && w.pressed == "OK") {
      ++refusals;
      EXPECT_TRUE(
          w.holds("Twinforge cannot duplicate the source CD because it contains one or more tracks which are "
                  "less than 4 seconds long."))
          << w.describe();
    }
  EXPECT_EQ(refusals, 1);
}

// The disc page's refusals, each with its message, the wizard staying on the page and Cancel
// ending it without recording: a track too short to time (185 blocks, under the read test's 230
// of run-out) is unreadable, string 166 when the page reads the disc and again at Next, before the
// short-track check; a long track whose name the user emptied, string 172 at Next.
TEST_F(Discdup, TheDiscPageRefusesWithItsMessage) {
  struct Case {
    const char* name;
    std::size_t bytes;
    std::vector<std::pair<std::string, std::string>> fill;
    const char* discText;
    const char* message;
    int times;
  };
  const Case cases[] = {
      {"unreadable",
       20000,
       {},
       "Disc cannot be read.",
       "Twinforge cannot duplicate the source CD because your CD-ROM Reader cannot read one or more tracks on the CD.",
       2},
      {"no name",
       700001,
       {{"Name:", ""}},
       "Maximum Read Speed: ",
       "You must enter a disc name in order to duplicate this CD.",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    insertDataDisc(c.bytes, "REFUSED");
    ASSERT_FALSE(HasFailure());
    runner->expect(
        {{kDiscPage, "Next >", 1, {}, c.fill, {"Cancel"}, c.discText}, {kSpeedTest, "", 0}, {c.message, "OK", 0}});
    std::string out;
    EXPECT_EQ(run({"sim:CD-ROM"}, &out), 1) << out;
    const std::vector<SeenWindow> seen = windowsSeen();
    const std::vector<SeenWindow> pages = presses(seen);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].pressed, "Cancel");
    EXPECT_TRUE(pages[1].holds(kDiscPage)) << pages[1].describe();
    // Once as the page read the disc (the poll does not read it again), once at Next.
    int refusals = 0, beforeNext = 0;
    bool nextPressed = false;
    for (const SeenWindow& w : seen) {
      if (w.event != "pressing") continue;
      if (w.className == "discdup::app::CDiscdup" && w.pressed == "Next >") nextPressed = true;
      if (w.pressed != "OK") continue;
      ++refusals;
      beforeNext += nextPressed ? 0 : 1;
      EXPECT_TRUE(contains(w.texts, c.message)) << w.describe();
    }
    EXPECT_EQ(refusals, c.times);
    EXPECT_EQ(beforeNext, c.times - 1);
  }
}

// Four seconds are 300 blocks: a disc whose one track is that long is copied whole, one block less
// is refused on the disc page with string 178 and nothing is recorded. The copy is judged by
// cd-info (a data track of 300 sectors up to the lead-out) and cmp (the source's 300 blocks).
TEST_F(Discdup, AFourSecondTrackIsCopiedAndOneBlockLessIsRefused) {
  const struct Case {
    std::uintmax_t blocks;
    bool copied;
  } cases[] = {{299, false}, {300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    const fs::path iso = insertDataDisc(20000, "EDGE", c.blocks);
    const fs::path discFile = insertBlankRecorderDisc("blank" + std::to_string(c.blocks) + ".disc");
    ASSERT_FALSE(HasFailure());
    if (c.copied)
      runner->expect(
          {{kDiscPage, "Next >", 1, {}, {}, {"Next >", "Create disc only", "Next >", "Finish"}, "Maximum Read Speed: "},
           {kSpeedTest, "", 0},
           {"Please wait while Twinforge launches Discforge", "", 0},
           e2e::kNoSoundOutput,
           {"currently being created", "OK", 0}});
    else
      runner->expect({{kDiscPage, "Next >", 1, {}, {}, {"Cancel"}, "Maximum Read Speed: "},
                      {kSpeedTest, "", 0},
                      {"less than 4 seconds long", "OK", 1}});
    std::string out;
    EXPECT_EQ(run({"sim:CD-ROM"}, &out), c.copied ? 0 : 1) << out;
    const std::vector<SeenWindow> seen = windowsSeen();
    const bool refused = std::any_of(seen.begin(), seen.end(), [](const SeenWindow& w) {
      return w.event == "pressing" && w.holds("less than 4 seconds long");
    });
    EXPECT_EQ(refused, !c.copied);
    if (!c.copied) continue;

    const fs::path folder = work / "copy";
    ASSERT_EQ(scsi::testing::exportAndCut(discFile, folder), std::vector<std::string>{"data"});
    std::string listing;
    EXPECT_EQ(
        runTool({platform::testing::findTool("cd-info"), "--no-header", "--cue-file", (folder / "disc.cue").string()},
                &listing),
        0)
        << listing;
    const std::vector<scsi::testing::CdInfoTrack> rows = scsi::testing::cdInfoTracks(listing);
    ASSERT_EQ(rows.size(), 2u) << listing;
    EXPECT_TRUE(rows[0].data) << listing;
    EXPECT_GE(rows[1].sector - rows[0].sector, 300u) << listing;
    EXPECT_EQ(runTool({"cmp", "-n", std::to_string(300 * 2048), iso.string(), (folder / "track01.iso").string()}, &out),
              0)
        << out;
  }
}

// A disc swapped for another while the disc page is up (the user reading the first one's
// Properties meanwhile, then closing them) is the disc Next judges: a track shorter than four seconds on the new disc
// is refused with string 178 and nothing is recorded (discimg's table of contents of the recorder's
// disc lists no track); a good disc put in for a refused one goes on, and the recorder holds its
// copy, not the first disc's: cd-info reads one data track, cmp its blocks, isoinfo its volume.
TEST_F(Discdup, NextJudgesTheDiscPutInWhileThePageWasUp) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  REQUIRE_TOOL(wmctrl, "wmctrl");
  const struct Case {
    const char* name;
    bool shortSecond;
  } cases[] = {{"a good disc put in for a short track", false}, {"a short track put in for a good disc", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path good = makeDataDisc(700001, "GOODONE", 0, "good");
    makeDataDisc(160000, "SHORTONE", 0, "short");  // about 254 blocks: read and timed, short of 300
    const fs::path first = work / (c.shortSecond ? "good.disc" : "short.disc");
    const fs::path second = work / (c.shortSecond ? "short.disc" : "good.disc");
    std::string out;
    (void)runTool({(kBin / "discimg").string(), "eject", "sim:CD-ROM"}, &out);
    ASSERT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:CD-ROM", first.string()}, &out), 0) << out;
    const fs::path discFile = insertBlankRecorderDisc(std::string("blank_") + (c.shortSecond ? "a" : "b") + ".disc");
    ASSERT_FALSE(HasFailure());
    std::vector<ExpectedWindow> expected = {
        {kDiscPage,
         "Properties",
         1,
         {},
         {},
         c.shortSecond ? std::vector<std::string>{"Next >", "Cancel"}
                       : std::vector<std::string>{"Next >", "Next >", "Create disc only", "Next >", "Finish"},
         "Maximum Read Speed: "},
        {kSpeedTest, "", 0},
        // Left open: the user changes the disc meanwhile, then closes it.
        {"Disc Properties", "", 1}};
    if (c.shortSecond)
      expected.push_back({"less than 4 seconds long", "OK", 1});
    else
      expected.insert(expected.end(), {{"Please wait while Twinforge launches Discforge", "", 0},
                                       e2e::kNoSoundOutput,
                                       {"currently being created", "OK", 0}});
    runner->expect(expected);
    int status = -1;
    std::thread user([&] { status = run({"sim:CD-ROM"}, &out); });
    const bool opened = runner->waitSeen("Disc Properties", std::chrono::seconds(120), "shown");
    if (opened) {
      std::string log;
      EXPECT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:CD-ROM", second.string()}, &log), 0) << log;
      // The sheet's close button, through the window manager.
      EXPECT_EQ(runTool({wmctrl, "-c", "Disc Properties"}, &log), 0) << log;
    }
    user.join();
    ASSERT_TRUE(opened) << "no property sheet";
    EXPECT_EQ(status, c.shortSecond ? 1 : 0) << out;
    const std::vector<SeenWindow> seen = windowsSeen();
    const bool refused = std::any_of(seen.begin(), seen.end(), [](const SeenWindow& w) {
      return w.event == "pressing" && w.holds("less than 4 seconds long");
    });
    EXPECT_EQ(refused, c.shortSecond);
    if (c.shortSecond) {
      std::string toc;
      EXPECT_EQ(runTool({(kBin / "discimg").string(), "toc", discFile.string()}, &toc), 0) << toc;
      EXPECT_EQ(toc.find("track"), std::string::npos) << toc;
      continue;
    }
    const fs::path folder = work / "copy";
    fs::remove_all(folder);
    ASSERT_EQ(scsi::testing::exportAndCut(discFile, folder), std::vector<std::string>{"data"});
    EXPECT_EQ(
        runTool({"cmp", "-n", std::to_string(fs::file_size(good)), good.string(), (folder / "track01.iso").string()},
                &out),
        0)
        << out;
    std::string info;
    EXPECT_EQ(runTool({isoinfo, "-d", "-i", (folder / "track01.iso").string()}, &info), 0) << info;
    EXPECT_NE(info.find("Volume id: GOODONE"), std::string::npos) << info;
  }
}

// A copy stopped part-way leaves the disc it did not finish open: a disc of two data sessions
// (genisoimage's second written over the first with -C and -M) copied onto a recorder that fails a
// write in the second session, or from a source whose second session cannot be read (as when the
// disc is taken out). discforge's progress dialog ends saying the disc was not closed and holds one
// of its two tracks; discimg's table of contents of the copy lists the first session alone, still
// open, never a second session closed over what was written of it.
TEST_F(Discdup, AStoppedCopyLeavesItsDiscOpen) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  const fs::path source = work / "multi.disc";
  // The first session's track the longer: the wizard's speed test reads that one.
  const fs::path first = makeDataDisc(1500001, "FIRST", 0, "multi");
  std::string out;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "msinfo", source.string()}, &out), 0) << out;
  const std::string msinfo = out.substr(0, out.find('\n'));
  ASSERT_NE(msinfo.find(','), std::string::npos) << out;
  const std::uint32_t second = std::uint32_t(std::stoul(msinfo.substr(msinfo.find(',') + 1)));
  fs::create_directories(work / "t2");
  platform::testing::writeFile(work / "t2" / "SECOND.BIN", std::vector<std::uint8_t>(700001, 0x3C));
  ASSERT_EQ(runTool({platform::testing::findTool("genisoimage"), "-quiet", "-V", "SECOND", "-C", msinfo, "-M",
                     first.string(), "-o", (work / "second.iso").string(), (work / "t2").string()},
                    &out),
            0)
      << out;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "append-iso", source.string(), (work / "second.iso").string()}, &out),
            0)
      << out;
  const struct Case {
    const char* name;
    const char* drive;  // the drive whose faults stop the copy
    std::uint32_t block;
  } cases[] = {{"a write error in the second session", "Recorder", second + 100},
               {"the second session unreadable", "CD-ROM", second + 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)runTool({(kBin / "discimg").string(), "eject", "sim:CD-ROM"}, &out);
    ASSERT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:CD-ROM", source.string()}, &out), 0) << out;
    const fs::path discFile = insertBlankRecorderDisc(std::string("stopped_") + c.drive + ".disc");
    platform::RegistryKey faulty =
        platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey(c.drive);
    const std::string kind = std::string(c.drive) == "Recorder" ? "write-error " : "medium-error ";
    ASSERT_TRUE(faulty.setString("faults", kind + std::to_string(c.block)));
    struct Cleared {
      platform::RegistryKey& key;
      ~Cleared() { (void)key.deleteValue("faults"); }
    } cleared{faulty};
    ASSERT_FALSE(HasFailure());
    runner->expect(
        {{kDiscPage, "Next >", 1, {}, {}, {"Next >", "Create disc only", "Next >", "Finish"}, "Maximum Read Speed: "},
         {kSpeedTest, "", 0},
         {"Please wait while Twinforge launches Discforge", "", 0},
         e2e::kNoSoundOutput,
         {"currently being created", "OK", 1}});
    EXPECT_EQ(run({"sim:CD-ROM"}, &out), 1) << out;  // nothing recorded
    const std::vector<SeenWindow> seen = windowsSeen();
    const auto end = std::find_if(seen.begin(), seen.end(), [](const SeenWindow& w) {
      return w.event == "pressing" && w.holds("currently being created");
    });
    ASSERT_NE(end, seen.end());
    EXPECT_TRUE(
        end->holds("The disc was not closed: 1 of its 2 tracks were written in full, so it is not a "
                   "complete disc."))
        << end->describe();
    std::string toc;
    ASSERT_EQ(runTool({(kBin / "discimg").string(), "toc", discFile.string()}, &toc), 0) << toc;
    EXPECT_EQ(toc.find("session 2"), std::string::npos) << toc;
    EXPECT_EQ(toc.find("track 02"), std::string::npos) << toc;
    EXPECT_EQ(toc.find("finalized"), std::string::npos) << toc;
  }
}

// A disc named on its page: the property sheet's General and Tracks pages (its one row), then the recorder, the
// simulation and the final page, and Finish: discforge records the copy on the simulated recorder.
// cd-info reads one data track; its bytes are the source image's (cmp) and isoinfo reads the
// source's volume name and file from it.
TEST_F(Discdup, CopiesADiscToTheRecorderThroughItsPages) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  const fs::path iso = insertDataDisc(700001, "COPYME");  // a track of more than four seconds
  const fs::path discFile = insertBlankRecorderDisc("blank.disc");
  ASSERT_FALSE(HasFailure());
  runner->expect({{kDiscPage,
                   "Properties",
                   1,
                   {},
                   {},
                   {"Next >", "< Back", "Next >", "Next >", "Simulate recording, then create disc", "Create disc only",
                    "Next >", "Finish"},
                   "Maximum Read Speed: "},
                  {kSpeedTest, "", 0},
                  {"Disc Properties", "OK", 1, {{"General", "Tracks"}}},
                  {"Please wait while Twinforge launches Discforge", "", 0},
                  e2e::kNoSoundOutput,
                  {"currently being created", "OK", 0}});
  std::string out;
  EXPECT_EQ(run({"sim:CD-ROM"}, &out), 0) << out;
  const std::vector<SeenWindow> seen = windowsSeen();

  // The property sheet: General as it opened, Tracks as OK was pressed.
  std::vector<SeenWindow> sheet;
  for (const SeenWindow& w : seen)
    if (w.title == "Disc Properties") sheet.push_back(w);
  ASSERT_GE(sheet.size(), 2u);
  const SeenWindow& general = sheet.front();
  for (const char* text : {"Name:", "Sessions:", "Tracks:", "<Untitled> Source disc for duplication"})
    EXPECT_TRUE(contains(general.texts, text)) << text << ": " << general.describe();
  // One session (the simulated drive answers the session query) and one track.
  EXPECT_EQ(std::count(general.texts.begin(), general.texts.end(), "1"), 2) << general.describe();
  EXPECT_FALSE(contains(general.buttons, "Apply")) << general.describe();
  EXPECT_FALSE(contains(general.buttons, "Help")) << general.describe();
  const SeenWindow& tracks = sheet.back();
  EXPECT_EQ(tracks.event, "pressing");
  ASSERT_EQ(tracks.trees.size(), 1u) << tracks.describe();
  // A disc without titles: the track list's own name for its one track.
  EXPECT_EQ(tracks.trees[0], std::vector<std::string>{"Track 1"}) << tracks.describe();

  const std::vector<SeenWindow> pages = presses(seen);
  ASSERT_EQ(pages.size(), 9u);
  EXPECT_TRUE(pages[0].holds(kDiscPage)) << pages[0].describe();
  EXPECT_TRUE(pages[1].holds(kDiscPage)) << pages[1].describe();
  // Page 5: the recorder, its speeds, and the copy methods of a CD source; Back returns to the
  // disc page that led there.
  EXPECT_TRUE(pages[2].holds(kDevicePage)) << pages[2].describe();
  EXPECT_EQ(pages[2].pressed, "< Back");
  EXPECT_TRUE(pages[3].holds(kDiscPage)) << pages[3].describe();
  EXPECT_TRUE(pages[4].holds(kDevicePage)) << pages[4].describe();
  EXPECT_TRUE(contains(pages[4].buttons, "Direct disc-to-disc copy")) << pages[4].describe();
  EXPECT_TRUE(contains(pages[4].buttons, "Copy temporarily through hard disk")) << pages[4].describe();
  EXPECT_TRUE(pages[4].holds("Simulated Recorder")) << pages[4].describe();
  const bool speed = std::any_of(pages[4].texts.begin(), pages[4].texts.end(),
                                 [](const std::string& t) { return t == "1X" || t == "2X" || t == "4X" || t == "6X"; });
  EXPECT_TRUE(speed) << pages[4].describe();
  // Page 6 offers Finish.
  EXPECT_TRUE(pages[5].holds(kSimulationPage)) << pages[5].describe();
  EXPECT_TRUE(pages[5].holds("How many copies of the disc do you want to record?")) << pages[5].describe();
  EXPECT_FALSE(contains(pages[5].greyed, "Finish")) << pages[5].describe();
  EXPECT_TRUE(pages[7].holds(kSimulationPage)) << pages[7].describe();
  // Page 7: Finish, no Next.
  EXPECT_TRUE(pages[8].holds(kFinalPage)) << pages[8].describe();
  EXPECT_EQ(pages[8].pressed, "Finish");
  EXPECT_TRUE(contains(pages[8].greyed, "Next >")) << pages[8].describe();
  EXPECT_FALSE(contains(pages[8].greyed, "< Back")) << pages[8].describe();

  // The recorded disc, read by outside tools.
  const std::vector<std::string> kinds = scsi::testing::exportAndCut(discFile, work / "out");
  EXPECT_EQ(kinds, std::vector<std::string>{"data"});
  const fs::path track = work / "out" / "track01.iso";
  EXPECT_EQ(runTool({"cmp", "-n", std::to_string(fs::file_size(iso)), iso.string(), track.string()}, &out), 0) << out;
  std::string info;
  EXPECT_EQ(runTool({isoinfo, "-d", "-i", track.string()}, &info), 0) << info;
  EXPECT_NE(info.find("Volume id: COPYME"), std::string::npos) << info;
  EXPECT_EQ(runTool({isoinfo, "-f", "-i", track.string()}, &info), 0) << info;
  EXPECT_NE(info.find("/DOCS/DATA.BIN;1"), std::string::npos) << info;
}

}  // namespace
}  // namespace e2e::discdup

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::discdup::kHomeVariable, "e2e_discdup", false, true});
}
