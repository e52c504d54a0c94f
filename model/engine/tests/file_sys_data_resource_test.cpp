// The file-system data source: the pieces it hands a recorder output for the image, direct,
// buffered and real-time files, the questions it asks when a source is missing or the wrong disc
// is in, its file errors, and its copy into a disc image.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_test_support.h"
#include "model/database/database.h"
#include "model/database/iterators.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/file_sys_data_resource.h"
#include "model/engine/subheaders.h"
#include "model/engine/track_buffer.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {
namespace {

using platform::testing::readFile;
using platform::testing::writeFile;

// Repeats every 241 bytes, which does not divide the sector sizes, so data shifted by a block does
// not compare equal. Seeds 1 to 15 yield no zero byte (seed 9 gives 9 to 249), which keeps file
// data distinct from zero fill.
Bytes filePattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i % 241);
  return b;
}

// A real-time file: 2332-byte sectors whose submode byte (2) marks Form 2 with 0x20.
Bytes realTimeSectors(const std::vector<bool>& form2) {
  // Sectors are joined without gaps, so sector i starts at i * 2332. The payload is 0x55, and the
  // submode is 0x28 (40) for Form 2 and 0x08 (8) for Form 1, the values the expected pieces carry.
  Bytes b;
  for (bool f2 : form2) {
    Bytes sector(2332, 0x55);
    sector[0] = sector[1] = sector[3] = 0;
    sector[2] = f2 ? 0x28 : 0x08;
    b.insert(b.end(), sector.begin(), sector.end());
  }
  return b;
}

// Plays the user. For a missing source the answer 0 stops, 1 retries and 2 skips the file; for a
// file error 1 leaves the file out and 0 stops. The same answer is given each time until the test
// changes it.
class Prompts : public FileSourcePrompts {
 public:
  int AskForSourceFile(const std::string& text, std::string& path) override {
    asked.push_back(text);
    // The path is an in-out argument: replacing it is how a retry finds the file elsewhere. With
    // newPath empty the retry tries the old path again.
    if (!newPath.empty()) path = newPath;
    return askAnswer;
  }
  int ShowFileError(int id, const std::string&, const std::string& path) override {
    fileErrors.emplace_back(id, path);
    return fileErrorAnswer;
  }
  void Trace(const std::string& line) override { log.push_back(line); }
  std::vector<std::string> asked, log;
  std::vector<std::pair<int, std::string>> fileErrors;
  int askAnswer = 0, fileErrorAnswer = 0;
  std::string newPath;
};

// Records what the delivery reports and can ask it to stop. Plain messages and file messages are
// kept apart, so count() sees just those that came through Send.
class ResourceWindow : public ProgressWindow {
 public:
  long Send(ProgressMessage message, std::span<const std::uint32_t> values) override {
    messages.emplace_back(message, std::vector<std::uint32_t>(values.begin(), values.end()));
    return 0;
  }
  long SendFile(ProgressMessage message, const std::string& name, const std::string&, std::uint32_t) override {
    files.push_back(name);
    // A result of 1 asks for a stop. It is given when the file named in stopAt starts, so the
    // files before it are delivered first.
    return message == ProgressMessage::kFileStarted && name == stopAt ? 1 : 0;
  }
  int count(ProgressMessage message) const {
    return static_cast<int>(
        std::count_if(messages.begin(), messages.end(), [&](auto& m) { return m.first == message; }));
  }
  std::vector<std::pair<ProgressMessage, std::vector<std::uint32_t>>> messages;
  std::vector<std::string> files;
  std::string stopAt;
};

// The fields of a SourceDescriptor that the tests compare. All offsets share one scale: bytes
// start to end come from the file, then padTo - end zeros follow. {f, 0, 5000, 6144} is 5000 bytes
// and 1144 zeros. An empty file name stands for the track buffer, or for zeros alone when start
// equals end.
struct Piece {
  std::string file;
  std::uint32_t start, end, padTo, flags;
  std::uint8_t submode;
  bool operator==(const Piece&) const = default;
};
// Lets gtest print a failed comparison in readable form. The submode is converted to int because a
// uint8_t would be printed as a character.
std::ostream& operator<<(std::ostream& o, const Piece& p) {
  return o << "{" << p.file << ", " << p.start << ", " << p.end << ", " << p.padTo << ", flags " << p.flags
           << ", submode " << int(p.submode) << "}";
}
std::vector<Piece> piecesOf(const CollectingSink& sink) {
  std::vector<Piece> out;
  for (const SourceDescriptor& p : sink.pieces)
    out.push_back({p.fileName, p.start, p.end, p.padTo, p.flags, p.submode});
  return out;
}

