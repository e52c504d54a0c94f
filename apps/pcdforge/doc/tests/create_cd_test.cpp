// Create CD From Layout and Create CD Jewel Case against the recording fake discforge: the
// catalogue files in the document's private folder and in discforge's layout, the label, the
// check that the layout fits; the thumbnails' grid, ids and questions.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "apps/pcdforge/doc/cdcat_doc.h"
#include "apps/pcdforge/doc/tests/fake_discforge.h"
#include "apps/pcdforge/layout/tests/fake_source.h"

namespace photocd {
namespace {

using testing::DiscforgeLog;
using testing::FakeDocUi;
using testing::FakeSource;
namespace fs = std::filesystem;

struct CreateFixture {
  std::shared_ptr<DiscforgeLog> log = std::make_shared<DiscforgeLog>();
  FakeDocUi ui;
  FakeSource source{CSourceDisc::photoCd, "PCD0042", "PHOTO_CD", 7, "/media/cd/"};
  std::unique_ptr<CCdcatDoc> doc;

  explicit CreateFixture(int images) {
    testing::AnswerAsDiscforge(*log);
    for (int i = 1; i <= images; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "IMG%04d.PCD", i);
      source.add({name, "title", 1000, 100});
    }
    doc = std::make_unique<CCdcatDoc>(ui, testing::FakeChannels(log));
    EXPECT_EQ(doc->Connect(), 0);
    doc->OnNewDocument();
    for (int i = 1; i <= images; ++i) doc->AddSourceImage(source, i, -1, 3);
    log->calls.clear();
  }
};

TEST(CreateCdFromLayout, AddsTheCatalogueAndItsTitleFileThenRunsDiscforgesCreateCd) {
  CreateFixture f(3);
  f.ui.choice = {true, "PHOTOS.TQL", "HALVAN_1A2B_AND_MORE"};
  f.doc->CreateCDFromLayout();
  EXPECT_TRUE(f.ui.messages.empty());
  const std::string folder = f.doc->PrivateFolder();
  EXPECT_EQ(f.doc->CatalogFile(), folder + "PHOTOS.TQL");
  EXPECT_EQ(f.doc->MarkerFile(), folder + "INFO.INI");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(f.log->matching("doc.28.7.5 put"), std::vector<std::string>{"doc.28.7.5 put(\"HALVAN_1A2B_\")"});
  EXPECT_EQ(f.log->matching("doc.26.12("), (std::vector<std::string>{"doc.26.12(\"\\\")", "doc.26.12(\"\\UTILS\")"}));
  const auto added = f.log->matching("doc.26.16(");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].rfind("doc.26.16(\"" + folder + "PHOTOS.TQL\", \"\", ", 0), 0u) << added[0];
  EXPECT_NE(added[0].find(", TRUE)"), std::string::npos);  // not counted as the largest file
  EXPECT_NE(f.log->matching("doc.26.6.3(\"INFO.INI\")").size(), 0u);
  // The fit check, then discforge's own sheet.
  const auto& c = f.log->calls;
  EXPECT_EQ(std::vector<std::string>(c.end() - 3, c.end()),
            (std::vector<std::string>{"doc.4()", "doc.36()", "doc.31(/none)"}));
  EXPECT_EQ(f.ui.paused, 0);

  // Again: the first run's files leave discforge's layout and the disk first.
  f.log->calls.clear();
  f.doc->CreateCDFromLayout();
  EXPECT_EQ(f.log->matching("doc.26.6.4("),
            (std::vector<std::string>{"doc.26.6.4(\"PHOTOS.TQL\")", "doc.26.6.4(\"INFO.INI\")"}));
  EXPECT_EQ(f.log->matching("doc.26.6(")[0], "doc.26.6(\"\\\")");
  EXPECT_EQ(f.log->matching("doc.26.6(")[1], "doc.26.6(\"\\UTILS\")");

  // File New deletes them from disk; the private folder goes with the document.
  f.doc->OnNewDocument();
  EXPECT_FALSE(fs::exists(folder + "PHOTOS.TQL"));
  EXPECT_TRUE(f.doc->CatalogFile().empty());
  f.doc.reset();
  EXPECT_FALSE(fs::exists(folder));
}

