// The Effects menu offscreen: the pages' controls and presets, the commands on a document (Undo,
// a failing write, format conversion), the preview into a WAV-file sink, and pictures of the
// sheets.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "apps/waveedit/app/bars.h"
#include "apps/waveedit/app/effects.h"
#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/tests/doc_fixture.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "formats/media/wave_out.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace waveedit {
namespace {

using platform::testing::runTool;

// Fixture for driving effect sheets with no user present. A modal runner takes the place of the
// dialog's own loop, played sound lands in a file, and TearDown drops the global hooks a test may
// have left set.
class EffectsTest : public testing::DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    // Small on purpose, so that short sounds still need several blocks: the 3172 frames of 4 bytes
    // in CommandsOnADocument make 12688 bytes, over three times 4096.
    settings.m_blockSize = 4096;
    settings.m_backgroundProcessing = 0;
    // The lambda is asked for a path at each playback start and gives the same one each time, so a
    // test reads played() before it starts the next playback.
    playInto([this] { return played(); });
  }
  void TearDown() override {
    // Both hooks are global and would reach into the next test. This also covers a test that ended
    // early, since TearDown still runs after a failed ASSERT or an exception.
    ui::CDialog::setModalRunner(nullptr);
    SetAcceptedFormats(nullptr);
    DocFixture::TearDown();
  }
  std::filesystem::path played() const { return files.path() / "played.wav"; }
  // Runs an Effects command with `act` standing in for the user; answers the command's result.
  int runEffect(CWAVEMDIChildWnd* child, unsigned id, const std::function<int(CFxSheet&, CFxGenPage&)>& act) {
    // The runner gets the dialog that would have been shown, and what it returns stands for the
    // button pressed. Returning IDOK or IDCANCEL does not call a handler, so each act calls OnOK
    // or OnCancel itself before returning.
    ui::CDialog::setModalRunner([&act](ui::CDialog& d) {
      // A reference cast throws std::bad_cast when the command opens some other kind of dialog, so
      // the test fails here instead of acting on the wrong object. Page 0 must be the effect's
      // page.
      auto& sheet = dynamic_cast<CFxSheet&>(d);
      return act(sheet, *qobject_cast<CFxGenPage*>(sheet.GetPage(0)));
    });
    const int r = child->OnEffect(id);
    // The runner holds a reference to `act`, which belongs to the caller, so it must not stay
    // installed after this call.
    ui::CDialog::setModalRunner(nullptr);
    return r;
  }
  // Reads the whole sound block by block through the sequence, so edits show up as the document
  // sees them and not as the file on disk has them.
  static std::vector<std::uint8_t> bytes(CAudioSequence& seq) {
    std::vector<std::uint8_t> out;
    const std::uint64_t total = std::uint64_t{seq.GetFrameCount()} * seq.CurrentFormat().blockAlign;
    CDataBlock b(0, {}, seq.GetBlockSize());
    for (b.m_index = 0; out.size() < total; ++b.m_index) {
      // A failed read or an empty block ends the loop. The result is then shorter than `total`,
      // and a comparison with the expected bytes fails instead of the loop running forever.
      if (!seq.ReadBlock(b, false) || b.length_ == 0) break;
      out.insert(out.end(), b.data(), b.data() + b.length_);
    }
    // The last block may bring more bytes than the frames account for, so the surplus is cut. The
    // result is never padded, because the smaller size wins.
    out.resize(std::min<std::size_t>(out.size(), total));
    return out;
  }
};

// Shows the sheet of `command` for a sound of `facts` without a document, `act` standing in for
// the user.
void withSheet(unsigned command, const FxDocFacts& facts, const std::function<void(CFxGenPage&, CFxProcessor&)>& act) {
  // The processor is declared before the sheet that points to it, so it is destroyed after it. No
  // document is involved; 0 and 100 are just a range to build it with.
  auto p = MakeFxProcessor(command, facts, 0, 100);
  CFxSheet sheet(p->Info()->caption, nullptr, p.get());
  CFxGenPage* page = MakeFxPage(*p, facts);
  sheet.AddPage(page);
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    // The sheet has to be really shown, because isVisible() on a control is true only when its
    // ancestors are visible too.
    d.show();
    act(*page, *p);
    // Every sheet opened here ends as cancelled, so whatever a test finds afterwards, such as a
    // saved preset, did not depend on OK.
    return ui::IDCANCEL;
  });
  sheet.DoModal();
  ui::CDialog::setModalRunner(nullptr);
}