// Gives each test a layout database, a track buffer and recorded answers, and connects them to the
// static state of FileSysDataResource. A test usually enters files with addFile, then calls
// makeSource, which counts them, and then delivers into sink.
class FileSysSource : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // The database was opened while the fixture was constructed, where an assertion cannot end the
    // test, so its result is checked here.
    ASSERT_EQ(dbResult, 1);
    trackBuffer.SetName((dir / "TRACKBUF.TMP").string());
    FileSysDataResource::SetSharedDatabase(&db);
    FileSysDataResource::SetSharedTrackBuffer(&trackBuffer);
    FileSysDeliveryServices s;
    s.prompts = &prompts;
    // The fixture takes ownership of each error and ignores the list pointer, which is why the
    // tests can pass null for it.
    s.addError = [this](device::CErrorList*, std::unique_ptr<CFileError> e) { errors.push_back(std::move(e)); };
    // Reads the volume member at the time of the call, so a test can change the drive type or
    // label between two deliveries.
    s.volume = [this](const std::string& path, platform::VolumeInfo& out) {
      out = volume;
      out.mountPoint = dir.path();
      (void)path;
      return platform::Result::ok();
    };
    FileSysDataResource::SetServices(s);
    // A fixed drive by default, so that tests about other things are not asked for a disc.
    volume.driveType = platform::DriveType::fixed;
  }
  void TearDown() override {
    // The services, database and track buffer are static and would outlive the fixture. They point
    // into it, the lambdas through this, so they are taken back before the members are destroyed.
    // The name map is shared as well and would leak into the next test.
    FileSysDataResource::SetServices({});
    FileSysDataResource::SetSharedDatabase(nullptr);
    FileSysDataResource::SetSharedTrackBuffer(nullptr);
    ClearNameMap();
    HomeFixture::TearDown();
  }

  // One file of the layout. The recorded size is that of data even when createSource is false,
  // which is how a missing source with a known size is set up.
  struct FileSpec {
    std::string name;
    Bytes data;
    layoutdb::eCopyType status = layoutdb::kReadDirect;
    std::int32_t padding = 0;
    layoutdb::DataMode mode = layoutdb::kMode1;
    bool embedded = false;
    std::string label = {};
    bool createSource = true;
  };
  // Enters the file in the layout, on track `track`, with its source in the test folder.
  std::string addFile(const FileSpec& f, std::uint8_t track = 1) {
    const std::string source = (dir / f.name).string();
    if (f.createSource) writeFile(source, f.data);
    layoutdb::FileParams p;
    p.name = "\\" + f.name;
    p.size = static_cast<std::int32_t>(f.data.size());
    p.sourcePath = source;
    p.volumeLabel = f.label;
    EXPECT_EQ(db.GetRootNode()->AddItem(&p, 1), 1);
    layoutdb::FNode* node = db.GetFile("\\" + f.name);
    EXPECT_NE(node, nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so a missing node is reported
    // above and left here before it is dereferenced.
    if (!node) return source;
    node->SetDataMode(f.mode);
    if (f.embedded) node->SetEmbeddedSubheadersFlag(1, static_cast<std::int32_t>(f.data.size()));
    node->SetPadding(f.padding);
    node->SetCopyStatus(f.status);
    node->SetTrackNumber(track);
    db.GetRootNode()->CacheFiles(0);  // GetFile kept the directory's file handles for us
    // The source path, which is the name a directly read file has in the expected pieces.
    return source;
  }
  // A source for `track` that counted every file added to it, with an image of `imageBytes` (0: none).
  std::unique_ptr<FileSysDataResource> makeSource(std::uint32_t imageBytes, DataMode mode = kMode1,
                                                  std::uint8_t track = 1) {
    auto s = std::make_unique<FileSysDataResource>(track);
    FileSysDataResource::SetSharedDatabase(&db);  // as the first track's creation does
    // Without an image the mode argument is not used, and each file's own data mode in the layout
    // decides its pieces.
    if (imageBytes) {
      writeFile(dir / "CDWO0000.TMP", Bytes(imageBytes, 0xF5));
      s->SetImageFile((dir / "CDWO0000.TMP").string());
      s->SetDataMode(mode);
    }
    // The generator counts each file it places.
    layoutdb::TrackObj* files = db.GetTrackObject(track);
    while (std::unique_ptr<layoutdb::FNode> n{files->GetNext()}) s->CountFile(*n);
    return s;
  }

  // Declared first, so the recorders are installed before the other members are built and removed
  // after those are destroyed.
  ScopedEnvironment env;
  platform::testing::TempDir dir;
  // Must stay before db, whose constructor reports through it. Declared after db, its initialiser
  // would run later and overwrite the result with 0.
  int dbResult = 0;
  layoutdb::Database db{"LAYOUT.TMP", dbResult, 1};
  CTrackbufferMgr trackBuffer;
  Prompts prompts;
  ResourceWindow window;
  CollectingSink sink;
  std::vector<std::unique_ptr<CFileError>> errors;
  platform::VolumeInfo volume;
};

