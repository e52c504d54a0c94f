/*
 * Builds discs from nested track lists and runs dialogs under a temporary modal runner, so a test
 * can drive them from code.
 */
#include "progress_fixture.h"

#include <QCoreApplication>

namespace recording::ui::testing {

std::unique_ptr<engine::DiscDescriptor> makeDisc(const std::vector<std::vector<TrackSpec>>& sessions) {
  auto disc = std::make_unique<engine::DiscDescriptor>();
  for (const auto& tracks : sessions) {
    disc->AddSession();
    engine::SesnDescriptor* session = disc->GetLastSession();
    for (const TrackSpec& spec : tracks) {
      auto track = std::make_unique<engine::TrackDescriptor>();
      track->SetTrackType(spec.audio ? 0 : 1);
      track->SetName(spec.name);
      track->AddSource(std::make_unique<LengthSource>(spec.blocks, spec.files));
      session->AddTrack(std::move(track));
    }
  }
  return disc;
}

int runModal(::ui::CDialog& dlg, const std::function<void()>& body, const std::function<int(::ui::CDialog&)>& nested) {
  ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) {
    // Dialogs opened while body runs reach this same runner, so the address tells them from dlg.
    if (&d != &dlg) return nested ? nested(d) : int(::ui::IDCANCEL);
    d.show();
    body();
    return d.result();
  });
  // The runner holds this call's arguments by reference, so it is removed as soon as DoModal
  // returns.
  const int r = dlg.DoModal();
  ::ui::CDialog::setModalRunner(nullptr);
  return r;
}

void drain() {
  // Later passes pick up calls that earlier handlers posted; the count is fixed.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace recording::ui::testing
