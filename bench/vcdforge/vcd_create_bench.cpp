// A whole Video CD creation, timed: one MPEG stream (VCD_BENCH_MPEG) as the only track of a
// layout, built by vcdforge's builder into discforge (its automation objects in this process,
// offscreen) and written by discforge as a disc image (VCD_BENCH_IMAGE, .cif). Prints the
// seconds from the builder's start to the finished image. compare.sh runs it beside
// `vcdimager -t vcd2` on the same stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "apps/discforge/automation/tests/auto_document_fixture.h"
#include "apps/vcdforge/build/builder.h"
#include "apps/vcdforge/build/tests/in_process_channel.h"
#include "apps/vcdforge/links/callback_export.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "apps/vcdforge/model/tests/temp_fakes.h"

namespace vcdforge {
namespace {

namespace fs = std::filesystem;
namespace pa = platform::automation;
using VcdCreateBench = discforge::automation::testing::AutoDocumentAppTest;

TEST_F(VcdCreateBench, OneTrackIntoAnImage) {
  const char* mpeg = std::getenv("VCD_BENCH_MPEG");
  const char* out = std::getenv("VCD_BENCH_IMAGE");
  if (!mpeg || !out) GTEST_SKIP() << "VCD_BENCH_MPEG and VCD_BENCH_IMAGE name the stream and the image";
  const fs::path source = fs::absolute(mpeg), image = fs::absolute(out);
  fs::remove(image);

  testing::FakeUi ui;
  testing::FakeEncoder encoder;
  testing::FakeTempServices temps;
  const fs::path temp = image.parent_path() / "vcdtemp";
  fs::remove_all(temp);
  fs::create_directories(temp);
  temps.mounts[temp.string()] = "/t";
  temps.freeByMount["/t"] = 1u << 20;
  CReelfxDoc::Services services;
  services.ui = &ui;
  services.encoder = &encoder;
  CReelfxDoc doc(services);
  doc.m_strAlbumId = "BENCH";
  doc.m_strVolumeLabel = "VIDEOCD";
  // ffmpeg's ntsc-vcd packs fill whole sectors, 75 a second.
  const double seconds = double(fs::file_size(source) / 2324) / 75;
  auto r = std::make_unique<CMPEGRes>(kMediaMpegSystem);
  r->sourcePath = source.string();
  r->frameCount = std::uint32_t(seconds * 29.97);
  r->frameRate = 29970;
  r->width = 352;
  r->height = 240;
  r->audioBitRate = 224000;
  r->videoBitRate = 1150000;
  const int res = doc.m_resources.Add(std::move(r));
  auto item = std::make_unique<CPlayItem>();
  item->name = source.filename().string();
  item->resourceRef = std::uint16_t(res + 1);
  item->SetOutputFormat(kNtsc);
  item->itemFlags |= 1;
  const int track = doc.m_playItems.AddItem(std::move(item));
  doc.m_drives.AddDrive(*SourceDrive::FromPath(source.parent_path().string(), SystemVolumeFacts()));
  auto start = std::make_unique<CPSDPlayList>();
  start->playItems = {std::uint16_t(track)};
  doc.m_lists.AddList(std::move(start));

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
  auto callback =
      pa::Ref<pa::CAutoObject>::Adopt(new CPostDiscCreationObject([&] { return builder.PostDiscCreation(); }));
  ASSERT_TRUE(
      discforge.SetCallBackInterface(autoclient::WireValue::Path(table->Publish(callback)), "PostDiscCreation"));

  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(builder.CreateFromLayout(image.string(), [&](CVcdBuilder& b) { return RunBuildSteps(b, ui, {}); }), 1);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (const auto& m : ui.messages) ADD_FAILURE() << "message " << m.id << ": " << m.text;
  EXPECT_TRUE(fs::exists(image));
  std::printf("seconds %.3f\n", s);
  // The builder goes before discforge: its callback with it.
  std::int32_t ignored = 0;
  call(*docObject, "SetCallBackInterface", {pa::Variant::Dispatch(nullptr), pa::Variant::Bstr("")}, &ignored);
  fs::remove_all(temp);
}

}  // namespace
}  // namespace vcdforge
