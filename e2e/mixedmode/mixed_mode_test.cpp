// A user's mixed-mode CD with CD Plus: a data file and three sox tones laid out in discforge, the
// CD Plus information filled in and the tracks titled on the jewel-case insert; the insert printed
// to a PDF and the disc recorded on the simulated recorder. Judged from outside: pdftotext reads
// the titles, and the audio read back through the CD-ROM driver from the simulated CD-ROM drive
// equals the samples sox converts the WAV files to; cd-info and isoinfo read the two sessions.
#include "apps/discforge/shell/tests/recording_app_fixture.h"

#include <cstdlib>
#include <iterator>
#include <regex>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "apps/discforge/jewelcase/view/tests/pdf_runner.h"
#include "model/cdrom/cdrom_driver.h"
#include "model/engine/cdplus_info.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_types.h"
#include "model/engine/jacket_pictures.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"

namespace discforge::shell::testing {

constexpr const char* kBusVariable = "E2E_MIXEDMODE_ROOT";

namespace {

struct Tone {
  const char* file;
  const char* seconds;
  const char* freq;
  const char* title;
};
// At least four seconds each, the shortest track a disc may hold.
constexpr Tone kTones[] = {{"dawn.wav", "4", "330", "Dawn Chorus"},
                           {"noon.wav", "4.2", "550", "High Noon Drone"},
                           {"dusk.wav", "4.4", "770", "Dusk Whistle"}};

class MixedModeDisc : public RecordingAppTest {
 protected:
  // The configuration root is the bus's, whose data folder holds the .service files it starts.
  void start() override {
    setenv("DISCFORGE_HOME", std::getenv(kBusVariable), 1);
    RecordingAppTest::start();
  }
  // The audio tracks of the first session, in order.
  std::vector<engine::TrackDescriptor*> audioTracks() {
    std::vector<engine::TrackDescriptor*> out;
    engine::SesnDescriptor* first = app->document()->disc().GetFirstSession();
    for (int i = 0; first && i < first->GetTrackCount(); ++i)
      if (first->GetTrack(i)->trackType() == 0) out.push_back(first->GetTrack(i));
    return out;
  }
  // The samples of a WAV file as sox writes them raw (16-bit little-endian stereo).
  Bytes soxRaw(const fs::path& wav) {
    const fs::path raw = fs::path(wav).replace_extension(".raw");
    std::string out;
    EXPECT_EQ(platform::testing::runTool({platform::testing::findTool("sox"), wav.string(), "-t", "raw", "-e",
                                          "signed-integer", "-b", "16", "-L", raw.string()},
                                         &out),
              0)
        << out;
    return platform::testing::readFile(raw);
  }
  // The jewel-case insert printed through its view to a PDF, as File > Print does.
  fs::path printInsert() {
    auto* jewel = dynamic_cast<jewel::CJewelView*>(engine::CurrentJacketServices().renderer);
    const fs::path pdf = home() / "insert.pdf";
    EXPECT_NE(jewel, nullptr);
    if (!jewel) return pdf;
    jewel::testing::PdfRunner printer(pdf);
    jewel::SetJewelPrintRunner(&printer);
    jewel->printing().OnFilePrint();
    jewel::SetJewelPrintRunner(nullptr);
    return pdf;
  }
};

TEST_F(MixedModeDisc, AudioReadsBackThroughTheCdromDriverAndTheInsertPrintsTheTitles) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(pdftotext, "pdftotext");
  CCDWriterDoc& doc = *app->document();
  engine::DiscDescriptor& disc = doc.disc();

  // The tones first, then the data (see buildLayout).
  std::vector<fs::path> waves;
  for (const Tone& t : kTones) {
    const fs::path w = home() / t.file;
    std::string out;
    ASSERT_EQ(
        platform::testing::runTool(
            {sox, "-n", "-r", "44100", "-b", "16", "-c", "2", w.string(), "synth", t.seconds, "sine", t.freq}, &out),
        0)
        << out;
    ASSERT_EQ(doc.AddWaveTrack(w.string()), 0) << t.file;
    waves.push_back(w);
  }
  doc.CreateDefaultFileSystem();
  app->mainFrame()->executeCommand(32799);
  const fs::path src = home() / "src";
  fs::create_directories(src);
  Bytes readme(3000);
  for (std::size_t i = 0; i < readme.size(); ++i) readme[i] = std::uint8_t('a' + i % 26);
  platform::testing::writeFile(src / "README.TXT", readme);
  ASSERT_EQ(app->mainFrame()->dataView()->AddFiles({(src / "README.TXT").string()}, false, nullptr, false), 1);

