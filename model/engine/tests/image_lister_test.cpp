// The image file as an independent RIFF reader (python3) sees it.
#include "image_fixture.h"

namespace engine::testing {
namespace {

TEST_F(ImageFile, WalkedByAnIndependentLister) {
  REQUIRE_TOOL(python, "/usr/bin/python3");
  DiscDescriptor disc;
  build(disc, "My Disc", "Me");
  const auto path = dir / "disc.cif";
  const std::vector<ImageTrackEntry> entries = write(disc, path);
  ASSERT_EQ(entries.size(), 4u);
  const std::uint64_t size = std::filesystem::file_size(path);

  const std::vector<std::string> got = lines(list(python, path));
  auto e = [&](int i) {
    return std::to_string(entries[static_cast<std::size_t>(i)].chunk.dataOffset) + " " +
           std::to_string(entries[static_cast<std::size_t>(i)].chunk.cksize);
  };
  const std::uint32_t r1 = entries[1].chunk.dataOffset + 4;  // first data byte of track 2
  const std::uint32_t r3 = entries[3].chunk.dataOffset + 4;
  const std::uint32_t ofsOffset = entries[3].chunk.dataOffset + entries[3].chunk.cksize + 1 + 8;
  const std::vector<std::string> want = {
      "form imag 8 39",
      "header 35 Placeholder for the image header",
      "form disc 56 210",
      // S = 16 + 7 + 1 + 2 + 1, the reserved byte ends it; mixed: audio and data without a
      // file system in the first session.
      "disc 27 2 4 7 27 2 My Disc|Me",
      "session 18 2 1 1 3 0",
      "track 38 3 1 0 0 0 2352 2 2 1 Intro",
      "track 32 4 1 2 0 0 2056 2 2 0 -",
      "session 18 2 1 2 1 5",
      "track 37 2 1 1 0 0 2048 2 2 0 Data",
      "track 36 2 1 1 0 0 2048 2 2 0 Odd",
      "disc-end 206 206",
      "form adio " + e(0),
      "form info " + e(1),
      "form info " + e(2),
      "form info " + e(3),
      "form ofs_ " + std::to_string(ofsOffset) + " 174",
      "entries 4",
      "entry RIFF " + std::to_string(entries[0].chunk.cksize) + " adio " + std::to_string(entries[0].chunk.dataOffset) +
          " 0 0 match",
      "entry RIFF " + std::to_string(entries[1].chunk.cksize) + " info " + std::to_string(entries[1].chunk.dataOffset) +
          " 0 3 match",
      "rec " + std::to_string(r1) + " " + std::to_string(r1 + 4112) + " " + std::to_string(r1 + 4112) + " 2",
      "rec " + std::to_string(r1 + 4112) + " " + std::to_string(r1 + 6444) + " " + std::to_string(r1 + 6444) + " 3",
      "rec " + std::to_string(r1 + 6444) + " " + std::to_string(r1 + 6444) + " " + std::to_string(r1 + 6444 + 4112) +
          " 2",
      "entry RIFF " + std::to_string(entries[2].chunk.cksize) + " info " + std::to_string(entries[2].chunk.dataOffset) +
          " 0 0 match",
      "entry RIFF " + std::to_string(entries[3].chunk.cksize) + " info " + std::to_string(entries[3].chunk.dataOffset) +
          " 0 2 match",
      // The odd run, then its padding as a run of its own.
      "rec " + std::to_string(r3) + " " + std::to_string(r3 + 2049) + " " + std::to_string(r3 + 2049) + " 1",
      "rec " + std::to_string(r3 + 2049) + " " + std::to_string(r3 + 2049) + " " + std::to_string(r3 + 4096) + " 1",
      "end " + std::to_string(size) + " " + std::to_string(size),
  };
  EXPECT_EQ(got, want);
  // The track forms follow each other in writing order, each as large as its data.
  EXPECT_EQ(entries[0].chunk.dataOffset, 56u + 210 + 8);
  EXPECT_EQ(entries[0].chunk.cksize, 4u + 3 * 2352);
  EXPECT_EQ(entries[3].chunk.cksize, 4u + 2049) << "odd size, followed by a pad byte";
}

}  // namespace
}  // namespace engine::testing
