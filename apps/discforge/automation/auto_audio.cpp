/*
 * Lets scripts drive the audio track view through two kinds of object, one for the view and one
 * for a track, each answering by a table of names, argument types and lambdas. The view object
 * checks that its view is still there, then works on the document, the track list or the audio
 * preferences. A track object holds no track pointer: HandOut writes a new identifier into the
 * track, and FindTrack searches the document for it at each call. Failures reach the script as
 * numbered errors, or as a null object, false or -1 where a method says so.
 */
#include "apps/discforge/automation/auto_audio.h"

#include <QUuid>

#include <algorithm>

#include "apps/discforge/audioview/master_view.h"
#include "apps/discforge/audioview/prerecord.h"
#include "apps/discforge/audioview/track_list_box.h"
#include "apps/discforge/audioview/track_list_model.h"
#include "apps/discforge/automation/auto_common.h"
#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "model/audio/cd_player.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/preferences/global_preferences.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace discforge::automation {

using audioview::CMasterView;
using engine::TrackDescriptor;

namespace {

constexpr unsigned kMusicCacheCommand = ID_MUSIC_CACHE;
constexpr unsigned kDefaultTrackName = 34;

// Both casts are unchecked. They hold because A is used only for the view's table and T only for
// the track's, so s is of that class.
CAutoAudioView& A(CAutoObject& s) { return static_cast<CAutoAudioView&>(s); }
CAutoTrack& T(CAutoObject& s) { return static_cast<CAutoTrack&>(s); }

// A track number as the client gives it: 1 to 99, else 11033.
int TrackNumber(const Variant& v) {
  const int n = v.i2();
  if (n < 1 || n > 99) ThrowAutoError(11033);
  return n;
}

// Scripts number the layout's own tracks, as the track list does: the file system's track that a
// running generation puts before them comes and goes with the generation.
int LeadingDataTracks(const shell::CCDWriterDoc& doc) {
  const engine::SesnDescriptor* first = doc.disc().GetFirstSession();
  return first ? first->GetLeadingDataTrackCount() : 0;
}

// With five tracks in the document and one leading data track, scripts count four.
int LayoutTrackCount(const shell::CCDWriterDoc& doc) { return doc.GetTrackCount() - LeadingDataTracks(doc); }

TrackDescriptor* LayoutTrack(const shell::CCDWriterDoc& doc, int index) {
  // The index counts from 0 within the layout: with one leading data track, index 0 is document
  // track 1. Negative values must stop here, since -1 plus that one track would give 0 and reach
  // the data track.
  return index < 0 ? nullptr : doc.GetTrack(index + LeadingDataTracks(doc));
}

preferences::CAudioPreferences& AudioPrefs(CAutoObject& s) {
  // The view is checked first, so a view that is gone gives 11035 even when the preferences are
  // missing too.
  A(s).BeginCall();
  shell::CCDWriterApp* app = A(s).app();
  if (!app || !app->preferences()) ThrowAutoError(11032);
  return app->preferences()->GetAudioPreferences();
}

}  // namespace

void RegisterAudioViewObject(shell::CCDWriterApp* app) {
  if (!app) {
    CAutoDocument::SetViewObject("CMasterView", nullptr);
    return;
  }
  // The main frame and its view are looked up at each request, not at registration, so a view
  // created later is still found. The lambda keeps the bare app pointer and may run only while the
  // application exists; registering with null puts an empty factory in its place.
  CAutoDocument::SetViewObject("CMasterView", [app]() -> Ref<CAutoObject> {
    CMasterView* view = app->mainFrame() ? app->mainFrame()->masterView() : nullptr;
    return view ? Ref<CAutoObject>(CAutoAudioView::Of(*view, app).get()) : Ref<CAutoObject>();
  });
}

CAutoAudioView::CAutoAudioView(CMasterView* view, shell::CCDWriterApp* app) : view_(view), app_(app) {}

Ref<CAutoAudioView> CAutoAudioView::Of(CMasterView& view, shell::CCDWriterApp* app) {
  return ObjectOfView<CAutoAudioView>(view, [&] { return new CAutoAudioView(&view, app); });
}

// The common entry check: the table's methods come through here, directly or by Document or
// AudioPrefs, before they touch the view.
CMasterView& CAutoAudioView::BeginCall() {
  if (!view_) ThrowAutoError(11035);
  return *view_;
}