TEST(CreateCdFromLayout, ALayoutTooBigShows19AndRecordsNothing) {
  CreateFixture f(1);
  f.log->answers["doc.4"] = autoclient::WireValue::Int32(-2048);
  f.doc->CreateCDFromLayout();
  EXPECT_EQ(f.ui.ids(), std::vector<unsigned>{19});
  EXPECT_TRUE(f.log->matching("doc.31").empty());
  EXPECT_TRUE(f.log->matching("doc.36").empty());
}

TEST(CreateCdFromLayout, CancelOrNoCatalogue) {
  CreateFixture f(2);
  f.ui.choice = {true, "PHOTOS.TQL", "HALVANE"};
  f.doc->CreateCDFromLayout();
  const std::string catalogue = f.doc->CatalogFile();
  ASSERT_TRUE(fs::exists(catalogue));
  // Cancel: nothing recorded, and the previous run's files are gone.
  f.ui.dialogOk = false;
  f.log->calls.clear();
  f.doc->CreateCDFromLayout();
  EXPECT_FALSE(fs::exists(catalogue));
  EXPECT_EQ(f.log->matching("doc.26.6.4(").size(), 2u);
  EXPECT_TRUE(f.log->matching("doc.31").empty());
  // No catalogue: only the label, and the recording.
  f.ui.dialogOk = true;
  f.ui.choice = {false, "PHOTOS.TQL", "SHORT"};
  f.log->calls.clear();
  f.doc->CreateCDFromLayout();
  EXPECT_TRUE(f.log->matching("doc.26.16(").empty());
  EXPECT_EQ(f.log->matching("doc.28.7.5 put"), std::vector<std::string>{"doc.28.7.5 put(\"SHORT\")"});
  EXPECT_EQ(f.log->matching("doc.31").size(), 1u);
  // A failing call: 18 for discforge's own error, the polling restarted.
  f.log->failAt = "doc.36()";
  f.doc->CreateCDFromLayout();
  EXPECT_EQ(f.ui.ids(), std::vector<unsigned>{18});
  EXPECT_EQ(f.ui.paused, 0);
}

// The AddBitmap calls' ids and positions.
struct Placed {
  std::string id;
  double x, y;
};
std::vector<Placed> placed(const DiscforgeLog& log) {
  std::vector<Placed> out;
  for (const auto& c : log.matching("doc.5.17.1(")) {
    char id[32];
    double x = 0, y = 0;
    const auto quote = c.find("\", \"");
    if (quote == std::string::npos || std::sscanf(c.c_str() + quote + 4, "%31[^\"]\", %lf, %lf", id, &x, &y) != 3)
      continue;
    out.push_back({id, x, y});
  }
  return out;
}

TEST(JewelCase, ThumbnailsFillRowsOfSixAndTheSeventhStartsTheNext) {
  CreateFixture f(7);
  f.doc->CreateJewelCase();
  EXPECT_TRUE(f.ui.messages.empty());
  EXPECT_EQ(std::vector<std::string>(f.log->calls.begin(), f.log->calls.begin() + 4),
            (std::vector<std::string>{"doc.5()", "doc.5.23(short 0)", "doc.5.17()", "doc.5.13(1, 1)"}));
  const auto p = placed(*f.log);
  ASSERT_EQ(p.size(), 7u);
  // Margin (0.5, 0.25) plus the inside jacket's 12.2 and the inset; cells of 2.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(p[i].id, "PhotfxOb" + std::to_string(i));
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(p[i].x, 0.5 + 12.2 + 0.1 + 2.0 * i, 1e-3) << i;
    EXPECT_NEAR(p[i].y, 0.25 + 0.1, 1e-3) << i;
  }
  // The fake's thumbnails are n + 1 pixels wide and 1 high: picture size 1.9 on the long side.
  EXPECT_NEAR(p[6].x, 0.5 + 12.2 + 0.1, 1e-3);
  EXPECT_NEAR(p[6].y, 0.25 + 0.1 + 1.9 / 8 + 0.08, 1e-3);
  EXPECT_EQ(f.log->matching("doc.5.17.22(").size(), 7u);
  EXPECT_FALSE(fs::exists(f.doc->PrivateFolder() + "tmpPHOTFX.bmp"));
}