// A CFxSlider can run upside down: on the echo's control 2, position 1750 of 0..2000 stands for
// 250. Value() gives the parameter's number, while QSlider::value() would give the position. The
// CFxSlider cast comes first because such a control passes the QSlider cast as well.
int sliderValue(QWidget* w) {
  if (auto* fx = qobject_cast<CFxSlider*>(w)) return fx->Value();
  return qobject_cast<QSlider*>(w)->value();
}

// Ranges, defaults and labels of the pages for a 16-bit stereo sound at 44100 Hz.
TEST_F(EffectsTest, PagesShowTheirRangesDefaultsAndLabels) {
  // One row is one parameter of one command: its index on the page, the slider's ends, the default
  // and the label text at that default. {32779, 2, 0, 2000, 1000, "1000ms"} says that parameter 2
  // of the echo runs from 0 to 2000 and starts at 1000.
  struct Row {
    unsigned command;
    int param, min, max, value;
    const char* label;
  } rows[] = {
      {32779, 0, 0, 100, 100, "100%"},     {32779, 2, 0, 2000, 1000, "1000ms"}, {32779, 3, 0, 100, 60, "60%"},
      {32786, 1, 0, 100, 50, "50%"},       {32786, 2, 0, 15, 5, "5ms"},         {32786, 4, 0, 5, 2, "2Hz"},
      {32786, 5, 0, 10, 6, "6s"},          {32787, 0, 0, 100, 0, "0%"},         {32787, 2, -12, 12, 0, "0"},
      {32788, 0, 1, 25, 25, "25 Samples"}, {32788, 1, 1, 12, 2, "2 Samples"},   {32789, 0, -14, 14, 0, "0"},
      {32789, 9, -14, 14, 0, "0"},         {32791, 0, 0, 100, 0, "0%"},         {32791, 1, 0, 100, 100, "100%"},
      {32791, 2, -100, 100, 0, ""},        {32800, 0, 0, 200, 200, "200%"},     {32800, 1, 0, 200, 200, "200%"},
  };
  // The order is sample rate, bits per sample, channels.
  const FxDocFacts facts{44100, 16, 2};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.command) + "/" + std::to_string(r.param));
    withSheet(r.command, facts, [&](CFxGenPage& pg, CFxProcessor&) {
      CFxGenPage* page = &pg;
      QWidget* c = page->control(r.param);
      auto* slider = qobject_cast<QSlider*>(c);
      // ASSERT returns from the lambda only, so a missing slider ends this row and the loop goes
      // on with the next.
      ASSERT_NE(slider, nullptr);
      EXPECT_EQ(slider->minimum(), r.min);
      EXPECT_EQ(slider->maximum(), r.max);
      EXPECT_EQ(sliderValue(c), r.value);
      EXPECT_EQ(page->valueLabel(r.param)->text().toStdString(), r.label);
      EXPECT_EQ(page->presetCombo()->itemText(0), "(Default)");
      // Nothing can be saved while the combo still shows the default; PresetsThroughThePage checks
      // that typing a name enables the button.
      EXPECT_FALSE(page->saveButton()->isEnabled());
    });
  }
}