shell::CCDWriterDoc* CAutoAudioView::Document() {
  // Null when the view has no document or one of another class, so callers must test the result.
  return dynamic_cast<shell::CCDWriterDoc*>(BeginCall().GetDocument());
}

std::string CAutoAudioView::NewTrackIdentifier() {
  return QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
}

// The identifier is the only link between the new object and the track. It is made anew at each
// hand-out, and the track carries the one set last. A null track gives a null object.
Ref<CAutoObject> CAutoAudioView::HandOut(TrackDescriptor* track) {
  if (!track) return nullptr;
  std::string id = NewTrackIdentifier();
  track->SetGuid(id);
  return NewObject<CAutoTrack>(Ref<CAutoAudioView>(this), std::move(id));
}

std::int32_t CAutoAudioView::EnumCount() {
  shell::CCDWriterDoc* doc = Document();
  return doc ? LayoutTrackCount(*doc) : 0;
}

// Here n counts from 0, and a missing track is error 11032. The script method Item counts from 1
// and answers a missing track with a null object.
Ref<CAutoObject> CAutoAudioView::EnumItem(std::int32_t n) {
  shell::CCDWriterDoc* doc = Document();
  TrackDescriptor* track = doc ? LayoutTrack(*doc, n) : nullptr;
  if (!track) ThrowAutoError(11032);
  return HandOut(track);
}

bool CAutoAudioView::AddCDTrackToLayout(int index, const std::string& name) {
  CMasterView& view = BeginCall();
  shell::CCDWriterDoc* doc = Document();
  audio::CDPlayer* player = doc ? doc->cdPlayer() : nullptr;
  if (!player) ThrowAutoError(11032);
  cdtracks::CDTrackList& list = player->trackList;
  // Copies, so the tests and the write-back below work on the texts as they were before the list
  // is changed.
  const std::string artist = list.GetArtist(), title = list.GetDiscTitle();
  // The index counts from 0 over the CD's own tracks, not the layout's. A bad index gives 11033
  // and a track that is not audio 11037; the range test must come first, as IsAudioTrack is asked
  // with that index.
  if (index < 0 || index >= list.GetSize()) ThrowAutoError(11033);
  if (!list.IsAudioTrack(index)) ThrowAutoError(11037);
  list.SetTrackSelected(index, true);
  if (artist.empty() || title.empty()) ThrowAutoError(11039);
  // For a disc not yet in the database, artist and title are set and saved before the track's name
  // is.
  if (list.notInDatabase) {
    list.SetArtist(&artist);
    list.SetDiscTitle(&title);
    list.SaveTitles(true, false);
  }
  // NameCDTrack: the client's name, or "Track n" with the CD's own number.
  std::string trackName = name;
  if (trackName.empty()) {
    const cdtracks::CDTrackItem* item = list.GetItem(index);
    // The item's own number is preferred to the position; without an item, index 2 gives number 3.
    const int number = item ? int(item->GetTrackNumber()) : index + 1;
    trackName = ui::loadString(kDefaultTrackName).replace(QStringLiteral("%d"), QString::number(number)).toStdString();
  }
  list.SetTrackName(index, &trackName);
  list.SaveTitles(true, false);

  TrackDescriptor* added = nullptr;
  const int result = doc->NewTrackFromCD(list, &added, index);
  doc->UpdateAllViews(nullptr, 1);
  if (added) {
    audioview::CAudioTrackListBox* box = view.listBox();
    // The views have been updated by now, and only then is the row looked up. The new row gets the
    // selection and the caret, and AddCDTrack relies on that: it returns the track under the
    // caret.
    const int row = box->trackModel()->rowOf(added);
    if (row >= 0) {
      box->selectOnly(row);
      box->setCaret(row);
    }
  }
  doc->RefreshDiscInfoBar();
  // Both are needed: a result of 0 without a track still counts as a failure.
  return result == 0 && added;
}