  disc.SetDiscType(engine::kDiscCdPlus);
  disc.GetCdPlusInfo().AddGroup("US");
  auto info = std::make_unique<engine::CSubInfo>();
  info->SetText(2, "Times of Day");
  disc.SetSubInfo("US", std::move(info));
  ASSERT_TRUE(disc.WriteSubInfoFile() && disc.WriteInfoCDPFile());
  ASSERT_TRUE(disc.AddCDPlusFilesToLayout());

  const std::vector<engine::TrackDescriptor*> tracks = audioTracks();
  ASSERT_EQ(tracks.size(), 3u);
  for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i]->SetName(kTones[i].title);
  doc.SetArtistAndDiscName(QStringLiteral("The Sundials"), QStringLiteral("Times of Day"));

  // The insert on paper.
  const fs::path pdf = printInsert();
  ASSERT_TRUE(fs::exists(pdf));
  std::string text;
  ASSERT_EQ(platform::testing::runTool({pdftotext, "-raw", pdf.string(), "-"}, &text), 0) << text;
  for (const Tone& t : kTones) EXPECT_NE(text.find(t.title), std::string::npos) << t.title << "\n" << text;

  // Recorded, then moved to the CD-ROM drive as a user carries the disc over.
  app->mainFrame()->executeCommand(32771);
  ASSERT_EQ(progressShown, 1);
  ASSERT_NE(doc.writtenToc(), nullptr);
  EXPECT_TRUE(otherDialogs.empty()) << ::testing::PrintToString(otherDialogs);
  stop();
  ASSERT_TRUE(scsi::moveDisc("sim:Recorder", "sim:CD-ROM").isOk());
  start();

