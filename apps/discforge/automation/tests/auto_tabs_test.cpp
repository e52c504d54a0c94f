// The audio tracks and the jewel-case insert through their automation objects, in process: the
// program with its frame, the objects called through Invoke as a client's calls arrive.
#include <QApplication>

#include <climits>

#include "apps/discforge/audioview/tests/view_fixture.h"
#include "apps/discforge/automation/auto_audio.h"
#include "apps/discforge/automation/auto_jewel.h"
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "apps/discforge/shell/tab_views.h"
#include "auto_invoke.h"
#include "model/jewel/jewel_doc.h"
#include "model/preferences/global_preferences.h"
#include "model/preferences/music_cache.h"
#include "ui/core/file_dialog.h"

namespace {

using namespace discforge;
using namespace discforge::automation;
using namespace discforge::automation::testing;
namespace fs = std::filesystem;

// Adds the automation objects of the audio view and the jewel-case view to the audio view fixture.
// The helpers reach members through Call, as a client would, while the tests compare the answers
// with the document and views directly, so a wrong value cannot hide behind a getter that repeats
// it.
class TabsTest : public audioview::testing::AudioViewTest {
 protected:
  void SetUp() override {
    AudioViewTest::SetUp();
    audio = CAutoAudioView::Of(*view, app.get());
    // The cast gives null when tab 3 is not the jewel view, and the check then stops the test
    // before anything uses the pointer.
    jewelView = dynamic_cast<jewel::CJewelView*>(frame->tabViewBar()->view(3));
    ASSERT_NE(jewelView, nullptr);
    jewelObject = CAutoJewelView::Of(*jewelView);
  }
  void TearDown() override {
    // Both references are dropped before the base fixture takes down the views they wrap.
    audio = nullptr;
    jewelObject = nullptr;
    AudioViewTest::TearDown();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int i = 0; i < doc->GetTrackCount(); ++i) out.push_back(doc->GetTrack(i)->GetName());
    return out;
  }
  // Each call hands out a new object and thereby retires an earlier one for the same track, so a
  // test that keeps a wrapper must not call this again for that track. The result is empty when
  // there is no such track.
  Ref<CAutoObject> item(int n) { return ObjectOf(Call(*audio, "Item", {Variant::I2(std::int16_t(n))})); }
  jewel::CJewelDoc& insert() { return *jewelView->GetJewelDoc(); }
  Ref<CAutoObject> collection(const char* getter) { return ObjectOf(Call(*jewelObject, getter)); }
  Ref<CAutoObject> newFont() { return ObjectOf(Call(*jewelObject, "GetNewFont")); }
  // The two doubles a getter writes into its by-reference arguments.
  std::pair<double, double> pair(CAutoObject& o, const char* getter) {
    // The call writes through these addresses, so the variables must outlive it; they are read
    // only after it returns.
    Variant x, y;
    Call(o, getter, {Variant::ByRef(VT_R8, &x), Variant::ByRef(VT_R8, &y)});
    return {x.r8(), y.r8()};
  }
  std::vector<double> rect(CAutoObject& o) {
    Variant v[4];
    Call(o, "GetRect",
         {Variant::ByRef(VT_R8, &v[0]), Variant::ByRef(VT_R8, &v[1]), Variant::ByRef(VT_R8, &v[2]),
          Variant::ByRef(VT_R8, &v[3])});
    // The order is left, top, width, height, not two corners.
    return {v[0].r8(), v[1].r8(), v[2].r8(), v[3].r8()};
  }
  // A page list may hold objects of other types, which the cast skips. The first match is returned
  // and still belongs to the list, so the pointer must not be used after the object is removed.
  jewel::CJewelObject* objectWithId(jewel::CJewelDoc::ObjectList& list, const std::string& id) {
    for (auto& p : list)
      if (auto* o = dynamic_cast<jewel::CJewelObject*>(p.get()); o && o->m_strObjectID == id) return o;
    return nullptr;
  }
  void addText(CAutoObject& objects, const std::string& text, const std::string& id) {
    Call(objects, "AddText", {Variant::Bstr(text), Variant::Dispatch(newFont()), Variant::Bstr(id)});
  }

  Ref<CAutoAudioView> audio;
  jewel::CJewelView* jewelView = nullptr;
  Ref<CAutoJewelView> jewelObject;
};