const DispatchMap& CAutoAudioView::dispatchMap() const {
  // Built once, at the first call, and shared by all view objects. The lambdas must therefore
  // reach their object through s and never capture this. The helpers below are captured by value,
  // because they are locals that end when the table has been built.
  static const DispatchMap map = [] {
    auto docOf = [](CAutoObject& s) -> shell::CCDWriterDoc& {
      shell::CCDWriterDoc* doc = A(s).Document();
      if (!doc) ThrowAutoError(11032);
      return *doc;
    };
    auto command = [](CAutoObject& s, void (CMasterView::*handler)()) {
      // The view is fetched outside Guarded, so error 11035 is thrown before the guarded part
      // starts.
      CMasterView& view = A(s).BeginCall();
      return Guarded([&] {
        (view.*handler)();
        return Variant();
      });
    };
    // The track the list's caret stands on, handed out; none without one.
    auto caretTrack = [](CAutoObject& s) {
      audioview::CAudioTrackListBox* box = A(s).BeginCall().listBox();
      const int caret = box->caret();
      const audioview::TrackListItem* item = caret >= 0 ? box->trackModel()->item(caret) : nullptr;
      return Variant::Dispatch(item ? A(s).HandOut(item->track) : nullptr);
    };
    // The common end of DeleteTrack1 and DeleteTrack2. The caller must have found the track
    // already; the views are updated only after the document has let go of it.
    auto deleteTrack = [](CAutoObject& s, shell::CCDWriterDoc& doc, TrackDescriptor* track) {
      Guarded([&] { return doc.DeleteTrack(track); });
      doc.UpdateAllViews(nullptr, 1);
      (void)s;
      return Variant();
    };
    DispatchMap m;
    m.property(
         "MusicDataBasePath", VT_BSTR,
         [](CAutoObject& s, Args&) {
           // Reading without preferences gives an empty text, while setting the path goes through
           // AudioPrefs and throws 11032.
           A(s).BeginCall();
           shell::CCDWriterApp* app = A(s).app();
           if (!app || !app->preferences()) return Variant::Bstr("");
           return Variant::Bstr(app->preferences()->GetAudioPreferences().GetDatabasePath());
         },
         [](CAutoObject& s, const Variant& v) { (void)AudioPrefs(s).SetDatabasePath(AbsolutePathArgument(v.bstr())); })
        .method("AddTracks", VT_EMPTY, {},
                [command](CAutoObject& s, Args&) { return command(s, &CMasterView::OnAddTracks); })
        .method("AddWavTrack", VT_DISPATCH, {VT_BSTR},
                [caretTrack](CAutoObject& s, Args& a) {
                  CMasterView& view = A(s).BeginCall();
                  const std::string& path = AbsolutePathArgument(a[0].bstr());
                  // Only 0 means success here; other results become a null object. The track
                  // returned is the one under the caret, so this depends on AddWavTrack leaving
                  // the caret on the new row.
                  const int result = Guarded([&] { return view.AddWavTrack(path); });
                  if (result != 0) return Variant::Dispatch(nullptr);
                  return caretTrack(s);
                })
        .method("Print", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  CMasterView& view = A(s).BeginCall();
                  return Guarded([&] {
                    // Printing is sent as a command id, by the view's command routing, and not as
                    // a direct call of a handler.
                    view.OnCmdMsg(ID_FILE_PRINT, nullptr);
                    return Variant();
                  });
                })
        .method("Item", VT_DISPATCH, {VT_I2},
                [](CAutoObject& s, Args& a) {
                  A(s).BeginCall();
                  const int n = TrackNumber(a[0]);
                  shell::CCDWriterDoc* doc = A(s).Document();
                  // Numbers 1 to 99 become indexes 0 to 98.
                  TrackDescriptor* track = doc ? LayoutTrack(*doc, n - 1) : nullptr;
                  return Variant::Dispatch(track ? A(s).HandOut(track) : nullptr);
                })
        .method("Count", VT_I2, {},
                [docOf](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(LayoutTrackCount(docOf(s)))); })
        .method("AddCDTrack", VT_DISPATCH, {VT_I2, VT_BSTR},
                [caretTrack](CAutoObject& s, Args& a) {
                  A(s).BeginCall();
                  const int n = TrackNumber(a[0]);
                  // The wait cursor lasts until the lambda returns, so it also covers the
                  // hand-out.
                  ui::CWaitCursor wait;
                  const bool added = Guarded(
                      [&] { return A(s).AddCDTrackToLayout(n - 1, TextArgument(a[1].bstr(), kTrackNameChars)); });
                  if (!added) return Variant::Dispatch(nullptr);
                  // The track is in the layout by now, so error 11030 from the hand-out becomes a
                  // null object instead of a failed call. Other errors go on to the script.
                  try {
                    return caretTrack(s);
                  } catch (const AutomationException& e) {
                    if (e.code() != 11030) throw;
                    return Variant::Dispatch(nullptr);
                  }
                })
        .method("MergeSelectedTracks", VT_EMPTY, {},
                [command](CAutoObject& s, Args&) {
                  // The count is tested before the command runs, so a script with fewer than two
                  // rows selected gets 11034.
                  if (A(s).BeginCall().listBox()->selectedRows().size() < 2) ThrowAutoError(11034);
                  return command(s, &CMasterView::OnMergeTracks);
                })
        .method("ShowMusicCacheContol", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  A(s).BeginCall();
                  shell::CCDWriterApp* app = A(s).app();
                  return Guarded([&] {
                    // Without a main frame nothing happens and the call still succeeds.
                    if (app && app->mainFrame()) app->mainFrame()->executeCommand(kMusicCacheCommand);
                    return Variant();
                  });
                })
        .method("PasteSelectedItems", VT_EMPTY, {},
                [command](CAutoObject& s, Args&) { return command(s, &CMasterView::OnEditPaste); })
        .method("CopySelectedItems", VT_EMPTY, {},
                [command](CAutoObject& s, Args&) { return command(s, &CMasterView::OnEditCopy); })
        .method("CutSelectedItems", VT_EMPTY, {},
                [command](CAutoObject& s, Args&) { return command(s, &CMasterView::OnEditCut); })
        .method("DeleteTrack1", VT_EMPTY, {VT_I2},
                [docOf, deleteTrack](CAutoObject& s, Args& a) {
                  A(s).BeginCall();
                  // A number outside 1 to 99 gives 11033, while a valid number with no track
                  // behind it gives 11032.
                  const int n = TrackNumber(a[0]);
                  shell::CCDWriterDoc& doc = docOf(s);
                  TrackDescriptor* track = LayoutTrack(doc, n - 1);
                  if (!track) ThrowAutoError(11032);
                  return deleteTrack(s, doc, track);
                })
        .method("DeleteTrack2", VT_EMPTY, {VT_DISPATCH},
                [docOf, deleteTrack](CAutoObject& s, Args& a) {
                  A(s).BeginCall();
                  // An object that is not a track object comes back as null and counts as a bad
                  // argument.
                  auto* given = FromDispatch<CAutoTrack>(a[0]);
                  if (!given) ThrowAutoError(11033);
                  shell::CCDWriterDoc& doc = docOf(s);
                  TrackDescriptor* track = nullptr;
                  // FindTrack reports a track that is gone as 11036. It is turned into 11032 here,
                  // so both delete methods answer a missing track alike.
                  try {
                    track = &given->FindTrack();
                  } catch (const AutomationException&) {
                    ThrowAutoError(11032);
                  }
                  return deleteTrack(s, doc, track);
                })
        .method("SelItemRange", VT_BOOL, {VT_I2, VT_I2, VT_BOOL},
                [](CAutoObject& s, Args& a) {
                  audioview::CAudioTrackListBox* box = A(s).BeginCall().listBox();
                  const int first = TrackNumber(a[0]) - 1, last = TrackNumber(a[1]) - 1;
                  // The ends may come in either order, and the upper one is cut to the last row.
                  // In a list of 5, the range 8 to 3 gives lo 2 and hi 4, which are tracks 3 to 5.
                  const int lo = std::min(first, last), hi = std::min(std::max(first, last), box->count() - 1);
                  // This also catches the empty list, where hi is -1, before any index is made
                  // from it.
                  if (lo >= box->count()) return Variant::Bool(false);
                  const auto flag = a[2].boolVal() ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
                  // Only the rows of the range change; the rest of the selection stays as it was.
                  box->selectionModel()->select(
                      QItemSelection(box->trackModel()->index(lo), box->trackModel()->index(hi)), flag);
                  return Variant::Bool(true);
                })
        .method("SelectTrack", VT_BOOL, {VT_I2, VT_BOOL},
                [](CAutoObject& s, Args& a) {
                  audioview::CAudioTrackListBox* box = A(s).BeginCall().listBox();
                  const int row = TrackNumber(a[0]) - 1;
                  // A number past the end of the list gives false, not an error. As in
                  // SelItemRange, the other rows keep their state.
                  if (row >= box->count()) return Variant::Bool(false);
                  box->selectionModel()->select(box->trackModel()->index(row), a[1].boolVal()
                                                                                   ? QItemSelectionModel::Select
                                                                                   : QItemSelectionModel::Deselect);
                  return Variant::Bool(true);
                })
        .method("SetPlayerProperties", VT_BOOL, {VT_BSTR, VT_BSTR},
                [](CAutoObject& s, Args& a) {
                  shell::CCDWriterDoc* doc = A(s).Document();
                  audio::CDPlayer* player = doc ? doc->cdPlayer() : nullptr;
                  // A missing player gives false here, whereas AddCDTrackToLayout throws 11032 for
                  // it.
                  if (!player) return Variant::Bool(false);
                  cdtracks::CDTrackList& list = player->trackList;
                  const std::string& artist = TextArgument(a[0].bstr(), kDiscTitleChars);
                  const std::string& title = TextArgument(a[1].bstr(), kDiscTitleChars);
                  // An empty argument is passed on as a null pointer, not as an empty text; the
                  // same holds for the title.
                  list.SetArtist(artist.empty() ? nullptr : &artist);
                  list.SetDiscTitle(title.empty() ? nullptr : &title);
                  list.SaveTitles(true, false);
                  return Variant::Bool(true);
                })
        .method("IsCacheEnabled", VT_BOOL, {},
                [](CAutoObject& s, Args&) { return Variant::Bool(AudioPrefs(s).GetMusicCacheEnabled() != 0); })
        .method("SetCacheDirectory", VT_I2, {VT_BSTR, VT_BOOL, VT_BOOL},
                [](CAutoObject& s, Args& a) {
                  // Fetched before Guarded, so a missing view or missing preferences is reported
                  // before the path is examined.
                  preferences::CAudioPreferences& prefs = AudioPrefs(s);
                  return Guarded([&] {
                    // The result code goes to the script as a number, cut to 16 bits, and is not
                    // turned into an error.
                    return Variant::I2(std::int16_t(
                        prefs.SetMusicCachePath(AbsolutePathArgument(a[0].bstr()), a[1].boolVal(), a[2].boolVal())));
                  });
                })
        .method("EnableMusicCache", VT_EMPTY, {VT_BOOL},
                [](CAutoObject& s, Args& a) {
                  preferences::CAudioPreferences& prefs = AudioPrefs(s);
                  return Guarded([&] {
                    // The preference is a number, written as 1 or 0; IsCacheEnabled takes any
                    // value but 0 as enabled.
                    prefs.SetMusicCacheEnabled(a[0].boolVal() ? 1 : 0);
                    return Variant();
                  });
                })
        .method("SetCacheSizeInMB", VT_I2, {VT_I4, VT_BOOL, VT_BOOL},
                [](CAutoObject& s, Args& a) {
                  preferences::CAudioPreferences& prefs = AudioPrefs(s);
                  return Guarded([&] {
                    return Variant::I2(std::int16_t(
                        prefs.SetMusicCacheSize(std::uint32_t(a[0].i4()), a[1].boolVal(), a[2].boolVal())));
                  });
                })
        .method("GetCacheSizeInMB", VT_I4, {},
                [](CAutoObject& s, Args&) { return Variant::I4(std::int32_t(AudioPrefs(s).GetMusicCacheSizeMB())); })
        .method("GetCacheDirectory", VT_BSTR, {},
                [](CAutoObject& s, Args&) { return Variant::Bstr(AudioPrefs(s).GetMusicCachePath()); })
        .method("MakePreferencesPermanent", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  preferences::CAudioPreferences& prefs = AudioPrefs(s);
                  return Guarded([&] {
                    // No other method in this table calls Save.
                    prefs.Save();
                    return Variant();
                  });
                })
        .method("RefreshPreferences", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  preferences::CAudioPreferences& prefs = AudioPrefs(s);
                  return Guarded([&] {
                    prefs.Load();
                    return Variant();
                  });
                })
        .newEnum([](CAutoObject& s, Args&) {
          A(s).BeginCall();
          return Variant::Dispatch(NewObject<CTrackEnum>("CTrackEnum", A(s)));
        })
        .defaultItem();
    return m;
  }();
  return map;
}