// An image of 100 * 2048 = 204800 bytes is filled up to 300 blocks: 300 * 2048 = 614400 in Mode 1
// and 300 * 2056 = 616800 in Mode 2 Form 1, where a block also holds its 8 subheader bytes.
TEST_F(FileSysSource, ImageOnlyTrackIsPaddedToTheMinimumTrackLength) {
  struct Case {
    DataMode mode;
    Piece want;
  };
  const std::string image = (dir / "CDWO0000.TMP").string();
  for (const Case& c : {Case{kMode1, {image, 0, 204800, 614400, 0, 0}},
                        Case{kMode2Form1, {image, 0, 204800, 2056 * 300, kPieceMode2Run, 8}}}) {
    SCOPED_TRACE(c.mode);
    sink.pieces.clear();
    auto source = makeSource(100 * 2048, c.mode);
    EXPECT_EQ(source->WriteToRecorder(sink, &window, nullptr), kDelivered);
    EXPECT_EQ(piecesOf(sink), std::vector<Piece>{c.want});
    EXPECT_EQ(source->GetSourceFileCount(), 0u);
    // The padding travels in the image's own piece through padTo, so it takes no entry of its own.
    EXPECT_EQ(source->GetSourceListEntryCount(), 1u);
    EXPECT_EQ(source->GetSourceListNameBytes(), image.size());
  }
  EXPECT_EQ(prompts.log.back(), "File system file : " + image);
}

// The fill completes the last block, and the pad is the part of the generator's padding that goes
// beyond the fill. In the first case 5000 bytes take three blocks of 2048, or 6144, so the fill is
// 1144 and the pad 22528 - 1144 = 21384.
TEST_F(FileSysSource, SizesFillAndPadOfAFile) {
  FileSysDataResource s(1);
  struct Case {
    DataMode mode;
    std::uint32_t size;
    std::int32_t padding;
    bool embedded;
    std::uint32_t fileBytes, fill, pad;
  };
  // In Mode 2 each block adds 8 subheader bytes to the file unless it carries its own: 4096
  // becomes 4096 + 2 * 8 = 4112. With embedded subheaders 4096 stays and needs 16 more to fill two
  // blocks of 2056. For Form 2, 5000 bytes take three blocks of 2324, giving 5000 + 24 = 5024.
  const Case cases[] = {
      {kMode1, 5000, 22528, false, 5000, 1144, 21384},
      {kMode1, 5000, 0, false, 5000, 1144, 0},  // no padding from the generator: nothing beyond the fill
      {kMode2Form1, 4096, 0, false, 4112, 0, 0},
      {kMode2Form1, 4096, 0, true, 4096, 16, 0},
      {kMode2Form2, 5000, 0, false, 5024, 2332 * 3 - 5024, 0},
  };
  for (const Case& c : cases) {
    s.SetDataMode(c.mode);
    const auto f = s.Figures(c.size, c.padding, c.embedded);
    EXPECT_EQ(f.fileBytes, c.fileBytes) << c.mode << " " << c.size;
    EXPECT_EQ(f.fillBytes, c.fill) << c.mode << " " << c.size;
    EXPECT_EQ(f.padBytes, c.pad) << c.mode << " " << c.size;
  }
  s.SetDataMode(kMode1);
  EXPECT_EQ(s.GetBlockSize(), 2048u);
  // The Mode 1 block size comes from the database, and the mode is set again here before the new
  // size is expected. Form 2 keeps its 2332 whatever the database says.
  db.SetBlockSize(512);
  s.SetDataMode(kMode1);
  EXPECT_EQ(s.GetBlockSize(), 512u);
  s.SetDataMode(kMode2Form2);
  EXPECT_EQ(s.GetBlockSize(), 2332u);
}

