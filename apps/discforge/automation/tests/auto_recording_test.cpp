// Recording through the automation document, in process over the simulated drives: the layout to
// the recorder, to an image with the client's callback, an image to the recorder, a disc in the
// CD-ROM drive copied, and the fallbacks to the user's commands. Discs are judged by cd-info,
// bchunk and isoinfo, images by the independent RIFF lister.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/discforge/automation/tests/auto_document_fixture.h"
#include "model/engine/disc_image_file.h"

namespace discforge::automation {
namespace {

using namespace platform::automation;
using shell::testing::Bytes;
namespace fs = std::filesystem;

// The client's callback object: counts the calls of its one method.
class CClientCallback : public CAutoObject {
 public:
  const char* className() const override { return "CClientCallback"; }
  const DispatchMap& dispatchMap() const override {
    static const DispatchMap map = [] {
      DispatchMap m;
      m.method("RecordingStarts", VT_EMPTY, {}, [](CAutoObject& s, Args&) {
        ++static_cast<CClientCallback&>(s).calls;
        return Variant();
      });
      return m;
    }();
    return map;
  }
  int calls = 0;
};

class AutoRecordingTest : public testing::AutoDocumentAppTest {
 protected:
  Ref<CAutoObject> object(CAutoObject& o, const char* name, Args args = {}) {
    return call(o, name, std::move(args)).dispatchRef();
  }
  // The simulated recorder as a client gets it.
  Ref<CAutoObject> recorder() {
    Ref<CAutoObject> recorders = object(*docObject, "GetRecorders");
    EXPECT_TRUE(call(*recorders, "ScanBus").isEmpty());
    Ref<CAutoObject> rec = object(*recorders, "ItemByID", {Variant::I2(0)});
    EXPECT_TRUE(rec);
    return rec;
  }
  Ref<CAutoObject> prefs() { return object(*object(*docObject, "GetGlobalPreferences"), "GetDiscCreationPreferences"); }
  // The forms of an image as the independent lister reads them.
  std::string riffForms(const fs::path& image) {
    std::string out;
    EXPECT_EQ(platform::testing::runTool(
                  {"/usr/bin/python3", std::string(DISCFORGE_SOURCE_DIR) + "/model/engine/tests/riff_lister.py",
                   image.string()},
                  &out),
              0)
        << out;
    return out;
  }
  bool shownText(const std::string& part) const {
    for (const auto& b : boxes.shown())
      if (b.text.toStdString().find(part) != std::string::npos) return true;
    return false;
  }

