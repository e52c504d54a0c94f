#pragma once
// The wizard over the in-memory back-end: a fresh configuration root with discforge's automation
// server registered, scripted message boxes, hand-ticked timers, and a modal run that hands the
// sheet to the test.
#include <gtest/gtest.h>

#include <functional>

#include "apps/discdup/app/discdup_app.h"
#include "apps/discdup/app/discdup_strings.h"
#include "apps/discdup/core/registration.h"
#include "apps/discdup/tests/fake_backend.h"
#include "apps/discdup/tests/image_files.h"
#include "formats/riff/riff_file.h"
#include "platform/automation/dbus_link.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/message_box.h"
#include "ui/core/window_timer.h"

namespace discdup::app::testing {

using discdup::testing::FakeBackend;
using discdup::testing::RateClock;

class AppFixture : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    InstallDiscdupStrings();
    messages = std::make_unique<ui::ScriptedMessageBoxes>();
    timers = std::make_unique<ui::ManualWindowTimers>();
    services.clock = &clock;
    services.driveType = [](const std::string&) { return platform::DriveType::fixed; };
    useDrives({"sim:Reader", "sim:Other"}, {{{3, 20000}, {1, 9000}}});
  }
  void TearDown() override {
    ui::CDialog::setModalRunner({});
    timers.reset();
    messages.reset();
    HomeFixture::TearDown();
  }
  // Registered and started once: its first start makes its machine key.
  void registerDiscforge() {
    ASSERT_TRUE(platform::automation::RegisterDBusService("Discforge.Document.1", "/usr/bin/true"));
    ASSERT_TRUE(platform::RegistryKey(platform::Hive::localMachine, kProductKey).setString("Seeded", "yes"));
  }
  void useDrives(std::vector<std::string> names, FakeBackend::Disc disc) {
    services.backend = [this, names, disc]() -> std::unique_ptr<cdrom::cdrom_cl> {
      auto b = std::make_unique<FakeBackend>(names, disc, &clock);
      b->rawRate = b->cookedRate = 300;
      fake = b.get();
      return b;
    };
  }
  // Runs discdup with `args`; `look` sees the sheet while it runs modally.
  RunOutcome run(const std::vector<std::string>& args, const std::function<void(CDiscdup&)>& look = {}) {
    ui::CDialog::setModalRunner([&](ui::CDialog& d) {
      auto* sheet = dynamic_cast<CDiscdup*>(&d);
      if (!sheet) return otherDialogs ? otherDialogs(d) : int(ui::IDCANCEL);
      ++modalRuns;
      if (look) look(*sheet);
      return int(ui::IDCANCEL);
    });
    return RunDiscdup(args, "/usr/bin/discdup", services);
  }
  // A disc image file: the three top-level forms a disc image starts with (or `forms`).
  std::filesystem::path imageFile(const std::string& name,
                                  std::initializer_list<const char*> forms = {"imag", "disc", "ofs "}) {
    const auto p = files.path() / name;
    discdup::testing::WriteForms(p, forms);
    return p;
  }

  platform::testing::TempDir files;
  std::unique_ptr<ui::ScriptedMessageBoxes> messages;
  std::unique_ptr<ui::ManualWindowTimers> timers;
  RateClock clock;
  DiscdupServices services;
  FakeBackend* fake = nullptr;
  int modalRuns = 0;
  // Dialogs the wizard runs modally while a test looks at it.
  std::function<int(ui::CDialog&)> otherDialogs;
};

}  // namespace discdup::app::testing
