// The document object in process, over a discforge started for automation (hidden main window).
#include <QApplication>
#include <QStatusBar>
#include <QToolBar>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_info_bar.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/tab_views.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/sesn_descriptor.h"
#include "model/preferences/profile_store.h"
#include "platform/core/handle_table.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"

namespace {

using namespace discforge;
using namespace platform::automation;
namespace fs = std::filesystem;

// A client object with one method that counts its calls.
class CClientSink : public CAutoObject {
 public:
  int calls = 0;
  const char* className() const override { return "CClientSink"; }
  const DispatchMap& dispatchMap() const override {
    static const DispatchMap map = DispatchMap().method("BeforeWrite", VT_EMPTY, {}, [](CAutoObject& s, Args&) {
      ++static_cast<CClientSink&>(s).calls;
      return Variant();
    });
    return map;
  }
};

class AutoDocumentTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // The profile as a first start leaves it: File New offers the Disc Wizard to a user.
    auto profile = std::make_unique<preferences::MemoryProfile>();
    app = std::make_unique<shell::CCDWriterApp>(QStringList{"discforge", "-Automation"}, std::move(profile));
    ASSERT_TRUE(app->InitInstance());
    doc = Ref<automation::CAutoDocument>::Adopt(new automation::CAutoDocument(*app));
  }
  void TearDown() override {
    doc = nullptr;
    layout().SetModifiedFlag(false);  // no save question at the end
    app->ExitInstance();
    app.reset();
    HomeFixture::TearDown();
  }
  DISPID id(const char* name) { return doc->GetIDOfName(name); }
  // The call's result; an automation error's code goes to `code`.
  Variant call(const char* name, Args args = {}, std::uint16_t kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET,
               std::int32_t* code = nullptr) {
    Variant r;
    ExcepInfo e;
    const HRESULT hr = doc->Invoke(id(name), kind, args, &r, &e);
    if (code) {
      *code = hr == DISP_E_EXCEPTION ? e.code : 0;
    } else {
      EXPECT_EQ(hr, S_OK) << name << ": " << e.description;
    }
    return r;
  }
  void put(const char* name, Variant v, std::int32_t* code = nullptr) {
    call(name, {std::move(v)}, DISPATCH_PROPERTYPUT, code);
  }
  shell::CMainFrame& frame() { return *app->mainFrame(); }
  shell::CCDWriterDoc& layout() { return *app->document(); }

  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs dialogs;  // nothing real opens
  std::unique_ptr<shell::CCDWriterApp> app;
  Ref<automation::CAutoDocument> doc;
};

TEST_F(AutoDocumentTest, MembersSitAtTheirDispatchIdentifiers) {
  const char* names[] = {"ParentWindow",
                         "DiscFormat",
                         "ShowAboutBox",
                         "EstimateFreeSpace",
                         "GetJewelCaseObject",
                         "MoveMainWindow",
                         "ShowWindow",
                         "GetRecorders",
                         "OpenLayout1",
                         "OpenLayout2",
                         "GetArtistName",
                         "GetDiscName",
                         "SetDiscTitle",
                         "SaveLayout",
                         "ShowPreferences",
                         "CDRecorderSetup",
                         "CDReaderSetup",
                         "PerformSystemTests",
                         "ActivateJewelCaseTab",
                         "ActivateDataTab",
                         "ActivateAudioTab",
                         "Quit",
                         "ShowDiscInfoBar",
                         "ShowStatusBar",
                         "ShowToolbar",
                         "GetDataObject",
                         "GetAudioObject",
                         "GetFileSystems",
                         "DisableExit",
                         "NewLayout",
                         "CreateCD",
                         "GetGlobalPreferences",
                         "CreateImage",
                         "DuplicateDisc",
                         "CreateCDFromDiscImage",
                         "SetForegroundWindow",
                         "SetCallBackInterface",
                         "IsOptimizerDone",
                         "StopOptimizerRestart",
                         "StartOptimizerRestart"};
  for (int i = 0; i < int(std::size(names)); ++i) EXPECT_EQ(id(names[i]), i + 1) << names[i];
  EXPECT_EQ(doc->dispatchMap().entries().size(), std::size(names));
  // Started for automation: the main window stays hidden until a client shows it.
  EXPECT_FALSE(frame().isVisible());
  EXPECT_TRUE(boxes.shownIds().empty());
  call("ShowWindow", {Variant::Bool(true)});
  EXPECT_TRUE(frame().isVisible());
  call("ShowWindow", {Variant::Bool(false)});
  EXPECT_FALSE(frame().isVisible());
}