// The flange, pitch shift and pop removal pages set their controls in titled groups, each holding
// its own parameters' sliders and labels; the window slider of pop removal shows its ends.
TEST_F(EffectsTest, PagesGroupTheirParameters) {
  // `params` lists the indexes that belong inside the titled group. Those not listed must lie
  // outside it, so a control put in the wrong group fails as well as a missing one.
  struct Row {
    unsigned command;
    const char* title;
    std::vector<int> params;
  } rows[] = {
      {32786, "Output Mix", {0, 1}}, {32786, "Delay", {2, 3}}, {32786, "Sweep", {4, 5}},
      {32787, "Output Mix", {0, 1}}, {32787, "Pitch", {2}},    {32788, "Window Size", {0}},
      {32788, "Pop Width", {1}},
  };
  const FxDocFacts facts{44100, 16, 2};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.command) + " " + r.title);
    withSheet(r.command, facts, [&](CFxGenPage& page, CFxProcessor& p) {
      QGroupBox* group = nullptr;
      for (QGroupBox* g : page.findChildren<QGroupBox*>())
        if (g->title() == r.title) group = g;
      ASSERT_NE(group, nullptr);
      ASSERT_TRUE(group->isVisible());
      // Goes over all parameters of the processor and not just the row's. For "Delay" with {2, 3},
      // parameters 0, 1, 4 and 5 are checked to be outside.
      for (int i = 0; i < int(p.Info()->params.size()); ++i) {
        const bool in = std::find(r.params.begin(), r.params.end(), i) != r.params.end();
        EXPECT_EQ(group->isAncestorOf(page.control(i)), in) << "parameter " << i;
        EXPECT_EQ(group->isAncestorOf(page.valueLabel(i)), in) << "parameter " << i;
      }
      // The two end labels must match the slider's range of 1 to 25. Only visible labels count, so
      // a hidden leftover with the right text does not satisfy the check.
      if (std::string(r.title) == "Window Size") {
        QStringList texts;
        for (QLabel* l : group->findChildren<QLabel*>())
          if (l->isVisible()) texts.append(l->text());
        EXPECT_TRUE(texts.contains("1")) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains("25")) << texts.join('|').toStdString();
      }
    });
  }
}