  void duplicateDisc(bool direct, std::vector<int> tones);
};

const auto D = [](const Ref<CAutoObject>& o) { return Variant::Dispatch(o); };
const auto S = [](const std::string& s) { return Variant::Bstr(s); };

// A mixed-mode layout: a Mode 2 data track whose files get their subheaders from the writer.
TEST_F(AutoRecordingTest, CreateCDWithARecorderWritesTheLayout) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  Ref<CAutoObject> rec = recorder();
  ASSERT_TRUE(rec);
  EXPECT_TRUE(call(*docObject, "CreateCD", {D(rec)}).boolVal());
  EXPECT_EQ(sheetsShown, 0);
  EXPECT_EQ(progressShown, 1);
  rec = nullptr;
  const fs::path disc = discOf("Recorder");
  stop();
  judgeLayoutDisc(disc);
}

// A client's own layout, as a companion program builds it: a new layout, one file added to the
// root through the data view's AddFile, recorded as a data disc of one track. The recorder cannot
// read an open session back, which must not fail the recording.
TEST_F(AutoRecordingTest, ALayoutAClientBuildsIsRecorded) {
  const fs::path src = home() / "client";
  fs::create_directories(src);
  Bytes content(50000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 11 + 3);
  platform::testing::writeFile(src / "PICTURE.DAT", content);

  call(*docObject, "NewLayout", {Variant::Bool(true)});
  Ref<CAutoObject> view = object(*docObject, "GetDataObject");
  ASSERT_TRUE(view);
  ASSERT_TRUE(call(*view, "SetCurrentDir1", {S("\\")}).boolVal());
  const Variant normal = call(*object(*view, "GetPriorities"), "ItemByPriorityID", {Variant::I4(0)});
  EXPECT_TRUE(call(*view, "AddFile",
                   {S((src / "PICTURE.DAT").string()), S(""), normal, S(""), S(""),
                    Variant::I4(std::int32_t(content.size())), Variant::I4(1000000000), Variant::Bool(false)})
                  .boolVal());
  view = nullptr;
  Ref<CAutoObject> rec = recorder();
  ASSERT_TRUE(rec);
  EXPECT_TRUE(call(*docObject, "CreateCD", {D(rec)}).boolVal());
  EXPECT_EQ(progressShown, 1);
  rec = nullptr;
  const fs::path disc = discOf("Recorder");
  stop();
  ASSERT_EQ(exportDisc(disc), std::vector<std::string>{"data"});
  // isoinfo -l: "... [    23 00]  PICTURE.DAT;1"; the file's bytes lie at that block.
  const std::string listing = isoListing(home() / "out" / "track01.iso");
  const std::size_t at = listing.find("PICTURE.DAT");
  ASSERT_NE(at, std::string::npos) << listing;
  const std::size_t open = listing.rfind('[', at);
  ASSERT_NE(open, std::string::npos) << listing;
  const Bytes track = platform::testing::readFile(home() / "out" / "track01.iso");
  const std::size_t offset = std::stoul(listing.substr(open + 1)) * 2048;
  ASSERT_LE(offset + content.size(), track.size());
  EXPECT_TRUE(std::equal(content.begin(), content.end(), track.begin() + std::ptrdiff_t(offset)));
}

TEST_F(AutoRecordingTest, CallbackRunsBeforeTheImageIsWrittenAndAnUnknownOneWritesNothing) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  Ref<CClientCallback> client = Ref<CClientCallback>::Adopt(new CClientCallback);
  const fs::path refused = home() / "refused.cif", image = home() / "layout.cif";

  ASSERT_TRUE(call(*docObject, "SetCallBackInterface", {Variant::Dispatch(client), S("RecordingStarts")}).boolVal());
  EXPECT_TRUE(call(*docObject, "CreateImage", {S(image.string()), Variant::Dispatch(nullptr)}).boolVal());
  EXPECT_EQ(client->calls, 1);
  const std::string forms = riffForms(image);
  for (const char* form : {"form imag", "form disc", "form adio", "form ofs_"})
    EXPECT_NE(forms.find(form), std::string::npos) << form << "\n" << forms;

  ASSERT_TRUE(call(*docObject, "SetCallBackInterface", {Variant::Dispatch(client), S("NoSuchMethod")}).boolVal());
  EXPECT_FALSE(call(*docObject, "CreateImage", {S(refused.string()), Variant::Dispatch(nullptr)}).boolVal());
  EXPECT_EQ(client->calls, 1);
  EXPECT_FALSE(fs::exists(refused));
  // The record keeps the last name a client gave.
  EXPECT_EQ(call(*prefs(), "ImageFileName").bstr(), refused.string());
}

// A client asks for an image at once after changing the layout, without waiting for the file
// system: the background generation may not have started, be running or have ended. When it is
// running, CreateImage stops and restarts it, and the stopped run's track can go after the new run
// has begun.
TEST_F(AutoRecordingTest, CreateImageRightAfterALayoutChangeWritesTheImage) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const fs::path src = home() / ("more" + std::to_string(round) + ".bin");
    platform::testing::writeFile(src, Bytes(std::size_t(20000 + round * 5000), std::uint8_t(round + 1)));
    ASSERT_EQ(app->mainFrame()->dataView()->AddFiles({src.string()}, false, nullptr, false), 1);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < round * 15) QApplication::processEvents();
    const fs::path image = home() / ("now" + std::to_string(round) + ".cif");
    EXPECT_TRUE(call(*docObject, "CreateImage", {S(image.string()), Variant::Dispatch(nullptr)}).boolVal())
        << ::testing::PrintToString(boxes.shownIds());
    EXPECT_TRUE(fs::exists(image));
    boxes.clear();
  }
}

