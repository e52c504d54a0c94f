// The simulator's navigation on fake resources and a manual clock: play lists forward and back,
// numbered selections with "10+", stills timed by the clock, stalled pictures, links at the end of
// a list, and the failures that stop the player.
#include "apps/vcdforge/panes/simulator/layout_player.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vcdforge::panes {
namespace {

// Drives LayoutPlayer over a small document of fake resources, with no real video, timer or
// message queue behind it. Each resource writes its Play call to a shared log, and the host
// records errors, end-of-item posts and stops. Nothing happens between calls by itself: a test
// moves the manual clock or a resource's position, calls OnTimer to let the player notice, and
// then calls OnItemFinished in place of the posted message. What is playing is read back through
// the player's current resource, and what was started, in which order and size, through the log.
struct FakeRes : CVideoResource {
  std::uint32_t position = 0;
  std::vector<std::string>* log = nullptr;
  int playError = 0;
  std::string name;
  int Play(MediaWindow*, MediaWindow*, int w, int h) override {
    if (log) log->push_back("play " + name + " " + std::to_string(w) + "x" + std::to_string(h));
    return playError;
  }
  int StopPlayback() override { return 0; }
  std::uint32_t GetPosition() const override { return position; }
};

// PostItemFinished only counts. The player therefore stays on the finished item until the test
// calls OnItemFinished, which lets a test check that the end is signalled once.
struct Host : PlayerHost {
  bool available = true;
  int posted = 0;
  int stopped = 0;
  std::vector<std::string> errors;
  bool SourceAvailable(CVideoResource&) override { return available; }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void PostItemFinished() override { ++posted; }
  void Stopped() override { ++stopped; }
  void Wait(int) override {}
};

// The order of the members matters: player is built last because it takes doc, host and clock by
// reference, and so it is destroyed first. The log comes before doc because the resources in doc
// point to it.
struct Sim {
  std::vector<std::string> log;
  CReelfxDoc doc{CReelfxDoc::Services{}};
  Host host;
  platform::ManualClock clock;
  LayoutPlayer player{doc, host, &clock};