// Covers the three ways data reaches the recorder: the image, a file read in place, and files
// first copied into the track buffer. The counts are checked before delivery because they come
// from CountFile, while the pieces come from WriteToRecorder.
TEST_F(FileSysSource, PiecesForImageDirectAndBufferedFilesInMode1) {
  const std::string direct = addFile({"DIRECT.DAT", filePattern(5000), layoutdb::kReadDirect, 22528});
  addFile({"COPIED.DAT", filePattern(3000, 7), layoutdb::kCopyToTemp, 0});
  // The padding is the fill of the last block, 2048 - 100 = 1948, plus ten blocks of 2048, so
  // 20480 zeros remain as a separate piece.
  addFile({"LAST.DAT", filePattern(100, 9), layoutdb::kCopyUndecided, 1948 + 20480});
  auto source = makeSource(16 * 2048);
  const std::string image = source->GetImageFile();
  EXPECT_EQ(source->GetSourceFileCount(), 3u);
  EXPECT_EQ(source->GetBufferedFiles(), 3u);
  EXPECT_EQ(source->GetNamedPieces(), 2u);
  EXPECT_EQ(source->GetNameBytes(), image.size() + direct.size());
  // The sum is 23 entries. Two of them name the image and the direct file, and the other 21 are
  // charged with the track buffer's name in the next check.
  EXPECT_EQ(source->GetSourceListEntryCount(), 2u + 10 + 3 + 8);
  EXPECT_EQ(source->GetSourceListNameBytes(), image.size() + direct.size() + 21 * trackBuffer.GetName().size());

  ASSERT_EQ(source->WriteToRecorder(sink, &window, nullptr), kDelivered);
  // For the copied files start and end are offsets in the track buffer. COPIED.DAT takes 0 to 3000
  // and its 1096 bytes of fill exist just as padTo. LAST.DAT follows at 3000, and its 1948 bytes
  // of fill were written too, so it ends at 5048.
  EXPECT_EQ(piecesOf(sink), (std::vector<Piece>{
                                {image, 0, 32768, 32768, 0, 0},
                                {direct, 0, 5000, 6144, 0, 0},        // direct, to its block end
                                {"", 0, 0, 21384, 0, 0},              // its padding beyond the fill
                                {"", 0, 3000, 3000 + 1096, 0, 0},     // copied without its fill
                                {"", 3000, 5048, 5048, 0, 0},         // copied with its fill
                                {"", 5048, 5048, 5048 + 20480, 0, 0}  // the last file's pad
                            }));
  const Bytes tb = readFile(trackBuffer.GetName());
  // 3000 bytes of the first copy, then 100 bytes and 1948 of fill of the second. The size is
  // asserted because the comparisons below read up to offset 3100.
  ASSERT_EQ(tb.size(), 5048u);
  EXPECT_TRUE(std::equal(tb.begin(), tb.begin() + 3000, filePattern(3000, 7).begin()));
  EXPECT_TRUE(std::equal(tb.begin() + 3000, tb.begin() + 3100, filePattern(100, 9).begin()));
  EXPECT_EQ(trackBuffer.GetKind(), CTrackbufferMgr::kKindFirstTrack);
  EXPECT_EQ(window.files, (std::vector<std::string>{"DIRECT.DAT", "COPIED.DAT", "LAST.DAT"}));
  EXPECT_EQ(window.count(ProgressMessage::kProgress), 4);
  // Stopping is enabled as the first message and disabled as the last, so the button is live just
  // during the delivery.
  EXPECT_EQ(window.messages.front(),
            (std::pair<ProgressMessage, std::vector<std::uint32_t>>{ProgressMessage::kEnableStop, {1}}));
  EXPECT_EQ(window.messages.back(),
            (std::pair<ProgressMessage, std::vector<std::uint32_t>>{ProgressMessage::kEnableStop, {0}}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(FileSysSource, Mode2PiecesCarryTheirForm) {
  const std::string f1 = addFile({"F1.DAT", filePattern(4096), layoutdb::kReadDirect, 0, layoutdb::kMode2Form1});
  const std::string f1e =
      addFile({"F1E.DAT", filePattern(4112), layoutdb::kReadDirect, 0, layoutdb::kMode2Form1, true});
  const std::string f2 = addFile({"F2.DAT", filePattern(2324), layoutdb::kReadDirect, 0, layoutdb::kMode2Form2});
  auto source = makeSource(0);
  ASSERT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  EXPECT_EQ(piecesOf(sink), (std::vector<Piece>{
                                {f1, 0, 4112, 4112, kPieceForm, 8},       // subheaders made by the output
                                {f1e, 0, 4112, 4112, kPieceMode2Run, 8},  // the file carries its own
                                {f2, 0, 2332, 2332, kPieceForm, 40},
                            }));
}

// Neighbouring sectors of one form are joined. Two Form 2 sectors end at 2 * 2332 = 4664. The Form
// 1 sector delivers just its first 2056 bytes, to 6720, and the remaining 276 are left out, so the
// next run starts at 3 * 2332 = 6996.
TEST_F(FileSysSource, RealTimeFileBecomesRunsOfEachForm) {
  const Bytes rt = realTimeSectors({true, true, false, true});
  const std::string path = addFile({"MOVIE.RTF", rt, layoutdb::kRealTime, 0, layoutdb::kMode2Form2, true});
  auto source = makeSource(0);
  ASSERT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  EXPECT_EQ(piecesOf(sink), (std::vector<Piece>{{path, 0, 4664, 4664, kPieceMode2Run, 40},
                                                {path, 4664, 6720, 6720, kPieceMode2Run, 8},
                                                {path, 6996, 9328, 9328, kPieceMode2Run, 40}}));

  // Not a file of whole sectors that can be read: message 1469 and nothing delivered.
  sink.pieces.clear();
  std::filesystem::remove(path);
  prompts.askAnswer = 1;  // retry, still missing
  EXPECT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  EXPECT_TRUE(env.messages.has(1469));
}

// The layout knows the file and its 5000 bytes, but the source is not there. A skip must still
// fill the file's place, because the files after it have fixed positions on the disc.
TEST_F(FileSysSource, MissingSourceAsksAndASkipDeliversZeros) {
  const std::string path = addFile(
      {"GONE.DAT", filePattern(5000), layoutdb::kReadDirect, 0, layoutdb::kMode1, false, "", /*createSource=*/false});
  struct Case {
    int answer;
    std::uint16_t result;
    std::size_t pieces;
  };
  for (const Case& c : {Case{2, kNotDeliveredByChoice, 1}, Case{0, kNotDelivered, 0}}) {
    SCOPED_TRACE(c.answer);
    sink.pieces.clear();
    errors.clear();
    window.messages.clear();
    prompts.askAnswer = c.answer;
    auto source = makeSource(0);
    EXPECT_EQ(source->WriteToRecorder(sink, &window, nullptr), c.result);
    // Asserted, not just expected, because the first piece is read below.
    ASSERT_EQ(sink.pieces.size(), c.pieces);
    if (c.answer == 2) {
      // 5000 bytes rounded up to three blocks of 2048.
      EXPECT_EQ(piecesOf(sink)[0], (Piece{"", 0, 0, 6144, 0, 0})) << "zeros for the whole file";
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->code, 258);
      EXPECT_EQ(errors[0]->prefix, 'P');
      EXPECT_EQ(errors[0]->GetText(), path + "-Could not be opened.");
      EXPECT_EQ(window.count(ProgressMessage::kFileSkipped), 1);
    }
    // The question's text is the system's own message for a file that does not exist.
    EXPECT_EQ(prompts.asked.back(), std::strerror(ENOENT));
  }

  // Retry with the path the user found.
  sink.pieces.clear();
  const std::string found = (dir / "FOUND.DAT").string();
  writeFile(found, filePattern(5000));
  // The retry now opens the path put in by the prompt, and the piece names that path and not the
  // one in the layout.
  prompts.askAnswer = 1;
  prompts.newPath = found;
  auto source = makeSource(0);
  EXPECT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  EXPECT_EQ(piecesOf(sink), (std::vector<Piece>{{found, 0, 5000, 6144, 0, 0}}));
}

// A program that installed no questions is told so when a source is missing, and the delivery
// stops.
TEST_F(FileSysSource, QuestionsNobodyInstalledAreReportedNotAnswered) {
  const std::string gone = addFile(
      {"GONE.DAT", filePattern(5000), layoutdb::kReadDirect, 0, layoutdb::kMode1, false, "", /*createSource=*/false});
  // Has a volume service but neither prompts nor an error receiver, so the missing question is the
  // first service the delivery lacks.
  FileSysDeliveryServices none;
  none.volume = [this](const std::string&, platform::VolumeInfo& out) {
    out = volume;
    out.mountPoint = dir.path();
    return platform::Result::ok();
  };
  FileSysDataResource::SetServices(none);
  EXPECT_EQ(makeSource(0)->WriteToRecorder(sink, &window, nullptr), kNotDelivered);
  EXPECT_TRUE(sink.pieces.empty());
  // One message and no pieces: the absent question counts as a stop, not as a skip that would
  // deliver zeros.
  ASSERT_EQ(env.messages.shown.size(), 1u);
  EXPECT_EQ(env.messages.shown[0].first, kMissingServiceMessage);
  EXPECT_EQ(env.messages.shown[0].second,
            "No service configured for the missing source file question (\"" + gone + "\").");
}

// The source file exists throughout, so the question can come from the volume label alone.
TEST_F(FileSysSource, RemovableSourceWithAnotherLabelAsksForTheRightDisc) {
  const std::string path =
      addFile({"ON_CD.DAT", filePattern(100), layoutdb::kReadDirect, 0, layoutdb::kMode1, false, "MYDISC"});
  volume.driveType = platform::DriveType::cdrom;
  volume.label = "OTHER";
  FileSysDeliveryServices s;
  s.prompts = &prompts;
  s.volume = [this](const std::string&, platform::VolumeInfo& out) {
    out = volume;
    // A fixed mount point in place of the test folder, so that the full text of the question can
    // be compared.
    out.mountPoint = "/media/cdrom";
    return platform::Result::ok();
  };
  FileSysDataResource::SetServices(s);
  // The mapped name appears in the question, while the check further down accepts the disc by its
  // recorded label, MYDISC, with the map entry still in place.
  SetNameMapEntry("MYDISC", "MYDISC_V2");
  prompts.askAnswer = 0;
  auto source = makeSource(0);
  EXPECT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  ASSERT_EQ(prompts.asked.size(), 1u) << "asked although the path exists";
  EXPECT_EQ(prompts.asked[0],
            "The following file could not be prepared as the correct source disc was not inserted in the drive.\n\n"
            "Please ensure that the source disk with volume label \"MYDISC_V2\" is in drive \"/media/cdrom\" and "
            "retry.");

  // The right disc: no question.
  volume.label = "MYDISC";
  sink.pieces.clear();
  EXPECT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  // The list was not cleared, so a count still at 1 means the second delivery asked nothing.
  EXPECT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(piecesOf(sink), (std::vector<Piece>{{path, 0, 100, 2048, 0, 0}}));
}

// A source whose size changed after it was added (shrunk, grown, emptied, in both a buffered and a
// direct copy) is asked about as a source that moved, never delivered padded or cut: skipped, its
// place holds zeros of the recorded size, it counts as skipped and "Size changed" is listed; a stop
// stops. Found again at the recorded size, it is delivered from there with nothing listed.
TEST_F(FileSysSource, SourceWhoseSizeChangedIsAskedAboutAndNeverDeliveredPadded) {
  struct Case {
    layoutdb::eCopyType status;
    std::size_t now;
    int answer;
    std::uint16_t result;
  };
  // Shrunk, grown and emptied sources read in place, then shrunk and grown ones that go through
  // the track buffer. The last case stops instead of skipping, so it must leave no piece behind.
  const Case cases[] = {
      {layoutdb::kReadDirect, 1200, 2, kNotDeliveredByChoice},
      {layoutdb::kReadDirect, 9000, 2, kNotDeliveredByChoice},
      {layoutdb::kReadDirect, 0, 2, kNotDeliveredByChoice},
      {layoutdb::kCopyUndecided, 1200, 2, kNotDeliveredByChoice},
      {layoutdb::kCopyUndecided, 9000, 0, kNotDelivered},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n << ": " << c.now << " bytes now, answer " << c.answer);
    // The counter goes up here, giving each case a name and a track from 1 to 5. On a shared track
    // the files of earlier cases would be counted and asked about again.
    const std::string name = "CHANGED" + std::to_string(++n) + ".DAT";
    // Each case's file in a track of its own.
    const auto ownTrack = static_cast<std::uint8_t>(n);
    const std::string path = addFile({name, filePattern(5000), c.status, 0, layoutdb::kMode1}, ownTrack);
    // The layout recorded 5000 bytes when the file was added; rewriting the source afterwards
    // makes the two disagree.
    writeFile(path, filePattern(c.now, 7));
    sink.pieces.clear();
    errors.clear();
    window.messages.clear();
    prompts.asked.clear();
    prompts.askAnswer = c.answer;
    auto source = makeSource(0, kMode1, ownTrack);
    EXPECT_EQ(source->WriteToRecorder(sink, &window, nullptr), c.result);
    ASSERT_EQ(prompts.asked.size(), 1u) << ::testing::PrintToString(prompts.asked);
    EXPECT_EQ(prompts.asked[0], path + "- File size changed.");
    if (c.answer == 2) {
      // The zeros follow the recorded 5000 bytes, three blocks of 2048, and not the size the
      // source has now.
      EXPECT_EQ(piecesOf(sink), (std::vector<Piece>{{"", 0, 0, 6144, 0, 0}})) << "zeros for the whole file";
      ASSERT_EQ(errors.size(), 1u);
      // A changed size has its own code, apart from the 258 of a source that could not be opened.
      EXPECT_EQ(errors[0]->code, 257);
      EXPECT_EQ(errors[0]->GetText(), path + "-Size changed.");
      EXPECT_EQ(window.count(ProgressMessage::kFileSkipped), 1);
    } else {
      EXPECT_TRUE(sink.pieces.empty());
    }
  }

  // Found again at the size the layout has: delivered from there, nothing listed.
  const std::string path = addFile({"MOVED.DAT", filePattern(5000), layoutdb::kReadDirect, 0, layoutdb::kMode1}, 9);
  writeFile(path, filePattern(100));
  const std::string found = (dir / "FOUND.DAT").string();
  writeFile(found, filePattern(5000));
  sink.pieces.clear();
  errors.clear();
  prompts.askAnswer = 1;
  prompts.newPath = found;
  auto source = makeSource(0, kMode1, 9);
  EXPECT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  EXPECT_EQ(piecesOf(sink), (std::vector<Piece>{{found, 0, 5000, 6144, 0, 0}}));
  EXPECT_TRUE(errors.empty());
}

// Each skipped file counts as an error, and the delivery ends by exception when the count reaches
// the limit. Three files are entered for a limit of two, so the end cannot come from running out
// of files.
TEST_F(FileSysSource, TheMaximumNumberOfFileErrorsEndsTheDiscCreation) {
  // Set before the source is made, so that the source finds the limit in the profile.
  env.profile.values["DiscCreationPrefs/MaxErrorsAllowed"] = 2;
  for (const char* n : {"A.DAT", "B.DAT", "C.DAT"})
    addFile({n, filePattern(100), layoutdb::kReadDirect, 0, layoutdb::kMode1, false, "", false});
  prompts.askAnswer = 2;  // skip each
  auto source = makeSource(0);
  EXPECT_EQ(source->GetMaxErrors(), 2);
  EXPECT_THROW(source->WriteToRecorder(sink, nullptr, nullptr), DiscCreationAborted);
  EXPECT_EQ(errors.size(), 1u) << "the first error is listed, the second ends the creation";
  ASSERT_TRUE(env.messages.has(1376));
  EXPECT_EQ(env.messages.shown.back().second,
            "2 errors have been encountered so far. This is the maximum number of errors allowed.  Disc creation "
            "will be aborted.");
}

TEST_F(FileSysSource, FailedCopyAsksWhetherToLeaveTheFileOut) {
  const std::string path = addFile({"BIG.DAT", filePattern(3000), layoutdb::kCopyToTemp, 0});
  // On Linux this device can be opened but fails each write for lack of space, which makes the
  // copy fail without filling a disk.
  trackBuffer.SetName("/dev/full");
  for (int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    sink.pieces.clear();
    errors.clear();
    prompts.fileErrors.clear();
    prompts.fileErrorAnswer = answer;
    auto source = makeSource(0);
    EXPECT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), answer == 1 ? kNotDeliveredByChoice : kNotDelivered);
    EXPECT_EQ(prompts.fileErrors, (std::vector<std::pair<int, std::string>>{{1214, path}}));
    // A failed copy leaves the write offset at 0, so a partly written file takes no room in the
    // track buffer.
    EXPECT_EQ(trackBuffer.GetWriteOffset(), 0u);
    if (answer == 1) {
      // The place of the 3000 bytes is kept with two blocks of zeros, 4096 bytes.
      EXPECT_EQ(piecesOf(sink), (std::vector<Piece>{{"", 0, 0, 4096, 0, 0}}));
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->code, 262);
    }
  }
}