TEST_F(AutoRecordingTest, AFileThatIsNoImageGives1373AndFalse) {
  const fs::path text = home() / "notes.cif";
  platform::testing::writeFile(text, Bytes(4096, 'n'));
  Ref<CAutoObject> rec = recorder();
  Ref<CAutoObject> p = prefs();
  EXPECT_FALSE(call(*docObject, "CreateCDFromDiscImage", {S(text.string()), D(rec), D(p)}).boolVal());
  EXPECT_TRUE(shownText("The file, \"" + text.string() + "\" is not a valid disc image file."))
      << ::testing::PrintToString(boxes.shownIds());
  EXPECT_EQ(progressShown, 0);
  EXPECT_EQ(sheetsShown, 0);
}

// The layout's image recorded; the record keeps the image as its source.
TEST_F(AutoRecordingTest, AnImageOfTheLayoutRecorded) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  const fs::path image = home() / "layout.cif";
  ASSERT_TRUE(call(*docObject, "CreateImage", {S(image.string()), Variant::Dispatch(nullptr)}).boolVal());
  Ref<CAutoObject> rec = recorder();
  Ref<CAutoObject> p = prefs();
  EXPECT_TRUE(call(*docObject, "CreateCDFromDiscImage", {S(image.string()), D(rec), D(p)}).boolVal());
  EXPECT_EQ(sheetsShown, 0);
  EXPECT_EQ(call(*p, "InputType").i2(), 1);
  rec = nullptr;
  p = nullptr;
  const fs::path disc = discOf("Recorder");
  stop();
  judgeLayoutDisc(disc);
}

// A file a client fixes at block 150 (where a Video CD's files begin) is recorded there.
TEST_F(AutoRecordingTest, AFileFixedByAClientLiesAtItsBlockOnTheDisc) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  Ref<CAutoObject> files = object(*object(*docObject, "GetDataObject"), "GetFiles", {S("\\")});
  ASSERT_TRUE(files);
  Ref<CAutoObject> a = object(*files, "Item", {S("A.BIN")});
  ASSERT_TRUE(a);
  EXPECT_EQ(call(*a, "SetFixedLogicalBlockNumber", {Variant::I4(150)}).i4(), 0);
  EXPECT_TRUE(call(*a, "IsFixed").boolVal());
  a = nullptr;
  files = nullptr;
  Ref<CAutoObject> rec = recorder();
  EXPECT_TRUE(call(*docObject, "CreateCD", {D(rec)}).boolVal());
  rec = nullptr;
  const fs::path disc = discOf("Recorder");
  stop();
  ASSERT_EQ(exportDisc(disc).size(), 3u);
  // isoinfo -l: "... [   150 00]  A.BIN;1" (extent, then the interleave).
  const std::string listing = isoListing(home() / "out" / "track01.iso");
  const std::size_t at = listing.find("A.BIN");
  ASSERT_NE(at, std::string::npos) << listing;
  const std::size_t open = listing.rfind('[', at);
  ASSERT_NE(open, std::string::npos) << listing;
  EXPECT_EQ(std::stol(listing.substr(open + 1)), 150) << listing;
}