TEST_F(AutoDocumentTest, DiscFormatRangeAndTheSingleTrackFormat) {
  CVBTPrefs* prefs = layout().disc().GetFirstSession()->GetPrefs();
  ASSERT_NE(prefs, nullptr);
  prefs->Goal = 2;
  prefs->AddPostgap = 1;
  put("DiscFormat", Variant::I2(3));
  for (int bad : {7, -1, 32767}) {
    std::int32_t code = 0;
    put("DiscFormat", Variant::I2(std::int16_t(bad)), &code);
    EXPECT_EQ(code, 11033) << bad;
    EXPECT_EQ(call("DiscFormat").i2(), 3) << bad;
  }
  EXPECT_EQ(prefs->Goal, 2);
  put("DiscFormat", Variant::I2(5));
  EXPECT_EQ(call("DiscFormat").i2(), 5);
  EXPECT_EQ(prefs->Goal, 0);
  EXPECT_EQ(prefs->AddPostgap, 0);
  EXPECT_EQ(prefs->SingleTrackFormat, 1);
  put("DiscFormat", Variant::I2(0));
  EXPECT_EQ(prefs->SingleTrackFormat, 0);
  EXPECT_EQ(call("DiscFormat").i2(), 0);
}

TEST_F(AutoDocumentTest, TabsAndViewGetters) {
  struct Case {
    const char* method;
    const char* viewClass;
    bool getter;
  };
  const Case cases[] = {
      {"ActivateAudioTab", "CMasterView", false},    {"ActivateDataTab", "CDataView", false},
      {"ActivateJewelCaseTab", "CJewelView", false}, {"GetDataObject", "CDataView", true},
      {"GetAudioObject", "CMasterView", true},       {"GetJewelCaseObject", "CJewelView", true},
  };
  // A view object registered for the data view is what its getter hands out; the audio and
  // jewel-case views hand out their own objects.
  Ref<CAutoObject> dataObject = Ref<CAutoObject>::Adopt(new CClientSink);
  automation::CAutoDocument::SetViewObject("CDataView", [&] { return dataObject; });
  for (const Case& c : cases) {
    const Variant r = call(c.method);
    EXPECT_EQ(frame().GetActiveView()->objectName(), c.viewClass) << c.method;
    if (!c.getter) continue;
    ASSERT_EQ(r.vt(), VT_DISPATCH) << c.method;
    if (qstrcmp(c.viewClass, "CDataView") == 0)
      EXPECT_EQ(r.dispatch(), dataObject.get()) << c.method;
    else
      EXPECT_NE(r.dispatch(), nullptr) << c.method;
  }
  automation::CAutoDocument::SetViewObject("CDataView", nullptr);
  // The data getter made sure the layout has its database.
  EXPECT_NE(layout().GetDatabase(), nullptr);
}

TEST_F(AutoDocumentTest, EstimateFreeSpaceFallsWithTheLayout) {
  const auto expected = [&] { return (344250 - std::int64_t(layout().disc().GetTotalBlocks(true))) * 2048; };
  const std::int32_t empty = call("EstimateFreeSpace").i4();
  EXPECT_EQ(empty, expected());
  platform::testing::TempDir dir;
  platform::testing::writeSilentWave(dir / "a.wav");
  const std::uint32_t before = layout().disc().GetTotalBlocks(true);
  ASSERT_EQ(layout().AddWaveTrack((dir / "a.wav").string()), 0);
  const std::uint32_t added = layout().disc().GetTotalBlocks(true) - before;
  ASSERT_GT(added, 0u);
  EXPECT_EQ(call("EstimateFreeSpace").i4(), empty - std::int32_t(added) * 2048);
}

TEST_F(AutoDocumentTest, LayoutsNewSavedAndOpened) {
  platform::testing::TempDir dir;
  call("SetDiscTitle", {Variant::Bstr("Artist"), Variant::Bstr("Disc")});
  EXPECT_EQ(call("GetArtistName").bstr(), "Artist");
  EXPECT_EQ(call("GetDiscName").bstr(), "Disc");
  platform::testing::writeSilentWave(dir / "a.wav");
  ASSERT_EQ(layout().AddWaveTrack((dir / "a.wav").string()), 0);
  layout().SetModifiedFlag();
  // File Save's bytes and the automation's copy are the same file.
  const fs::path saved = dir / "saved.cl2", copy = dir / "copy.cl2";
  ASSERT_TRUE(layout().DoSave(QString::fromStdString(saved.string())));
  EXPECT_TRUE(call("SaveLayout", {Variant::Bstr(copy.string()), Variant::Bool(false)}).boolVal());
  EXPECT_EQ(platform::testing::readFile(copy), platform::testing::readFile(saved));
  // A copy leaves the document's own name alone; replace makes the path its own.
  EXPECT_EQ(layout().GetPathName().toStdString(), saved.string());
  EXPECT_TRUE(call("SaveLayout", {Variant::Bstr(copy.string()), Variant::Bool(true)}).boolVal());
  EXPECT_EQ(layout().GetPathName().toStdString(), copy.string());

  // A modified layout is discarded without a question when the client asks for it, and the new
  // one opens no Disc Wizard: the program serves a client and asks the user nothing of its own.
  std::vector<QString> opened;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    opened.push_back(d.windowTitle());
    return int(ui::IDCANCEL);
  });
  layout().SetModifiedFlag();
  call("NewLayout", {Variant::Bool(true)});
  QApplication::processEvents();
  EXPECT_TRUE(opened.empty()) << opened.front().toStdString();
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_TRUE(boxes.shownIds().empty() && boxes.shown().empty());
  EXPECT_EQ(layout().GetTrackCount(), 0);
  // Nor does the client's program end when a window of its own closes.
  EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
  // ...and the question comes back for the next one.
  ASSERT_EQ(layout().AddWaveTrack((dir / "a.wav").string()), 0);
  layout().SetModifiedFlag();
  boxes.answer(ui::IDNO);
  call("NewLayout", {Variant::Bool(false)});
  EXPECT_EQ(boxes.shown().size(), 1u);

  EXPECT_TRUE(call("OpenLayout2", {Variant::Bstr(saved.string())}).boolVal());
  EXPECT_EQ(layout().GetTrackCount(), 1);
  boxes.answer(ui::IDOK);
  EXPECT_FALSE(call("OpenLayout2", {Variant::Bstr((dir / "missing.cl2").string())}).boolVal());
  // The open dialog: a chosen file, then a cancel.
  dialogs.answer(QString::fromStdString(copy.string()));
  dialogs.answer(QString());
  EXPECT_TRUE(call("OpenLayout1").boolVal());
  EXPECT_FALSE(call("OpenLayout1").boolVal());
  EXPECT_EQ(dialogs.shown().size(), 2u);
}