// ---- CAutoTrack

TrackDescriptor& CAutoTrack::FindTrack() {
  shell::CCDWriterDoc* doc = owner_->Document();
  const int count = doc ? doc->GetTrackCount() : 0;
  // The search runs over all document tracks, leading data tracks included, since it goes by
  // identifier and not by number. An empty identifier must find nothing, or it would match the
  // first track whose GUID is empty.
  for (int i = 0; i < count && !identifier_.empty(); ++i)
    if (TrackDescriptor* t = doc->GetTrack(i); t && t->GetGuid() == identifier_) return *t;
  ThrowAutoError(11036);
}

const DispatchMap& CAutoTrack::dispatchMap() const {
  static const DispatchMap map = [] {
    DispatchMap m;
    m.property(
         "TrackName", VT_BSTR, [](CAutoObject& s, Args&) { return Variant::Bstr(T(s).FindTrack().GetName()); },
         [](CAutoObject& s, const Variant& v) {
           T(s).FindTrack().SetName(TextArgument(v.bstr(), kTrackNameChars));
           // The new name is already in the track; this marks the document as changed and has the
           // views show it.
           if (shell::CCDWriterDoc* doc = T(s).owner().Document()) {
             doc->SetModifiedFlag();
             doc->UpdateAllViews(nullptr, 1);
           }
         })
        .property(
            "TrackID", VT_I2,
            [](CAutoObject& s, Args&) {
              TrackDescriptor& track = T(s).FindTrack();
              shell::CCDWriterDoc* doc = T(s).owner().Document();
              if (!doc) return Variant::I2(-1);
              // The number is worked out from the track's present position, so it follows moves
              // and deletions. With one leading data track, document index 3 is layout index 2 and
              // gives 3. A track outside the layout's own, such as that data track, gives -1.
              for (int i = 0; i < LayoutTrackCount(*doc); ++i)
                if (LayoutTrack(*doc, i) == &track) return Variant::I2(std::int16_t(i + 1));
              return Variant::I2(-1);
            },
            [](CAutoObject& s, const Variant& v) {
              // The track is found before the number is checked, so a track that is gone gives
              // 11036 even with a bad number. Setting the number moves the track, and the views
              // are updated only if MoveTrackTo reports true.
              TrackDescriptor& track = T(s).FindTrack();
              const int n = TrackNumber(v);
              shell::CCDWriterDoc* doc = T(s).owner().Document();
              if (!doc) ThrowAutoError(11032);
              if (Guarded([&] { return doc->MoveTrackTo(&track, n); })) doc->UpdateAllViews(nullptr, 1);
            })
        .method("Preview", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  TrackDescriptor& track = T(s).FindTrack();
                  shell::CCDWriterDoc* doc = T(s).owner().Document();
                  return Guarded([&] {
                    if (doc) {
                      // An open preview is closed before the next one starts.
                      doc->ClosePreviewWindow();
                      doc->PreviewTrack(&track);
                    }
                    return Variant();
                  });
                })
        .method("ShowProperties", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  TrackDescriptor& track = T(s).FindTrack();
                  shell::CCDWriterDoc* doc = T(s).owner().Document();
                  return Guarded([&] {
                    if (doc) doc->ShowTrackProperties(&track);
                    return Variant();
                  });
                })
        .method("Split", VT_BOOL, {},
                [](CAutoObject& s, Args&) {
                  TrackDescriptor& track = T(s).FindTrack();
                  shell::CCDWriterDoc* doc = T(s).owner().Document();
                  // A split needs at least two sources, so SplitTrack is not called for fewer.
                  // These cases and a refused split give false, not an error, and leave the views
                  // alone.
                  if (!doc || track.GetSourceCount() < 2 || !doc->SplitTrack(&track)) return Variant::Bool(false);
                  doc->UpdateAllViews(nullptr, 1);
                  return Variant::Bool(true);
                })
        .method("PreRecordToMusicCache", VT_BOOL, {},
                [](CAutoObject& s, Args&) {
                  TrackDescriptor& track = T(s).FindTrack();
                  return Variant::Bool(audioview::PreRecordToMusicCache({&track}));
                })
        .method("PreRecordToWAV", VT_BOOL, {VT_BSTR}, [](CAutoObject& s, Args& a) {
          TrackDescriptor& track = T(s).FindTrack();
          bool copied = false;
          const bool ok = audioview::PreRecordToWaveFile(&track, AbsolutePathArgument(a[0].bstr()), &copied);
          // Tested apart from ok: once copied is set, the document counts as changed even if the
          // call as a whole returns false.
          if (copied)
            if (shell::CCDWriterDoc* doc = T(s).owner().Document()) doc->SetModifiedFlag();
          return Variant::Bool(ok);
        });
    return m;
  }();
  return map;
}

}  // namespace discforge::automation
