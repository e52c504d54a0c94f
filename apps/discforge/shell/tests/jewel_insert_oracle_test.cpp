// The jewel-case insert following a real layout document: WAV tracks made by sox, a data session
// on the isogen file system, track operations through the document.
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/discforge/audioview/track_properties_dlg.h"
#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/dataview/tests/image_oracle.h"
#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_edit_dlgs.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/sys_utils.h"
#include "apps/discforge/shell/tests/quiet_profile.h"
#include "model/database/database.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/file_sys_data_resource.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/vbt.h"
#include "model/jewel/jewel_object.h"
#include "model/jewel/jewel_picture.h"
#include "model/preferences/profile_store.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"

using namespace discforge::shell;
using discforge::jewel::CJewelDiscInfo;
using discforge::jewel::CJewelDoc;
using discforge::jewel::CJewelTrackLine;
namespace fs = std::filesystem;

namespace {

class JewelInsertTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    auto profile = discforge::shell::testing::QuietProfile();
    app = std::make_unique<CCDWriterApp>(QStringList{"discforge"}, std::move(profile));
    ASSERT_TRUE(app->InitInstance());
    doc = app->document();
  }
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    if (app) {
      doc->SetModifiedFlag(false);
      app->ExitInstance();
      app.reset();
    }
    HomeFixture::TearDown();
  }

  // Silent CD-quality WAV files of the given lengths, made by sox, added as tracks T<first> ...
  void addSoxTracks(const std::vector<const char*>& seconds, int first = 1) {
    REQUIRE_TOOL(sox, "sox");
    for (std::size_t i = 0; i < seconds.size(); ++i) {
      const std::string path = (dir.path() / ("T" + std::to_string(first + int(i)) + ".wav")).string();
      std::string out;
      ASSERT_EQ(platform::testing::runTool(
                    {sox, "-n", "-r", "44100", "-c", "2", "-b", "16", path, "trim", "0", seconds[i]}, &out),
                0)
          << out;
      ASSERT_EQ(doc->AddWaveTrack(path), 0) << path;
    }
  }
  // The title a track line shows for sox file n: the file's name without its folder and ".wav".
  static std::string track(int n) { return "T" + std::to_string(n); }

  static std::vector<CJewelTrackLine*> lines(CJewelDoc::ObjectList& list) {
    std::vector<CJewelTrackLine*> out;
    for (auto& o : list)
      if (auto* l = dynamic_cast<CJewelTrackLine*>(o.get())) out.push_back(l);
    return out;
  }
  static std::vector<int> numbers(CJewelDoc::ObjectList& list) {
    std::vector<int> out;
    for (CJewelTrackLine* l : lines(list)) out.push_back(l->m_nNumber);
    return out;
  }
  // What each line shows once drawn, in list order.
  static std::vector<std::string> drawnTitles(CJewelDoc::ObjectList& list) {
    auto dc = discforge::jewel::CreateMeasuringContext();
    std::vector<std::string> out;
    for (CJewelTrackLine* l : lines(list)) {
      l->Draw(*dc, l->m_rect);
      out.push_back(l->m_title);
    }
    return out;
  }
  static std::vector<std::string> texts(CJewelDoc::ObjectList& list, int kind) {
    std::vector<std::string> out;
    for (auto& o : list)
      if (auto* i = dynamic_cast<CJewelDiscInfo*>(o.get()); i && i->m_nKind == kind) out.push_back(i->m_text);
    return out;
  }
  // The first session on the isogen file system with two files, a volume label and a publisher.
  void makeDataLayout() {
    Database* db = doc->CreateDefaultFileSystem();
    ASSERT_NE(db, nullptr);
    for (auto [name, size] : {std::pair{"A.TXT", 4000}, std::pair{"B.DAT", 10000}}) {
      platform::testing::writeFile(dir.path() / name, std::vector<std::uint8_t>(std::size_t(size), 'x'));
      struct stat st {};
      ASSERT_EQ(::stat((dir.path() / name).c_str(), &st), 0);
      FileParams p;
      p.name = name;
      p.size = size;
      p.time = std::int32_t(st.st_mtime);  // as found, so the generator takes the file unasked
      p.sourcePath = (dir.path() / name).string();
      FNode* f = nullptr;
      ASSERT_TRUE(db->GetRootNode()->AddFile(&p, 0, &f, nullptr));
    }
    auto* binding = dynamic_cast<engine::GeneratorFileSystem*>(doc->disc().GetFirstSession()->GetFileSystem());
    ASSERT_NE(binding, nullptr);
    fsgen::CFileSystemProperties* props = binding->GetFileSystemProperties();
    ASSERT_NE(props, nullptr);
    props->SetVolumeLabelA("JEWELVOL");
    props->SetPubId("SOME PUBLISHER");
  }

  // The layout's data session generated by the worker into an image; the ISO 9660 file system's
  // path, or empty on failure.
  fs::path generateIso() {
    engine::CVbt& vbt = *app->worker();
    // A question of the generator would wait for the user: cancelling it fails the test instead.
    ui::CDialog::setModalRunner([](ui::CDialog&) { return int(ui::IDCANCEL); });
    app->OnIdle(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (vbt.IsThreadRunning() && std::chrono::steady_clock::now() < until) {
      QApplication::processEvents();
      if (vbt.WaitTracksReady(2) == engine::kVbtWaitRequest) vbt.Continue();
    }
    QApplication::processEvents();
    ui::CDialog::setModalRunner(nullptr);
    if (vbt.IsThreadRunning()) return {};
    return discforge::dataview::testing::firstTrackAsIso(*doc, doc->GetDatabase(), dir.path());
  }

  platform::testing::TempDir dir;
  ui::ScriptedMessageBoxes boxes;
  std::unique_ptr<CCDWriterApp> app;
  CCDWriterDoc* doc = nullptr;
};