// Every fallback to a user's command answers false when the user gives up.
TEST_F(AutoRecordingTest, FallbacksAnswerFalseWhenTheUserCancels) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  const fs::path image = home() / "layout.cif";
  ASSERT_TRUE(call(*docObject, "CreateImage", {S(image.string()), Variant::Dispatch(nullptr)}).boolVal());
  closeSheet = true;
  const Variant none = Variant::Dispatch(nullptr);
  struct Case {
    const char* what;
    const char* method;
    Args args;
    QString fileAnswer;  // empty: the file dialog is cancelled
    int sheets;
  } cases[] = {
      {"sheet closed", "CreateCD", {none}, {}, 1},
      {"no image name chosen", "CreateImage", {S(""), none}, {}, 0},
      {"no image chosen", "CreateCDFromDiscImage", {S(""), none, none}, {}, 0},
      {"image chosen, sheet closed",
       "CreateCDFromDiscImage",
       {S(image.string()), none, none},
       QString::fromStdString(image.string()),
       1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    sheetsShown = 0;
    progressShown = 0;
    const bool asks = std::string(c.method) != "CreateCD";
    if (asks) dialogs.answer(c.fileAnswer);
    const std::size_t asked = dialogs.shown().size();
    EXPECT_FALSE(call(*docObject, c.method, c.args).boolVal());
    EXPECT_EQ(sheetsShown, c.sheets);
    EXPECT_EQ(progressShown, 0);
    EXPECT_EQ(dialogs.shown().size(), asked + (asks ? 1 : 0));
  }
  scsi::DiscFile blank;
  ASSERT_TRUE(scsi::DiscFile::open(discOf("Recorder"), blank).isOk());
  EXPECT_TRUE(blank.description().sessions.empty());
}

// Two tones of 5.0 s and 7.3 s recorded as an audio disc: the two-second pause before the second
// belongs to the second (its index 0), so the disc's table, cd-info and bchunk give each track
// exactly its WAV's samples (the last block filled with silence).
TEST_F(AutoRecordingTest, AnAudioDiscKeepsEachPauseWithTheTrackItPrecedes) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(cdInfo, "cd-info");
  std::vector<Bytes> samples;
  for (auto [name, seconds] : {std::pair{"five.wav", "5.0"}, std::pair{"seven.wav", "7.3"}}) {
    const fs::path w = home() / name;
    std::string out;
    ASSERT_EQ(platform::testing::runTool(
                  {sox, "-n", "-r", "44100", "-b", "16", "-c", "2", w.string(), "synth", seconds, "sine", "440"}, &out),
              0)
        << out;
    ASSERT_EQ(app->document()->AddWaveTrack(w.string()), 0) << name;
    const Bytes wav = platform::testing::readFile(w);
    samples.emplace_back(wav.begin() + 44, wav.end());
  }
  ASSERT_EQ(samples[0].size(), 375u * 2352);  // 5.0 s: 375 blocks
  ASSERT_EQ(samples[1].size(), 321930u * 4);  // 7.3 s: 547.5 blocks
  Ref<CAutoObject> rec = recorder();
  ASSERT_TRUE(rec);
  EXPECT_TRUE(call(*docObject, "CreateCD", {D(rec)}).boolVal()) << ::testing::PrintToString(progressTexts);
  rec = nullptr;
  const fs::path disc = discOf("Recorder");
  stop();

  scsi::DiscFile recorded;
  ASSERT_TRUE(scsi::DiscFile::open(disc, recorded).isOk());
  const scsi::DiscDescription& d = recorded.description();
  ASSERT_EQ(d.tracks.size(), 2u);
  EXPECT_EQ(d.tracks[0].start, 0u);
  EXPECT_EQ(d.tracks[0].length, 375u);
  EXPECT_EQ(d.tracks[1].start, 525u);
  EXPECT_EQ(d.tracks[1].length, 548u);
  ASSERT_EQ(d.sessions.size(), 1u);
  EXPECT_EQ(d.sessions[0].leadOut, 1073u);

  ASSERT_EQ(exportDisc(disc), (std::vector<std::string>{"audio", "audio"}));
  const Bytes cue = platform::testing::readFile(home() / "out" / "disc.cue");
  const std::string sheet(cue.begin(), cue.end());
  const std::size_t second = sheet.find("TRACK 02 AUDIO\n");
  ASSERT_NE(second, std::string::npos) << sheet;
  EXPECT_NE(sheet.find("    INDEX 00 00:05:00\n    INDEX 01 00:07:00\n", second), std::string::npos) << sheet;
  std::string info;
  ASSERT_EQ(
      platform::testing::runTool({cdInfo, "--no-header", "--cue-file", (home() / "out" / "disc.cue").string()}, &info),
      0)
      << info;
  for (const char* line : {" 1: 00:02:00  000000 audio", " 2: 00:09:00  000525 audio", "001073 leadout"})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "track%02zu.wav", i + 1);
    const Bytes got = platform::testing::readFile(home() / "out" / name);
    ASSERT_EQ(got.size(), 44 + (samples[i].size() + 2351) / 2352 * 2352) << name;
    EXPECT_TRUE(std::equal(samples[i].begin(), samples[i].end(), got.begin() + 44)) << name;
  }
}