// One source is delivered four times, and each time the write error must tell the latest outcome.
TEST_F(FileSysSource, RefusedPiecesAndAnUnreadableDatabaseStopTheDelivery) {
  addFile({"A.DAT", filePattern(100)});
  addFile({"B.DAT", filePattern(100)});
  auto source = makeSource(2048);
  // The image is the first piece, so refusing at once hits it and gives kPieceRefused.
  sink.refuseAfter = 0;
  EXPECT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  EXPECT_EQ(source->GetWriteError(), FileSysDataResource::kPieceRefused);
  // Nothing was collected so far, so the image and A.DAT are taken and B.DAT is refused. A refusal
  // among the files is reported as kStoppedAfterError, with the same message 1220.
  sink.refuseAfter = 2;
  EXPECT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  EXPECT_EQ(source->GetWriteError(), FileSysDataResource::kStoppedAfterError);
  EXPECT_EQ(env.messages.ids(), (std::vector<int>{1220, 1220}));

  sink.refuseAfter = -1;
  FileSysDataResource::SetSharedDatabase(nullptr);
  EXPECT_EQ(source->WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  EXPECT_EQ(source->GetWriteError(), FileSysDataResource::kDatabaseUnreadable);
  EXPECT_TRUE(env.messages.has(1224));

  // A stop from the progress window.
  FileSysDataResource::SetSharedDatabase(&db);
  window.stopAt = "B.DAT";
  EXPECT_EQ(source->WriteToRecorder(sink, &window, nullptr), kNotDelivered);
  // A stop by the user is not an error: the result says not delivered, yet no write error is set.
  EXPECT_EQ(source->GetWriteError(), FileSysDataResource::kNoError);
}

// A.DAT is compared byte for byte, while the real-time file is checked just for being copied
// without a message.
TEST_F(FileSysSource, CopyIntoADiscImage) {
  addFile({"A.DAT", filePattern(3000, 3), layoutdb::kCopyToTemp, 0, layoutdb::kMode2Form1});
  addFile({"MOVIE.RTF", realTimeSectors({true, false}), layoutdb::kRealTime, 0, layoutdb::kMode2Form2, true});
  auto source = makeSource(2056 * 2, kMode2Form1);
  const auto target = dir / "disc.cif";
  TrackDescriptor track;
  track.SetTrackType(common::kTrackMode2Form1);
  {
    // The image lives in a block of its own, so it is closed and destroyed before the file is read
    // back.
    CDiscImageFile image(target.string());
    ASSERT_TRUE(image.OpenForWrite());
    ASSERT_TRUE(image.BeginTrack(track));
    ASSERT_EQ(source->WriteToImage(&image, nullptr, nullptr), kDelivered);
    ASSERT_TRUE(image.EndTrack());
    ASSERT_TRUE(image.Close(true));
  }
  const Bytes out = readFile(target);
  // The file with its two subheaders, the 0x89 end mark on the short second step.
  Bytes want;
  const Bytes data = filePattern(3000, 3);
  want.insert(want.end(), {0, 0, 8, 0, 0, 0, 8, 0});
  want.insert(want.end(), data.begin(), data.begin() + 2048);
  // The second step has the remaining 3000 - 2048 = 952 bytes. Its submode is the 0x08 of the
  // first step with 0x80 and 0x01 added, and both copies of the subheader carry it.
  want.insert(want.end(), {0, 0, 0x89, 0, 0, 0, 0x89, 0});
  want.insert(want.end(), data.begin() + 2048, data.end());
  // Searched for because the image has other content around the file; the offset itself is not
  // checked.
  EXPECT_NE(std::search(out.begin(), out.end(), want.begin(), want.end()), out.end());
  EXPECT_EQ(env.messages.shown.size(), 0u);
}

// The image belongs to the source: its destructor gives the file back, without keeping it, unless
// the profile says to retain it.
TEST_F(FileSysSource, ImageFileIsGivenBackWhenTheSourceGoesUnlessRetained) {
  for (int retain : {0, 1}) {
    env.profile.values["Advanced/RetainFSys"] = retain;
    env.temp.released.clear();
    // Also creates the file on disk; the retained pass relies on that, since it expects the file
    // to exist without writing it.
    const std::string image = env.temp.MakeNewFileName();
    {
      FileSysDataResource s(1);
      s.SetImageFile(image);
      s.ReleaseTempFiles();  // kept while the source lives
      EXPECT_EQ(s.GetImageFile(), image);
    }
    if (retain)
      EXPECT_TRUE(env.temp.released.empty());
    else
      EXPECT_EQ(env.temp.released, (std::vector<std::pair<std::string, bool>>{{image, false}}));
    EXPECT_EQ(std::filesystem::exists(image), retain != 0);
  }
}

TEST_F(FileSysSource, BeginFileSysTrackMakesThisSource) {
  // Cleared so that the checks below show BeginFileSysTrack itself installing both shared
  // pointers.
  FileSysDataResource::SetSharedTrackBuffer(nullptr);
  FileSysDataResource::SetSharedDatabase(nullptr);
  DiscDescriptor disc;
  auto session = std::make_unique<SesnDescriptor>();
  auto fs = std::make_unique<FakeFileSystem>();
  fs->database = &db;
  session->SetFileSystem(std::move(fs));
  disc.AppendSession(std::move(session));
  tagTRACK_N_RESOURCE first, second;
  const std::string image = (dir / "CDWO0003.TMP").string();
  // Both tracks are begun with the same image name, but just the first takes it, as the image must
  // not be delivered twice.
  ASSERT_EQ(disc.BeginFileSysTrack(first, 1, image), 1);
  ASSERT_EQ(disc.BeginFileSysTrack(second, 2, image), 1);
  auto* s1 = dynamic_cast<FileSysDataResource*>(first.source.get());
  auto* s2 = dynamic_cast<FileSysDataResource*>(second.source.get());
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s1->GetImageFile(), image);
  EXPECT_FALSE(s2->HasImageFile());
  EXPECT_EQ(s2->GetTrackNumber(), 2);
  EXPECT_EQ(FileSysDataResource::SharedTrackBuffer(), &disc.GetTrackBuffer());
  EXPECT_EQ(FileSysDataResource::SharedDatabase(), &db) << "the first session's layout";
  EXPECT_STREQ(s1->GetRuntimeClass()->m_lpszClassName, "FileSysDataResource");
  static_cast<FileSysTrackSource*>(s1)->SetLengthInBlocks(1234);
  EXPECT_EQ(s1->GetLengthInBlocks(), 1234u);
  // Dropping the record destroys its source, and the source of track 1 takes the shared database
  // back.
  first = {};
  second = {};
  EXPECT_EQ(FileSysDataResource::SharedDatabase(), nullptr) << "taken back with the first track";
  // The track buffer is not taken back with the track. It belongs to disc, which is destroyed
  // before TearDown runs, so the pointer is cleared here.
  FileSysDataResource::SetSharedTrackBuffer(nullptr);
}

