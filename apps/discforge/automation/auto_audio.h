#pragma once
// The "Audio Tracks" view as automation objects: CAutoAudioView (the view, and the collection of
// the first session's tracks), CTrackEnum (its enumerator) and CAutoTrack (one track). A track
// object names its track by an identifier stored in the track; handing out a newer object for the
// same track replaces it, so only the newest object of a track works (older ones answer 11036).
//
// One audio object per view, made on the view's first request; it lives with the view and a
// client reference that outlives the view answers 11035. UI thread only.
#include <QPointer>

#include <string>

#include "platform/automation/auto_enum.h"
#include "platform/automation/auto_object.h"

namespace engine {
class TrackDescriptor;
}
namespace audio {
class CDPlayer;
}
namespace discforge::audioview {
class CMasterView;
}
namespace discforge::shell {
class CCDWriterApp;
class CCDWriterDoc;
}  // namespace discforge::shell

namespace discforge::automation {

using namespace platform::automation;

// The document's audio getter hands out the object of `app`'s "Audio Tracks" view; nullptr takes
// the registration back.
void RegisterAudioViewObject(shell::CCDWriterApp* app);

class CAutoAudioView : public CAutoObject, public EnumerableCollection {
 public:
  // `app` gives the audio preferences (none: the preference members answer 11032).
  CAutoAudioView(audioview::CMasterView* view, shell::CCDWriterApp* app);
  const char* className() const override { return "CAutoAudioView"; }
  const DispatchMap& dispatchMap() const override;

  static Ref<CAutoAudioView> Of(audioview::CMasterView& view, shell::CCDWriterApp* app);

  // The view, or 11035 when it is gone.
  audioview::CMasterView& BeginCall();
  // The view's layout document, nullptr without one.
  shell::CCDWriterDoc* Document();
  // A new object for `track`, which takes a new identifier (older objects of it stop working).
  Ref<CAutoObject> HandOut(engine::TrackDescriptor* track);
  shell::CCDWriterApp* app() const { return app_; }

  std::int32_t EnumCount() override;
  Ref<CAutoObject> EnumItem(std::int32_t n) override;

 private:
  bool AddCDTrackToLayout(int index, const std::string& name);
  static std::string NewTrackIdentifier();

  QPointer<audioview::CMasterView> view_;
  shell::CCDWriterApp* app_;
};

using CTrackEnum = CCollectionEnum<CAutoAudioView, std::int16_t>;

class CAutoTrack : public CAutoObject {
 public:
  CAutoTrack(Ref<CAutoAudioView> owner, std::string identifier)
      : owner_(std::move(owner)), identifier_(std::move(identifier)) {}
  ~CAutoTrack() override { identifier_.clear(); }
  const char* className() const override { return "CAutoTrack"; }
  const DispatchMap& dispatchMap() const override;

  // The first track of the first session carrying this object's identifier, else 11036.
  engine::TrackDescriptor& FindTrack();
  CAutoAudioView& owner() const { return *owner_; }

 private:
  Ref<CAutoAudioView> owner_;
  std::string identifier_;
};

}  // namespace discforge::automation
