// A Video CD image made end to end: ffmpeg's NTSC Video CD streams as a track and a segment play
// item, a start play list and a menu page with choices 1 and 2, built by vcdforge's builder into
// the real discforge (its automation objects in this process) and written by discforge as a disc
// image; discforge's own sectors for the files, the entry its callback let vcdforge write, and
// the image's tracks and Form 2 runs as the independent RIFF lister reads them. The image is then
// recorded on the simulated recorder by the same discforge and the disc, exported as BIN/CUE, is
// judged by vcd-info, and its track taken out by vcdxrip is read by ffprobe like the source.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "apps/discforge/automation/tests/auto_document_fixture.h"
#include "apps/vcdforge/build/builder.h"
#include "apps/vcdforge/build/tests/in_process_channel.h"
#include "apps/vcdforge/links/callback_export.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "apps/vcdforge/model/tests/temp_fakes.h"
#include "platform/core/testing/media_oracles.h"
#include "platform/scsi/testing/disc_oracles.h"

namespace vcdforge {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
namespace pa = platform::automation;

class VideoCdDiscTest : public discforge::automation::testing::AutoDocumentAppTest {
 protected:
  // A conforming system stream made by ffmpeg, as a resource of the layout and a play item.
  int clip(CReelfxDoc& doc, const std::string& name, const std::string& seconds, std::uint32_t frames) {
    const fs::path path = home() / "clips" / name;
    fs::create_directories(path.parent_path());
    pt::makeVcdClip(pt::vcdTargets()[0], path.string(), seconds);
    auto r = std::make_unique<CMPEGRes>(kMediaMpegSystem);
    r->sourcePath = path.string();
    r->frameCount = frames;
    r->frameRate = 29970;
    r->width = 352;
    r->height = 240;
    r->audioBitRate = 224000;
    r->videoBitRate = 1150000;
    const int res = doc.m_resources.Add(std::move(r));
    auto p = std::make_unique<CPlayItem>();
    p->name = name;
    p->resourceRef = std::uint16_t(res + 1);
    p->SetOutputFormat(kNtsc);
    p->itemFlags |= 1;
    return doc.m_playItems.AddItem(std::move(p));
  }