TEST_F(AutoDocumentTest, CallbackRegistrationAndThePreWriteStep) {
  Ref<CClientSink> sink = Ref<CClientSink>::Adopt(new CClientSink);
  Ref<CClientSink> other = Ref<CClientSink>::Adopt(new CClientSink);
  EXPECT_TRUE(doc->CallClientCallback());  // none registered
  EXPECT_TRUE(call("SetCallBackInterface", {Variant::Dispatch(sink), Variant::Bstr("beforewrite")}).boolVal());
  EXPECT_EQ(sink->refCount(), 2u);
  // An empty name or no object keeps the earlier registration.
  EXPECT_FALSE(call("SetCallBackInterface", {Variant::Dispatch(other), Variant::Bstr("")}).boolVal());
  EXPECT_FALSE(call("SetCallBackInterface", {Variant::Dispatch(nullptr), Variant::Bstr("BeforeWrite")}).boolVal());
  EXPECT_EQ(other->refCount(), 1u);
  EXPECT_EQ(layout().disc().RunPreWriteStep(), 1);
  EXPECT_EQ(sink->calls, 1);
  // A name the client does not know fails the step.
  EXPECT_TRUE(call("SetCallBackInterface", {Variant::Dispatch(other), Variant::Bstr("Missing")}).boolVal());
  EXPECT_EQ(sink->refCount(), 1u);
  EXPECT_EQ(layout().disc().RunPreWriteStep(), 0);
  EXPECT_FALSE(doc->CallClientCallback());
}

TEST_F(AutoDocumentTest, WindowMembers) {
  // Exit.
  call("DisableExit", {Variant::Bool(true)});
  EXPECT_FALSE(frame().commandBars().updateCommand(57665).enabled());
  EXPECT_FALSE(frame().windowFlags() & Qt::WindowCloseButtonHint);
  call("DisableExit", {Variant::Bool(false)});
  EXPECT_TRUE(frame().commandBars().updateCommand(57665).enabled());
  EXPECT_TRUE(frame().windowFlags() & Qt::WindowCloseButtonHint);
  // The bars go and come back.
  struct Bar {
    const char* method;
    QWidget* widget;
  };
  const Bar bars[] = {{"ShowToolbar", frame().toolBar()},
                      {"ShowStatusBar", frame().statusBar()},
                      {"ShowDiscInfoBar", frame().discInfoBar()}};
  for (const Bar& b : bars) {
    ASSERT_FALSE(b.widget->isHidden()) << b.method;
    call(b.method, {Variant::Bool(false)});
    EXPECT_TRUE(b.widget->isHidden()) << b.method;
    call(b.method, {Variant::Bool(true)});
    EXPECT_FALSE(b.widget->isHidden()) << b.method;
  }
  // The parent window: the main window's handle until one is stored; no window gives 11032.
  const std::int32_t main = call("ParentWindow").i4();
  EXPECT_EQ(platform::HandleTable::process().get<QWidget>(std::uint32_t(main)), &frame());
  std::int32_t code = 0;
  put("ParentWindow", Variant::I4(main + 0x12345), &code);
  EXPECT_EQ(code, 11032);
  EXPECT_EQ(call("ParentWindow").i4(), main);
  QWidget other;
  const std::uint32_t handle = platform::HandleTable::process().add<QWidget>(&other);
  put("ParentWindow", Variant::I4(std::int32_t(handle)));
  EXPECT_EQ(call("ParentWindow").i4(), std::int32_t(handle));
  platform::HandleTable::process().remove(handle);
  call("MoveMainWindow", {Variant::I2(10), Variant::I2(20), Variant::I2(640), Variant::I2(480), Variant::Bool(true)});
  EXPECT_EQ(frame().size(), QSize(640, 480));
}

}  // namespace
