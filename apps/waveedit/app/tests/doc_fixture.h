#pragma once
// waveedit's documents in a test: a fresh home, a working folder for the work copies and a folder
// for the sound files, and prompts that save without asking for a path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/model/audio_sequence.h"
#include "formats/media/wave_out.h"
#include "platform/core/testing/test_env.h"

namespace waveedit::testing {

struct SavingPrompts : DocPrompts {
  bool ConfirmSave(const std::string&) override { return true; }
  std::optional<std::string> AskSaveAsPath(const std::string&) override { return std::nullopt; }
};

class DocFixture : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    settings.m_workingDirectory = (work.path() / "").string();
  }
  void TearDown() override {
    media::SetSinkFactory(nullptr);
    HomeFixture::TearDown();
  }
  // Playback goes into WAV files named by `file` at each start (as a sound card would pace it
  // when `realTime`).
  void playInto(std::function<std::filesystem::path()> file, bool realTime = false) {
    media::SetSinkFactory(
        [file = std::move(file), realTime] { return std::make_unique<media::WavFileSink>(file(), realTime); });
  }
  // The sound file `p` as a document in a window of `frame`.
  CWAVEMDIChildWnd* open(CMainFrame& frame, const std::filesystem::path& p) {
    auto doc = std::make_unique<CWAVEDoc>(settings, frame, prompts);
    EXPECT_TRUE(doc->OnOpenDocument(p.string()));
    return frame.AddDocument(std::move(doc));
  }

  platform::testing::TempDir work, files;
  CWAVESettings settings;
  SavingPrompts prompts;
};

// The document's sample bytes as its sequence reads them, at most its frames' worth.
inline std::vector<std::uint8_t> documentBytes(CAudioSequence& seq) {
  std::vector<std::uint8_t> out;
  const std::size_t total = std::size_t{seq.GetFrameCount()} * seq.CurrentFormat().blockAlign;
  CDataBlock b(0, {}, seq.GetBlockSize());
  for (b.m_index = 0; out.size() < total && seq.ReadBlock(b) && b.length_; ++b.m_index)
    out.insert(out.end(), b.data(), b.data() + b.length_);
  out.resize(std::min(out.size(), total));
  return out;
}

}  // namespace waveedit::testing