  // The image recorded on the simulated recorder, as a client asks discforge for it.
  bool recordImage(const fs::path& image) {
    pa::Ref<pa::CAutoObject> recorders = call(*docObject, "GetRecorders").dispatchRef();
    if (!recorders) return false;
    call(*recorders, "ScanBus");
    pa::Ref<pa::CAutoObject> recorder = call(*recorders, "ItemByID", {pa::Variant::I2(0)}).dispatchRef();
    pa::Ref<pa::CAutoObject> prefs =
        call(*call(*docObject, "GetGlobalPreferences").dispatchRef(), "GetDiscCreationPreferences").dispatchRef();
    if (!recorder || !prefs) return false;
    return call(*docObject, "CreateCDFromDiscImage",
                {pa::Variant::Bstr(image.string()), pa::Variant::Dispatch(recorder), pa::Variant::Dispatch(prefs)})
        .boolVal();
  }
  // What the independent RIFF lister reads of an image: its disc and track lines, and each
  // record (file offsets of its data, the offset it is padded to, its mode) with its entry.
  struct RiffListing {
    struct Record {
      int entry = 0;
      std::int64_t start = 0, end = 0, padTo = 0, mode = 0;
      std::string line;
    };
    std::string text;
    std::vector<std::string> disc, tracks;
    std::vector<Record> records;
  };
  static RiffListing riffListing(const fs::path& image) {
    RiffListing out;
    const std::string lister = std::string(DISCFORGE_SOURCE_DIR) + "/model/engine/tests/riff_lister.py";
    EXPECT_EQ(pt::runTool({"/usr/bin/python3", lister, image.string()}, &out.text), 0) << out.text;
    std::istringstream lines(out.text);
    int entries = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "disc") out.disc.push_back(line);
      if (kind == "track") out.tracks.push_back(line);
      if (kind == "entry") ++entries;
      RiffListing::Record r{entries, 0, 0, 0, 0, line};
      if (kind == "rec" && (words >> r.start >> r.end >> r.padTo >> r.mode)) out.records.push_back(r);
    }
    return out;
  }
  // The packs (sectors) of a clip: ffmpeg's packs are whole 2,324-byte sectors.
  std::int64_t packs(const char* name) { return std::int64_t(fs::file_size(home() / "clips" / name) / 2324); }
  // A stream as ffprobe reads it: each stream's kind and shape, and the duration.
  static std::string probe(const std::string& ffprobe, const fs::path& file) {
    std::string out;
    EXPECT_EQ(
        pt::runTool({ffprobe, "-v", "error", "-show_entries", "stream=codec_name,codec_type,width,height,sample_rate",
                     "-show_entries", "format=duration", "-of", "compact", file.string()},
                    &out),
        0)
        << out;
    return out;
  }

  // The layout of an NTSC track and a segment, a start list and a menu with choices 1 and 2, built
  // into `image` by vcdforge through the in-process discforge; `musicBlock` is where discforge put
  // the track's file.
  void makeImage(const fs::path& image, std::int32_t& musicBlock) {
    REQUIRE_TOOL(ffmpeg, "ffmpeg");
    testing::FakeUi ui;
    testing::FakeEncoder encoder;
    testing::FakeTempServices temps;
    const fs::path temp = home() / "vcdtemp";
    fs::create_directories(temp);
    temps.mounts[temp.string()] = "/t";
    temps.freeByMount["/t"] = 1000;
    CReelfxDoc::Services services;
    services.ui = &ui;
    services.encoder = &encoder;
    CReelfxDoc doc(services);
    doc.m_strAlbumId = "HALVANE ALBUM";
    doc.m_strVolumeLabel = "VIDEOCD";
    const int track = clip(doc, "movie.mpg", "3", 90), still = clip(doc, "menu.mpg", "0.5", 15);
    doc.m_drives.AddDrive(*SourceDrive::FromPath((home() / "clips").string(), SystemVolumeFacts()));

    // The start play list (1) plays the movie and goes on to the menu (2), whose choices are the
    // start list and a list (3) of the menu picture and the movie.
    auto start = std::make_unique<CPSDPlayList>();
    start->playItems = {std::uint16_t(track)};
    const int startIndex = doc.m_lists.AddList(std::move(start));
    auto menu = std::make_unique<CPSDSelList>();
    menu->playItem = std::uint16_t(still + 1);
    const int menuIndex = doc.m_lists.AddList(std::move(menu));
    auto both = std::make_unique<CPSDPlayList>();
    both->playItems = {std::uint16_t(still), std::uint16_t(track)};
    const int bothIndex = doc.m_lists.AddList(std::move(both));
    CPSDList* startList = doc.m_lists.GetAt(startIndex);
    CPSDList* menuList = doc.m_lists.GetAt(menuIndex);
    ASSERT_TRUE(startList && menuList && doc.m_lists.GetAt(bothIndex));
    startList->SetLink(menuList->listId, kLinkNext);
    menuList->SetLink(startList->listId, kLinkSelection + 1);
    menuList->SetLink(doc.m_lists.GetAt(bothIndex)->listId, kLinkSelection + 2);

    {
      auto table = std::make_shared<testing::ObjectTable>();
      autoclient::ICDWriterDoc discforge(std::make_unique<testing::InProcessChannel>(table, table->Publish(docObject)));
      autoclient::IAutoView view(discforge.GetDataObject());
      autoclient::IAutoFilePriorities priorities(view.GetPriorities());
      ASSERT_TRUE(view.IsAttached() && priorities.IsAttached());
      CVcdBuilder::Options options;
      options.makeTempDirs = [&] {
        platform::Profile profile("Software\\Halvane Corp\\Reelforge");
        return std::make_unique<CTempDirSet>(profile, temps, temp.string(), std::nullopt);
      };
      CVcdBuilder builder(doc, {discforge, view, priorities}, ui, &encoder, options);
      int posts = 0;
      auto callback = pa::Ref<pa::CAutoObject>::Adopt(new CPostDiscCreationObject([&] {
        ++posts;
        return builder.PostDiscCreation();
      }));
      ASSERT_TRUE(
          discforge.SetCallBackInterface(autoclient::WireValue::Path(table->Publish(callback)), "PostDiscCreation"));

      ASSERT_EQ(builder.CreateFromLayout(image.string(), [&](CVcdBuilder& b) { return RunBuildSteps(b, ui, {}); }), 1);
      for (const auto& m : ui.messages) ADD_FAILURE() << "message " << m.id << ": " << m.text;
      EXPECT_EQ(posts, 1);
      EXPECT_EQ(progressShown, 1);

      // Where discforge put each file: the information files and the segment at their fixed sectors.
      const auto blockOf = [&](const std::string& dir, const std::string& name) {
        autoclient::IAutoFiles files(view.GetFiles(dir));
        if (!files.IsAttached()) return -1;
        autoclient::IAutoFile file(files.Item(name));
        return file.IsAttached() ? file.GetLogicalBlockNumber() : -1;
      };
      EXPECT_EQ(blockOf("\\VCD", "INFO.VCD"), 150);
      EXPECT_EQ(blockOf("\\VCD", "ENTRIES.VCD"), 151);
      EXPECT_EQ(blockOf("\\VCD", "LOT.VCD"), 152);
      EXPECT_EQ(blockOf("\\VCD", "PSD.VCD"), 184);
      EXPECT_EQ(blockOf("\\SEGMENT", "ITEM0001.DAT"), 225);
      musicBlock = blockOf("\\MPEGAV", "MUSIC01.DAT");
      ASSERT_GT(musicBlock, 225);

      // The information files are written under work names of their own: told apart by what
      // they hold (ENTRIES.VCD opens with its mark; PSD.VCD is the one left that is no data file
      // and none of INFO.VCD, LOT.VCD (32 sectors) and ENTRIES.VCD).
      fs::path entriesFile, psdFile;
      for (const fs::directory_entry& e : fs::directory_iterator(temp)) {
        if (!e.is_regular_file() || e.file_size() == 0 || e.path().extension() == ".DAT") continue;
        const Bytes bytes = pt::readFile(e.path());
        const std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(8, bytes.size()));
        if (head == "ENTRYVCD")
          entriesFile = e.path();
        else if (head != "VIDEO_CD" && bytes.size() != 32 * 2048)
          psdFile = e.path();
      }
      ASSERT_FALSE(entriesFile.empty() || psdFile.empty()) << temp;
      // ENTRIES.VCD as discforge's callback left it: one entry, track 2 at discforge's block.
      const Bytes entries = pt::readFile(entriesFile);
      ASSERT_EQ(entries.size(), 2048u);
      const auto address = BcdAddress(std::uint32_t(musicBlock));
      EXPECT_EQ(Bytes(entries.begin() + 8, entries.begin() + 16),
                (Bytes{2, 0, 0, 1, 0x02, address[0], address[1], address[2]}));
      // PSD.VCD with the final play item numbers: the start list plays track 2, the menu shows
      // segment 1000, the third list plays both.
      const Bytes psd = pt::readFile(psdFile);
      ASSERT_GE(psd.size(), 16u);
      EXPECT_EQ(Bytes(psd.begin() + 14, psd.begin() + 16), (Bytes{0, 2}));
      // The builder goes before discforge: its callback with it.
      call(*docObject, "SetCallBackInterface", {pa::Variant::Dispatch(nullptr), pa::Variant::Bstr("")});
    }
  }
};

