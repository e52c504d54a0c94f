#pragma once
// The disc and the writer shared by the image file tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine_test_support.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/image_track_source.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {

using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline MemorySource* addTrack(SesnDescriptor& s, std::uint32_t type, const std::string& name, Bytes data,
                              std::uint32_t blocks, std::vector<MemorySource::Run> runs = {}) {
  auto t = std::make_unique<TrackDescriptor>();
  t->SetTrackType(type);
  t->SetName(name);
  auto src = std::make_unique<MemorySource>(std::move(data), blocks);
  src->runs = std::move(runs);
  MemorySource* raw = src.get();
  t->AddSource(std::move(src));
  s.AddTrack(std::move(t));
  return raw;
}

// What each track's pieces must deliver: its bytes, with the padding of its runs as zeros.
inline Bytes expectedDelivery(const MemorySource& src) {
  if (src.runs.empty()) return src.data;
  Bytes out;
  std::size_t at = 0;
  for (const auto& r : src.runs) {
    out.insert(out.end(), src.data.begin() + static_cast<long>(at), src.data.begin() + static_cast<long>(at + r.bytes));
    at += r.bytes;
    out.insert(out.end(), r.pad, 0);
  }
  return out;
}

class ImageFile : public ::testing::Test {
 protected:
  // Two sessions: an audio track and a Mode 2 track of three runs; then a Mode 1 track and a
  // track whose one run is an odd number of bytes (its form gets a pad byte).
  void build(DiscDescriptor& disc, const std::string& name, const std::string& artist) {
    disc.SetDiscName(name);
    disc.SetArtistName(artist);
    auto s1 = std::make_unique<SesnDescriptor>();
    s1->SetDiscFormat(3);
    sources.push_back(addTrack(*s1, 0, "Intro", pattern(3 * 2352, 1), 3));
    sources.push_back(addTrack(*s1, 2, "", pattern(4112 + 2332, 2), 4,
                               {{kMode2Form1, 4112, 0}, {kMode2Form2, 2332, 0}, {kMode2Form1, 0, 4112}}));
    disc.AppendSession(std::move(s1));
    auto s2 = std::make_unique<SesnDescriptor>();
    s2->SetCloseMode(2);
    s2->SetReservedLong(5);
    sources.push_back(addTrack(*s2, 1, "Data", pattern(2 * 2048, 3), 2));
    sources.push_back(addTrack(*s2, 1, "Odd", pattern(2049, 4), 2, {{kMode1, 2049, 2047}}));
    disc.AppendSession(std::move(s2));
  }

  // Writes the disc; the offsets table entries as they stood before the close.
  std::vector<ImageTrackEntry> write(DiscDescriptor& disc, const std::filesystem::path& path) {
    CDiscImageFile img(path);
    EXPECT_TRUE(img.OpenForWrite());
    EXPECT_TRUE(img.WriteHeader(disc));
    for (int s = 0; s < disc.GetSessionCount(); ++s)
      for (int t = 0; t < disc.GetSession(s)->GetTrackCount(); ++t)
        EXPECT_EQ(disc.GetSession(s)->GetTrack(t)->WriteToImage(&img, nullptr, nullptr), kDelivered);
    std::vector<ImageTrackEntry> entries;
    for (int i = 0; i < img.GetEntryCount(); ++i) entries.push_back(*img.GetEntry(i));
    EXPECT_TRUE(img.Close(true));
    return entries;
  }

  // The lister's output for an image; `python` is the interpreter found by REQUIRE_TOOL.
  static std::string list(const std::string& python, const std::filesystem::path& image) {
    std::string out;
    const int rc = platform::testing::runTool(
        {python, std::string(DISCFORGE_SOURCE_DIR) + "/model/engine/tests/riff_lister.py", image.string()}, &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
  }

  ScopedEnvironment env;
  TempDir dir;
  std::vector<MemorySource*> sources;
};

}  // namespace engine::testing
