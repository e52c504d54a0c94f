/*
 * Writes disc images to files, reads them back and checks that both directions refuse what does
 * not fit. The tests use either the fixture's write or the writer's own steps, which run from
 * OpenForWrite through BeginTrack, the copies and EndTrack to Close; they then inspect the raw
 * bytes or rebuild a disc with ReadDisc. Refusals are told apart by the message numbers gathered
 * in env.messages. Many byte positions are worked out by hand from the RIFF layout and the
 * fixture's disc, so a change to either must be followed here.
 */
#include "image_fixture.h"

namespace engine::testing {
namespace {

TEST_F(ImageFile, ReadBackGivesAnEqualDiscWhoseTracksDeliverTheSameBytes) {
  DiscDescriptor disc;
  build(disc, "My Disc", "Me");
  const auto path = dir / "disc.cif";
  write(disc, path);

  CDiscImageFile img(path);
  ASSERT_TRUE(img.IsValid());
  // Declared after img so that it is destroyed first: the track sources ReadDisc puts into this
  // disc belong to the image and deliver from it further down.
  DiscDescriptor back;
  ASSERT_TRUE(img.ReadDisc(back));
  EXPECT_TRUE(env.messages.shown.empty());
  EXPECT_EQ(back.GetDiscName(), "My Disc");
  EXPECT_EQ(back.GetArtistName(), "Me");
  EXPECT_EQ(back.GetDiscType(), disc.GetDiscType());
  ASSERT_EQ(back.GetSessionCount(), disc.GetSessionCount());
  // Runs over the whole disc and is not reset for a new session, because the image numbers its
  // tracks in one sequence. If the first session has two tracks, the second session starts at
  // index 2.
  int n = 0;
  for (int s = 0; s < disc.GetSessionCount(); ++s) {
    const SesnDescriptor& a = *disc.GetSession(s);
    const SesnDescriptor& b = *back.GetSession(s);
    EXPECT_TRUE(a.SameAttributes(b)) << s;
    ASSERT_EQ(a.GetTrackCount(), b.GetTrackCount());
    for (int t = 0; t < a.GetTrackCount(); ++t, ++n) {
      const TrackDescriptor& ta = *a.GetTrack(t);
      const TrackDescriptor& tb = *b.GetTrack(t);
      SCOPED_TRACE(ta.GetName());
      EXPECT_TRUE(ta.SameAttributes(tb));
      EXPECT_EQ(ta.GetName(), tb.GetName());
      EXPECT_EQ(ta.GetLength(), tb.GetLength());
      auto* src = dynamic_cast<ImageTrackSource*>(tb.GetFirstSource());
      ASSERT_NE(src, nullptr);
      EXPECT_EQ(src->trackIndex(), static_cast<std::uint32_t>(n));
      CollectingSink sink;
      ASSERT_EQ(src->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
      EXPECT_EQ(deliveredBytes(sink.pieces), expectedDelivery(*sources[static_cast<std::size_t>(n)]));
    }
  }
}

// A disc record has 16 fixed bytes, and a name that is present adds its length plus one byte.
// "Title" with "Artist" gives 16 + 5 + 1 + 6 + 1 = 29, while an empty name adds nothing, not even
// the extra byte.
TEST_F(ImageFile, DiscRecordSizesByName) {
  struct Case {
    std::string name, artist;
    std::uint16_t size;
  };
  const Case cases[] = {{"", "", 16}, {"", "Artist", 17 + 6}, {"Title", "", 17 + 5}, {"Title", "Artist", 18 + 11}};
  for (const Case& c : cases) {
    DiscDescriptor disc;
    disc.SetDiscName(c.name);
    disc.SetArtistName(c.artist);
    auto s = std::make_unique<SesnDescriptor>();
    addTrack(*s, 0, "", pattern(2352, 9), 1);
    disc.AppendSession(std::move(s));
    const auto path = dir / "names.cif";
    write(disc, path);
    const Bytes bytes = readFile(path);
    // The disc record follows the 4-byte form type at 56 and begins with its own size, low byte
    // first. The check after this one skips that record and the 18-byte session record to reach
    // the size of the first track record: without names, that is byte 60 + 16 + 18 = 94.
    EXPECT_EQ(bytes[56 + 4] | bytes[56 + 5] << 8, c.size) << c.name << "|" << c.artist;
    // A track without a name has a 32-byte record.
    EXPECT_EQ(bytes[60 + c.size + 18], 32);
    CDiscImageFile img(path);
    DiscDescriptor back;
    ASSERT_TRUE(img.ReadDisc(back));
    EXPECT_EQ(back.GetDiscName(), c.name);
    EXPECT_EQ(back.GetArtistName(), c.artist);
    EXPECT_EQ(back.GetFirstSession()->GetFirstTrack()->GetName(), "");
  }
}

TEST_F(ImageFile, WriterRefusals) {
  const auto path = dir / "w.cif";
  TrackDescriptor track;
  track.SetTrackType(1);
  {
    // No track written: the offsets table cannot be written and no file appears.
    CDiscImageFile img(path);
    ASSERT_TRUE(img.OpenForWrite());
    EXPECT_FALSE(img.Close(true));
    EXPECT_TRUE(env.messages.has(1406));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  {
    CDiscImageFile img(path);
    ASSERT_TRUE(img.OpenForWrite());
    ASSERT_TRUE(img.BeginTrack(track));
    EXPECT_TRUE(img.AddFormTransition(kMode1, 0)) << "nothing written: no record";
    std::uint32_t written = 0;
    const Bytes block(16, 7);
    // A transition makes a record only if data was written since the last one, so a block goes
    // before each. This fills the 100 records a track may have.
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(img.WriteBlock(block.data(), 16, written));
      ASSERT_TRUE(img.AddFormTransition(i % 2 ? kMode2Form2 : kMode2Form1, 0)) << i;
    }
    ASSERT_TRUE(img.WriteBlock(block.data(), 16, written));
    // The 101st record is refused, but the track stays usable: EndTrack still succeeds and the 100
    // earlier records are kept.
    EXPECT_FALSE(img.AddFormTransition(kMode2Form1, 0));
    EXPECT_TRUE(env.messages.has(1471));
    EXPECT_TRUE(img.EndTrack());
    EXPECT_EQ(img.GetEntry(0)->records.size(), 100u);
  }
  // The destructor closed with the offsets table: the file is there (without a header it is
  // not a valid image).
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(CDiscImageFile(path).IsValid());

  // A 100th track is refused before anything of it is written; so is a disc of 100 tracks.
  {
    CDiscImageFile img(dir / "many.cif");
    ASSERT_TRUE(img.OpenForWrite());
    // Empty tracks are enough here, since the limit of 99 counts tracks and not bytes. Close still
    // succeeds after the refused BeginTrack.
    for (int i = 0; i < 99; ++i) {
      ASSERT_TRUE(img.BeginTrack(track));
      ASSERT_TRUE(img.EndTrack());
    }
    EXPECT_FALSE(img.BeginTrack(track));
    EXPECT_TRUE(env.messages.has(1472));
    EXPECT_TRUE(img.Close(true));
  }
  DiscDescriptor big;
  // Splitting the tracks as 2 x 50 shows that WriteHeader adds up the tracks of all sessions;
  // neither session alone passes 99.
  for (int s = 0; s < 2; ++s) {
    auto session = std::make_unique<SesnDescriptor>();
    for (int t = 0; t < 50; ++t) addTrack(*session, 0, "", {}, 0);
    big.AppendSession(std::move(session));
  }
  CDiscImageFile img(dir / "big.cif");
  ASSERT_TRUE(img.OpenForWrite());
  EXPECT_FALSE(img.WriteHeader(big));
  EXPECT_TRUE(env.messages.has(1408));
}

TEST_F(ImageFile, UnfinishedImageDoesNotReplaceAGoodOne) {
  DiscDescriptor disc;
  build(disc, "Good", "");
  const auto path = dir / "keep.cif";
  write(disc, path);
  const Bytes good = readFile(path);
  {
    CDiscImageFile img(path);
    ASSERT_TRUE(img.OpenForWrite());
    ASSERT_TRUE(img.WriteHeader(disc));
    ASSERT_TRUE(img.BeginTrack(*disc.GetFirstSession()->GetFirstTrack()));
    // The track never ends: the writer stopped (a failed source, a cancel).
  }
  // The header and the start of a track were already written when img was destroyed, so this also
  // shows that the old file is not touched until an image is complete.
  EXPECT_EQ(readFile(path), good);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left";
}

TEST_F(ImageFile, HeaderTextAndFormsDecideReadability) {
  DiscDescriptor disc;
  build(disc, "", "");
  const auto path = dir / "h.cif";
  write(disc, path);
  Bytes bytes = readFile(path);
  bytes[14] = 'p';  // "placeholder"
  writeFile(dir / "other.cif", bytes);
  CDiscImageFile other(dir / "other.cif");
  // IsValid does not look at the altered header text; ReadDisc does, and refuses with 1411. A
  // caller therefore cannot take IsValid as a promise that the disc can be read.
  EXPECT_TRUE(other.IsValid());
  DiscDescriptor back;
  EXPECT_FALSE(other.ReadDisc(back));
  EXPECT_TRUE(env.messages.has(1411));

  // Without the offsets form the file is not valid.
  const std::size_t ofs = bytes.size() - 174 - 8;
  // The offsets form is the last thing in the file: an 8-byte RIFF chunk header and 174 bytes of
  // data. That size depends on the tracks the fixture builds, so this check catches a changed
  // fixture before the cut is made in the wrong place.
  ASSERT_EQ(std::string(bytes.begin() + static_cast<long>(ofs), bytes.begin() + static_cast<long>(ofs) + 4), "RIFF");
  bytes.resize(ofs);
  writeFile(dir / "noofs.cif", bytes);
  // The bytes still carry the altered text, which IsValid accepted above, so the missing form
  // alone causes the refusal.
  EXPECT_FALSE(CDiscImageFile(dir / "noofs.cif").IsValid());
  EXPECT_FALSE(CDiscImageFile(dir / "missing.cif").IsValid());
  EXPECT_TRUE(env.messages.has(1405));
}

TEST_F(ImageFile, CopiesProgressCancelAndShrunkSources) {
  env.profile.values["Advanced/NumberOfChunks"] = 1;  // progress from 2 x 49152 bytes on
  struct Window : ProgressWindow {
    long Send(ProgressMessage message, std::span<const std::uint32_t> values) override {
      sent.emplace_back(message, std::vector<std::uint32_t>(values.begin(), values.end()));
      // Answers 1, a cancel, once more than cancelAt messages have come. With cancelAt 1 the first
      // message is answered 0 and the second stops the copy; -1 never cancels.
      return cancelAt >= 0 && static_cast<int>(sent.size()) > cancelAt ? 1 : 0;
    }
    std::vector<std::pair<ProgressMessage, std::vector<std::uint32_t>>> sent;
    int cancelAt = -1;
  };
  const Bytes big = pattern(3 * 49152 + 100, 5);
  writeFile(dir / "big.bin", big);
  writeFile(dir / "small.bin", pattern(5000, 6));
  TrackDescriptor track;

  CDiscImageFile img(dir / "c.cif");
  ASSERT_TRUE(img.OpenForWrite());
  ASSERT_TRUE(img.BeginTrack(track));
  Window w;
  const std::uint32_t before = img.GetCurrentOffset();
  ASSERT_TRUE(img.CopyFileRange(dir / "big.bin", 10, &w, 0, 0));
  EXPECT_EQ(img.GetCurrentOffset(), before) << "a range copy leaves the current offset";
  ASSERT_FALSE(w.sent.empty());
  EXPECT_EQ(w.sent.front().first, ProgressMessage::kBlocksToCopy);
  // Blocks are rounded up: 147556 bytes are 72 full blocks of 2048 and a rest of 100, so 73 are
  // announced. The last message counts down to 0.
  EXPECT_EQ(w.sent.front().second, (std::vector<std::uint32_t>{(3 * 49152 + 100 + 2047) / 2048}));
  EXPECT_EQ(w.sent.back().second, (std::vector<std::uint32_t>{0}));

  Window small;
  ASSERT_TRUE(img.CopyFileWithSubheaders(dir / "small.bin", 0, &small, true));
  EXPECT_TRUE(small.sent.empty()) << "small files send no progress";
  // 5000 bytes split into 2048 + 2048 + 904, and each step gets an 8-byte subheader, so the offset
  // grows by 5024.
  EXPECT_EQ(img.GetCurrentOffset(), before + 5000 + 3 * 8);

  Window cancel;
  cancel.cancelAt = 1;
  EXPECT_FALSE(img.CopyFileRange(dir / "big.bin", 0, &cancel, 0, 0));
  // A stop the window asked for, in the middle or at the end of a file, is no failure to tell of.
  for (const int at : {1, 4}) {
    Window stop;
    stop.cancelAt = at;
    EXPECT_FALSE(img.CopyFileWithSubheaders(dir / "big.bin", 0, &stop, false)) << at;
    // This must run before the failing copies below, which do raise 1410; the messages are not
    // cleared in between.
    EXPECT_FALSE(env.messages.has(1410)) << at;
  }

  // A file shorter than the copy expects ends the copy as a failure.
  EXPECT_FALSE(img.CopyFileRange(dir / "small.bin", 0, nullptr, 4096, 0));
  // small.bin has only 5000 bytes, so 9000 cannot be supplied. Failed copies leave the track open,
  // which is why EndTrack and Close still succeed afterwards.
  EXPECT_FALSE(img.CopyFileRange(dir / "small.bin", 0, nullptr, 0, 9000));
  EXPECT_FALSE(img.CopyFileWithSubheaders(dir / "gone.bin", 0, nullptr, false));
  EXPECT_TRUE(env.messages.has(1410));
  EXPECT_TRUE(img.EndTrack());
  EXPECT_TRUE(img.Close(true));

  // The subheaded copy: two data subheaders, then the end-of-file mark on the short last step.
  const Bytes image = readFile(dir / "c.cif");
  // The first copy put the whole of big.bin and 10 more bytes into the file, although it left the
  // current offset alone. The subheaded copy therefore starts here and not at before.
  const std::size_t at = before + big.size() + 10;
  EXPECT_EQ(Bytes(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at) + 8),
            (Bytes{0, 0, 8, 0, 0, 0, 8, 0}));
  // Skips two full steps of 8 + 2048 bytes. The submode there is 0x89: data (0x08) with end of
  // record (0x01) and end of file (0x80). The four subheader bytes are stored twice.
  const std::size_t third = at + 2 * (8 + 2048);
  EXPECT_EQ(Bytes(image.begin() + static_cast<long>(third), image.begin() + static_cast<long>(third) + 8),
            (Bytes{0, 0, 0x89, 0, 0, 0, 0x89, 0}));
  EXPECT_EQ(Bytes(image.begin() + static_cast<long>(before), image.begin() + static_cast<long>(before + big.size())),
            big);
}

TEST_F(ImageFile, TrackFromSourcePieces) {
  writeFile(dir / "a.bin", pattern(3000, 7));
  writeFile(dir / "b.bin", pattern(1000, 8));
  struct Window : ProgressWindow {
    long Send(ProgressMessage message, std::span<const std::uint32_t> v) override {
      if (message == ProgressMessage::kProgress) ranges.emplace_back(v.begin(), v.end());
      return 0;
    }
    std::vector<std::vector<std::uint32_t>> ranges;
  };
  TrackDescriptor track;
  SourceDescriptor a((dir / "a.bin").string()), b((dir / "b.bin").string());
  a.start = 100;
  a.end = 2148;
  a.padTo = 2148;
  b.start = 0;
  b.end = 1000;
  // Source a gives 2148 - 100 = 2048 bytes without padding; b gives 1000 bytes and 2048 - 1000 =
  // 1048 zeros.
  b.padTo = 2048;

  RiffChunk second;
  {
    CDiscImageFile img(dir / "p.cif");
    ASSERT_TRUE(img.OpenForWrite());
    Window one;
    ASSERT_TRUE(img.WriteTrackSources(std::vector<SourceDescriptor>{a}, track, &one));
    EXPECT_TRUE(one.ranges.empty());
    Window two;
    ASSERT_TRUE(img.WriteTrackSources(std::vector<SourceDescriptor>{a, b}, track, &two));
    // The third value is the index of the piece, from 0. A track made of a single piece sends no
    // such range, as the first call shows.
    EXPECT_EQ(two.ranges, (std::vector<std::vector<std::uint32_t>>{{0, 1, 0}, {0, 1, 1}}));
    second = img.GetEntry(1)->chunk;
    ASSERT_TRUE(img.Close(true));
  }
  // The second track: the range of a, all of b, then b's padding as zeros.
  const Bytes image = readFile(dir / "p.cif");
  const Bytes aData = pattern(3000, 7);
  Bytes want(aData.begin() + 100, aData.begin() + 2148);
  const Bytes bData = pattern(1000, 8);
  want.insert(want.end(), bData.begin(), bData.end());
  want.insert(want.end(), 1048, 0);
  // The chunk size includes the 4-byte form type, so the 4096 bytes of track data give 4100, and
  // the data begins 4 bytes after dataOffset.
  EXPECT_EQ(second.cksize, 4 + want.size());
  EXPECT_EQ(Bytes(image.begin() + second.dataOffset + 4, image.begin() + second.dataOffset + second.cksize), want);

  // A piece that cannot be copied fails the track, and the unfinished image is not kept.
  CDiscImageFile img(dir / "q.cif");
  ASSERT_TRUE(img.OpenForWrite());
  SourceDescriptor missing((dir / "none.bin").string());
  // The first piece copies well and the second fails, yet no entry remains: a track is recorded
  // whole or not at all.
  EXPECT_FALSE(img.WriteTrackSources(std::vector<SourceDescriptor>{a, missing}, track, nullptr));
  EXPECT_EQ(img.GetEntryCount(), 0);
  EXPECT_FALSE(img.Close(true));
  EXPECT_FALSE(std::filesystem::exists(dir / "q.cif"));
}

TEST_F(ImageFile, OverheadEstimateAndImageSourcePieces) {
  EXPECT_EQ(CDiscImageFile::EstimateImageOverhead(1, 10), 32u + 19666);

  CDiscImageFile img(dir / "x.cif");
  // x.cif is never created. The source only hands out ranges and the file name, so delivery needs
  // no file on disk.
  ImageTrackSource audio(1000, 10, &img, 0);
  audio.SetKind(0);
  CollectingSink sink;
  ASSERT_EQ(audio.WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  ASSERT_EQ(sink.pieces.size(), 1u);
  // The data starts after the 4-byte form type, 1000 + 4, and 10 audio blocks of 2352 bytes make
  // 23520.
  EXPECT_EQ(sink.pieces[0].start, 1004u);
  EXPECT_EQ(sink.pieces[0].end, 1004u + 23520);
  EXPECT_EQ(sink.pieces[0].padTo, 1004u + 23520);
  EXPECT_EQ(sink.pieces[0].flags, 0u);
  EXPECT_EQ(sink.pieces[0].fileName, (dir / "x.cif").string());

  ImageTrackSource mode2(1000, 10, &img, 1);
  mode2.SetKind(2);
  mode2.SetFormTransitions(
      {{1004, 2000, 2000, 2}, {2000, 3000, 3000, 3}, {3000, 3000, 5000, 2}, {3000, 3100, 3200, 1}});
  CollectingSink s2;
  ASSERT_EQ(mode2.WriteToRecorder(s2, nullptr, nullptr), kDelivered);
  ASSERT_EQ(s2.pieces.size(), 4u);
  EXPECT_EQ(s2.pieces[0].flags, 4u);
  EXPECT_EQ(s2.pieces[0].submode, 8);
  // 40 is the data bit 8 plus the Form 2 bit 32; the Form 1 run before it has only 8.
  EXPECT_EQ(s2.pieces[1].submode, 40);
  EXPECT_EQ(s2.pieces[2].flags, 28u) << "an empty run is marked as a form";
  EXPECT_EQ(s2.pieces[2].submode, 0);
  EXPECT_EQ(s2.pieces[3].flags, 0u);
  CollectingSink refusing;
  // One refused piece fails the whole delivery, even though the sink had already taken a piece.
  refusing.refuseAfter = 1;
  EXPECT_EQ(mode2.WriteToRecorder(refusing, nullptr, nullptr), kNotDelivered);
}

// Images whose counts, sizes or offsets do not fit are refused, and the disc stays empty.
TEST_F(ImageFile, HostileImagesAreRefused) {
  DiscDescriptor disc;
  build(disc, "Disc", "Artist");
  const auto path = dir / "good.cif";
  const std::vector<ImageTrackEntry> entries = write(disc, path);
  const Bytes good = readFile(path);
  // The offsets form follows the fourth and last track. The 1 is the pad byte RIFF puts after a
  // chunk of odd size, and the 12 covers "RIFF", the size and "ofs ".
  const std::size_t ofsData = entries[3].chunk.dataOffset + entries[3].chunk.cksize + 1 + 12;
  ASSERT_EQ(std::string(good.begin() + static_cast<long>(ofsData) - 4, good.begin() + static_cast<long>(ofsData)),
            "ofs ");
  const std::size_t discData = 56 + 4;
  const std::size_t firstSession = discData + 28;  // 16 + "Disc" + "Artist" + zero + reserved
  auto put16 = [](Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Starts from a fresh copy of the good image each time, so that a refusal can only come from the
  // one change made.
  auto variant = [&](const char* what, auto change) {
    Bytes b = good;
    change(b);
    cases.push_back({what, std::move(b)});
  };
  variant("entry count 200", [&](Bytes& b) { put16(b, ofsData, 200); });
  variant("record count 500", [&](Bytes& b) { put16(b, ofsData + 2 + 20, 500); });
  // 100 records are within the limit for a track, unlike the 500 above, so only a check against
  // the table's real size can refuse this.
  variant("record count 100 past the table", [&](Bytes& b) { put16(b, ofsData + 2 + 20, 100); });
  // Cuts the file at byte 100, which is 12 bytes into the 18-byte session record that starts at
  // 88.
  variant("truncated disc form", [&](Bytes& b) { b.resize(discData + 40); });
  variant("disc form longer than the file", [&](Bytes& b) { put32(b, 56 - 4, 0x7FFFFFF0); });
  variant("session claims 50 tracks", [&](Bytes& b) { put16(b, firstSession + 2, 50); });
  variant("300 sessions", [&](Bytes& b) { put16(b, discData + 2, 300); });
  variant("disc record larger than its form", [&](Bytes& b) { put16(b, discData, 4000); });
  variant("disc name longer than its record", [&](Bytes& b) { put16(b, discData + 6, 200); });
  variant("track record of 5 bytes", [&](Bytes& b) { put16(b, firstSession + 18, 5); });
  variant("entry offset past the end",
          [&](Bytes& b) { put32(b, ofsData + 2 + 12, static_cast<std::uint32_t>(good.size() + 100)); });
  variant("entry size past the end", [&](Bytes& b) { put32(b, ofsData + 2 + 4, 0x7FFFFFFF); });
  variant("record end past its form",
          [&](Bytes& b) { put32(b, ofsData + 2 + 22 + 22 + 4, static_cast<std::uint32_t>(good.size() + 10)); });
  // The length is in blocks. 0x10000000 times 2352 or 2048 is a multiple of 2^32, so a 32-bit
  // product would be 0 and seem to fit; the check has to use a wider type.
  variant("track length past the file", [&](Bytes& b) { put32(b, firstSession + 18 + 4, 0x10000000); });
  variant("offsets form with only its type", [&](Bytes& b) {
    b.resize(ofsData);
    // Sets the form's size to 4 to match the cut, so the form itself is consistent and only its
    // table is absent.
    put32(b, ofsData - 8, 4);
  });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the 1411 of an earlier case would satisfy the check for a later one.
    env.messages.shown.clear();
    writeFile(dir / "bad.cif", c.bytes);
    CDiscImageFile img(dir / "bad.cif");
    DiscDescriptor back;
    EXPECT_FALSE(img.ReadDisc(back));
    EXPECT_TRUE(env.messages.has(1411));
    EXPECT_EQ(back.GetSessionCount(), 0);
    EXPECT_TRUE(back.GetDiscName().empty());
  }
}

}  // namespace
}  // namespace engine::testing