// The sector vcd-info gives a file of its ISO 9660 listing, and the listing's line.
struct ListedFile {
  std::int64_t lsn = -1;
  std::string line;
};
ListedFile listedFile(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  static const std::regex row(R"(\[LSN +([0-9]+)\].* ([A-Z0-9_.]+);1$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row) && m[2] == name) return {std::stoll(m[1]), line};
  }
  return {};
}

TEST_F(VideoCdDiscTest, ALayoutBecomesAVideoCdImageInDiscforge) {
  const fs::path image = home() / "videocd.cif";
  std::int32_t musicBlock = -1;
  makeImage(image, musicBlock);
  if (HasFatalFailure()) return;

  // The image as the independent RIFF lister reads it: disc format 5, a data track of 2,048-byte
  // blocks holding a Form 2 run (the segment's 36 sectors), and the MPEG track of 2,332-byte
  // blocks: 30 + the stream's packs + 45 sectors, all Form 2.
  const RiffListing riff = riffListing(image);
  const std::string& forms = riff.text;
  const std::vector<std::string>& disc = riff.disc;
  const std::vector<std::string>& tracks = riff.tracks;
  std::vector<std::vector<std::int64_t>> form2Runs;  // each entry's Form 2 data
  for (const auto& r : riff.records) {
    if (r.mode != 3 || r.end <= r.start || r.entry < 1) continue;
    form2Runs.resize(std::max(form2Runs.size(), std::size_t(r.entry)));
    form2Runs[std::size_t(r.entry - 1)].push_back(r.end - r.start);
  }
  ASSERT_EQ(disc.size(), 1u) << forms;
  EXPECT_EQ(disc[0].substr(disc[0].size() - 4), " 5 |") << forms;
  ASSERT_EQ(tracks.size(), 2u) << forms;
  EXPECT_NE(tracks[0].find(" 2048 "), std::string::npos) << forms;
  EXPECT_NE(tracks[1].find(" 2332 "), std::string::npos) << forms;
  ASSERT_EQ(form2Runs.size(), 2u) << forms;
  ASSERT_EQ(form2Runs[0].size(), 1u) << forms;  // the segment in the data track
  EXPECT_EQ(form2Runs[0][0], packs("menu.mpg") * 2332) << forms;
  ASSERT_EQ(form2Runs[1].size(), 1u) << forms;  // the whole MPEG track
  EXPECT_EQ(form2Runs[1][0], (30 + packs("movie.mpg") + 45) * 2332) << forms;
}