TEST_F(JewelInsertTest, TrackLinesFollowTheAudioTracksThroughAdditionRemovalAndMoves) {
  addSoxTracks({"8.4", "185", "1", "2", "3"});
  CJewelDoc& insert = doc->insert();
  EXPECT_EQ(numbers(insert.m_frontList), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(numbers(insert.m_backList), (std::vector<int>{1, 2, 3, 4, 5}));
  const auto front = lines(insert.m_frontList);
  EXPECT_EQ(front[0]->m_title, track(1));
  EXPECT_EQ(front[0]->m_time, "00:08.40");  // 630 blocks
  EXPECT_EQ(front[1]->m_time, "03:05");
  EXPECT_EQ(front[1]->m_text, "2. " + track(2) + "        03:05");
  drawnTitles(insert.m_frontList);
  EXPECT_EQ(front[1]->m_time, "03:05.00");
  // Both lines of a track lie where the next row of one column goes.
  EXPECT_LT(front[0]->m_rect.top, front[1]->m_rect.top);
  EXPECT_EQ(front[0]->m_rect.left, insert.GetInsideJacketRect().left + 100);

  // Deleting track 3 removes its lines everywhere; 4 and 5 become 3 and 4 and show their tracks.
  doc->DeleteTrack(doc->GetTrack(2));
  for (auto* list : {&insert.m_frontList, &insert.m_backList}) {
    EXPECT_EQ(numbers(*list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(drawnTitles(*list), (std::vector<std::string>{track(1), track(2), track(4), track(5)}));
  }

  // Track Properties moves the first track last: the numbers stay, the lines show the new order.
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    auto& dlg = dynamic_cast<discforge::audioview::CTrackPropertiesDlg&>(d);
    dlg.numberEdit()->setText(QStringLiteral("4"));
    dlg.OnOK();
    return ui::IDOK;
  });
  doc->ShowTrackProperties(doc->GetTrack(0));
  EXPECT_EQ(numbers(insert.m_frontList), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(drawnTitles(insert.m_backList), (std::vector<std::string>{track(2), track(4), track(5), track(1)}));

  // Lines 1, 2, 4, 5 (the user deleted both lines 3) renumbered with 5 become 1 to 4.
  addSoxTracks({"1"}, 6);
  for (auto* list : {&insert.m_frontList, &insert.m_backList})
    for (CJewelTrackLine* l : lines(*list))
      if (l->m_nNumber == 3) insert.RemoveObject(*list, l);
  ASSERT_EQ(numbers(insert.m_frontList), (std::vector<int>{1, 2, 4, 5}));
  doc->RenumberTrackLines();
  EXPECT_EQ(numbers(insert.m_frontList), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(numbers(insert.m_backList), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(JewelInsertTest, DiscInformationFollowsTheTitlesAndTheIsogenSession) {
  CJewelDoc& insert = doc->insert();
  // The artist alone reaches the spines; a title entered later never does.
  doc->SetArtistAndDiscName(QStringLiteral("The Artist"), QString());
  insert.SyncWithLayout();
  EXPECT_EQ(texts(insert.m_backList, 2), std::vector<std::string>{"The Artist"});
  EXPECT_EQ(texts(insert.m_backList, 3), std::vector<std::string>{"The Artist"});
  EXPECT_EQ(texts(insert.m_frontList, 0).size(), 2u);
  doc->SetArtistAndDiscName(QStringLiteral("The Artist"), QStringLiteral("The Title"));
  insert.SyncWithLayout();
  EXPECT_EQ(texts(insert.m_backList, 2), std::vector<std::string>{"The Artist"});
  EXPECT_EQ(texts(insert.m_frontList, 1), (std::vector<std::string>{"The Title", "The Title"}));

  makeDataLayout();
  insert.SyncWithLayout();
  Database* db = doc->GetDatabase();
  ASSERT_NE(db, nullptr);
  // 4,000 and 10,000 bytes take 2 and 5 blocks of 2,048: 14,336 bytes on the disc.
  const std::string size = "File size: 14 kb";
  for (auto* list : {&insert.m_frontList, &insert.m_discList}) {
    EXPECT_EQ(texts(*list, 4), std::vector<std::string>{"JEWELVOL"});
    EXPECT_EQ(texts(*list, 7), std::vector<std::string>{"SOME PUBLISHER"});
    EXPECT_EQ(texts(*list, 8), std::vector<std::string>{});  // no preparer: nothing
    EXPECT_EQ(texts(*list, 5), std::vector<std::string>{"Total files: 2"});
    EXPECT_EQ(texts(*list, 6), std::vector<std::string>{size});
  }
  // What the insert shows is what the generated file system holds.
  REQUIRE_TOOL(isoinfo, "isoinfo");
  const fs::path iso = generateIso();
  ASSERT_FALSE(iso.empty()) << ::testing::PrintToString(boxes.shownIds());
  std::string out;
  ASSERT_EQ(platform::testing::runTool({isoinfo, "-d", "-i", iso.string()}, &out), 0) << out;
  EXPECT_NE(out.find("Volume id: " + texts(insert.m_frontList, 4).at(0) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Publisher id: " + texts(insert.m_frontList, 7).at(0) + "\n"), std::string::npos) << out;
  ASSERT_EQ(platform::testing::runTool({isoinfo, "-f", "-i", iso.string()}, &out), 0) << out;
  EXPECT_NE(out.find("/A.TXT"), std::string::npos) << out;
  EXPECT_NE(out.find("/B.DAT"), std::string::npos) << out;

  // The objects were measured with the Liberation faces: a real width.
  for (auto& o : insert.m_discList) {
    if (auto* i = dynamic_cast<CJewelDiscInfo*>(o.get())) {
      EXPECT_GT(i->m_rect.width(), 100) << i->m_text;
    }
  }

  // A deleted kind is not made again, until the layout is renewed.
  insert.RemoveDiscInfoObjects(4);
  insert.SyncWithLayout();
  EXPECT_TRUE(texts(insert.m_frontList, 4).empty());
  doc->DeleteContents();
  EXPECT_TRUE(insert.m_frontList.empty());
  makeDataLayout();
  insert.SyncWithLayout();
  EXPECT_EQ(texts(insert.m_discList, 4), std::vector<std::string>{"JEWELVOL"});
}

TEST_F(JewelInsertTest, DataOnlySessionsAndLayoutsWithoutASessionDoNotBreakTheInsert) {
  CJewelDoc& insert = doc->insert();
  addSoxTracks({"1", "2"});
  // A data track before the audio: adding and deleting it leaves the audio lines as they are.
  auto data = std::make_unique<engine::TrackDescriptor>();
  data->SetTrackType(1);
  data->SetName("data");
  ASSERT_TRUE(doc->InsertTrack(data, doc->GetTrack(0)));
  EXPECT_EQ(numbers(insert.m_frontList), (std::vector<int>{1, 2}));
  EXPECT_EQ(drawnTitles(insert.m_frontList), (std::vector<std::string>{track(1), track(2)}));
  // Only the data track left: the lines keep what they showed.
  doc->DeleteTrack(doc->GetTrack(2));
  doc->DeleteTrack(doc->GetTrack(1));
  EXPECT_EQ(numbers(insert.m_frontList), (std::vector<int>{}));
  auto pasted = std::make_unique<CJewelTrackLine>();
  pasted->m_nNumber = 1;
  pasted->m_title = "Pasted";
  pasted->m_time = "01:00.00";
  insert.AddFrontObject(std::move(pasted));
  EXPECT_EQ(drawnTitles(insert.m_frontList), std::vector<std::string>{"Pasted"});
  insert.LayoutTrackLines(1);
  insert.SyncWithLayout();
  doc->DeleteTrack(doc->GetTrack(0));
  EXPECT_EQ(numbers(insert.m_frontList), (std::vector<int>{1}));

  // No session at all.
  doc->disc().RemoveAllSessions();
  doc->SetArtistAndDiscName(QStringLiteral("A"), QStringLiteral("T"));
  insert.SyncWithLayout();
  EXPECT_EQ(texts(insert.m_frontList, 0).size(), 2u);
  EXPECT_TRUE(texts(insert.m_frontList, 4).empty());
  EXPECT_EQ(drawnTitles(insert.m_frontList), std::vector<std::string>{"Pasted"});
  insert.LayoutTrackLines(0);
  insert.RenumberTrackLines(3);
  doc->RenumberTrackLines();
}

TEST_F(JewelInsertTest, EditedArtistAndVolumeLabelReachTheLayoutAndTheGeneratedFileSystem) {
  doc->SetArtistAndDiscName(QStringLiteral("Old Artist"), QStringLiteral("Title"));
  makeDataLayout();
  CJewelDoc& insert = doc->insert();
  insert.SyncWithLayout();
  CMainFrame& frame = *app->mainFrame();
  ASSERT_TRUE(frame.executeCommand(32796));
  auto* view = dynamic_cast<discforge::jewel::CJewelView*>(frame.GetActiveView());
  ASSERT_NE(view, nullptr);
  CJewelDiscInfo* label = nullptr;
  CJewelDiscInfo* artist = nullptr;
  for (auto& o : insert.m_frontList)
    if (auto* i = dynamic_cast<CJewelDiscInfo*>(o.get())) {
      if (i->m_nKind == 4) label = i;
      if (i->m_nKind == 0) artist = i;
    }
  ASSERT_NE(label, nullptr);
  ASSERT_NE(artist, nullptr);
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    auto& dlg = dynamic_cast<discforge::jewel::CJewelTextEditDialog&>(d);
    dlg.textEdit()->setText(QStringLiteral("New Artist"));
    dlg.OnOK();
    return ui::IDOK;
  });
  view->EditProperties(artist);
  EXPECT_EQ(doc->disc().GetArtistName(), "New Artist");
  std::size_t artists = 0;
  for (auto* list : {&insert.m_frontList, &insert.m_backList, &insert.m_discList})
    for (const std::string& t : texts(*list, 0)) {
      EXPECT_EQ(t, "New Artist");
      ++artists;
    }
  EXPECT_GE(artists, 3u);  // on more than the page edited
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    auto& dlg = dynamic_cast<discforge::jewel::CJewelTextEditDialog&>(d);
    EXPECT_EQ(dlg.textEdit()->text(), "JEWELVOL");
    dlg.textEdit()->setText(QStringLiteral("EDITED_VOL"));
    dlg.OnOK();
    return ui::IDOK;
  });
  view->EditProperties(label);
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(texts(insert.m_discList, 4), std::vector<std::string>{"EDITED_VOL"});

  REQUIRE_TOOL(isoinfo, "isoinfo");
  const fs::path iso = generateIso();
  ASSERT_FALSE(iso.empty()) << ::testing::PrintToString(boxes.shownIds());
  std::string out;
  ASSERT_EQ(platform::testing::runTool({isoinfo, "-d", "-i", iso.string()}, &out), 0) << out;
  EXPECT_NE(out.find("Volume id: EDITED_VOL\n"), std::string::npos) << out;
}

TEST_F(JewelInsertTest, TreePictureNeedsTheDataTreePaintedOnce) {
  CMainFrame& frame = *app->mainFrame();
  ASSERT_TRUE(frame.executeCommand(32796));
  auto* view = dynamic_cast<discforge::jewel::CJewelView*>(frame.GetActiveView());
  ASSERT_NE(view, nullptr);
  discforge::dataview::CDataView* data = frame.dataView();
  ASSERT_NE(data, nullptr);
  // Never shown yet: no picture of the tree.
  ASSERT_TRUE(data->tree()->clientBitmap().isNull());
  ASSERT_TRUE(view->OnCmdMsg(42053, nullptr));
  ASSERT_FALSE(boxes.shownIds().empty());
  EXPECT_EQ(boxes.shownIds().back(), 4036u);
  EXPECT_TRUE(doc->insert().m_frontList.empty());
  // The tree painted: its picture goes on the page as a bitmap.
  frame.resize(900, 600);
  frame.show();
  ASSERT_TRUE(frame.executeCommand(32799));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (data->tree()->clientBitmap().isNull() && std::chrono::steady_clock::now() < until) {
    data->tree()->viewport()->repaint();
    QApplication::processEvents();
  }
  ASSERT_FALSE(data->tree()->clientBitmap().isNull());
  ASSERT_TRUE(frame.executeCommand(32796));
  ASSERT_TRUE(view->OnCmdMsg(42053, nullptr));
  ASSERT_EQ(doc->insert().m_frontList.size(), 1u);
  EXPECT_NE(dynamic_cast<discforge::jewel::CJewelDIBObject*>(doc->insert().m_frontList.front().get()), nullptr);
}

}  // namespace