TEST_F(TabsTest, MembersSitAtTheirDispatchIdentifiers) {
  // The position of a name in the list is its expected identifier less one. The flag marks classes
  // whose dispatch map holds one entry more than the names listed.
  struct Case {
    Ref<CAutoObject> object;
    std::vector<const char*> names;
    bool collection;
  };
  // A client may keep the numbers rather than the names, so the order here is part of what is
  // tested: "AddTracks" stands second and must answer 2. A new member belongs at the end of its
  // list, since one put in the middle shifts those after it.
  const Case cases[] = {
      {audio,
       {"MusicDataBasePath",
        "AddTracks",
        "AddWavTrack",
        "Print",
        "Item",
        "Count",
        "AddCDTrack",
        "MergeSelectedTracks",
        "ShowMusicCacheContol",
        "PasteSelectedItems",
        "CopySelectedItems",
        "CutSelectedItems",
        "DeleteTrack1",
        "DeleteTrack2",
        "SelItemRange",
        "SelectTrack",
        "SetPlayerProperties",
        "IsCacheEnabled",
        "SetCacheDirectory",
        "EnableMusicCache",
        "SetCacheSizeInMB",
        "GetCacheSizeInMB",
        "GetCacheDirectory",
        "MakePreferencesPermanent",
        "RefreshPreferences",
        "_NewEnum"},
       true},
      {Ref<CAutoObject>::Adopt(new CAutoTrack(audio, "")),
       {"TrackName", "TrackID", "Preview", "ShowProperties", "Split", "PreRecordToMusicCache", "PreRecordToWAV"},
       false},
      {jewelObject,
       {"ZoomFactor",
        "ArtistName",
        "DiscTitle",
        "DiscColor",
        "Units",
        "BackCoverColor",
        "FrontCoverColor",
        "InsideJacketColor",
        "SetFrontMargin",
        "SetBackMargin",
        "SetDiscMargin",
        "SetDiscRadius",
        "GetFrontMargin",
        "GetBackMargin",
        "GetDiscMargin",
        "GetDiscRadius",
        "GetFrontObjects",
        "GetBackObjects",
        "GetDiscObjects",
        "ShowRuler",
        "Print",
        "TextOneColumn",
        "SwitchCover",
        "GetNewFont",
        "SetDefaultArtistFont",
        "SetDefaultTitleFont",
        "SetDefaultBoxEdgeFont",
        "SetDefaultTrackFont"},
       false},
      {Ref<CAutoObject>::Adopt(new CAutoJewelObjects(jewelObject, 0)),
       {"AddBitmap", "Select",       "Paste",   "Cut",       "DeselectAll", "Deselect",          "Clear",
        "Copy",      "Align",        "Center",  "Bestfit",   "SelectTrack", "SelectObjectAtPt",  "SelectObjectsInRect",
        "Remove",    "Count",        "Justify", "SelectAll", "AddText",     "SetTextAttributes", "Item",
        "Resize",    "AddOLEObject", "_NewEnum"},
       true},
      {Ref<CAutoObject>::Adopt(
           new CAutoJewelObject(nullptr, Ref<CAutoJewelObjects>::Adopt(new CAutoJewelObjects(jewelObject, 0)))),
       {"ObjectID", "GetRect", "Duplicate", "Center", "Order", "Justify", "SetTextAttributes", "GetTextAttributes",
        "SetRect"},
       false},
      {Ref<CAutoObject>::Adopt(new CAutoFont()),
       {"FontColor", "Size", "BackgroundColor", "RotationAngle", "Weight", "FaceName", "Bold", "Italic", "Transparent"},
       false},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(c.object->GetIDOfName(c.names[i]), DISPID(i + 1)) << c.object->className() << "." << c.names[i];
    // The size check catches a member added to a map but not to these lists. For the audio object,
    // 26 names and the extra entry make 27.
    EXPECT_EQ(c.object->dispatchMap().entries().size(), c.names.size() + (c.collection ? 1 : 0))
        << c.object->className();
  }
  // A track object whose identifier no track carries, and a wrapper of no object.
  EXPECT_EQ(ErrorOf(*cases[1].object, "TrackName"), 11036);
  EXPECT_EQ(ErrorOf(*cases[4].object, "ObjectID"), 11025);
}

TEST_F(TabsTest, ItemsAreNumberedAndOnlyTheNewestObjectOfATrackWorks) {
  for (const char* n : {"a", "b", "c"}) addTrack(n);
  // 0, 100 and -1 are refused as numbers, but 4, past the three tracks, gives an empty object
  // without an error, so a client has to watch for both.
  for (int bad : {0, 100, -1}) EXPECT_EQ(ErrorOf(*audio, "Item", {Variant::I2(std::int16_t(bad))}), 11033) << bad;
  EXPECT_EQ(Call(*audio, "Count").i2(), 3);
  EXPECT_FALSE(item(4));
  Ref<CAutoObject> first = item(2);
  ASSERT_TRUE(first);
  EXPECT_EQ(Call(*first, "TrackName").bstr(), "b");
  const std::string& guid = doc->GetTrack(1)->GetGuid();
  // A braced GUID has 36 characters between its two braces, 38 in all.
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  // The second request for the same track takes the first object out of use, although the client
  // still holds it.
  Ref<CAutoObject> second = item(2);
  EXPECT_EQ(ErrorOf(*first, "TrackName"), 11036);
  EXPECT_EQ(Call(*second, "TrackName").bstr(), "b");
  // The newest object follows its track when others move around it, and goes with it.
  Put(*second, "TrackName", Variant::Bstr("B"));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "B", "c"}));
  // Deleting "a" moves "B" from position 2 to 1. The wrapper follows because it is tied to the
  // track and not to its number.
  Call(*audio, "DeleteTrack1", {Variant::I2(1)});
  EXPECT_EQ(Call(*second, "TrackID").i2(), 1);
  Call(*audio, "DeleteTrack2", {Variant::Dispatch(second)});
  EXPECT_EQ(names(), std::vector<std::string>{"c"});
  EXPECT_EQ(ErrorOf(*second, "TrackID"), 11036);
  // Two kinds of wrong argument are told apart: a track object whose track is gone gives 11032, an
  // object that is no track gives 11033. Reading from the stale object itself gives 11036.
  EXPECT_EQ(ErrorOf(*audio, "DeleteTrack2", {Variant::Dispatch(second)}), 11032);
  EXPECT_EQ(ErrorOf(*audio, "DeleteTrack2", {Variant::Dispatch(audio)}), 11033);
}