// The image recorded by the same discforge on the simulated recorder: vcd-info reads the disc as
// a Video CD, vcdxrip takes the track out as the stream it was.
TEST_F(VideoCdDiscTest, TheRecordedImageIsAVideoCdForVcdInfoAndVcdxrip) {
  const fs::path image = home() / "videocd.cif";
  std::int32_t musicBlock = -1;
  makeImage(image, musicBlock);
  if (HasFatalFailure()) return;
  // The image's Form 2 runs and the padding after them are whole 2,332-byte sectors: the recorder
  // is given the track's length in sectors.
  const RiffListing riff = riffListing(image);
  for (const auto& r : riff.records)
    if (r.mode == 3) {
      EXPECT_EQ((r.padTo - r.start) % 2332, 0) << r.line << "\n" << riff.text;
    }
  ASSERT_TRUE(recordImage(image));
  EXPECT_EQ(progressShown, 2);

  // The recorded disc as BIN/CUE, as vcd-info reads it.
  const fs::path discFile = discOf("Recorder");
  stop();
  REQUIRE_TOOL(vcdinfo, "vcd-info");
  scsi::testing::ExportedDisc recorded;
  ASSERT_TRUE(scsi::testing::exportDisc(discFile, home() / "out", recorded, "videocd"));
  const fs::path cue = recorded.cue;
  std::string info;
  ASSERT_EQ(pt::runTool({vcdinfo, "-t", "-I", "-E", "-L", "-p", "-F", "--cue-file", cue.string()}, &info), 0) << info;
  const auto has = [&](const std::string& text) { return info.find(text) != std::string::npos; };
  // INFO.VCD: Video CD 2.0, the album, the segment's kinds at its first sector.
  EXPECT_TRUE(has(" ID: `VIDEO_CD'\n version: 0x02\n")) << info;
  EXPECT_TRUE(has(" album id: `HALVANE ALBUM'")) << info;
  EXPECT_TRUE(has(" number of segments: 1\n")) << info;
  EXPECT_TRUE(has("SEGMENT[0000]: track# 0, LSN    225 (MSF 00:05:00), " + std::to_string(packs("menu.mpg")) +
                  " sectors\n   audio: stereo, video: NTSC motion, continuation no"))
      << info;
  // ENTRIES.VCD: the track's one entry at discforge's block.
  char entry[96];
  std::snprintf(entry, sizeof entry, "entries: 1\n ENTRY[00]: track#  1 (SEQUENCE[0]), LSN %6d", int(musicBlock));
  EXPECT_TRUE(has(entry)) << info;
  // PSD.VCD: the start list goes on to the menu, whose choices are the start list and the third
  // list; the lists play the track (0x0002) and the segment (0x03e8).
  const auto descriptor = [&](int n) {
    const std::string head = "PSD[0" + std::to_string(n) + "] (LID[" + std::to_string(n + 1) + "]";
    const std::size_t at = info.find(head);
    return at == std::string::npos ? std::string() : info.substr(at, info.find("\n\n", at) - at);
  };
  const std::string startText = descriptor(0), menuText = descriptor(1), bothText = descriptor(2);
  EXPECT_NE(startText.find("play list descriptor"), std::string::npos) << info;
  EXPECT_NE(startText.find("next: LID[2] @"), std::string::npos) << startText;
  EXPECT_NE(startText.find("play-item[0]: SEQUENCE[0] (0x0002)"), std::string::npos) << startText;
  EXPECT_NE(menuText.find("selection list descriptor"), std::string::npos) << info;
  EXPECT_NE(menuText.find("NOS: 2 | BSN: 1"), std::string::npos) << menuText;
  EXPECT_NE(menuText.find("play-item: SEGMENT[0] (0x03e8)"), std::string::npos) << menuText;
  EXPECT_NE(menuText.find("ofs[0]: LID[1] @0x0000"), std::string::npos) << menuText;
  EXPECT_NE(menuText.find("ofs[1]: LID[3] @"), std::string::npos) << menuText;
  EXPECT_NE(bothText.find("play-item[0]: SEGMENT[0] (0x03e8)\n  play-item[1]: SEQUENCE[0] (0x0002)"), std::string::npos)
      << bothText;
  // The file system: the information files and the segment at their fixed sectors, the segment
  // and the track as Form 2 files of file number 1.
  for (auto [name, lsn] : {std::pair{"INFO.VCD", 150}, std::pair{"ENTRIES.VCD", 151}, std::pair{"LOT.VCD", 152},
                           std::pair{"PSD.VCD", 184}, std::pair{"ITEM0001.DAT", 225}})
    EXPECT_EQ(listedFile(info, name).lsn, lsn) << name << "\n" << info;
  for (const char* name : {"ITEM0001.DAT", "MUSIC01.DAT"}) {
    const std::string line = listedFile(info, name).line;
    EXPECT_NE(line.find("---2-"), std::string::npos) << line;
    EXPECT_NE(line.find("[fn 01]"), std::string::npos) << line;
  }
  EXPECT_EQ(listedFile(info, "MUSIC01.DAT").lsn, musicBlock) << info;

  // The track as vcdxrip takes it out, read by ffprobe like the source.
  REQUIRE_TOOL(vcdxrip, "vcdxrip");
  REQUIRE_TOOL(ffprobe, "ffprobe");
  const fs::path rip = home() / "rip";
  fs::create_directories(rip);
  const fs::path cwd = fs::current_path();
  fs::current_path(rip);
  std::string ripped;
  const int ripStatus =
      pt::runTool({vcdxrip, "-q", "--cue-file", cue.string(), "-o", (rip / "videocd.xml").string()}, &ripped);
  fs::current_path(cwd);
  ASSERT_EQ(ripStatus, 0) << ripped;
  std::vector<fs::path> sequences;
  for (const auto& e : fs::directory_iterator(rip))
    if (e.path().extension() == ".mpg" && e.path().filename().string().rfind("item", 0) != 0)
      sequences.push_back(e.path());
  ASSERT_EQ(sequences.size(), 1u) << ripped;
  EXPECT_EQ(probe(ffprobe, sequences[0]), probe(ffprobe, home() / "clips" / "movie.mpg"));
}

}  // namespace
}  // namespace vcdforge