// Which controls a page offers depends on the sound: channels, sample size and rate.
TEST_F(EffectsTest, PagesFollowTheSound) {
  // Three index lists per sound: controls taken off the page, controls left but greyed, and
  // controls ready for use. Mono and stereo share one numbering: amplify uses parameter 2 for mono
  // and 0 and 1 for stereo. For the equaliser, more of the upper bands go grey as the rate falls,
  // and a sound at 8000 Hz holds nothing above 4000 Hz.
  struct Row {
    const char* what;
    unsigned command;
    FxDocFacts facts;
    std::vector<int> hidden, disabled, shown;
  } rows[] = {
      {"EQ at 22050 Hz", 32789, {22050, 16, 2}, {}, {9}, {7, 8}},
      {"EQ at 8000 Hz", 32789, {8000, 8, 1}, {}, {7, 8, 9}, {6}},
      {"fade mono", 32791, {44100, 16, 1}, {}, {2, 3}, {0, 1}},
      {"fade stereo", 32791, {44100, 16, 2}, {}, {}, {2, 3}},
      {"invert mono", 32796, {44100, 16, 1}, {1, 2, 3}, {}, {0}},
      {"invert stereo", 32796, {44100, 8, 2}, {0}, {}, {1, 2, 3}},
      {"DC offset mono", 32797, {44100, 8, 1}, {1, 2}, {}, {0}},
      {"amplify mono", 32800, {44100, 16, 1}, {0, 1}, {}, {2}},
      {"amplify stereo", 32800, {44100, 16, 2}, {2}, {}, {0, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    withSheet(r.command, r.facts, [&](CFxGenPage& pg, CFxProcessor&) {
      CFxGenPage* page = &pg;
      // isHidden() tells that the control itself was hidden, whatever its parents do, while
      // isVisible() below also needs the sheet and its page to be on screen.
      for (int i : r.hidden) EXPECT_TRUE(page->control(i)->isHidden()) << i;
      for (int i : r.disabled) EXPECT_FALSE(page->control(i)->isEnabled()) << i;
      for (int i : r.shown) EXPECT_TRUE(page->control(i)->isVisible() && page->control(i)->isEnabled()) << i;
    });
  }
  // The equaliser's captions: the gains above the sliders, the band names under them.
  withSheet(32789, {44100, 16, 2}, [](CFxGenPage& page, CFxProcessor&) {
    // Lets the pending layout work run first; before that the widgets' positions mean nothing. The
    // same holds for the fade page below.
    QApplication::processEvents();
    auto* gain = page.findChild<QLabel*>(QStringLiteral("gainCaption"));
    auto* frequency = page.findChild<QLabel*>(QStringLiteral("frequencyCaption"));
    ASSERT_TRUE(gain && frequency);
    EXPECT_EQ(gain->text(), "Gain (dB)");
    EXPECT_EQ(frequency->text(), "Center frequency (Hz)");
    EXPECT_TRUE(gain->isVisible() && frequency->isVisible());
    // Positions are mapped to the page because the widgets may have different parents. y grows
    // downwards, so the gain caption needs a smaller y than the slider, and the frequency caption
    // one beyond the slider's bottom edge.
    const int sliderTop = page.control(0)->mapTo(&page, QPoint()).y();
    EXPECT_LT(gain->mapTo(&page, QPoint()).y(), sliderTop);
    EXPECT_GT(frequency->mapTo(&page, QPoint()).y(), sliderTop + page.control(0)->height());
  });
  // The fade's groups: the levels in "Fade Levels", the pans in "Crossfade" with "Left", "Both"
  // and "Right" from left to right between the initial and the final pan.
  withSheet(32791, {44100, 16, 2}, [](CFxGenPage& page, CFxProcessor&) {
    QApplication::processEvents();
    auto* levels = page.findChild<QGroupBox*>(QStringLiteral("fadeLevels"));
    auto* pans = page.findChild<QGroupBox*>(QStringLiteral("crossfade"));
    ASSERT_TRUE(levels && pans);
    EXPECT_EQ(levels->title(), "Fade Levels");
    EXPECT_EQ(pans->title(), "Crossfade");
    for (int i : {0, 1}) EXPECT_TRUE(levels->isAncestorOf(page.control(i))) << i;
    for (int i : {2, 3}) EXPECT_TRUE(pans->isAncestorOf(page.control(i))) << i;
    // Starts left of any valid position, so the first label passes at x = 0 and each later one
    // must lie strictly to the right of the one before.
    int lastX = -1;
    for (const char* name : {"Left", "Both", "Right"}) {
      // The object names are put together as "panLeft", "panBoth" and "panRight"; renaming a label
      // on the page breaks this lookup.
      auto* label = page.findChild<QLabel*>(QStringLiteral("pan") + name);
      ASSERT_NE(label, nullptr) << name;
      EXPECT_EQ(label->text(), name);
      EXPECT_TRUE(label->isVisible()) << name;
      const QPoint at = label->mapTo(&page, QPoint());
      EXPECT_GT(at.x(), lastX) << name;
      lastX = at.x();
      EXPECT_GT(at.y(), page.control(2)->mapTo(&page, QPoint()).y()) << name;
      EXPECT_LT(at.y(), page.control(3)->mapTo(&page, QPoint()).y()) << name;
    }
  });
  // The DC offset's spin range follows the sample size.
  for (auto [bits, lo, hi] : {std::tuple{8, -128, 127}, std::tuple{16, -32768, 32767}}) {
    // The cast is needed because braces refuse to narrow an int. The limits are those of a signed
    // sample of that size: 8 bits give -128 to 127.
    const FxDocFacts f{8000, static_cast<std::uint16_t>(bits), 1};
    // `lo = lo` makes plain copies, since C++17 does not let a lambda capture structured bindings
    // directly.
    withSheet(32797, f, [&, lo = lo, hi = hi](CFxGenPage& page, CFxProcessor&) {
      auto* spin = qobject_cast<QSpinBox*>(page.control(0));
      EXPECT_EQ(spin->minimum(), lo);
      EXPECT_EQ(spin->maximum(), hi);
    });
  }
}

// Saved presets survive a cancelled sheet; a name equal in its first 20 characters replaces the
// stored one; choosing a preset loads it; deleting the last one sticks.
TEST_F(EffectsTest, PresetsThroughThePage) {
  const FxDocFacts facts{44100, 16, 2};
  auto withPage = [&](const std::function<void(CFxGenPage&, CFxProcessor&)>& act) { withSheet(32779, facts, act); };
  withPage([](CFxGenPage& page, CFxProcessor& p) {
    // The slider is mirrored, so the position is maximum plus minimum less the value: 2000 + 0 -
    // 250 = 1750. The next check shows that moving the slider writes the processor's parameter at
    // once.
    qobject_cast<CFxSlider*>(page.control(2))->setValue(2000 + 0 - 250);  // position of 250 ms
    EXPECT_EQ(p.params[2], 250);
    page.presetCombo()->lineEdit()->selectAll();
    // The selected text is replaced by real key presses, which emit textEdited as a user's typing
    // does; setText would not.
    QTest::keyClicks(page.presetCombo()->lineEdit(), "A long preset name 12345");
    EXPECT_TRUE(page.saveButton()->isEnabled());
    page.OnSave();
    // Written straight to the processor, past the slider. That 17 turns up in the stored record
    // shows that OnSave takes the processor's parameters and not the controls' positions.
    p.params[3] = 17;
    page.presetCombo()->lineEdit()->setText("A long preset name 12ZZZ");
    page.OnSave();
  });
  // A second store reads the file again, so the check covers what reached the disk and not what
  // the page held in memory. One record is left, with 250 from the slider and 17 from the second
  // save; 100 and 80 are untouched defaults.
  CFxPresetStore after(FxPresetPath("fxecho.set"), 4);
  ASSERT_EQ(after.Count(), 1);
  EXPECT_EQ(FxRecordParams(*after.Get(0), 4), (std::vector<std::int32_t>{100, 80, 250, 17}));
  withPage([](CFxGenPage& page, CFxProcessor& p) {
    QComboBox* combo = page.presetCombo();
    ASSERT_EQ(combo->count(), 2);
    // The stored name comes back filled with spaces to 30 characters: 24 typed and 6 added. Code
    // that compares names has to allow for the padding.
    EXPECT_EQ(combo->itemText(1), "A long preset name 12ZZZ" + QString(6, ' '));
    page.ChoosePreset(1);
    EXPECT_EQ(p.params, (std::vector<std::int32_t>{100, 80, 250, 17}));
    EXPECT_EQ(page.valueLabel(2)->text(), "250ms");
    // Entry 0 is no stored record; choosing it puts the effect's defaults back, here 1000 and 60
    // in place of 250 and 17.
    page.ChoosePreset(0);
    EXPECT_EQ(p.params, (std::vector<std::int32_t>{100, 80, 1000, 60}));
    // OnDelete works on the combo's current entry, and the default was chosen just before, so the
    // saved preset must be made current first.
    combo->setCurrentIndex(1);
    page.OnDelete();
    EXPECT_EQ(combo->count(), 1);
  });
  CFxPresetStore empty(FxPresetPath("fxecho.set"), 4);
  EXPECT_EQ(empty.Count(), 0);
}

// The commands run the processor over the selection with Undo; a failing write shows 121.
TEST_F(EffectsTest, CommandsOnADocument) {
  CMainFrame frame(settings);
  frame.show();
  const auto p = files / "doc.wav";
  const auto original = testing::writeWave(p, 2, 2, 8000, 3 * 1024 + 100);
  CWAVEMDIChildWnd* child = open(frame, p);
  CAudioSequence& seq = *child->document().GetSequence();
  // An effect covers selStart up to but not including selEnd: 1000 to 2100 is 1100 frames, bytes
  // 4000 to 8399 at 4 bytes a frame. That range crosses 4096 and 8192, the multiples of the block
  // size set above.
  child->state().selection = true;
  child->state().selStart = 1000;
  child->state().selEnd = 2100;
  // Cancel changes nothing.
  EXPECT_EQ(runEffect(child, 32796,
                      [](CFxSheet& s, CFxGenPage&) {
                        s.OnCancel();
                        return ui::IDCANCEL;
                      }),
            0);
  EXPECT_EQ(bytes(seq), original);
  ASSERT_EQ(runEffect(child, 32796,
                      [](CFxSheet& s, CFxGenPage&) {
                        s.OnOK();
                        return ui::IDOK;
                      }),
            0);
  std::vector<std::uint8_t> expected = original;
  // Inverting is a bitwise complement, so it can be done byte by byte whatever the sample size.
  // For a 16-bit sample it gives -x - 1: 0 becomes -1 and 32767 becomes -32768, with no overflow.
  for (std::size_t i = 1000 * 4; i < 2100 * 4; ++i) expected[i] = static_cast<std::uint8_t>(~expected[i]);
  EXPECT_EQ(bytes(seq), expected);
  EXPECT_TRUE(child->document().IsModified());
  child->OnEditUndo();
  EXPECT_EQ(bytes(seq), original);

  // Created only now, so the list of shown boxes starts empty and must hold exactly the one from
  // the failing write.
  ui::ScriptedMessageBoxes boxes;
  bytes(seq);  // every block in the work copy: only the effect's writes go there
  const std::string workPath = seq.GetWorkCopy()->GetPath();
  // The hook answers an errno for each path written, 0 meaning no fault. Only the work copy
  // reports a full disk; writes to other files go through.
  CRiffWaveFile::setWriteFault([workPath](const std::string& path) { return path == workPath ? ENOSPC : 0; });
  const int r = runEffect(child, 32800, [](CFxSheet& s, CFxGenPage&) {
    s.OnOK();
    return ui::IDOK;
  });
  // The hook is static and would also fail later writes to the work copy, so it goes before
  // anything is checked.
  CRiffWaveFile::setWriteFault(nullptr);
  EXPECT_EQ(r, 121);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{121});
  // A failed effect must leave the frame usable: the effect commands are enabled again.
  EXPECT_TRUE(frame.commandBars().updateCommand(32779).enabled());
}

// The rate field keeps its rate for text without a number or 0; the conversion disables Undo.
TEST_F(EffectsTest, FormatConversionCommand) {
  CMainFrame frame(settings);
  frame.show();
  const auto p = files / "conv.wav";
  testing::writeWave(p, 2, 2, 22050, 5000);
  CWAVEMDIChildWnd* child = open(frame, p);
  // Both start at the opposite of what is expected at the end, so the checks fail if the watcher
  // never saw the conversion running.
  bool sawBusy = false, stopEnabled = true;
  ASSERT_EQ(runEffect(child, 32790,
                      [&](CFxSheet& s, CFxGenPage& page) {
                        auto* rate = page.findChild<QLineEdit*>("rate");
                        for (const char* text : {"abc", "0", "-5", ""}) {
                          rate->setText(text);
                          // Called by hand because setText does not emit editingFinished. Each bad
                          // text must be replaced by the last good rate, 22050.
                          static_cast<CFxAudioFormatGenPage&>(page).OnRateEdited();
                          EXPECT_EQ(rate->text(), "22050") << text;
                        }
                        rate->setText("11025");
                        static_cast<CFxAudioFormatGenPage&>(page).OnRateEdited();
                        // The list follows the field, and the "new" label below is built from the
                        // rate, size and channels now chosen, while "current" keeps describing the
                        // document.
                        EXPECT_EQ(page.findChild<QComboBox*>("rateList")->currentText(), "11025");
                        page.findChild<QRadioButton*>("mono")->click();
                        page.findChild<QRadioButton*>("bits8")->click();
                        EXPECT_EQ(page.findChild<QLabel*>("current")->text(), "22050 Hz, 16 Bit, Stereo");
                        EXPECT_EQ(page.findChild<QLabel*>("new")->text(), "11025 Hz, 8 Bit, Mono");
                        // Once the conversion pumps events: Stop is disabled and pressing it changes nothing.
                        std::function<void()> watch = [&] {
                          if (!frame.Busy()) {
                            QTimer::singleShot(0, &frame, watch);
                            return;
                          }
                          sawBusy = true;
                          stopEnabled = frame.findChild<QPushButton*>("59395")->isEnabled();
                          frame.OnStop();
                        };
                        QTimer::singleShot(0, &frame, watch);
                        s.OnOK();
                        return ui::IDOK;
                      }),
            0);
  const WaveFormat f = child->document().GetSequence()->CurrentFormat();
  EXPECT_EQ(f.samplesPerSec, 11025u);
  EXPECT_EQ(f.bitsPerSample, 8);
  EXPECT_EQ(f.channels, 1);
  // Half the rate leaves half the frames: 5000 * 11025 / 22050 = 2500. Going from stereo to mono
  // and from 16 to 8 bits makes frames smaller, not fewer.
  EXPECT_EQ(child->document().GetSequence()->GetFrameCount(), 2500u);
  EXPECT_TRUE(sawBusy);
  EXPECT_FALSE(stopEnabled);
  EXPECT_TRUE(frame.StopAllowed());
  EXPECT_FALSE(child->document().CanUndo());
  EXPECT_TRUE(child->document().IsModified());
}

// Without a selection the preview plays from the cursor to the end, however much longer than
// PreviewLength, processed, two buffers at most in flight; the document is untouched and OK and
// Cancel come back.
TEST_F(EffectsTest, PreviewWithoutASelectionPlaysFromTheCursorToTheEnd) {
  REQUIRE_TOOL(cmp, "cmp");
  // One second would be 8000 frames, but from the cursor there are 24050 - 1500 = 22550, about 2.8
  // seconds. The full length in the output therefore shows that the limit was not applied.
  settings.m_previewLength = 1;
  CMainFrame frame(settings);
  frame.show();
  const auto p = files / "long.wav";
  const auto original = testing::writeWave(p, 2, 2, 8000, 3 * 8000 + 50);
  CWAVEMDIChildWnd* child = open(frame, p);
  child->state().selection = false;
  child->state().cursor = 1500;
  int queued = 0, most = 0;
  bool buttonsBack = false;
  runEffect(child, 32796, [&](CFxSheet& s, CFxGenPage&) {
    s.show();
    s.OnPreview();
    // OnPreview returns only when the preview is over, so the counters are final here and the
    // buttons must already be back.
    queued = s.BlocksQueued();
    most = s.MaxInFlight();
    buttonsBack = s.Idle() && s.findChild<QDialogButtonBox*>()->isEnabled() && s.previewButton()->text() == "&Preview";
    s.OnCancel();
    return ui::IDCANCEL;
  });
  EXPECT_TRUE(buttonsBack);
  EXPECT_LE(most, 2);
  // Without a lower bound the limit of two in flight would also hold for a preview that queued
  // nothing.
  EXPECT_GE(queued, 2);
  EXPECT_FALSE(Transport().busy);
  // The sink got frames 1500 to the last (24049) inverted.
  std::vector<std::uint8_t> want(original.begin() + 1500 * 4, original.begin() + 24050 * 4);
  for (auto& b : want) b = static_cast<std::uint8_t>(~b);
  EXPECT_EQ(testing::pythonFrames(played()), want);
  // The inversion went to the sink only; the document still has its original bytes.
  EXPECT_EQ(bytes(*child->document().GetSequence()), original);
}

// A selection is previewed from its start for at most PreviewLength seconds; Stop ends it early.
TEST_F(EffectsTest, PreviewOfASelectionAndStop) {
  // At 8000 Hz this allows 16000 frames. The sound has 40000, so it can hold selections both below
  // and above the limit.
  settings.m_previewLength = 2;
  CMainFrame frame(settings);
  frame.show();
  const auto p = files / "sel.wav";
  const auto original = testing::writeWave(p, 1, 2, 8000, 40000);
  CWAVEMDIChildWnd* child = open(frame, p);
  child->state().selection = true;
  child->state().selStart = 100;
  child->state().selEnd = 700;
  runEffect(child, 32800, [&](CFxSheet& s, CFxGenPage&) {
    s.OnPreview();
    // The preview must leave the user's selection as it was. With 100 to 700 selected, 600 frames
    // are played, far below the limit, so all of them must arrive.
    EXPECT_EQ(child->state().selEnd, 700u);
    s.OnCancel();
    return ui::IDCANCEL;
  });
  std::vector<std::uint8_t> got = testing::pythonFrames(played());
  ASSERT_EQ(got.size(), 600u * 2);
  // Stop pressed while the preview runs: it ends, and the sheet is idle again.
  child->state().selEnd = 39000;
  runEffect(child, 32800, [&](CFxSheet& s, CFxGenPage&) {
    // The timer fires while the first preview is pumping events, so this second OnPreview call
    // lands in a running preview and acts as Stop. It has to be queued before the call below,
    // which does not return until the preview ends.
    QTimer::singleShot(0, &s, [&s] { s.OnPreview(); });
    s.OnPreview();
    EXPECT_TRUE(s.Idle());
    s.OnCancel();
    return ui::IDCANCEL;
  });
  EXPECT_FALSE(Transport().busy);
  // When the stop takes effect depends on timing, so only the upper bound is fixed: 16000 frames
  // of 2 bytes, although 38900 frames are selected.
  EXPECT_LE(testing::pythonFrames(played()).size(), 16000u * 2);
  // An output that refuses the format: the preview ends at once and OK and Cancel come back.
  SetAcceptedFormats([](const WaveFormat&, bool output) { return !output; });
  // The filter set above turns down each output format and accepts input, so the preview fails on
  // opening and must not have queued a single block.
  runEffect(child, 32800, [&](CFxSheet& s, CFxGenPage&) {
    s.OnPreview();
    EXPECT_TRUE(s.Idle());
    EXPECT_TRUE(s.findChild<QDialogButtonBox*>()->isEnabled());
    EXPECT_EQ(s.BlocksQueued(), 0);
    s.OnCancel();
    return ui::IDCANCEL;
  });
  SetAcceptedFormats(nullptr);
  EXPECT_FALSE(Transport().busy);
}

// Checks only that each picture gets written, not what it looks like; the images are for a person
// to view.
TEST_F(EffectsTest, PicturesOfTheSheets) {
  CMainFrame frame(settings);
  frame.show();
  const auto p = files / "pic.wav";
  // A two-second stereo sound made by sox, with -D to turn dithering off so that no random noise
  // gets into the samples.
  platform::testing::runTool({platform::testing::findTool("sox"), "-D", "-n", "-r", "22050", "-b", "16", "-c", "2",
                              p.string(), "synth", "2", "sine", "200-2000", "square", "120", "vol", "0.8"});
  CWAVEMDIChildWnd* child = open(frame, p);
  child->state().RecomputeDisplay(false);
  const std::pair<unsigned, const char*> sheets[] = {
      {32779, "echo"},   {32786, "flange"}, {32787, "pitch"},  {32788, "popremoval"}, {32789, "eq"},
      {32790, "format"}, {32791, "fade"},   {32796, "invert"}, {32797, "dcoffset"},   {32800, "amplify"}};
  for (const auto& [id, name] : sheets) {
    runEffect(child, id, [&, name = name](CFxSheet& s, CFxGenPage&) {
      s.show();
      s.adjustSize();
      const auto path =
          ui::testing::saveScreenshot(ui::testing::grabImage(&s), QStringLiteral("waveedit_fx_%1").arg(name));
      EXPECT_TRUE(std::filesystem::exists(path));
      // Each sheet is cancelled, so all ten open over the same unchanged sound.
      s.OnCancel();
      return ui::IDCANCEL;
    });
  }
}

}  // namespace
}  // namespace waveedit