TEST(JewelCase, NoContinuesTheNumberingYesRestartsItCancelAddsNothing) {
  CreateFixture f(2);
  f.doc->CreateJewelCase();
  f.ui.answers = {CdcatDocUi::kNo};
  f.doc->CreateJewelCase();
  EXPECT_EQ(f.ui.ids(), std::vector<unsigned>{161});
  EXPECT_EQ(placed(*f.log).back().id, "PhotfxOb3");
  f.log->calls.clear();
  f.ui.answers = {CdcatDocUi::kYes};
  f.doc->CreateJewelCase();
  EXPECT_EQ(f.log->matching("doc.5.17.18("), std::vector<std::string>{"doc.5.17.18(short 0)"});
  EXPECT_EQ(f.log->matching("doc.5.17.4(").size(), 1u);  // Cut
  EXPECT_EQ(placed(*f.log).front().id, "PhotfxOb0");
  f.log->calls.clear();
  f.ui.answers = {CdcatDocUi::kCancel};
  f.doc->CreateJewelCase();
  EXPECT_TRUE(placed(*f.log).empty());
}

TEST(JewelCase, APortraitThumbnailLiesOnItsSide) {
  CreateFixture f(1);
  f.doc->Layout().Image(0).thumbnail = std::make_unique<CDib>(40, 60, 24, nullptr, false);
  f.doc->CreateJewelCase();
  const auto resized = f.log->matching("doc.5.17.22(");
  ASSERT_EQ(resized.size(), 1u);
  double x, y, w, h;
  ASSERT_EQ(std::sscanf(resized[0].c_str(), "doc.5.17.22(%lf, %lf, %lf, %lf)", &x, &y, &w, &h), 4);
  EXPECT_NEAR(w, 1.9, 1e-3);
  EXPECT_NEAR(h, 1.9 * 40 / 60, 1e-3);
}

// Square thumbnails: 36 fill the front cover and 36 the inside jacket. More narrow the grid, so
// that every picture lies on the insert.
TEST(JewelCase, MoreThanTwoAreasFullNarrowTheGrid) {
  for (int count : {72, 100}) {
    SCOPED_TRACE(count);
    CreateFixture f(count);
    for (int i = 0; i < count; ++i)
      f.doc->Layout().Image(i).thumbnail = std::make_unique<CDib>(30, 30, 24, nullptr, false);
    f.doc->CreateJewelCase();
    EXPECT_TRUE(f.ui.messages.empty());
    const auto p = placed(*f.log);
    ASSERT_EQ(p.size(), std::size_t(count));
    double right = 0, bottom = 0;
    for (const Placed& q : p) {
      EXPECT_GE(q.x, 0.5 + 0.1) << q.id;  // the margin and the inset
      EXPECT_GE(q.y, 0.25 + 0.1) << q.id;
      right = std::max(right, q.x);
      bottom = std::max(bottom, q.y);
    }
    EXPECT_LT(right, 0.5 + 2 * 12.2);
    EXPECT_LT(bottom, 0.25 + 12.0);
    // Six columns while they fit, more when they do not.
    EXPECT_NEAR(p[1].x - p[0].x, count == 72 ? 2.0 : 12.0 / 8, 1e-3);
  }
}

// An object discforge refuses is told once, and the grid stops there.
TEST(JewelCase, ARefusedObjectIsToldOnce) {
  CreateFixture f(5);
  f.doc->CreateJewelCase();
  const auto first = f.log->matching("doc.5.17.1(");
  ASSERT_EQ(first.size(), 5u);
  f.log->failAt = first[1];
  f.log->calls.clear();
  f.ui.answers = {CdcatDocUi::kYes};
  f.doc->CreateJewelCase();
  EXPECT_EQ(f.ui.ids(), (std::vector<unsigned>{161, 18}));
  EXPECT_EQ(f.log->matching("doc.5.17.1(").size(), 2u);
  EXPECT_FALSE(fs::exists(f.doc->PrivateFolder() + "tmpPHOTFX.bmp"));
}

TEST(JewelCase, ColumnsGrowAboveAHundredAndOneImages) {
  const struct { int count, columns; } cases[] = {{1, 6}, {101, 6}, {102, 6}, {200, 9}, {300, 10}};
  for (const auto& c : cases) EXPECT_EQ(JewelColumns(c.count), c.columns) << c.count;
}

TEST(JewelCase, WithoutAJewelCaseObjectTheCommandStopsForTheRun) {
  CreateFixture f(1);
  f.log->answers["doc.5"] = autoclient::WireValue::Path(platform::automation::kNullObjectPath);
  f.doc->CreateJewelCase();
  f.doc->CreateJewelCase();
  EXPECT_EQ(f.ui.ids(), std::vector<unsigned>{18});
  EXPECT_EQ(f.log->matching("doc.5(").size(), 1u);
}

}  // namespace
}  // namespace photocd
