// The jewel-case editor's scanner link acquiring through this source's dialog: the picture that
// arrives is the simulated scanner's pattern (ImageMagick's compare judges).
#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>

#include "apps/scansrc/simscan/sim_pattern.h"
#include "apps/scansrc/tests/scansrc_testing.h"
#include "model/jewel/jewel_dib.h"
#include "model/jewel/jewel_scan.h"
#include "model/jewel/jewel_twain.h"
#include "platform/core/testing/test_env.h"

namespace scansrc::ui {
namespace {

namespace jewel = discforge::jewel;
using namespace platform::twain;

// Drives a whole acquisition from the host's side: the fixture's Host records what the link calls
// back, and the test body plays the user and the message loop. A click in the dialog leads to
// Wake, the test then hands the wake message to the link, and the result's code and picture end up
// in Host for the assertions.
class Host : public jewel::TwainHost {
 public:
  void OnTwainResult(int kind, jewel::TwainResult result) override {
    kinds.push_back(kind);
    code = result.code;
    dib = std::move(result.dib);
  }
  void ShowTwainError(int id) override { errors.push_back(id); }
  void Wake() override { ++wakes; }
  // Returns an index into sources, or -1 when no product name matches; 34 is the size of TWAIN's
  // TW_STR32 field.
  int ChooseSource(const TW_IDENTITY* sources, int count, int) override {
    for (int i = 0; i < count; ++i)
      if (TwainString(sources[i].ProductName, 34) == "Halvane Simulated Scanner") return i;
    return -1;
  }
  std::vector<int> kinds, errors;
  int code = -1, wakes = 0;
  jewel::HDIB dib;
};

class JewelAcquireTest : public scansrc::testing::ScansrcTest {
 protected:
  // The link is a singleton that outlives the fixture, so it must let go of host here, even when a
  // failed ASSERT skipped TwainShutdown.
  void TearDown() override {
    jewel::CTwainLink::Instance().Detach(&host);
    jewel::SetAvailableMemoryForTest({});
    ScansrcTest::TearDown();
  }
  Host host;
};

TEST_F(JewelAcquireTest, AcquireThroughTheDialogInsertsThePattern) {
  constexpr std::uint32_t w = 16, h = 12;
  scansrc::testing::WriteFinalSet(TWPT_RGB, w, h);
  // Reports a fixed 2^40 bytes free, so the outcome doesn't depend on the machine's memory.
  jewel::SetAvailableMemoryForTest([] { return std::optional<std::uint64_t>(std::uint64_t(1) << 40); });
  auto& link = jewel::CTwainLink::Instance();
  ASSERT_TRUE(link.TwainInit(&host));
  ASSERT_TRUE(link.TwainOpenSourceManager());
  ASSERT_EQ(link.TwainSelectSource(), TWRC_SUCCESS);
  ASSERT_TRUE(link.TwainOpenSource());
  ASSERT_TRUE(link.TwainEnableSource());
  QWidget* dialog = nullptr;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible() && t->windowTitle() == "Halvane TWAIN Version 2.5") dialog = t;
  ASSERT_TRUE(dialog);
  dialog->findChild<QPushButton*>("4416")->click();
  ASSERT_EQ(host.wakes, 1);
  link.TwainProcessEvent(kTwainWakeMessage);
  ASSERT_EQ(host.kinds, std::vector<int>{0});
  ASSERT_EQ(host.code, jewel::kTwainDelivered);
  ASSERT_TRUE(host.dib);

  const std::filesystem::path got = home() / "got.bmp", expected = home() / "expected.ppm";
  ASSERT_EQ(jewel::WriteDibFile(host.dib.get(), got.string()), jewel::kDibOk);
  {
    // The inner scope closes the stream, flushing the file before compare reads it. After the
    // header come 16 x 12 x 3 = 576 bytes, row by row.
    std::ofstream ppm(expected, std::ios::binary);
    ppm << "P6\n" << w << " " << h << "\n255\n";
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (std::uint32_t c = 0; c < 3; ++c) ppm.put(static_cast<char>(simscan::PatternByte(x, y, c)));
  }
  std::string out;
  // AE counts differing pixels, and "null:" discards the difference image.
  const int rc =
      platform::testing::runTool({"compare", "-metric", "AE", got.string(), expected.string(), "null:"}, &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.substr(0, 1), "0") << out;
  link.TwainShutdown();
}

}  // namespace
}  // namespace scansrc::ui
