// Outputs of the Audio Tracks view judged by outside tools: WAV files made by sox become tracks
// whose samples a disc image holds; the printed track list read back by pdfinfo and pdftotext.
#include <QPrinter>

#include <cstdio>
#include <sstream>

#include "apps/discforge/audioview/tests/view_fixture.h"
#include "apps/discforge/audioview/track_transfer.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/disc_signatures.h"

namespace discforge::audioview::testing {
namespace {

using platform::testing::runTool;

// Gives the tests their outside judges. Files go into the fixture's directory, and the helpers
// that return a value use EXPECT, since ASSERT can leave only a void function; a failed helper
// therefore still returns to its test.
class AudioViewOracle : public AudioViewTest {
 protected:
  // Fails the test (rather than skipping it) when the tool is missing.
  static std::string tool(const std::string& name) {
    const std::string path = platform::testing::findTool(name);
    EXPECT_FALSE(path.empty()) << "outside tool '" << name << "' is not installed";
    return path;
  }
  // Makes a WAV from sox's null input (-n), so the sound comes from the effect alone. The format
  // is that of CD audio: 44100 samples a second x 2 channels x 2 bytes = 176400 bytes, or 75
  // blocks of 2352 bytes for each second.
  std::string sox(const std::string& name, const std::vector<std::string>& effect) {
    const std::string soxTool = tool("sox");
    const std::string out = (dir.path() / name).string();
    std::vector<std::string> argv{soxTool, "-n", "-r", "44100", "-c", "2", "-b", "16", out};
    // The effect goes last because sox reads effects after the output file name.
    argv.insert(argv.end(), effect.begin(), effect.end());
    EXPECT_EQ(runTool(argv), 0);
    return out;
  }
  // Numbering runs on through blanks_ from call to call: 55 tracks and then one more end at "Blank
  // 56", so a name tells a track's place in the list.
  void addBlankTracks(int n) {
    for (int i = 0; i < n; ++i) {
      auto t = std::make_unique<engine::TrackDescriptor>();
      t->SetTrackType(0);
      char name[32];
      std::snprintf(name, sizeof name, "Blank %d", ++blanks_);
      t->SetName(name);
      ASSERT_EQ(doc->AppendTrack(t), 1);
    }
    // One update after the loop lets the views catch up with the whole batch before printing.
    doc->UpdateAllViews(nullptr, 1);
  }
  int blanks_ = 0;
  std::string printToPdf(const std::string& name) {
    const std::string pdf = (dir.path() / name).string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // Paper and margins are fixed here so that the page does not depend on a printer's defaults.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    EXPECT_TRUE(view->PrintTo(printer));
    return pdf;
  }
  // Reads the count from pdfinfo's "Pages:" line. The label is six characters long and stoi skips
  // the blanks after it. Without such a line the result is -1, which matches no expected count.
  int pdfPages(const std::string& pdf) {
    const std::string pdfinfo = tool("pdfinfo");
    std::string out;
    EXPECT_EQ(runTool({pdfinfo, pdf}, &out), 0) << out;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
    return -1;
  }
};

// Follows one second of tone from the WAV through the track into an image, then compares the
// image's bytes with sox's own decoding of the same WAV.
TEST_F(AudioViewOracle, AddedWavTrackHoldsTheSoxSamplesInADiscImage) {
  const std::string wavPath = sox("tone.wav", {"synth", "1", "sine", "440", "vol", "0.5"});
  ASSERT_EQ(view->AddWavTrack(wavPath), 0);
  ASSERT_EQ(list->selectedRows(), std::vector<int>{0});
  engine::TrackDescriptor* track = doc->GetTrack(0);
  ASSERT_NE(track, nullptr);
  EXPECT_NE(dynamic_cast<engine::WAVResource*>(track->GetFirstSource()), nullptr);

  REQUIRE_TOOL(soxTool, "sox");
  const std::string raw = (dir.path() / "tone.raw").string();
  // Headerless 16-bit little-endian output leaves nothing but samples, ready for a byte
  // comparison.
  ASSERT_EQ(runTool({soxTool, wavPath, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw}), 0);
  const auto samples = platform::testing::readFile(raw);
  // One second is 176400 bytes, exactly 75 blocks, so no padding enters the comparison.
  ASSERT_EQ(samples.size(), 75u * 2352);

  const fs::path cifPath = dir.path() / "disc.cif";
  {
    // The inner scope ends the writing object before the same path is opened for reading; the
    // header goes in ahead of the track's audio.
    engine::CDiscImageFile cif(cifPath.string());
    ASSERT_TRUE(cif.OpenForWrite());
    ASSERT_TRUE(cif.WriteHeader(doc->disc()));
    EXPECT_EQ(track->WriteToImage(&cif, nullptr, nullptr), engine::kDelivered);
    ASSERT_TRUE(cif.Close(true));
  }
  engine::CDiscImageFile cif(cifPath.string());
  ASSERT_TRUE(cif.OpenForRead());
  engine::DiscDescriptor back;
  ASSERT_TRUE(cif.ReadDisc(back));
  const engine::ImageTrackEntry* entry = cif.GetEntry(0);
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->records.empty());  // one form throughout: the audio follows the form's header
  const auto bytes = platform::testing::readFile(cifPath);
  const std::size_t from = entry->chunk.dataOffset + 4;
  // Checked before the iterators are formed, as a range past the end of the vector would be
  // undefined.
  ASSERT_LE(from + samples.size(), bytes.size());
  const std::vector<std::uint8_t> data(bytes.begin() + long(from), bytes.begin() + long(from + samples.size()));
  ASSERT_GE(data.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), data.begin()));
}