  // A play item on a fake resource: frames 1 is a still of `seconds`.
  FakeRes* AddItem(const std::string& name, std::uint32_t frames = 250, std::uint32_t seconds = 0, int format = -1) {
    auto res = std::make_unique<FakeRes>();
    // Ownership moves to doc.m_resources below. The raw pointer is kept so that a test can change
    // position or playError while the document holds the resource.
    FakeRes* raw = res.get();
    raw->name = name;
    raw->log = &log;
    raw->frameCount = frames;
    raw->duration = seconds;
    raw->width = 352;
    raw->height = 240;
    raw->frameRate = 25000;
    raw->sourcePath = "/media/" + name + ".mpg";
    int r = doc.m_resources.Add(std::move(res));
    auto item = std::make_unique<CPlayItem>();
    item->name = name;
    item->SetResource(r, nullptr);
    // A negative format leaves the play item's own default output format in place.
    if (format >= 0) item->SetOutputFormat(format);
    doc.m_playItems.AddItem(std::move(item));
    return raw;
  }
  int AddPlayList(const std::string& name, std::vector<std::uint16_t> items) {
    auto l = std::make_unique<CPSDPlayList>();
    l->name = name;
    l->playItems = std::move(items);
    return doc.m_lists.AddList(std::move(l));
  }
  int AddMenu(const std::string& name, int item, std::vector<std::pair<int, int>> choices) {
    auto l = std::make_unique<CPSDSelList>();
    l->name = name;
    // A selection list stores its play item counted from one, while a play list holds indexes from
    // zero: item 0 becomes 1 here but stays 0 in AddPlayList.
    l->playItem = static_cast<std::uint16_t>(item + 1);
    int index = doc.m_lists.AddList(std::move(l));
    // Choices name their targets by index, but links hold list ids, so every target must have been
    // added before the menu. The choice {12, twelve} becomes the link kLinkSelection + 12.
    for (auto [n, list] : choices)
      doc.m_lists.GetAt(index)->SetLink(doc.m_lists.GetAt(list)->listId, kLinkSelection + n);
    return index;
  }
  std::string Playing() const {
    // The cast holds because AddItem puts nothing but FakeRes into the document. An empty name
    // means that no resource is current.
    return player.CurrentResource() ? static_cast<FakeRes*>(player.CurrentResource())->name : "";
  }
};

TEST(LayoutPlayer, NextAndPrevInAPlayList) {
  Sim s;
  s.AddItem("a");
  s.AddItem("b");
  s.AddItem("c");
  s.AddPlayList("START_SEQUENCE", {0, 1, 2});  // list id 1
  s.player.PlayLayout(0, false);
  EXPECT_EQ(s.Playing(), "a");
  EXPECT_EQ(s.player.GetTitleText(), "START_SEQUENCE: a");
  EXPECT_TRUE(s.player.Buttons().next);
  // Prev in the first item of list 1 starts it again.
  s.player.Navigate(kLinkPrevious);
  // The log is compared and not only the name: "a" would be current either way, and the second
  // entry proves that it was started again.
  EXPECT_EQ(s.log, (std::vector<std::string>{"play a 352x240", "play a 352x240"}));
  s.player.Navigate(kLinkNext);
  s.player.Navigate(kLinkNext);
  EXPECT_EQ(s.Playing(), "c");
  s.player.Navigate(kLinkPrevious);
  EXPECT_EQ(s.Playing(), "b");
  // Position counts from one, so "b", at index 1 of the play list, is item 2.
  EXPECT_EQ(s.player.Position(), 2);
  // The end of the last item with no next link stops the player.
  s.player.Navigate(kLinkNext);
  s.player.OnItemFinished();
  EXPECT_TRUE(s.player.Stopped());
  EXPECT_EQ(s.host.stopped, 1);
}

TEST(LayoutPlayer, NumberedSelectionsWithTenPlus) {
  Sim s;
  s.AddItem("menu");
  s.AddItem("one");
  s.AddItem("twelve");
  s.AddItem("eleven");
  // The start sequence is added first because PlayLayout(0) starts from list index 0. Its link to
  // the menu can only be set further down, once the menu has an id.
  int start = s.AddPlayList("START_SEQUENCE", {});
  int one = s.AddPlayList("One", {1});
  int twelve = s.AddPlayList("Twelve", {2});
  int two = s.AddPlayList("Two", {1});
  int menu = s.AddMenu("Menu", 0, {{1, one}, {2, two}, {12, twelve}});
  s.doc.m_lists.GetAt(start)->SetLink(s.doc.m_lists.GetAt(menu)->listId, kLinkNext);
  s.player.PlayLayout(0, false);  // empty start sequence: on along its next link
  ASSERT_EQ(s.Playing(), "menu");
  const PlayerButtons& b = s.player.Buttons();
  // Choices 1 and 2 light their own digits. Choice 12 cannot be reached with one digit, so it is
  // what turns on "0" and "10+".
  EXPECT_TRUE(b.digit[1] && b.digit[2] && b.zero && b.tenPlus);
  EXPECT_FALSE(b.prev || b.next || b.ret);

  s.player.Digit(0);  // "0" outside number mode does nothing
  EXPECT_EQ(s.Playing(), "menu");
  // "10+" switches to number mode, where digits are collected: 1 alone waits although choice 1
  // exists, and the following 2 makes 12.
  s.player.TenPlus();
  s.player.Digit(1);  // a single digit selects nothing
  EXPECT_EQ(s.Playing(), "menu");
  s.player.Digit(2);
  EXPECT_EQ(s.Playing(), "twelve");
  EXPECT_TRUE(s.player.NumberMode());
  // Number mode outlasts the selection, so this digit is appended to the 12 already entered.
  s.player.Digit(3);  // 123: linked nowhere
  EXPECT_TRUE(s.player.Stopped());
}

TEST(LayoutPlayer, PlainDigitsAndUnlinkedNumbers) {
  Sim s;
  s.AddItem("menu");
  s.AddItem("one");
  s.AddPlayList("START_SEQUENCE", {});
  int one = s.AddPlayList("One", {1});
  int menu = s.AddMenu("Menu", 0, {{1, one}});
  s.player.PlayLayout(menu, false);
  EXPECT_TRUE(s.player.Buttons().digit[1]);
  // With 1 as the highest choice there is no need for two digits, so "10+" stays off.
  EXPECT_FALSE(s.player.Buttons().digit[2] || s.player.Buttons().tenPlus);
  s.player.Digit(1);
  EXPECT_EQ(s.Playing(), "one");
  s.player.PlayLayout(menu, true);
  s.player.TenPlus();
  s.player.Digit(1);
  // The two digits are taken together as 11 and not as choice 1 twice. A number without a link
  // stops the player.
  s.player.Digit(1);  // 11
  EXPECT_TRUE(s.player.Stopped());
}

TEST(LayoutPlayer, StillsEndByTheClock) {
  Sim s;
  s.AddItem("five", 1, 5, kPal);
  s.AddItem("forever", 1, 0);
  s.AddPlayList("START_SEQUENCE", {0, 1});
  s.player.PlayLayout(0, false);
  // The resource is 240 lines high. The height of 288 comes from the play item's PAL output
  // format.
  EXPECT_EQ(s.log.back(), "play five 352x288");  // a PAL still
  s.clock.advance(4000);
  s.player.OnTimer();
  EXPECT_EQ(s.host.posted, 0);
  EXPECT_EQ(s.player.GetTimeText(), "00:04");
  // Paused time does not count.
  s.player.Pause();
  s.player.OnTimer();
  s.clock.advance(10000);
  s.player.OnTimer();
  EXPECT_EQ(s.host.posted, 0);
  EXPECT_EQ(s.player.GetTimeText(), "00:04");
  s.player.Play();
  // This tick comes after resuming but before the clock moves again. It would post the end if the
  // 10 seconds of the pause were counted: 4 + 10 is past the 5 second duration, while 4 + 0 is
  // not.
  s.player.OnTimer();
  EXPECT_EQ(s.host.posted, 0);
  // The clock now stands at 15 seconds, of which 4 + 1 = 5 were played, exactly the still's
  // duration.
  s.clock.advance(1000);
  s.player.OnTimer();
  EXPECT_EQ(s.host.posted, 1);
  // Signalled once, also when the timer comes late.
  s.clock.advance(3000);
  s.player.OnTimer();
  EXPECT_EQ(s.host.posted, 1);
  s.player.OnItemFinished();
  EXPECT_EQ(s.Playing(), "forever");
  // A duration of 0 means no time limit: even 1000 seconds do not end this still.
  s.clock.advance(1000 * 1000);
  s.player.OnTimer();
  EXPECT_EQ(s.host.posted, 1);
}

TEST(LayoutPlayer, AStalledPositionEndsTheItem) {
  Sim s;
  FakeRes* a = s.AddItem("a");
  s.AddItem("b");
  s.AddPlayList("START_SEQUENCE", {0, 1});
  s.player.PlayLayout(0, false);
  // The ticks see the positions 40, 80, 80, 80. The first two are progress, the third is one
  // unchanged tick and the fourth is the second in a row, which posts the end. At 25 frames a
  // second, position 80 is 3.2 seconds and shows as 00:03.
  a->position = 40;
  s.player.OnTimer();
  a->position = 80;
  s.player.OnTimer();
  EXPECT_EQ(s.player.GetTimeText(), "00:03");
  s.player.OnTimer();  // one tick unchanged
  EXPECT_EQ(s.host.posted, 0);
  s.player.OnTimer();  // two
  EXPECT_EQ(s.host.posted, 1);
  s.player.OnTimer();
  EXPECT_EQ(s.host.posted, 1);
  s.player.OnItemFinished();
  EXPECT_EQ(s.Playing(), "b");
  // Paused, a still position is no stall.
  s.player.Pause();
  // The position of "b" never leaves 0, so without the pause these five ticks would be more than
  // the two that count as a stall.
  for (int i = 0; i < 5; ++i) s.player.OnTimer();
  EXPECT_EQ(s.host.posted, 1);
}

TEST(LayoutPlayer, FailuresStopThePlayer) {
  Sim s;
  FakeRes* a = s.AddItem("a");
  s.AddPlayList("START_SEQUENCE", {0});
  // A nonzero result from Play is a failure. The player stops and reports the number at the start
  // of the error text, hence the prefix check with rfind at position 0.
  a->playError = 263;
  a->errorText = "The device is busy.";
  s.player.PlayLayout(0, false);
  EXPECT_TRUE(s.player.Stopped());
  ASSERT_EQ(s.host.errors.size(), 1u);
  EXPECT_EQ(s.host.errors[0].rfind("Preview (263):", 0), 0u);

  Sim missing;
  missing.AddItem("a");
  missing.AddPlayList("START_SEQUENCE", {0});
  // Availability is asked before playback starts, so the empty log below shows that Play was not
  // even tried.
  missing.host.available = false;
  missing.player.PlayLayout(0, false);
  EXPECT_TRUE(missing.player.Stopped());
  EXPECT_TRUE(missing.log.empty());

  Sim single;
  FakeRes* r = single.AddItem("clip");
  // Played outside any list, the item is titled with its file name instead of "list: item".
  single.player.PlayItem(r, 0);
  EXPECT_EQ(single.player.GetTitleText(), "clip.mpg");
  single.player.Navigate(kLinkNext);  // no list: the player stops
  EXPECT_TRUE(single.player.Stopped());
}

}  // namespace
}  // namespace vcdforge::panes