// A stopped run's first track can be dropped after the next run has begun its own: the next run's
// database must stay until its own first track goes.
TEST_F(FileSysSource, AStoppedRunsTrackDroppedLateLeavesTheDatabaseToTheNextRun) {
  layoutdb::Database nextDb;
  // Builds a disc whose one session has a file system over the given layout, which is where
  // BeginFileSysTrack finds the database.
  auto discOver = [](layoutdb::Database* database) {
    auto disc = std::make_unique<DiscDescriptor>();
    auto session = std::make_unique<SesnDescriptor>();
    auto fs = std::make_unique<FakeFileSystem>();
    fs->database = database;
    session->SetFileSystem(std::move(fs));
    disc->AppendSession(std::move(session));
    return disc;
  };
  auto stoppedDisc = discOver(&db);
  auto nextDisc = discOver(&nextDb);
  const std::string image = (dir / "CDWO0004.TMP").string();
  tagTRACK_N_RESOURCE stopped, next, nextSecond;
  ASSERT_EQ(stoppedDisc->BeginFileSysTrack(stopped, 1, image), 1);
  // Beginning the next run replaces the shared database with nextDb while the stopped run's track
  // still exists.
  ASSERT_EQ(nextDisc->BeginFileSysTrack(next, 1, image), 1);
  ASSERT_EQ(nextDisc->BeginFileSysTrack(nextSecond, 2, image), 1);
  // The source going here was begun with db, not with the database now shared, so it must leave
  // the pointer alone. Clearing it regardless would leave the next run without a layout.
  stopped = {};
  EXPECT_EQ(FileSysDataResource::SharedDatabase(), &nextDb);
  nextSecond = {};
  EXPECT_EQ(FileSysDataResource::SharedDatabase(), &nextDb) << "only the first track hands it back";
  next = {};
  EXPECT_EQ(FileSysDataResource::SharedDatabase(), nullptr);
  // Points into nextDisc, which ends with this test, before TearDown.
  FileSysDataResource::SetSharedTrackBuffer(nullptr);
}

}  // namespace
}  // namespace engine::testing