// Walks over the page boundary with 55, 56 and 57 tracks on one growing document, so each print
// adds to the tracks of the one before.
TEST_F(AudioViewOracle, PagesFollowFiftySixTracksAPage) {
  addBlankTracks(55);
  EXPECT_EQ(pdfPages(printToPdf("55.pdf")), 1);
  addBlankTracks(1);
  EXPECT_EQ(view->PageCount(), 1);
  // 56 tracks fill one page exactly: no empty second page.
  EXPECT_EQ(pdfPages(printToPdf("56.pdf")), 1);
  addBlankTracks(1);
  const std::string pdf = printToPdf("57.pdf");
  EXPECT_EQ(pdfPages(pdf), 2);
  REQUIRE_TOOL(pdftotext, "pdftotext");
  std::string text;
  // Extracts page 2 alone to standard output. Finding "Blank 57" there without "Blank 56" shows
  // that the break falls right after the 56th track.
  ASSERT_EQ(runTool({pdftotext, "-layout", "-f", "2", "-l", "2", pdf, "-"}, &text), 0);
  EXPECT_NE(text.find("Blank 57"), std::string::npos) << text;
  EXPECT_EQ(text.find("Blank 56"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 2"), std::string::npos) << text;
}

// Uses a short audio track, a data track and a longer audio track, so that both time forms and the
// numbering across track types appear in one list.
TEST_F(AudioViewOracle, PrintedListShowsHeaderColumnsTracksAndFooter) {
  doc->SetArtistAndDiscName("The Players", "Night Songs");
  const std::string nine = sox("nine.wav", {"trim", "0", "9"});
  ASSERT_EQ(view->AddWavTrack(nine), 0);
  doc->GetTrack(0)->SetName("Nine Seconds");
  addDataTrack("Data Part");
  const std::string longer = sox("long.wav", {"trim", "0", "75"});
  ASSERT_EQ(view->AddWavTrack(longer), 0);
  doc->GetTrack(2)->SetName("Long One");
  const std::string pdf = printToPdf("list.pdf");
  EXPECT_EQ(pdfPages(pdf), 1);
  REQUIRE_TOOL(pdftotext, "pdftotext");
  std::string text;
  ASSERT_EQ(runTool({pdftotext, "-layout", pdf, "-"}, &text), 0);
  // Returns the first line holding the needle, or an empty string. An empty line fails the checks
  // that expect text but would pass one for absence, so an absence check needs a positive one on
  // the same line beside it.
  auto lineWith = [&](const std::string& needle) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.find(needle) != std::string::npos) return line;
    return std::string();
  };
  EXPECT_NE(lineWith("Artist :").find("The Players"), std::string::npos) << text;
  EXPECT_NE(lineWith("Disc Name :").find("Night Songs"), std::string::npos) << text;
  const std::string titles = lineWith("TRACK NAME");
  EXPECT_NE(titles.find("TRACK"), std::string::npos);
  EXPECT_NE(titles.find("TIME"), std::string::npos) << text;
  const std::string first = lineWith("Nine Seconds");
  EXPECT_NE(first.find("01."), std::string::npos) << text;
  // Nine seconds print with a fraction, while the 75-second track below prints as 01:15 (60 + 15)
  // with none.
  EXPECT_NE(first.find("00:09.00"), std::string::npos) << text;
  // The data track takes number 02, which moves the next audio track to 03.
  EXPECT_NE(lineWith("Data Part").find("02."), std::string::npos) << text;
  const std::string third = lineWith("Long One");
  EXPECT_NE(third.find("03."), std::string::npos) << text;
  EXPECT_NE(third.find("01:15"), std::string::npos) << text;
  EXPECT_EQ(third.find("01:15."), std::string::npos) << text;
  EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
}