TEST_F(TabsTest, TrackIdMovesTheTrack) {
  for (const char* n : {"1", "2", "3", "4", "5", "6"}) addTrack(n);
  Ref<CAutoObject> two = item(2);
  // The track is taken out and put back so that it ends at the number given: from 1 2 3 4 5 6,
  // moving "2" to 5 gives 1 3 4 5 2 6. Putting 2 restores the first order.
  Put(*two, "TrackID", Variant::I2(5));
  EXPECT_EQ(names(), (std::vector<std::string>{"1", "3", "4", "5", "2", "6"}));
  EXPECT_EQ(Call(*two, "TrackID").i2(), 5);
  Put(*two, "TrackID", Variant::I2(2));
  EXPECT_EQ(names(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  // A number past the last track but below 100 means the end, so 99 becomes 6. The values 0 and
  // 100 are refused and leave the order alone.
  Put(*two, "TrackID", Variant::I2(99));
  EXPECT_EQ(names(), (std::vector<std::string>{"1", "3", "4", "5", "6", "2"}));
  EXPECT_EQ(Call(*two, "TrackID").i2(), 6);
  for (int bad : {0, 100}) EXPECT_EQ(PutError(*two, "TrackID", Variant::I2(std::int16_t(bad))), 11033) << bad;
  EXPECT_EQ(names(), (std::vector<std::string>{"1", "3", "4", "5", "6", "2"}));
  // The list follows.
  EXPECT_EQ(listedNames(), names());
}

TEST_F(TabsTest, SplitSelectionAndMerging) {
  engine::TrackDescriptor* a = addTrack("a");
  engine::TrackDescriptor* b = addTrack("b");
  engine::TrackDescriptor* c = addTrack("c");
  addTrack("d");
  // Both merges go into a, which leaves two tracks: a with three sources, and d with one.
  doc->MergeTracks(a, b);
  doc->MergeTracks(a, c);
  // The merges went straight to the document, so the views are told by hand before list rows are
  // selected below.
  doc->UpdateAllViews(nullptr, 1);
  ASSERT_EQ(doc->GetTrackCount(), 2);
  // A track with a single source has nothing to split and answers false, which is not an error.
  // Splitting the first track turns its three sources into three tracks, four with d.
  EXPECT_FALSE(Call(*item(2), "Split").boolVal());
  EXPECT_TRUE(Call(*item(1), "Split").boolVal());
  EXPECT_EQ(doc->GetTrackCount(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(doc->GetTrack(i)->GetSourceCount(), 1) << i;

  // The range counts from 1 and includes both ends, so 2 to 4 becomes rows 1, 2 and 3. The last
  // argument selects or deselects.
  EXPECT_TRUE(Call(*audio, "SelItemRange", {Variant::I2(2), Variant::I2(4), Variant::Bool(true)}).boolVal());
  EXPECT_EQ(list->selectedRows(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(Call(*audio, "SelItemRange", {Variant::I2(2), Variant::I2(4), Variant::Bool(false)}).boolVal());
  EXPECT_TRUE(list->selectedRows().empty());
  // A start of 0 is an error, while 7 to 9, wholly past the four tracks, merely answers false.
  EXPECT_EQ(ErrorOf(*audio, "SelItemRange", {Variant::I2(0), Variant::I2(4), Variant::Bool(true)}), 11033);
  EXPECT_FALSE(Call(*audio, "SelItemRange", {Variant::I2(7), Variant::I2(9), Variant::Bool(true)}).boolVal());
  EXPECT_TRUE(Call(*audio, "SelectTrack", {Variant::I2(3), Variant::Bool(true)}).boolVal());
  EXPECT_EQ(list->selectedRows(), std::vector<int>{2});
  // One selected track is too few to merge. SelectTrack adds to the selection, so choosing track 4
  // as well makes the next call work, and the two become the track at index 2.
  EXPECT_EQ(ErrorOf(*audio, "MergeSelectedTracks"), 11034);
  EXPECT_TRUE(Call(*audio, "SelectTrack", {Variant::I2(4), Variant::Bool(true)}).boolVal());
  Call(*audio, "MergeSelectedTracks");
  EXPECT_EQ(doc->GetTrackCount(), 3);
  EXPECT_EQ(doc->GetTrack(2)->GetSourceCount(), 2);
}

TEST_F(TabsTest, AddWavTrackHandsOutTheNewTrackAndEnumerationWalksInOrder) {
  addTrack("one");
  Ref<CAutoObject> added = ObjectOf(Call(*audio, "AddWavTrack", {Variant::Bstr(wav("two.wav"))}));
  ASSERT_TRUE(added);
  EXPECT_EQ(Call(*added, "TrackID").i2(), 2);
  // The recorded additions include the track added through the automation object as well as the
  // one added by the fixture.
  EXPECT_EQ(lines.added.size(), 2u);
  EXPECT_EQ(lines.added.back(), doc->GetTrack(1));
  // A file that is no WAV: the document's message, no object.
  const fs::path bad = dir.path() / "bad.wav";
  // A hundred equal bytes carry no RIFF header, so the file exists and opens but is not a WAV.
  platform::testing::writeFile(bad, std::vector<std::uint8_t>(100, 'x'));
  EXPECT_FALSE(ObjectOf(Call(*audio, "AddWavTrack", {Variant::Bstr(bad.string())})));
  ASSERT_FALSE(boxes.shownIds().empty());
  EXPECT_EQ(boxes.shownIds().back(), 60u);
  addTrack("three");

  Ref<CAutoObject> e = ObjectOf(Call(*audio, "_NewEnum"));
  auto* en = dynamic_cast<CAutoEnum*>(e.get());
  ASSERT_NE(en, nullptr);
  Variant items[4];
  std::uint32_t got = 0;
  // Asking for four with three tracks present gives three and S_FALSE, the COM way of saying that
  // fewer were delivered than asked for.
  EXPECT_EQ(en->Next(4, items, &got), S_FALSE);
  ASSERT_EQ(got, 3u);
  // The numbers 1, 2, 3 show that the enumeration follows the order of the document.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call(*ObjectOf(items[i]), "TrackID").i2(), i + 1);
}

TEST_F(TabsTest, CacheSizeQuietWithAndWithoutDiscard) {
  preferences::CMusicCache* cache = app->musicCache();
  ASSERT_NE(cache, nullptr);
  // The number of message boxes is noted here and compared after the size changes: with the second
  // argument true, neither the missing folder nor the smaller limits may show one.
  const std::size_t shownBefore = boxes.shownIds().size();
  const fs::path folder = dir.path() / "cache";
  fs::create_directories(folder);
  Call(*audio, "EnableMusicCache", {Variant::Bool(true)});
  EXPECT_TRUE(Call(*audio, "IsCacheEnabled").boolVal());
  ASSERT_EQ(
      Call(*audio, "SetCacheDirectory", {Variant::Bstr(folder.string()), Variant::Bool(true), Variant::Bool(true)})
          .i2(),
      0);
  EXPECT_EQ(Call(*audio, "GetCacheDirectory").bstr(), folder.string());
  // A folder that does not exist is reported by the return value 1, not by an automation error.
  EXPECT_EQ(Call(*audio, "SetCacheDirectory",
                 {Variant::Bstr((dir.path() / "none").string()), Variant::Bool(true), Variant::Bool(true)})
                .i2(),
            1);
  // The last argument says whether entries may be thrown out to meet the new limit; it is false
  // here and true in the later call that must shrink the cache.
  ASSERT_EQ(Call(*audio, "SetCacheSizeInMB", {Variant::I4(10), Variant::Bool(true), Variant::Bool(false)}).i2(), 0);
  // Two unlocked entries of 450 blocks (about 1 MB each).
  auto fill = [&] {
    while (cache->GetEntryCount() < 2) {
      preferences::CMusicCacheEntry* entry = cache->CreateEntry();
      // A failed ASSERT in here leaves only the lambda, not the test around it.
      ASSERT_NE(entry, nullptr);
      platform::testing::writeFile(entry->GetWavePath(), platform::testing::cdWave(450, 3));
      ASSERT_EQ(entry->Wave().Open(entry->GetWavePath()), 0);
      // Unlocked entries are the ones the cache may discard, so without this the later shrinking
      // could not be tested.
      entry->SetLockState(0);
    }
  };
  fill();
  // Without leave to discard, the limit still becomes 1 but both entries stay, although together
  // they are over it.
  EXPECT_EQ(Call(*audio, "SetCacheSizeInMB", {Variant::I4(1), Variant::Bool(true), Variant::Bool(false)}).i2(), 0);
  EXPECT_EQ(Call(*audio, "GetCacheSizeInMB").i4(), 1);
  EXPECT_EQ(cache->GetEntryCount(), 2u);
  // The limit goes back to 10 first, so that the next call is again a real reduction, this time
  // with leave to discard.
  ASSERT_EQ(Call(*audio, "SetCacheSizeInMB", {Variant::I4(10), Variant::Bool(true), Variant::Bool(false)}).i2(), 0);
  EXPECT_EQ(Call(*audio, "SetCacheSizeInMB", {Variant::I4(1), Variant::Bool(true), Variant::Bool(true)}).i2(), 0);
  EXPECT_EQ(Call(*audio, "GetCacheSizeInMB").i4(), 1);
  EXPECT_LT(cache->GetEntryCount(), 2u);
  // 450 blocks of 2352 bytes are 1058400 bytes, more than the 1048576 of one megabyte, so even a
  // single entry left over would break this limit.
  EXPECT_LE(cache->GetUsedBytes(), 1048576u);
  EXPECT_EQ(boxes.shownIds().size(), shownBefore);
  // What the profile holds comes back with RefreshPreferences.
  Call(*audio, "RefreshPreferences");
  // The limit of 1 was never made permanent, so refreshing drops it. The check relies on the
  // profile holding some other size.
  EXPECT_NE(Call(*audio, "GetCacheSizeInMB").i4(), 1);
  EXPECT_EQ(Call(*audio, "SetCacheSizeInMB", {Variant::I4(3), Variant::Bool(true), Variant::Bool(true)}).i2(), 0);
  // Saving before the refresh is what makes the 3 survive, unlike the 1 above.
  Call(*audio, "MakePreferencesPermanent");
  Call(*audio, "RefreshPreferences");
  EXPECT_EQ(Call(*audio, "GetCacheSizeInMB").i4(), 3);
}

TEST_F(TabsTest, PreRecordingNeedsAnEnabledCacheAndADrive) {
  useFakePlayer(false);
  addCdTrack("cd", 1);
  // The cache is not enabled in this test, so the call answers false, and the fake player's empty
  // list shows that no copy was started.
  EXPECT_FALSE(Call(*item(1), "PreRecordToMusicCache").boolVal());
  EXPECT_TRUE(player.copies.empty());
  // Writing to a WAV file does not use the cache, so the drive is taken away to make this call
  // fail, again before any copying.
  player.drive = false;
  EXPECT_FALSE(Call(*item(1), "PreRecordToWAV", {Variant::Bstr((dir.path() / "x.wav").string())}).boolVal());
  EXPECT_TRUE(player.copies.empty());
}

// ---- the jewel view

TEST_F(TabsTest, JewelViewRefusesBadValuesAndBringsItsTabForward) {
  // One refused call: the member, its arguments, whether it is a property put or a method call,
  // and the error code expected.
  struct Case {
    const char* member;
    Args args;
    bool put;
    std::int32_t code;
  };
  // 23 and 1601 lie one step outside the zoom bounds. The 1e300 case shows that a margin has an
  // upper limit besides being non-negative, and the last case passes an object that is not a font.
  const Case cases[] = {
      {"ZoomFactor", {Variant::I2(23)}, true, 11016},
      {"ZoomFactor", {Variant::I2(1601)}, true, 11016},
      {"Units", {Variant::I2(5)}, true, 11018},
      {"Units", {Variant::I2(-1)}, true, 11018},
      {"SetFrontMargin", {Variant::R8(-0.1), Variant::R8(0)}, false, 11033},
      {"SetBackMargin", {Variant::R8(0), Variant::R8(-1)}, false, 11033},
      {"SetDiscMargin", {Variant::R8(-0.1), Variant::R8(0)}, false, 11033},
      {"SetDiscMargin", {Variant::R8(1e300), Variant::R8(0)}, false, 11033},
      {"SetDiscRadius", {Variant::R8(-1), Variant::R8(2)}, false, 11033},
      {"SetDiscRadius", {Variant::R8(2), Variant::R8(300)}, false, 11033},
      {"SwitchCover", {Variant::I2(3)}, false, 11033},
      {"SetDefaultTitleFont", {Variant::Dispatch(audio)}, false, 11033},
  };
  // The disc origin and outer radius are noted so that the checks after the loop can show the
  // refused calls changed nothing.
  const jewel::Point disc = insert().m_ptDiscOrigin;
  const double outer = jewelView->m_dOuterRadius;
  for (const Case& c : cases) {
    // Another view is brought to the front before each call; only then does the check after it
    // prove that even a refused call brings the insert's tab forward.
    frame->executeCommand(32795);
    ASSERT_NE(frame->GetActiveView(), jewelView);
    std::int32_t code = 0;
    Call(*jewelObject, c.member, c.args, &code, c.put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD);
    EXPECT_EQ(code, c.code) << c.member;
    EXPECT_EQ(frame->GetActiveView(), jewelView) << c.member;
  }
  EXPECT_EQ(Call(*jewelObject, "ZoomFactor").i2(), jewelView->GetZoomPercent());
  EXPECT_EQ(Call(*jewelObject, "Units").i2(), 1);
  EXPECT_EQ(insert().m_ptDiscOrigin, disc);
  EXPECT_EQ(jewelView->m_dOuterRadius, outer);
  // The zoom's text names its bounds.
  Variant r;
  ExcepInfo e;
  Args z{Variant::I2(23)};
  // Invoke is called directly because the description text comes back in the ExcepInfo, while the
  // code alone would not show it.
  ASSERT_EQ(jewelObject->Invoke(jewelObject->GetIDOfName("ZoomFactor"), DISPATCH_PROPERTYPUT, z, &r, &e),
            DISP_E_EXCEPTION);
  EXPECT_EQ(e.description, "Zoom factor is out of range. Please enter an integer between 24 and 1600.");
  // Both bounds themselves are accepted.
  for (int zoom : {24, 1600}) {
    Put(*jewelObject, "ZoomFactor", Variant::I2(std::int16_t(zoom)));
    EXPECT_EQ(Call(*jewelObject, "ZoomFactor").i2(), zoom);
  }
  // 2 is the last cover, the disc; 3 was refused above.
  Call(*jewelObject, "SwitchCover", {Variant::I2(2)});
  EXPECT_EQ(insert().m_nCurrentPage, jewel::CJewelDoc::kDisc);
  EXPECT_TRUE(jewelView->m_bShowDisc);
  // A view that went answers 11035.
  Ref<CAutoJewelView> orphan = Ref<CAutoJewelView>::Adopt(new CAutoJewelView(nullptr));
  EXPECT_EQ(ErrorOf(*orphan, "Units"), 11035);
}

TEST_F(TabsTest, MarginsAndRadiiInTheViewsUnit) {
  Ref<CAutoObject> front = collection("GetFrontObjects");
  addText(*front, "Front text", "f");
  jewel::CJewelObject* text = objectWithId(insert().m_frontList, "f");
  ASSERT_NE(text, nullptr);
  // The text's rectangle and the cover's origin are noted before the margin changes, because the
  // expected result is worked out from both.
  const jewel::Rect before = text->m_rect;
  const jewel::Point origin = insert().m_ptFrontOrigin;
  doc->SetModifiedFlag(false);

  // Unit 0 is inches and the document stores tenths of a millimetre, 254 to the inch: 0.5 becomes
  // 127 and 1.0 becomes 254.
  Put(*jewelObject, "Units", Variant::I2(0));
  Call(*jewelObject, "SetFrontMargin", {Variant::R8(0.5), Variant::R8(1.0)});
  EXPECT_EQ(insert().m_ptFrontOrigin, (jewel::Point{127, 254}));
  // Objects on the page move by the same distance as the origin, so they keep their place on the
  // cover.
  EXPECT_EQ(text->m_rect, before.moved({127 - origin.x, 254 - origin.y}));
  EXPECT_EQ(pair(*jewelObject, "GetFrontMargin"), std::make_pair(0.5, 1.0));
  EXPECT_TRUE(doc->IsModified());

  // The back origin is stored as given but reads back in whole units, cut toward zero; the disc
  // origin reads back as stored.
  Put(*jewelObject, "Units", Variant::I2(1));
  Call(*jewelObject, "SetBackMargin", {Variant::R8(1.25), Variant::R8(2.75)});
  EXPECT_EQ(insert().m_ptBackOrigin, (jewel::Point{125, 275}));
  // 1.25 is stored as 125 and 2.75 as 275, but they read back as 1.0 and 2.0. A client that writes
  // back what it read would therefore move the back cover.
  EXPECT_EQ(pair(*jewelObject, "GetBackMargin"), std::make_pair(1.0, 2.0));
  Call(*jewelObject, "SetDiscMargin", {Variant::R8(1.25), Variant::R8(0.5)});
  EXPECT_EQ(pair(*jewelObject, "GetDiscMargin"), std::make_pair(1.25, 0.5));

  Call(*jewelObject, "SetDiscRadius", {Variant::R8(3), Variant::R8(2)});
  EXPECT_EQ(pair(*jewelObject, "GetDiscRadius"), std::make_pair(3.0, 2.0));
  // Zero is the smallest margin allowed; the negative ones are refused in the test above.
  Call(*jewelObject, "SetDiscMargin", {Variant::R8(0), Variant::R8(0)});
  EXPECT_EQ(insert().m_ptDiscOrigin, (jewel::Point{0, 0}));

  Put(*jewelObject, "DiscColor", Variant::I4(0x123456));
  EXPECT_EQ(insert().m_crDiscPrinter, 0x123456u);
  // The artist's name belongs to the document rather than the insert, so it is checked there as
  // well as through the getter.
  Put(*jewelObject, "ArtistName", Variant::Bstr("The Band"));
  EXPECT_EQ(doc->GetArtistName(), QStringLiteral("The Band"));
  EXPECT_EQ(Call(*jewelObject, "ArtistName").bstr(), "The Band");

  // A default font takes the font object's description only.
  Ref<CAutoObject> font = newFont();
  Put(*font, "Size", Variant::I4(20));
  Call(*jewelObject, "SetDefaultTitleFont", {Variant::Dispatch(font)});
  // 20 points are 20 * 254 / 72 = 70.56 tenths of a millimetre, rounded up to 71. The later change
  // to 30 points must not reach the default, which keeps its own copy.
  EXPECT_EQ(insert().m_lfTitle.lfHeight, 71);
  Put(*font, "Size", Variant::I4(30));
  EXPECT_EQ(insert().m_lfTitle.lfHeight, 71);

  // One call governs both rulers: the horizontal one is checked for hiding and the vertical one
  // for showing.
  Call(*jewelObject, "ShowRuler", {Variant::Bool(false)});
  EXPECT_EQ(jewelView->m_bHorzRuler, 0);
  EXPECT_FALSE(jewelView->horzRuler()->isVisible());
  Call(*jewelObject, "ShowRuler", {Variant::Bool(true)});
  EXPECT_EQ(jewelView->m_bVertRuler, 1);
}

TEST_F(TabsTest, FontsKeepTheirValuesWithinWhatAFontTakes) {
  Ref<CAutoObject> font = newFont();
  // This reference looks into the font object and is valid only while font holds it. It lets the
  // test compare the stored value with what the property answers.
  auto& lf = dynamic_cast<CAutoFont&>(*font).m_attr.m_lf;
  EXPECT_EQ(Call(*font, "FaceName").bstr(), "Times New Roman");
  EXPECT_EQ(Call(*font, "Weight").i4(), 400);
  EXPECT_FALSE(Call(*font, "Bold").boolVal());
  EXPECT_FALSE(Call(*font, "Italic").boolVal());
  EXPECT_TRUE(Call(*font, "Transparent").boolVal());
  EXPECT_EQ(Call(*font, "FontColor").i4(), 0);
  EXPECT_EQ(Call(*font, "BackgroundColor").i4(), 0xFFFFFF);
  EXPECT_EQ(Call(*font, "RotationAngle").i4(), 0);

  // The points put in, the height stored for them, and the points read back.
  struct Size {
    int points, height, reads;
  };
  // 12 points are 42.33 tenths of a millimetre, stored rounded up as 43, and 43 * 72 / 254 = 12.19
  // reads back as 12. A negative size loses its sign, and zero stays zero.
  for (const Size& s : {Size{12, 43, 12}, Size{-12, 43, 12}, Size{0, 0, 0}}) {
    Put(*font, "Size", Variant::I4(s.points));
    EXPECT_EQ(lf.lfHeight, s.height) << s.points;
    EXPECT_EQ(Call(*font, "Size").i4(), s.reads) << s.points;
  }
  // A height that does not fit is refused; one no font can take stays and says so.
  EXPECT_EQ(PutError(*font, "Size", Variant::I4(INT_MIN)), 11033);
  EXPECT_EQ(lf.lfHeight, 0);
  // Here an error does not mean that nothing changed: 1000000 * 254 / 72, rounded up to 3527778,
  // is stored although the call answers 11019. The size is therefore set back to 12 afterwards.
  EXPECT_EQ(PutError(*font, "Size", Variant::I4(1000000)), 11019);
  EXPECT_EQ(lf.lfHeight, 3527778);
  Put(*font, "Size", Variant::I4(12));

  // 45 degrees is refused and leaves the angle at 0, while 270 is accepted. The angle is stored in
  // tenths of a degree, hence 2700.
  EXPECT_EQ(PutError(*font, "RotationAngle", Variant::I4(45)), 11033);
  EXPECT_EQ(lf.lfEscapement, 0);
  Put(*font, "RotationAngle", Variant::I4(270));
  EXPECT_EQ(lf.lfEscapement, 2700);
  EXPECT_EQ(Call(*font, "RotationAngle").i4(), 270);

  // Bold is worked out from the weight, with the line somewhere above 550 and not above 650.
  // Putting Bold to false sets the weight to 400 even where it already read as false.
  Put(*font, "Weight", Variant::I4(650));
  EXPECT_TRUE(Call(*font, "Bold").boolVal());
  Put(*font, "Weight", Variant::I4(550));
  EXPECT_FALSE(Call(*font, "Bold").boolVal());
  Put(*font, "Bold", Variant::Bool(false));
  EXPECT_EQ(lf.lfWeight, 400);

  // A LOGFONT face name has room for 32 characters with its terminator, so 31 is the longest that
  // fits. One more is refused, not cut short, and the earlier name stays.
  const std::string thirtyOne(31, 'F');
  Put(*font, "FaceName", Variant::Bstr(thirtyOne));
  EXPECT_EQ(Call(*font, "FaceName").bstr(), thirtyOne);
  EXPECT_EQ(PutError(*font, "FaceName", Variant::Bstr(thirtyOne + "G")), 11033);
  EXPECT_EQ(Call(*font, "FaceName").bstr(), thirtyOne);
  Put(*font, "FaceName", Variant::Bstr("Arial"));
  EXPECT_EQ(Call(*font, "FaceName").bstr(), "Arial");
}

TEST_F(TabsTest, CollectionsFindAddAndGuardTheirObjects) {
  Ref<CAutoObject> front = collection("GetFrontObjects");
  Ref<CAutoObject> back = collection("GetBackObjects");
  // A new layout may already have objects on its front page, so the later counts are compared with
  // this one.
  const int frontCount = Call(*front, "Count").i2();
  addText(*front, "Hello", "t1");
  EXPECT_EQ(Call(*front, "Count").i2(), frontCount + 1);
  Ref<CAutoObject> t1 = ObjectOf(Call(*front, "Item", {Variant::Bstr("t1")}));
  ASSERT_TRUE(t1);
  jewel::CJewelObject* raw = objectWithId(insert().m_frontList, "t1");
  ASSERT_NE(raw, nullptr);
  // The unit here is centimetres, a hundred stored units each, so a left edge of 20 reads as 0.2.
  EXPECT_EQ(rect(*t1), (std::vector<double>{raw->m_rect.left / 100.0, raw->m_rect.top / 100.0,
                                            raw->m_rect.width() / 100.0, raw->m_rect.height() / 100.0}));
  EXPECT_EQ(raw->m_rect.left, 20);

  std::int32_t code = 0;
  // Identifiers are unique within one page only: a second "t1" on the front is refused, while the
  // back page takes its own.
  Call(*front, "AddText", {Variant::Bstr("Again"), Variant::Dispatch(newFont()), Variant::Bstr("t1")}, &code);
  EXPECT_EQ(code, 11020);
  EXPECT_EQ(Call(*front, "Count").i2(), frontCount + 1);
  addText(*back, "Back", "t1");
  EXPECT_NE(objectWithId(insert().m_backList, "t1"), nullptr);
  // An empty identifier is a bad argument (11033); a well-formed one that no object carries is not
  // found (11017).
  EXPECT_EQ(ErrorOf(*front, "Item", {Variant::Bstr("")}), 11033);
  EXPECT_EQ(ErrorOf(*front, "Item", {Variant::Bstr("none")}), 11017);
  EXPECT_EQ(ErrorOf(*front, "AddText", {Variant::Bstr("x"), Variant::Dispatch(audio), Variant::Bstr("t2")}), 11033);
  EXPECT_EQ(ErrorOf(*front, "AddText", {Variant::Bstr(""), Variant::Dispatch(newFont()), Variant::Bstr("t2")}), 11033);

  const fs::path junk = dir.path() / "junk.bmp";
  platform::testing::writeFile(junk, std::vector<std::uint8_t>(64, 'j'));
  const int count = Call(*front, "Count").i2();
  EXPECT_EQ(
      ErrorOf(*front, "AddBitmap", {Variant::Bstr(junk.string()), Variant::Bstr("b"), Variant::R8(0), Variant::R8(0)}),
      11028);
  // The same junk file now gives 11033 instead of 11028, so the position is checked before the
  // file is read.
  EXPECT_EQ(
      ErrorOf(*front, "AddBitmap", {Variant::Bstr(junk.string()), Variant::Bstr("b"), Variant::R8(-1), Variant::R8(0)}),
      11033);
  EXPECT_EQ(Call(*front, "Count").i2(), count);

  // AddOLEObject: a cancelled Insert Object adds nothing and is no error; an object that cannot
  // be made is told to the user and to the client.
  {
    ui::ScriptedFileDialogs insertObject;
    insertObject.answer(QString());
    insertObject.answer(QString::fromStdString((dir.path() / "gone.bmp").string()));
    // Boxes from earlier steps are cleared so that the lists below hold only what these two calls
    // show. The scripted answers are used in the order given.
    boxes.clear();
    EXPECT_EQ(ErrorOf(*front, "AddOLEObject", {Variant::Bstr("o1")}), 0);
    EXPECT_TRUE(boxes.shownIds().empty());
    EXPECT_EQ(ErrorOf(*front, "AddOLEObject", {Variant::Bstr("o1")}), 11029);
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{11029});
    EXPECT_EQ(insertObject.shown().size(), 2u);
    EXPECT_EQ(Call(*front, "Count").i2(), count);
  }

  // Selection commands.
  Call(*front, "Select", {Variant::Bstr("t1")});
  EXPECT_EQ(jewelView->selection(), std::vector<jewel::CJewelObject*>{raw});
  // 0 is a valid alignment, but one selected object is not enough for it. The 6 is refused with
  // 11033 in the same state, so the argument is checked before the selection.
  EXPECT_EQ(ErrorOf(*front, "Align", {Variant::I2(0)}), 11021);
  EXPECT_EQ(ErrorOf(*front, "Align", {Variant::I2(6)}), 11033);
  EXPECT_EQ(ErrorOf(*front, "Justify", {Variant::I2(5)}), 11033);
  Call(*front, "DeselectAll");
  Call(*front, "Justify", {Variant::I2(5)});  // nothing selected: nothing to do
  EXPECT_EQ(ErrorOf(*front, "SelectAll", {Variant::I2(8)}), 11033);
  Put(*jewelObject, "ArtistName", Variant::Bstr("The Band"));
  std::vector<jewel::CJewelObject*> artists;
  // The expected selection is gathered from the page list itself, so the comparison also fixes the
  // order in which SelectAll puts the objects.
  for (auto& p : insert().m_backList)
    if (auto* info = dynamic_cast<jewel::CJewelDiscInfo*>(p.get()); info && info->m_nKind == 0) artists.push_back(info);
  ASSERT_FALSE(artists.empty());
  Call(*back, "SelectAll", {Variant::I2(4)});
  EXPECT_EQ(jewelView->selection(), artists);
  Call(*front, "DeselectAll");

  // Order: 4 is refused and leaves the object selected; an object of another page moves nothing.
  EXPECT_EQ(ErrorOf(*t1, "Order", {Variant::I2(4)}), 11033);
  EXPECT_EQ(jewelView->selection(), std::vector<jewel::CJewelObject*>{raw});
  Call(*front, "DeselectAll");
  // A second text is added so that t1 has something to move past. Order 0 then puts t1 at the end
  // of the page list.
  addText(*front, "Other", "t3");
  Call(*t1, "Order", {Variant::I2(0)});
  EXPECT_EQ(insert().m_frontList.back().get(), raw);
  Ref<CAutoObject> backT1 = ObjectOf(Call(*back, "Item", {Variant::Bstr("t1")}));
  std::vector<const platform::CObject*> backOrder, frontOrder;
  // The addresses are noted in order, so the comparison afterwards would notice any object moved,
  // added or replaced by the refused call.
  for (auto& p : insert().m_backList) backOrder.push_back(p.get());
  EXPECT_EQ(ErrorOf(*backT1, "Order", {Variant::I2(1)}), 11021);
  std::vector<const platform::CObject*> after;
  for (auto& p : insert().m_backList) after.push_back(p.get());
  EXPECT_EQ(after, backOrder);

  // SetRect in millimetres; the text's font follows the new height.
  Put(*jewelObject, "Units", Variant::I2(3));
  const std::int32_t height = static_cast<jewel::CJewelCDObject*>(raw)->m_attr.m_lf.lfHeight;
  Call(*t1, "SetRect", {Variant::R8(10), Variant::R8(20), Variant::R8(30), Variant::R8(5)});
  // A millimetre is ten stored units. SetRect takes width and height, but the rectangle keeps
  // edges: left 100 plus width 300 gives right 400, and top 200 plus height 50 gives bottom 250.
  EXPECT_EQ(raw->m_rect, (jewel::Rect{100, 200, 400, 250}));
  EXPECT_NE(static_cast<jewel::CJewelCDObject*>(raw)->m_attr.m_lf.lfHeight, height);
  Put(*jewelObject, "Units", Variant::I2(1));

  // Identifiers: taken ones are refused, the empty one is not.
  EXPECT_EQ(PutError(*t1, "ObjectID", Variant::Bstr("t1")), 11020);
  EXPECT_EQ(PutError(*t1, "ObjectID", Variant::Bstr("t3")), 11020);

  // Text and attributes.
  Variant text, fontOut;
  Call(*t1, "GetTextAttributes", {Variant::ByRef(VT_BSTR, &text), Variant::ByRef(VT_DISPATCH, &fontOut)});
  EXPECT_EQ(text.bstr(), "Hello");
  ASSERT_TRUE(ObjectOf(fontOut));
  EXPECT_EQ(Call(*ObjectOf(fontOut), "FaceName").bstr(), "Times New Roman");

  // Duplicate answers the copy on the page shown.
  const int before = Call(*front, "Count").i2();
  Ref<CAutoObject> copy = ObjectOf(Call(*t1, "Duplicate", {Variant::Bstr("t1copy")}));
  ASSERT_TRUE(copy);
  EXPECT_EQ(Call(*copy, "ObjectID").bstr(), "t1copy");
  EXPECT_EQ(Call(*front, "Count").i2(), before + 1);
  // The copy's identifier must be free on the page, just as for AddText.
  EXPECT_EQ(ErrorOf(*t1, "Duplicate", {Variant::Bstr("t3")}), 11020);

  // A wrapper of a removed object, whose collection the client let go, is found gone.
  front = nullptr;
  Ref<CAutoObject> front2 = collection("GetFrontObjects");
  // raw pointed at the object removed here and must not be used from this point on.
  Call(*front2, "Remove", {Variant::Bstr("t1")});
  EXPECT_EQ(objectWithId(insert().m_frontList, "t1"), nullptr);
  // One variable can serve for the four results because its content is not looked at again.
  EXPECT_EQ(ErrorOf(*t1, "GetRect",
                    {Variant::ByRef(VT_R8, &text), Variant::ByRef(VT_R8, &text), Variant::ByRef(VT_R8, &text),
                     Variant::ByRef(VT_R8, &text)}),
            11025);
  EXPECT_EQ(ErrorOf(*t1, "Order", {Variant::I2(0)}), 11025);
  EXPECT_EQ(ErrorOf(*front2, "Remove", {Variant::Bstr("t1")}), 11017);

  // Enumeration walks the page list from its head.
  Ref<CAutoObject> e = ObjectOf(Call(*front2, "_NewEnum"));
  auto* en = dynamic_cast<CAutoEnum*>(e.get());
  ASSERT_NE(en, nullptr);
  // One place more than there are objects, so that Next runs out and answers S_FALSE; got then
  // proves that the whole list was walked.
  std::vector<Variant> all(insert().m_frontList.size() + 1);
  std::uint32_t got = 0;
  EXPECT_EQ(en->Next(std::uint32_t(all.size()), all.data(), &got), S_FALSE);
  EXPECT_EQ(got, insert().m_frontList.size());

  // Identifiers do not survive saving and opening the layout.
  const QString path = QString::fromStdString((dir.path() / "insert.cl2").string());
  ASSERT_TRUE(doc->OnSaveDocument(path));
  ASSERT_TRUE(doc->OnOpenDocument(path));
  EXPECT_EQ(ErrorOf(*front2, "Item", {Variant::Bstr("t3")}), 11017);
  // Opening the layout replaces the page's objects, so a wrapper from before finds its object
  // gone, just as after Remove.
  EXPECT_EQ(ErrorOf(*copy, "ObjectID"), 11025);
}

}  // namespace
