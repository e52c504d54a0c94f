// The source manager as an application meets it: loaded by name, opened with a window that it
// wakes, the chooser, the default source kept across loads, events passed through to the source
// and the order it insists on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/dynlib.h"
#include "platform/core/testing/test_env.h"
#include "platform/twain/twain.h"

namespace platform::twain {
namespace {

class DsmTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(loadManager());
    source = dlopen(TWAIN_TEST_SOURCE_DIR "/libtwaintestsrc.so", RTLD_NOW);
    ASSERT_TRUE(source);
    script = reinterpret_cast<void (*)(const char*)>(dlsym(source, "TestSource_Script"));
    script("");
    window.wake = [](void* c) { ++*static_cast<int*>(c); };
    window.context = &wakes;
    windowHandle = HandleTable::process().add(&window);
    app.ProtocolMajor = 1;
    app.ProtocolMinor = 5;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyTwainString(app.ProductName, "Test Application");
  }
  // The manager loaded by name; the pattern source is no source of the installation, so the test
  // names its folder to each manager it loads.
  void loadManager() {
    ASSERT_TRUE(DynamicLibrary::load(kSourceManagerLibrary, lib).isOk());
    dsm = lib->function<DSMENTRYPROC>("DSM_Entry");
    setChooser = lib->function<void (*)(DSMCHOOSERPROC, void*)>("DSM_SetChooser");
    auto addFolder = lib->function<void (*)(const char*)>("DSM_AddSourceFolder");
    ASSERT_TRUE(dsm && setChooser && addFolder);
    addFolder(TWAIN_TEST_SOURCE_DIR);
  }
  void TearDown() override {
    setChooser(nullptr, nullptr);
    HandleTable::process().remove(windowHandle);
    if (source) dlclose(source);
    lib.reset();
    HomeFixture::TearDown();
  }
  TW_UINT16 call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return dsm(&app, dest, dg, dat, msg, data);
  }
  TW_UINT16 status() {
    TW_STATUS s{};
    call(nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &s);
    return s.ConditionCode;
  }

  std::shared_ptr<DynamicLibrary> lib;
  DSMENTRYPROC dsm = nullptr;
  void (*setChooser)(DSMCHOOSERPROC, void*) = nullptr;
  void* source = nullptr;
  void (*script)(const char*) = nullptr;
  TwainWindow window;
  TW_HANDLE windowHandle = 0;
  int wakes = 0;
  TW_IDENTITY app{};
};

TEST_F(DsmTest, ChooserOpenEnableEventAndOrder) {
  // Nothing but DAT_PARENT before the manager is open.
  TW_IDENTITY id{};
  EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_FAILURE);
  EXPECT_EQ(status(), TWCC_SEQERROR);
  ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &windowHandle), TWRC_SUCCESS);

  // The chooser sees the sources with the default marked; cancel leaves the identity alone.
  struct Seen {
    int count = -1, def = -1, answer = -1;
    std::string first;
  } seen;
  setChooser(
      [](void* c, const TW_IDENTITY* list, int n, int def) {
        auto* s = static_cast<Seen*>(c);
        s->count = n, s->def = def, s->first = TwainString(list[0].ProductName, 34);
        return s->answer;
      },
      &seen);
  CopyTwainString(id.ProductName, "unchanged");
  EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id), TWRC_CANCEL);
  EXPECT_EQ(TwainString(id.ProductName, 34), "unchanged");
  EXPECT_GE(seen.count, 1);
  EXPECT_EQ(seen.first, "Pattern Source");
  seen.answer = 0;
  ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id), TWRC_SUCCESS);
  EXPECT_EQ(TwainString(id.ProductName, 34), "Pattern Source");
  EXPECT_NE(id.Id, 0u);
  ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &windowHandle), TWRC_SUCCESS);

  // A fresh manager opens the chosen source for an empty identity.
  lib.reset();
  ASSERT_NO_FATAL_FAILURE(loadManager());
  ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &windowHandle), TWRC_SUCCESS);
  TW_IDENTITY src{};
  ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src), TWRC_SUCCESS);
  EXPECT_EQ(TwainString(src.ProductName, 34), "Pattern Source");
  EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src), TWRC_FAILURE) << "opened twice";

  // Enabling makes the source ask for a transfer: the window is woken, the wake message is the
  // source's event and carries MSG_XFERREADY; other messages are not its events.
  TW_USERINTERFACE ui{1, 0, windowHandle};
  ASSERT_EQ(call(&src, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(wakes, 1);
  for (TW_UINT32 message : {TW_UINT32{12}, kTwainWakeMessage, kTwainWakeMessage}) {
    const TW_HANDLE h = HandleTable::process().add(&message);
    TW_EVENT ev{h, 0xFFFF};
    const TW_UINT16 rc = call(&src, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev);
    HandleTable::process().remove(h);
    if (message == 12)
      EXPECT_EQ(rc, TWRC_NOTDSEVENT);
    else if (ev.TWMessage == MSG_XFERREADY)
      EXPECT_EQ(rc, TWRC_DSEVENT);
    else
      EXPECT_EQ(rc, TWRC_NOTDSEVENT) << "the event was answered once";
  }
  // A destination that is not open is refused; the manager stays open while a source is.
  TW_IDENTITY other = src;
  other.Id += 100;
  EXPECT_EQ(call(&other, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_FAILURE);
  EXPECT_EQ(status(), TWCC_BADDEST);
  EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &windowHandle), TWRC_FAILURE);
  ASSERT_EQ(call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src), TWRC_SUCCESS);
  EXPECT_EQ(call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &windowHandle), TWRC_SUCCESS);
}

TEST_F(DsmTest, MemoryHandlesStayTypedAndAreReleased) {
  const std::size_t live = HandleTable::process().liveCount();
  const TW_HANDLE h = TwainAlloc(10);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(TwainLock(h).size(), 10u);
  EXPECT_EQ(HandleTable::process().get<TwainWindow>(h), nullptr);
  EXPECT_EQ(TwainTake(h).size(), 10u);
  EXPECT_TRUE(TwainLock(h).empty());
  EXPECT_EQ(HandleTable::process().liveCount(), live);
}

}  // namespace
}  // namespace platform::twain
