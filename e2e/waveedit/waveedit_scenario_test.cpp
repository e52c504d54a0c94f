// A user edits a sound in waveedit, offscreen, as its own tests drive it: a WAV made by sox is
// opened, faded in over its whole length, normalised (Amplify at the percentage that brings the
// peak to full scale) and saved under a new name through the File menu. sox reads the result; its
// facts and statistics must be those a python3 reference computes from the source samples.
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "apps/waveedit/app/bars.h"
#include "apps/waveedit/app/effects.h"
#include "apps/waveedit/app/main_frame.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/message_box.h"

namespace waveedit {
namespace {

namespace fs = std::filesystem;
using platform::testing::runTool;

constexpr unsigned kFade = 32791, kAmplify = 32800, kSaveAs = 57604;

struct SaveAsPrompts : DocPrompts {
  bool ConfirmSave(const std::string&) override { return true; }
  std::optional<std::string> AskSaveAsPath(const std::string&) override { return target; }
  void ReportSaveFailure(const std::string& path, const std::string& reason) override {
    ADD_FAILURE() << "saving " << path << " failed: " << reason;
  }
  std::string target;
};

// The numbers of "name value" lines, or of sox's "Name:   value" lines.
std::map<std::string, double> numbers(const std::string& text) {
  std::map<std::string, double> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    std::string key = colon == std::string::npos ? line.substr(0, line.find(' ')) : line.substr(0, colon);
    const std::string value = line.substr(colon == std::string::npos ? key.size() : colon + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    try {
      out[key] = std::stod(value);
    } catch (const std::exception&) {
    }
  }
  return out;
}

// Sets a parameter through its control as the user drags it; vertical effect sliders run upside
// down. Answers the value label the page then shows.
std::string setControl(CFxGenPage& page, int param, int value) {
  QWidget* c = page.control(param);
  if (auto* fx = qobject_cast<CFxSlider*>(c))
    fx->setValue(fx->maximum() + fx->minimum() - value);
  else if (auto* slider = qobject_cast<QSlider*>(c))
    slider->setValue(value);
  return page.valueLabel(param)->text().toStdString();
}

class WaveeditScenario : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    settings.m_workingDirectory = (work.path() / "").string();
    settings.m_backgroundProcessing = 0;
  }
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    HomeFixture::TearDown();
  }
  // Runs an Effects command; `act` stands in for the user on its sheet and presses OK.
  int runEffect(CWAVEMDIChildWnd* child, unsigned id, const std::function<void(CFxGenPage&)>& act) {
    ui::CDialog::setModalRunner([&act](ui::CDialog& d) {
      auto& sheet = dynamic_cast<CFxSheet&>(d);
      act(*qobject_cast<CFxGenPage*>(sheet.GetPage(0)));
      sheet.OnOK();
      return int(ui::IDOK);
    });
    const int r = child->OnEffect(id);
    ui::CDialog::setModalRunner(nullptr);
    return r;
  }
  platform::testing::TempDir work, files;
  CWAVESettings settings;
  SaveAsPrompts prompts;
};

TEST_F(WaveeditScenario, FadeAndNormaliseMatchAPythonReference) {
  REQUIRE_TOOL(sox, "sox");
  const fs::path source = files / "tones.wav", result = files / "edited.wav";
  const std::string reference = DISCFORGE_SOURCE_DIR "/e2e/waveedit/edit_reference.py";
  // Two tones at half scale, one a channel, without dither so the samples are sox's own.
  std::string log;
  ASSERT_EQ(runTool({sox, "-D", "-n", "-r", "8000", "-b", "16", "-c", "2", source.string(), "synth", "1.5", "sine",
                     "440", "sine", "620", "vol", "0.5"},
                    &log),
            0)
      << log;
  const fs::path kept = files / "kept.wav";
  fs::copy_file(source, kept);

  // The percentage that normalises the faded sound, as the user would read it off the peak.
  ASSERT_EQ(runTool({"/usr/bin/python3", reference, source.string(), "0", "100", "peak"}, &log), 0) << log;
  auto want = numbers(log);
  ASSERT_TRUE(want.count("percent")) << log;
  const int percent = int(want["percent"]);
  ASSERT_GT(percent, 150) << "the source peaks near half scale";

  CMainFrame frame(settings);
  frame.show();
  auto doc = std::make_unique<CWAVEDoc>(settings, frame, prompts);
  ASSERT_TRUE(doc->OnOpenDocument(source.string()));
  CWAVEMDIChildWnd* child = frame.AddDocument(std::move(doc));
  child->state().selection = false;
  ASSERT_EQ(runEffect(child, kFade,
                      [](CFxGenPage& page) {
                        EXPECT_EQ(setControl(page, 0, 0), "0%");
                        EXPECT_EQ(setControl(page, 1, 100), "100%");
                      }),
            0);
  ASSERT_EQ(runEffect(child, kAmplify,
                      [percent](CFxGenPage& page) {
                        for (int channel : {0, 1})
                          EXPECT_EQ(setControl(page, channel, percent), std::to_string(percent) + "%");
                      }),
            0);
  prompts.target = result.string();
  ui::ScriptedMessageBoxes boxes;
  frame.commandBars().findAction(kSaveAs)->trigger();
  EXPECT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
  ASSERT_TRUE(fs::exists(result));
  EXPECT_EQ(platform::testing::readFile(source), platform::testing::readFile(kept)) << "Save As left the source";

  ASSERT_EQ(runTool({"/usr/bin/python3", reference, source.string(), "0", "100", std::to_string(percent)}, &log), 0)
      << log;
  want = numbers(log);
  std::string info;
  ASSERT_EQ(runTool({sox, "--i", result.string()}, &info), 0) << info;
  const auto facts = numbers(info);
  EXPECT_EQ(facts.at("Channels"), 2) << info;
  EXPECT_EQ(facts.at("Sample Rate"), 8000) << info;
  EXPECT_EQ(facts.at("Precision"), 16) << info;
  EXPECT_NE(info.find("= " + std::to_string(std::int64_t(want.at("samples"))) + " samples"), std::string::npos) << info;
  EXPECT_NE(info.find("16-bit Signed Integer PCM"), std::string::npos) << info;

  std::string stat;
  ASSERT_EQ(runTool({sox, result.string(), "-n", "stat"}, &stat), 0) << stat;
  const auto got = numbers(stat);
  // A sample may differ from the reference by one step before the gain, by two after it, from
  // where the gain's rounding falls; sox prints six decimals.
  const double step = 3.0 / 32768 + 1e-6;
  const struct {
    const char* sox;
    const char* python;
  } rows[] = {{"Maximum amplitude", "maximum"},
              {"Minimum amplitude", "minimum"},
              {"Mean    norm", "mean_norm"},
              {"Mean    amplitude", "mean"},
              {"RMS     amplitude", "rms"}};
  for (const auto& r : rows) {
    ASSERT_TRUE(got.count(r.sox)) << r.sox << " missing in:\n" << stat;
    EXPECT_NEAR(got.at(r.sox), want.at(r.python), step) << r.sox << "\n" << stat << log;
  }
  // Normalised: the peak reaches full scale to within the percentage's step.
  EXPECT_GT(std::max(got.at("Maximum amplitude"), -got.at("Minimum amplitude")), 0.99) << stat;
}

}  // namespace
}  // namespace waveedit