// A genisoimage image on the simulated CD-ROM drive, with `tones` seconds of sox tones as audio
// tracks after it, copied onto the simulated recorder through temporary files, or read by the
// recorder straight from the drive while it writes (direct). The copy is judged by cd-info, its
// data track byte for byte and its audio tracks by bchunk's samples.
void AutoRecordingTest::duplicateDisc(bool direct, std::vector<int> tones) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  const fs::path tree = home() / "tree";
  fs::create_directories(tree);
  Bytes content(900000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 31 + (i >> 11));
  platform::testing::writeFile(tree / "BIG.BIN", content);
  std::string out;
  const fs::path iso = home() / "source.iso";
  ASSERT_EQ(
      platform::testing::runTool({genisoimage, "-quiet", "-V", "COPYME", "-o", iso.string(), tree.string()}, &out), 0)
      << out;
  {
    // The image's last block (padding nothing refers to) made non-zero, so that a copy that loses
    // it, or adds one of zeros, shows.
    Bytes image = platform::testing::readFile(iso);
    std::fill(image.end() - 2048, image.end(), std::uint8_t{0xA5});
    platform::testing::writeFile(iso, image);
  }
  std::vector<Bytes> audio;
  if (tones.empty()) {
    ASSERT_TRUE(scsi::loadIso(iso, home() / "source.disc").isOk());
  } else {
    REQUIRE_TOOL(sox, "sox");
    const fs::path bin = home() / "source.bin", cue = home() / "source.cue";
    ASSERT_TRUE(scsi::exportIsoAsBinCue(iso, bin, cue).isOk());
    Bytes all = platform::testing::readFile(bin);
    const std::size_t dataBlocks = all.size() / 2352;
    const auto msf = [](std::size_t block) {
      char t[32];
      std::snprintf(t, sizeof t, "%02zu:%02zu:%02zu", block / 4500, block / 75 % 60, block % 75);
      return std::string(t);
    };
    // The first audio track starts after the two-second gap that follows a data track.
    std::size_t at = dataBlocks + 150;
    all.resize(at * 2352);
    std::string sheet = "FILE \"source.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    for (std::size_t i = 0; i < tones.size(); ++i) {
      const fs::path raw = home() / ("tone" + std::to_string(i) + ".raw");
      ASSERT_EQ(platform::testing::runTool(
                    {sox, "-n", "-r", "44100", "-b", "16", "-c", "2", "-e", "signed", "-t", "raw", raw.string(),
                     "synth", std::to_string(tones[i]), "sine", std::to_string(440 + 220 * i)},
                    &out),
                0)
          << out;
      Bytes samples = platform::testing::readFile(raw);
      samples.resize((samples.size() + 2351) / 2352 * 2352);
      char track[8];
      std::snprintf(track, sizeof track, "%02zu", i + 2);
      sheet += std::string("  TRACK ") + track + " AUDIO\n";
      if (i == 0) sheet += "    INDEX 00 " + msf(dataBlocks) + "\n";
      sheet += "    INDEX 01 " + msf(at) + "\n";
      all.insert(all.end(), samples.begin(), samples.end());
      at += samples.size() / 2352;
      audio.push_back(std::move(samples));
    }
    platform::testing::writeFile(bin, all);
    std::ofstream(cue) << sheet;
    ASSERT_TRUE(scsi::loadCue(cue, home() / "source.disc").isOk());
  }
  insertAndRestart("CD-ROM", home() / "source.disc");
  ASSERT_TRUE(app);
  Ref<CAutoObject> rec = recorder();
  Ref<CAutoObject> p = prefs();
  {
    Variant r;
    ExcepInfo e;
    Args value{Variant::Bool(direct)};
    ASSERT_EQ(p->Invoke(p->GetIDOfName("DirectCopy"), DISPATCH_PROPERTYPUT, value, &r, &e), S_OK) << e.description;
  }
  // Nothing is read for a call without its second string.
  EXPECT_EQ(
      [&] {
        std::int32_t code = 0;
        call(*docObject, "DuplicateDisc", {S("sim:CD-ROM"), S(""), D(rec), D(p)}, &code);
        return code;
      }(),
      11033);
  EXPECT_TRUE(call(*docObject, "DuplicateDisc", {S("sim:CD-ROM"), S("COPYME"), D(rec), D(p)}).boolVal())
      << ::testing::PrintToString(boxes.shownIds()) << ::testing::PrintToString(otherDialogs);
  EXPECT_EQ(progressShown, 1);
  EXPECT_EQ(sourcePrompts, 0);
  EXPECT_EQ(call(*p, "InputType").i2(), 2);
  rec = nullptr;
  p = nullptr;
  const fs::path disc = discOf("Recorder");
  stop();

  {
    // The copy's table: the source's tracks with their lengths, but that the recorder closes a
    // data track with its two run-out blocks (and writes its own pause before each audio track).
    scsi::DiscFile source, copied;
    ASSERT_TRUE(scsi::DiscFile::open(home() / "source.disc", source).isOk());
    ASSERT_TRUE(scsi::DiscFile::open(disc, copied).isOk());
    const scsi::DiscDescription &from = source.description(), &to = copied.description();
    ASSERT_EQ(to.tracks.size(), from.tracks.size());
    for (std::size_t i = 0; i < from.tracks.size(); ++i) {
      EXPECT_EQ(to.tracks[i].length, from.tracks[i].length + (i == 0 ? 2 : 0)) << "track " << i + 1;
    }
    ASSERT_EQ(to.sessions.size(), 1u);
    if (audio.empty()) {
      EXPECT_EQ(to.sessions[0].leadOut, from.sessions.back().leadOut + 2);
    }
  }
  std::vector<std::string> kinds{"data"};
  kinds.insert(kinds.end(), audio.size(), "audio");
  EXPECT_EQ(exportDisc(disc), kinds);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "track%02zu.wav", i + 2);
    // The samples, filled to whole blocks; the next track's pause is the next track's.
    const Bytes got = platform::testing::readFile(home() / "out" / name);
    ASSERT_EQ(got.size(), audio[i].size() + 44) << name;
    EXPECT_TRUE(std::equal(audio[i].begin(), audio[i].end(), got.begin() + 44)) << name;
    EXPECT_TRUE(std::all_of(got.begin() + 44 + std::ptrdiff_t(audio[i].size()), got.end(), [](std::uint8_t b) {
      return b == 0;
    })) << name;
  }
  const Bytes copy = platform::testing::readFile(home() / "out" / "track01.iso");
  const Bytes want = platform::testing::readFile(iso);
  // Every block of the image, its last one too, then the recorder's two run-out blocks in zeros
  // (a pause before audio is the audio track's own).
  ASSERT_EQ(copy.size(), want.size() + 2 * 2048);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), copy.begin()));
  EXPECT_TRUE(
      std::all_of(copy.begin() + std::ptrdiff_t(want.size()), copy.end(), [](std::uint8_t b) { return b == 0; }));
  const std::string listing = isoListing(home() / "out" / "track01.iso");
  EXPECT_NE(listing.find("BIG.BIN"), std::string::npos) << listing;
}

TEST_F(AutoRecordingTest, DuplicateDiscCopiesTheDiscInTheCdromDrive) { duplicateDisc(false, {}); }

TEST_F(AutoRecordingTest, DirectDuplicateDiscReadsTheSourceDriveWhileWriting) { duplicateDisc(true, {}); }

TEST_F(AutoRecordingTest, DuplicateDiscCopiesDataAndAudioThroughTheHardDisk) { duplicateDisc(false, {5, 6}); }

TEST_F(AutoRecordingTest, DirectDuplicateDiscCopiesDataAndAudio) { duplicateDisc(true, {5, 6}); }

}  // namespace
}  // namespace discforge::automation
