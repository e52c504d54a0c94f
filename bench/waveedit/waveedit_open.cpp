// Opens a WAV file as a document window does, with a work copy in WORKDIR, and waits until the
// overview builder has finished (which also puts every block in the work copy).
// Usage: waveedit_open FILE.wav WORKDIR [DISPLAY-WIDTH (1920)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "apps/waveedit/model/low_res.h"
#include "apps/waveedit/model/wave_doc.h"
#include "apps/waveedit/model/wave_view_state.h"

namespace {
// Answers every question with a refusal or no path, so the run never waits for a user.
struct Prompts : waveedit::DocPrompts {
  bool ConfirmSave(const std::string&) override { return false; }
  std::optional<std::string> AskSaveAsPath(const std::string&) override { return std::nullopt; }
};
// Hands the overview builder its document and zoom. It keeps a reference, so the document must
// outlive it, while the zoom is a copy taken at construction.
struct Owner : waveedit::OverviewOwner {
  waveedit::CWAVEDoc& doc;
  std::uint32_t fit;
  Owner(waveedit::CWAVEDoc& d, std::uint32_t f) : doc(d), fit(f) {}
  bool IsNewDocument() override { return doc.IsNewDocument(); }
  std::uint32_t FitZoom() override { return fit; }
  waveedit::CAudioSequence& Sequence() override { return *doc.GetSequence(); }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE.wav WORKDIR [DISPLAY-WIDTH]\n", argv[0]);
    return 2;
  }
  // The clock starts before the document exists, so opening the file counts in the printed time.
  const auto t0 = std::chrono::steady_clock::now();
  waveedit::CWAVESettings settings;
  settings.m_workingDirectory = std::string(argv[2]) + "/";
  Prompts prompts;
  waveedit::CWAVEDoc doc(settings, waveedit::NullProgress::instance(), prompts);
  if (!doc.OnOpenDocument(argv[1])) {
    std::fprintf(stderr, "%s: not a WAV file the editor can edit\n", argv[1]);
    return 1;
  }
  waveedit::CLowResPyramid pyramid;
  waveedit::WaveViewState view(*doc.GetSequence(), pyramid);
  view.RecomputeZoom(argc > 3 ? std::atoi(argv[3]) : 1920, settings.GetMaxZoomOnOpen());
  view.RecomputeDisplay(false);
  // Made after the zoom is computed, because later changes to view.fitZoom would not reach the
  // owner.
  Owner owner(doc, view.fitZoom);
  waveedit::StartOverview(pyramid, owner, true);
  waveedit::CAudioSequence& seq = *doc.GetSequence();
  const std::uint32_t last = seq.GetLastBlockIndex();
  for (;;) {
    {
      // The lock ends with this inner block, before the sleep, so other threads can take the
      // sequence's mutex between polls.
      std::lock_guard<std::recursive_mutex> hold(seq.Mutex());
      // The last block's presence in the work copy is taken as the end of the build; polling adds
      // about 2 ms at most, plus scheduling delay.
      if (seq.WorkPresence().Test(last)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Stopped after the time is taken and before the document closes, since the owner reaches the
  // sequence through the document.
  waveedit::StopOverview(pyramid);
  std::printf("open %.3f levels %zu fit %u\n", t, pyramid.LevelCount(), view.fitZoom);
  doc.OnCloseDocument();
  return 0;
}
