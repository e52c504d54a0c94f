/*
 * Runs a whole creation against fakes, with real files under the test's home. A test adds items,
 * joins them in a play list and calls create, which connects the document, view and priorities
 * channels to one shared df and hands them to a builder on doc. What happened is then read from
 * ui, df and posted, which outlive the builder. SetUp must run first, since the items need both
 * the clips folder and the document.
 */
#pragma once
// A vcdforge document over the stand-in discforge, with the services a creation needs: clips of
// synthetic MPEG packs as tracks and segments, and a creation run by a given pacer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "apps/vcdforge/build/builder.h"
#include "apps/vcdforge/build/tests/fake_discforge.h"
#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "apps/vcdforge/model/tests/temp_fakes.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge::testing {

namespace fs = std::filesystem;
namespace pt = platform::testing;

// An MPEG-1 system stream of `packs` video packs of 2,324 bytes.
inline Bytes stream(int packs) {
  Bytes out;
  for (int i = 0; i < packs; ++i) {
    Bytes p{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91, 0, 0, 1, 0xE0, 0x09, 0x06};
    // The filler 0x55 cannot form the 00 00 01 that opens an MPEG start code, so a pack shows just
    // its pack header and one packet header.
    p.resize(2324, 0x55);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

class BuilderTest : public pt::HomeFixture {
 public:
  void SetUp() override {
    HomeFixture::SetUp();
    volumes.Mount("/", "ROOT", 1);
    clips = home() / "clips";
    temp = home() / "temp";
    fs::create_directories(clips);
    fs::create_directories(temp);
    temps.mounts[temp.string()] = "/t";
    temps.freeByMount["/t"] = 1000;
    CReelfxDoc::Services s;
    s.ui = &ui;
    s.volumes = &volumes;
    s.encoder = &encoder;
    doc = std::make_unique<CReelfxDoc>(s);
    doc->m_drives.AddDrive(*SourceDrive::FromPath(clips.string(), volumes));
    doc->m_strAlbumId = "ALBUM";
  }
  // A conforming MPEG system stream: 30 frames or more make a track, fewer a segment.
  int item(const std::string& name, int packs, std::uint32_t frames) {
    auto r = std::make_unique<CMPEGRes>(kMediaMpegSystem);
    r->frameCount = frames;
    r->audioBitRate = 224000;
    r->videoBitRate = 1150000;
    r->sourcePath = (clips / name).string();
    pt::writeFile(r->sourcePath, stream(packs));
    const int res = doc->m_resources.Add(std::move(r));
    auto p = std::make_unique<CPlayItem>();
    p->name = name;
    // The reference is Add's answer plus one: an answer of 0 is stored as 1.
    p->resourceRef = std::uint16_t(res + 1);
    p->SetOutputFormat(kNtsc);
    p->itemFlags |= 1;
    return doc->m_playItems.AddItem(std::move(p));
  }
  void playList(std::vector<std::uint16_t> items) {
    auto l = std::make_unique<CPSDPlayList>();
    l->playItems = std::move(items);
    doc->m_lists.AddList(std::move(l));
  }
  // A track of 10 packs and a segment of 3, played in one list.
  void trackAndSegment() {
    // The track is added before the segment, and the numbers AddItem gives them go into the list
    // in that order.
    const int track = item("MOVIE.MPG", 10, 300), seg = item("STILL.MPG", 3, 1);
    playList({std::uint16_t(track), std::uint16_t(seg)});
  }
  using Pacer = std::function<bool(CVcdBuilder&)>;
  int create(const std::string& image = "", const CdiFileList* cdi = nullptr, Pacer pace = {}) {
    autoclient::ICDWriterDoc d(std::make_unique<FakeChannel>(df, "/doc"));
    autoclient::IAutoView v(std::make_unique<FakeChannel>(df, "/view"));
    autoclient::IAutoFilePriorities p(std::make_unique<FakeChannel>(df, "/priorities"));
    CVcdBuilder::Options o;
    o.cdi = cdi;
    o.makeTempDirs = [this] {
      platform::Profile profile("Software\\Halvane Corp\\Reelforge");
      return std::make_unique<CTempDirSet>(profile, temps, temp.string(), std::nullopt);
    };
    CVcdBuilder builder(*doc, {d, v, p}, ui, &encoder, o);
    // The callback holds a reference to the local builder, so it is good only during this call;
    // the next create replaces it before discforge can call back.
    df.onCreate = [&] { posted = builder.PostDiscCreation(); };
    if (!pace) pace = [&](CVcdBuilder& b) { return RunBuildSteps(b, ui, {}); };
    return builder.CreateFromLayout(image, pace);
  }
  std::vector<int> shown() const {
    std::vector<int> ids;
    for (const auto& m : ui.messages) ids.push_back(m.id);
    return ids;
  }
  bool called(const std::string& call) const {
    return std::find(df.calls.begin(), df.calls.end(), call) != df.calls.end();
  }
  // Reads the file on disk behind the entry at the time of the call, so after a creation it shows
  // tables as last rewritten. A missing entry gives empty bytes.
  Bytes generated(const std::string& dir, const std::string& name) {
    FakeFile* f = df.find(dir, name);
    return f ? pt::readFile(f->source) : Bytes();
  }

  FakeVolumes volumes;
  FakeUi ui;
  FakeEncoder encoder;
  FakeTempServices temps;
  FakeDiscforge df;
  bool posted = false;
  fs::path clips, temp;
  // Declared last so that it is destroyed first, while the ui, volumes and encoder whose addresses
  // it was given still exist.
  std::unique_ptr<CReelfxDoc> doc;
};

}  // namespace vcdforge::testing