  cdrom::cWinNTcd cd;
  ASSERT_TRUE(cd.IsAvailable());
  ASSERT_TRUE(cd.OpenDrive(std::string("sim:CD-ROM")));
  cd.CheckMedia();
  ASSERT_EQ(cd.ReadDiscInfo(), 0);
  const cdrom::discInfo_cl& toc = *cd.GetDiscInfo(0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> audio;  // start, length
  bool data = false;
  for (int t = 0; t < toc.trackCount; ++t) {
    if (toc.tracks[t].control & 0x40)
      data = true;
    else
      audio.push_back({toc.tracks[t].start, toc.tracks[t].length});
  }
  EXPECT_TRUE(data);
  ASSERT_EQ(audio.size(), waves.size());
  ASSERT_EQ(cd.CanReadAudio(), 1);
  for (std::size_t i = 0; i < waves.size(); ++i) {
    SCOPED_TRACE(kTones[i].file);
    const Bytes want = soxRaw(waves[i]);
    ASSERT_EQ(want.size() % 2352, 0u);
    const auto blocks = static_cast<std::uint32_t>(want.size() / 2352);
    ASSERT_GE(audio[i].second, blocks);
    int total = 0, reads = 0, bufferBytes = 0;
    cd.BeginAudioRead(audio[i].first, blocks, &total, &reads, &bufferBytes, 0, 0);
    Bytes got, chunk(static_cast<std::size_t>(bufferBytes));
    for (int r = 0; r < reads; ++r) {
      int bytes = 0;
      ASSERT_EQ(cd.ReadAudioChunk(&bytes, chunk.data()), 0);
      got.insert(got.end(), chunk.begin(), chunk.begin() + bytes);
    }
    EXPECT_TRUE(got == want) << "the track's samples differ from sox's";
  }
  EXPECT_EQ(cd.CloseDrive(), 0);
  const fs::path discFile = discOf("CD-ROM");
  stop();

  // As CD Plus lays it out: the tones in the first session, the data with its CDPLUS folder in
  // the second, read by cd-info and isoinfo from the disc's BIN/CUE export.
  EXPECT_EQ(exportDisc(discFile), (std::vector<std::string>{"audio", "audio", "audio", "data"}));
  std::uint32_t dataStart = 0;
  {
    scsi::DiscFile d;
    ASSERT_TRUE(scsi::DiscFile::open(discFile, d).isOk());
    ASSERT_EQ(d.description().sessions.size(), 2u);
    for (const scsi::DiscTrack& t : d.description().tracks)
      if (t.session == d.description().sessions.back().number) {
        dataStart = t.start;
        break;
      }
  }
  const Bytes track = platform::testing::readFile(home() / "out" / "track04.iso");
  ASSERT_FALSE(track.empty());
  Bytes image(std::size_t(dataStart) * 2048, 0);
  image.insert(image.end(), track.begin(), track.end());
  platform::testing::writeFile(home() / "out" / "flat.iso", image);
  std::string listing;
  EXPECT_EQ(platform::testing::runTool({platform::testing::findTool("isoinfo"), "-l", "-i",
                                        (home() / "out" / "flat.iso").string(), "-T", std::to_string(dataStart)},
                                       &listing),
            0)
      << listing;
  for (const char* name : {"README.TXT;1", "INFO.CDP;1", "SUB_INFO.US;1", "Directory listing of /CDPLUS/"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
}

// Tones added as they come, named by nothing but their files: on the printed insert each default
// track line (front and back) shows its number, the file's name and the time whole, in the track
// font of 12 points, as pdftotext reads them.
TEST_F(MixedModeDisc, DefaultTrackLinesPrintWholeInTheTrackFont) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(pdftotext, "pdftotext");
  CCDWriterDoc& doc = *app->document();
  // A folder deep enough that a whole path would not fit a line.
  const fs::path folder = home() / "Music" / "Field recordings of the year" / "Sounds of a whole day";
  fs::create_directories(folder);
  for (const Tone& t : kTones) {
    const fs::path w = folder / t.file;
    std::string out;
    ASSERT_EQ(
        platform::testing::runTool(
            {sox, "-n", "-r", "44100", "-b", "16", "-c", "2", w.string(), "synth", t.seconds, "sine", t.freq}, &out),
        0)
        << out;
    ASSERT_EQ(doc.AddWaveTrack(w.string()), 0) << t.file;
  }
  app->mainFrame()->executeCommand(32796);  // the Jewel Case Insert tab
  const fs::path pdf = printInsert();
  ASSERT_TRUE(fs::exists(pdf));
  std::string text, boxes;
  ASSERT_EQ(platform::testing::runTool({pdftotext, "-layout", pdf.string(), "-"}, &text), 0) << text;
  // 4 s, 4.2 s and 4.4 s: 300, 315 and 330 blocks.
  const char* const times[] = {"00:04.00", "00:04.20", "00:04.40"};
  for (int i = 0; i < 3; ++i) {
    const std::string stem = fs::path(kTones[i].file).stem().string();
    const std::regex line(std::to_string(i + 1) + "\\. +" + stem + " +" + times[i] + "\n");
    const auto found = std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
    EXPECT_EQ(found, 2) << stem << " on the front and the back\n" << text;
  }
  EXPECT_EQ(text.find(folder.string()), std::string::npos) << text;
  // Every word's box as tall as 12-point type sets it.
  ASSERT_EQ(platform::testing::runTool({pdftotext, "-bbox", pdf.string(), "-"}, &boxes), 0) << boxes;
  const std::regex word(R"re(yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">)re");
  int words = 0;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it, ++words) {
    const double height = std::stod((*it)[2]) - std::stod((*it)[1]);
    EXPECT_TRUE(height > 10 && height < 15) << height << " points: " << it->str();
  }
  EXPECT_GE(words, 18);
}

}  // namespace
}  // namespace discforge::shell::testing

// The test runs again under a session bus of its own with discforge registered: the jacket
// pictures of CD Plus come from the encoding server the bus starts.
int main(int argc, char** argv) {
  return discforge::automation::testing::BusTestMain<QApplication>(argc, argv, discforge::shell::testing::kBusVariable,
                                                                   DISCFORGE_PROGRAM, "Discforge.Document.1");
}