// Sends a merged two-file track and a CD track through the transfer bytes into a second document,
// compares them source by source, then writes the merged track to an image from there.
TEST_F(AudioViewOracle, TransferBytesCarryTracksToAnotherDocumentAndIntoItsImage) {
  const std::string tone = sox("tone2.wav", {"synth", "1", "sine", "660", "vol", "0.4"});
  const std::string quiet = sox("quiet.wav", {"synth", "2", "sine", "220", "vol", "0.2"});
  ASSERT_EQ(view->AddWavTrack(tone), 0);
  ASSERT_EQ(view->AddWavTrack(quiet), 0);
  // Both files become sources of track 0, which leaves index 1 for the CD track added next.
  doc->MergeTracks(doc->GetTrack(0), doc->GetTrack(1));
  doc->GetTrack(0)->SetName("Both");
  addCdTrack("From CD", 5, 1200, 0x00ABCDEF);
  // Registered under the same disc number as the CD track, and before the bytes are written, so
  // that the transfer can take the artist along.
  engine::RegisterDiscSignature(0x00ABCDEF, "Band", "Record");
  const std::vector<std::uint8_t> bytes = WriteTrackTransfer({doc->GetTrack(0), doc->GetTrack(1)});
  // If this seed changes, copy it to fuzz/seeds/audioview_transfer_fuzz.
  if (const char* seed = std::getenv("AUDIOVIEW_WRITE_SEED")) platform::testing::writeFile(seed, bytes);
  // With the registry emptied, the signature found further down must have come from reading the
  // bytes.
  engine::ClearDiscSignatures();

  shell::CCDWriterDoc other;
  std::vector<std::unique_ptr<engine::TrackDescriptor>> tracks;
  ASSERT_TRUE(ReadTrackTransfer(bytes, tracks));
  ASSERT_EQ(tracks.size(), 2u);
  for (auto& t : tracks) ASSERT_EQ(other.AppendTrack(t), 1);
  ASSERT_EQ(other.GetTrackCount(), 2);
  ASSERT_TRUE(engine::FindDiscSignature(0x00ABCDEF).has_value());
  EXPECT_EQ(engine::FindDiscSignature(0x00ABCDEF)->artist, "Band");
  for (int i = 0; i < 2; ++i) {
    const engine::TrackDescriptor* a = doc->GetTrack(i);
    const engine::TrackDescriptor* b = other.GetTrack(i);
    EXPECT_EQ(b->GetName(), a->GetName());
    EXPECT_TRUE(b->SameAttributes(*a));
    ASSERT_EQ(b->GetSourceCount(), a->GetSourceCount());
    for (int s = 0; s < a->GetSourceCount(); ++s) {
      auto* sa = dynamic_cast<const engine::AudioResource*>(a->GetSourceAt(s));
      auto* sb = dynamic_cast<const engine::AudioResource*>(b->GetSourceAt(s));
      // Needed before typeid, which throws when given a dereferenced null pointer of a polymorphic
      // type.
      ASSERT_TRUE(sa && sb);
      // Compares the dynamic types, so a WAV source that came back as a CD source would fail even
      // with equal names and lengths.
      EXPECT_EQ(typeid(*sa), typeid(*sb));
      EXPECT_EQ(sb->GetName(), sa->GetName());
      EXPECT_EQ(sb->GetWavePath(), sa->GetWavePath());
      EXPECT_EQ(sb->GetLengthInBlocks(), sa->GetLengthInBlocks());
    }
  }
  // One second and two seconds: 75 + 150 = 225 blocks.
  EXPECT_EQ(other.GetTrack(0)->GetLength(), 225u);

  // The receiving layout's image holds both files' samples, in order (without the CD track,
  // which would need the disc).
  other.DeleteTrack(other.GetTrack(1));
  const std::string soxTool = tool("sox");
  std::vector<std::uint8_t> samples;
  // The order must be that of the merge, tone and then quiet, because the joined samples are
  // compared as one run.
  for (const std::string& w : {tone, quiet}) {
    const std::string raw = w + ".raw";
    ASSERT_EQ(runTool({soxTool, w, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw}), 0);
    const auto part = platform::testing::readFile(raw);
    samples.insert(samples.end(), part.begin(), part.end());
  }
  // 225 x 2352 = 529200 bytes, the three seconds of both files together.
  ASSERT_EQ(samples.size(), 225u * 2352);
  const fs::path cifPath = dir.path() / "other.cif";
  {
    engine::CDiscImageFile cif(cifPath.string());
    ASSERT_TRUE(cif.OpenForWrite());
    ASSERT_TRUE(cif.WriteHeader(other.disc()));
    EXPECT_EQ(other.GetTrack(0)->WriteToImage(&cif, nullptr, nullptr), engine::kDelivered);
    ASSERT_TRUE(cif.Close(true));
  }
  engine::CDiscImageFile cif(cifPath.string());
  ASSERT_TRUE(cif.OpenForRead());
  engine::DiscDescriptor back;
  ASSERT_TRUE(cif.ReadDisc(back));
  const engine::ImageTrackEntry* entry = cif.GetEntry(0);
  ASSERT_NE(entry, nullptr);
  const auto image = platform::testing::readFile(cifPath);
  const std::size_t from = entry->chunk.dataOffset + 4;
  ASSERT_LE(from + samples.size(), image.size());
  // A single comparison across both files also shows that the second follows the first with no
  // gap.
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), image.begin() + long(from)));
  // Reading the transfer filled the shared registry again; emptying it keeps the entry out of
  // later tests.
  engine::ClearDiscSignatures();
}

}  // namespace
}  // namespace discforge::audioview::testing
