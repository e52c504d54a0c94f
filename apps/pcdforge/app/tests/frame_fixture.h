/*
 * Gives the frame tests a window whose surroundings they can steer and read back. make() wires a
 * new frame to two list widgets, to callbacks that read the fixture's totals, capacity and clock,
 * and on request to the fake links and command targets. What the frame asks of a view ends up as a
 * short string in that fake's call list, and layout rebuilds are counted. The frame keeps pointers
 * into the fixture, so it has to go before the rest does.
 */
#pragma once
// A main frame over placeholder panes whose links record what the frame asks of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>

#include <memory>
#include <string>
#include <vector>

#include "apps/pcdforge/app/app_strings.h"
#include "apps/pcdforge/app/main_frame.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"

namespace photocd::app::testing {

// The queries answer from plain fields, which a test may change while the frame is alive. The
// actions record their arguments too, as in "thumb 1,124".
struct FakeSource : SourceViewLink {
  int kind = 2;
  bool images = true;
  int firstSelected = 4;
  std::vector<std::string> calls;
  int SourceKind() const override { return kind; }
  bool HasImages() const override { return images; }
  void ShowImage(int item) override { calls.push_back("show " + std::to_string(item)); }
  void SelectInList(int item) override { calls.push_back("select " + std::to_string(item)); }
  int FirstSelectedItem() const override { return firstSelected; }
  void SelectSeries(std::uint32_t key) override { calls.push_back("series " + std::to_string(key)); }
  void Refresh() override { calls.push_back("refresh"); }
  void SetThumbSize(int choice, int pixels) override {
    calls.push_back("thumb " + std::to_string(choice) + "," + std::to_string(pixels));
  }
};

struct FakeLayout : LayoutViewLink {
  std::vector<std::string> calls;
  void DetailsChanged() override { calls.push_back("details"); }
  void StyleChanged() override { calls.push_back("style"); }
};

class PcdFrameTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    InstallAppStrings();
  }
  // The frame goes first, while the string table and the home folder it may use are still there.
  void TearDown() override {
    frame.reset();
    ui::setStringTable(nullptr);
    HomeFixture::TearDown();
  }

  // `withLinks` false: plain widgets and nothing behind them.
  CMainFrame& make(bool withLinks = true, int width = 1000) {
    FramePanes panes;
    panes.source = [this, withLinks](QWidget* parent) {
      return SourcePane{new QListWidget(parent), withLinks ? &source : nullptr, withLinks ? &sourceCommands : nullptr};
    };
    panes.layout = [this, withLinks](QWidget* parent) {
      return LayoutPane{new QListWidget(parent), withLinks ? &layout : nullptr, withLinks ? &layoutCommands : nullptr};
    };
    FrameDocument doc;
    // These callbacks read the fields when called, so a value changed after make() still reaches
    // the frame.
    doc.totals = [this] { return totals; };
    doc.capacity = [this] { return capacity; };
    doc.rebuildLayout = [this] { ++rebuilds; };
    // The new frame is built before the assignment destroys an older one. A test that needs the
    // old frame gone first has to call frame.reset() itself, and earlier references are dead after
    // this line.
    frame = std::make_unique<CMainFrame>(panes, doc, &profile, &app, [this] { return now; });
    frame->resize(width, 720);
    frame->OnCreateClient(width);
    return *frame;
  }

  platform::Profile profile{"Software\\Halvane Corp\\Halvane Photoforge"};
  ui::CCmdTarget app, sourceCommands, layoutCommands;
  FakeSource source;
  FakeLayout layout;
  LayoutTotals totals;
  std::uint32_t capacity = 321750;
  std::uint32_t now = 100000;
  int rebuilds = 0;
  // Declared last, so it is destroyed before the members it points to.
  std::unique_ptr<CMainFrame> frame;
};

}  // namespace photocd::app::testing
