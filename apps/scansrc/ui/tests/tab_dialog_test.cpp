// The tab framework offscreen: pages built from template bytes, the page switch, the strip's
// arrows and keys, the broadcast and the driver page's forwarding.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apps/scansrc/dlg_template.h"
#include "apps/scansrc/ui/base_page.h"
#include "apps/scansrc/ui/controls.h"
#include "apps/scansrc/ui/tab_dialog.h"
#include "platform/core/handle_table.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace scansrc::ui {
namespace {

using ::ui::testing::grabImage;
using ::ui::testing::saveScreenshot;

// Added to each item's own style in item(), so the templates below spell out only the remaining
// bits.
constexpr std::uint32_t kChild = 0x50000000;  // WS_CHILD | WS_VISIBLE

// Builds one template control. A nonzero ordinal decides the class and named is then ignored; with
// ordinal 0 the class is the text in named, as for HT21Progress.
DlgItem item(std::uint16_t id, std::uint16_t ordinal, std::uint32_t style, QRect r, std::string caption = {},
             std::string named = {}) {
  DlgItem i;
  i.style = kChild | style;
  // The rectangle is in dialog units, not pixels, and is narrowed to the template's 16-bit fields,
  // so keep test values small.
  i.x = static_cast<std::int16_t>(r.x()), i.y = static_cast<std::int16_t>(r.y());
  i.cx = static_cast<std::int16_t>(r.width()), i.cy = static_cast<std::int16_t>(r.height());
  i.id = id;
  i.classOrdinal = ordinal;
  i.className = ordinal ? OrdinalClassName(ordinal) : named;
  i.caption = std::move(caption);
  return i;
}

// The tests below lean on this exact list: seven items, the unknown class at index 3, and ids and
// rectangles that the geometry checks repeat. Append rather than reorder, and adjust the count of
// 7 when the list grows.
DlgTemplate pageTemplate() {
  DlgTemplate t;
  t.style = 0x40000000;
  t.pointSize = 8;
  t.faceName = "MS Sans Serif";
  t.items = {item(1001, 0x82, 0, {4, 4, 60, 8}, "&Resolution:"),
             item(1002, 0x81, 0x10000, {70, 2, 40, 12}, "300"),
             item(1003, 0x80, 3 | 0x10000, {4, 20, 80, 10}, "Auto &crop"),
             item(1004, 0x99, 0, {4, 34, 10, 10}, "odd"),  // no such class: an empty slot
             item(1005, 0x85, 3 | 0x10000, {70, 18, 60, 60}),
             item(1006, 0, 0, {4, 50, 100, 10}, {}, "HT21Progress"),
             item(1007, 0x84, 0, {4, 64, 100, 10})};
  return t;
}

// Writes a template, reads it back and compares field by field, then feeds the reader damaged
// input and an overlong caption.
TEST(DlgTemplate, RoundTripAndRefusals) {
  const DlgTemplate t = pageTemplate();
  const auto bytes = WriteDlgTemplate(t);
  EXPECT_EQ(bytes.size() % 4, 0u);
  const auto back = ReadDlgTemplate(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->faceName, "MS Sans Serif");
  EXPECT_EQ(back->pointSize, 8);
  // An ASSERT, because the loop below indexes both lists by the same i.
  ASSERT_EQ(back->items.size(), t.items.size());
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    EXPECT_EQ(back->items[i].id, t.items[i].id);
    EXPECT_EQ(back->items[i].className, t.items[i].className) << i;
    EXPECT_EQ(back->items[i].caption, t.items[i].caption);
    EXPECT_EQ(back->items[i].x, t.items[i].x);
    EXPECT_EQ(back->items[i].cy, t.items[i].cy);
  }
  EXPECT_EQ(back->items[3].className, "");  // ordinal 0x99
  // Every truncation is refused, never read past.
  for (std::size_t n = 0; n < bytes.size() - 4; n += 3) EXPECT_FALSE(ReadDlgTemplate(std::span(bytes.data(), n))) << n;
  // A control count the bytes cannot hold.
  auto lying = bytes;
  // Two 32-bit style words fill bytes 0 to 7 of the header, so bytes 8 and 9 are the 16-bit item
  // count, here raised to 65535.
  lying[8] = 0xFF, lying[9] = 0xFF;
  EXPECT_FALSE(ReadDlgTemplate(lying));
  // Texts are cut at 256 bytes without splitting a character.
  DlgTemplate longText;
  longText.items = {item(1, 0x82, 0, {0, 0, 1, 1})};
  // An odd number of single bytes ahead of two-byte letters makes the 256-byte limit fall in the
  // middle of a letter.
  std::string caption(127, 'a');
  for (int i = 0; i < 100; ++i) caption += "\xC3\xA9";
  longText.items[0].caption = caption;
  const auto cut = ReadDlgTemplate(WriteDlgTemplate(longText));
  ASSERT_TRUE(cut);
  // 127 + 64 * 2 = 255; the 65th letter would end at 257, so it is dropped whole.
  EXPECT_EQ(cut->items[0].caption.size(), 255u);
}

// A page that records the framework's calls and can refuse to save.
class RecordingPage : public CTABPage {
 public:
  // The log is held by reference and shared by the pages and the dialog, which is what lets a test
  // check the order of calls across them. It has to outlive the page.
  RecordingPage(std::uint16_t id, CTabDialog* dlg, std::vector<std::string>& log, std::string name)
      : CTABPage(id, dlg), log_(log), name_(std::move(name)) {}
  // Logged before the base class runs, so anything logged from inside the base call comes after
  // this entry. CreateAt does the same.
  int DestroyControls() override {
    log_.push_back(name_ + " destroy");
    return CTABPage::DestroyControls();
  }
  int CreateAt(int x, int y, CTabDialog* parent) override {
    log_.push_back(name_ + " create");
    return CTABPage::CreateAt(x, y, parent);
  }
  void OnBroadcast(std::uint32_t command, std::uint32_t w, std::uint32_t l) override {
    log_.push_back(name_ + " got " + std::to_string(command) + "," + std::to_string(w) + "," + std::to_string(l));
  }
  // Answers -1, the same value a CBasePage without children gives for a message that nothing took.
  std::int32_t OnDialogMessage(std::uint32_t msg, std::uint32_t w, std::uint32_t l) override {
    log_.push_back(name_ + " message " + std::to_string(msg) + "," + std::to_string(w) + "," + std::to_string(l));
    return -1;
  }
  // Affects saving only, so the page can still load. It suits pages whose template has control
  // 1002, the one the failure is pinned to.
  bool refuse = false;
  // Unlike refuse, this breaks loading as well, so set it only once the page is up.
  bool throwOther = false;

 protected:
  // The entry is written before either failure, so a refused save still shows as "B save".
  // throwOther is looked at first and wins if both flags are set.
  void DoDataExchange(::ui::CDataExchange& dx) override {
    log_.push_back(name_ + (dx.m_bSaveAndValidate ? " save" : " load"));
    if (throwOther) throw std::runtime_error("broken");
    if (dx.m_bSaveAndValidate && refuse) dx.Fail(Item<QLineEdit>(1002), "Please enter a number.");
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// A dialog with a fixed layout that logs its own broadcasts into the same list its pages write to.
class TestDialog : public CTabDialog {
 public:
  TestDialog() {
    resize(360, 260);
    Strip().setGeometry(8, 8, 344, 24);
    // Only the size is given here. After FitPlaceholder the corner is at (8, 32): level with the
    // strip's left edge and 8 + 24 down, just under it. Several tests expect these numbers.
    Placeholder().resize(344, 200);
    FitPlaceholder();
  }
  void OnBroadcast(std::uint32_t command, std::uint32_t, std::uint32_t) override {
    log.push_back("dialog got " + std::to_string(command));
  }
  std::vector<std::string> log;
};

// Three pages on one dialog: a full one, one with a single edit, and one with no controls. Declare
// it after the dialog, since it keeps a reference and calls the dialog on destruction.
struct Pages {
  Pages(TestDialog& d) : dlg(d), a(20, &d, d.log, "A"), b(21, &d, d.log, "B"), empty(22, &d, d.log, "E") {
    // Each template is registered under the number its page was constructed with, before any page
    // is selected and needs it.
    RegisterDlgTemplate(20, WriteDlgTemplate(pageTemplate()));
    DlgTemplate second;
    second.items = {item(1002, 0x81, 0, {10, 10, 50, 12}, "other")};
    RegisterDlgTemplate(21, WriteDlgTemplate(second));
    RegisterDlgTemplate(22, WriteDlgTemplate(DlgTemplate{}));
    d.AddPage("Layout", &a);
    d.AddPage("Custom", &b);
    d.AddPage("Empty", &empty);
  }
  // The destructor body runs before the members go, so the controls are torn down while the page
  // objects still exist.
  ~Pages() { dlg.DestroyPageControls(); }
  TestDialog& dlg;
  RecordingPage a, b, empty;
};

// Selects the full page and checks each control made from the template bytes, then switches away
// and back.
TEST(TabFramework, ControlsFromTemplateBytes) {
  TestDialog dlg;
  Pages p(dlg);
  Pages* pages = &p;
  dlg.SelectPage(0);
  ASSERT_EQ(dlg.CurrentPage(), &pages->a);
  const auto& controls = pages->a.Controls();
  // The unknown class still counts, so a position in Controls() matches the item's position in the
  // template.
  ASSERT_EQ(controls.size(), 7u);
  EXPECT_EQ(controls[3], nullptr);  // the unknown ordinal left its slot empty
  // Ids, classes and pixel geometry in dialog units of the dialog's font, from the placeholder.
  const QRect area = dlg.Placeholder().geometry();
  EXPECT_EQ(area.topLeft(), QPoint(8, 32));
  auto* label = pages->a.Item<QLabel>(1001);
  ASSERT_NE(label, nullptr);
  // The & of the template caption only marks the shortcut key and is not part of the label's text.
  EXPECT_EQ(label->text(), "Resolution:");
  // Expected geometry is in the dialog's coordinates: the units are mapped to pixels first, then
  // moved by the placeholder's corner. Shifting before mapping would scale the offset too.
  EXPECT_EQ(label->geometry(), MapDialogRect(dlg.font(), QRect(4, 4, 60, 8)).translated(area.topLeft()));
  auto* edit = pages->a.Item<QLineEdit>(1002);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "300");
  EXPECT_EQ(edit->geometry(), MapDialogRect(dlg.font(), QRect(70, 2, 40, 12)).translated(area.topLeft()));
  EXPECT_NE(pages->a.Item<QCheckBox>(1003), nullptr);
  auto* combo = pages->a.Item<QComboBox>(1005);
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->isEditable());
  EXPECT_NE(pages->a.Item<Ht21Progress>(1006), nullptr);  // a class of the control registry
  EXPECT_NE(pages->a.Item<QScrollBar>(1007), nullptr);
  // 4 dialog units across are one average character.
  const QRect one = MapDialogRect(dlg.font(), QRect(0, 0, 4, 8));
  // Eight units down are one character height, which can be checked exactly. The width depends on
  // the font's average character, so it only gets a loose lower bound.
  EXPECT_EQ(one.height(), QFontMetrics(dlg.font()).height());
  EXPECT_GT(one.width(), 2);
  dlg.show();
  saveScreenshot(grabImage(&dlg), "scansrc_tab_page");
  // A page with no controls has none, and switching to it and back rebuilds the first.
  dlg.Strip().SetCurSel(2);
  // The switch destroyed the first page's controls, so label, edit and combo from above must not
  // be used any more; Item has to look them up again.
  EXPECT_TRUE(pages->empty.Controls().empty());
  EXPECT_EQ(pages->a.Item<QLabel>(1001), nullptr);
  dlg.Strip().SetCurSel(0);
  EXPECT_NE(pages->a.Item<QLabel>(1001), nullptr);
}

// Checks the order of a successful switch, then two switches that fail while the old page is being
// saved.
TEST(TabFramework, SwitchOrderAndRefusal) {
  TestDialog dlg;
  Pages p(dlg);
  dlg.SelectPage(0);
  // Selecting the first page has logged its own entries; they are dropped so that the log holds
  // the switch alone.
  dlg.log.clear();
  dlg.Strip().SetCurSel(1);
  // The old page is saved before its controls are destroyed, as the save reads from them, and the
  // new page loads only once its controls exist.
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"A save", "A destroy", "B create", "B load"}));
  EXPECT_EQ(p.b.Item<QLineEdit>(1002)->text(), "other");
  // A page that refuses to save keeps its tab, its controls and the focus.
  ::ui::ScriptedMessageBoxes boxes;
  dlg.show();
  dlg.activateWindow();
  p.b.refuse = true;
  // focusWidget() reports the child that last asked for focus in this window, so the check below
  // does not depend on the window really being active.
  p.b.Item<QLineEdit>(1002)->setFocus();
  dlg.log.clear();
  dlg.Strip().SetCurSel(0);
  // The strip must return to tab 1, or the selected tab and the page on display would disagree.
  EXPECT_EQ(dlg.Strip().GetCurSel(), 1);
  EXPECT_EQ(dlg.CurrentPage(), &p.b);
  // No "B destroy" and no "A create": the refusal comes before anything is torn down, so there is
  // nothing to rebuild.
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"B save"}));
  EXPECT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(dlg.focusWidget(), p.b.Item<QLineEdit>(1002));
  // Any other failure of the exchange is an internal error, and also keeps the page.
  p.b.refuse = false;
  // A std::runtime_error does not come from Fail, so it carries no text for the user and the
  // general message is expected instead.
  p.b.throwOther = true;
  boxes.clear();
  dlg.Strip().SetCurSel(0);
  EXPECT_EQ(dlg.CurrentPage(), &p.b);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Internal Application Error");
  // Masked before comparing, so other flags in the box, such as its buttons, do not matter.
  EXPECT_EQ(boxes.shown()[0].flags & ::ui::MB_ICONSTOP, ::ui::MB_ICONSTOP);
}

// No page is selected here: a broadcast goes to the added pages, not just to the current one.
TEST(TabFramework, Broadcast) {
  TestDialog dlg;
  Pages p(dlg);
  dlg.log.clear();
  // From a page: the dialog, then the pages last to first, never the sender.
  p.b.SendBroadcast(4097, 1, 2);
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"dialog got 4097", "E got 4097,1,2", "A got 4097,1,2"}));
  dlg.log.clear();
  // Called on the dialog there is no sender to leave out, so B is included, and the dialog's own
  // OnBroadcast is not called. The last parameter stays unsigned and prints as 4294967295.
  dlg.BroadcastToPages(4100, 7, 0xFFFFFFFF);
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"E got 4100,7,4294967295", "B got 4100,7,4294967295",
                                               "A got 4100,7,4294967295"}));
  EXPECT_EQ(CTabDialog::FromHandle(dlg.Handle()), &dlg);
  // What ExBroadCastMsg does with the handle a driver was given.
  dlg.log.clear();
  // The dialog's handle also resolves to a BroadcastTarget. This path reaches the dialog first and
  // then all three pages, since no page is the sender.
  platform::HandleTable::process().get<BroadcastTarget>(dlg.Handle())->Broadcast(4200, 0, 0);
  EXPECT_EQ(dlg.log,
            (std::vector<std::string>{"dialog got 4200", "E got 4200,0,0", "B got 4200,0,0", "A got 4200,0,0"}));
}

// The dialog's own mouse and key events go to the current page as the messages they stand for.
TEST(TabFramework, UnhandledEventsReachTheCurrentPage) {
  TestDialog dlg;
  Pages p(dlg);
  dlg.SelectPage(1);
  dlg.log.clear();
  // Expected as message 513 with 1 for the left button and the position packed as y in the high
  // half, x in the low: 20 * 65536 + 10 = 1310730.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 20), QPointF(10, 20), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&dlg, &press);
  // Expected as message 256 with key code 65, the capital letter's code even though the typed text
  // is a small a.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&dlg, &key);
  // An event that stands for no mouse or key message. It must add nothing to the log, hence two
  // entries for three events.
  QEvent other(QEvent::WindowActivate);
  QApplication::sendEvent(&dlg, &other);
  EXPECT_EQ(dlg.log,
            (std::vector<std::string>{"B message 513,1," + std::to_string(20 << 16 | 10), "B message 256,65,0"}));
}

// A driver page's data exchange on the dialog's controls, by the record's handle.
TEST(TabFramework, DriverExchangeReachesTheControls) {
  // Exchanges data in both directions with controls found by their numbers, which here are the
  // widgets' object names in decimal. The dialog is their parent and deletes them.
  TestDialog dlg;
  // The literal is split because a hex escape takes all the hex digits that follow it; unsplit,
  // the 300 would become part of the last escape.
  auto* edit = new QLineEdit(QString::fromUtf8("\xC3\x84\xC3\x96"
                                               "300"),
                             &dlg);
  edit->setObjectName("7001");
  auto* box = new QCheckBox("Auto", &dlg);
  box->setObjectName("7002");
  auto* combo = new QComboBox(&dlg);
  combo->setObjectName("7003");
  combo->addItems({"a", "b", "c"});
  auto& table = platform::HandleTable::process();
  // The first field is the direction: 1 copies from the control into the caller's buffer, 0 from
  // the buffer into the control. The second names the dialog whose controls are meant.
  DriverExchange save{1, dlg.Handle()}, load{0, dlg.Handle()};
  // The table is given pointers to these local records, so both handles are removed before the
  // function ends.
  const std::uint32_t saving = table.add(&save), loading = table.add(&load);
  char text[16];
  EXPECT_EQ(ExchangeText(saving, 7001, text, sizeof text), 1);
  EXPECT_EQ(std::string(text),
            "\xC3\x84\xC3\x96"
            "300");
  // The size includes the closing zero, so 4 leaves room for three bytes: the first two-byte
  // letter fits, the second does not.
  EXPECT_EQ(ExchangeText(saving, 7001, text, 4), 1);  // three bytes would split the second letter
  EXPECT_EQ(std::string(text), "\xC3\x84");
  std::strcpy(text, "600");
  EXPECT_EQ(ExchangeText(loading, 7001, text, sizeof text), 1);
  EXPECT_EQ(edit->text(), "600");
  std::int32_t v = 1;
  EXPECT_EQ(ExchangeCheck(loading, 7002, &v), 1);
  EXPECT_TRUE(box->isChecked());
  v = 2;
  EXPECT_EQ(ExchangeIndex(loading, 7003, &v), 1);
  EXPECT_EQ(combo->currentIndex(), 2);
  // A value no combo index can have, so the check for 2 fails if the call reports success without
  // writing.
  v = -5;
  EXPECT_EQ(ExchangeIndex(saving, 7003, &v), 1);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(ExchangeCheck(saving, 7003, &v), 0);  // not a button
  // No control has this number; the answer is 0, as for a control of the wrong kind.
  EXPECT_EQ(ExchangeText(saving, 7999, text, sizeof text), 0);
  table.remove(saving);
  EXPECT_EQ(ExchangeText(saving, 7001, text, sizeof text), 0);  // a stale record
  table.remove(loading);
}

// Walks one strip through its states in sequence; each step starts from the selection and scroll
// position the previous one left.
TEST(TabStrip, ArrowsScrollAndKeys) {
  CTabStrip strip;
  // Narrow enough that three tabs fit and seven do not, which is what brings out the arrows.
  strip.resize(200, 24);
  int notified = 0;
  strip.selChanged = [&] { ++notified; };
  for (const char* l : {"Layout", "Custom", "About"}) strip.AddTab(l);
  EXPECT_FALSE(strip.ArrowsShown());
  EXPECT_EQ(strip.FindTab("Custom"), 1);
  // Labels are compared with regard to case, and -1 means not found.
  EXPECT_EQ(strip.FindTab("custom"), -1);
  for (const char* l : {"Brightness", "Contrast", "Filters", "Gamma"}) strip.AddTab(l);
  EXPECT_TRUE(strip.ArrowsShown());
  EXPECT_FALSE(strip.LeftArrowShown());
  EXPECT_TRUE(strip.RightArrowShown());
  // A tab that is scrolled out or cut off has an empty rectangle rather than one outside the
  // strip.
  EXPECT_TRUE(strip.GetTabRect(6).isEmpty());
  EXPECT_EQ(strip.HitTest(QPoint(strip.width() - 30, 10)), -1);  // the arrows, not a tab
  // Out of range and the selected tab are ignored.
  EXPECT_EQ(strip.SetCurSel(7), -1);
  // Returns the new index when the selection changes and -1 when it does not. The first call for
  // tab 0 succeeds, so adding tabs had not selected one.
  EXPECT_EQ(strip.SetCurSel(0), 0);
  EXPECT_EQ(strip.SetCurSel(0), -1);
  // Three calls but one real change: the ignored ones do not call selChanged.
  EXPECT_EQ(notified, 1);
  // Space scrolls right, Enter left; the left arrow appears once scrolled.
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(&strip, &space);
  EXPECT_EQ(strip.FirstVisible(), 1);
  EXPECT_TRUE(strip.LeftArrowShown());
  saveScreenshot(grabImage(&strip), "scansrc_tab_strip_arrows");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&strip, &enter);
  EXPECT_EQ(strip.FirstVisible(), 0);
  // Selecting a cut-off tab scrolls it into view.
  EXPECT_EQ(strip.SetCurSel(6), 6);
  EXPECT_FALSE(strip.GetTabRect(6).isEmpty());
  EXPECT_GT(strip.FirstVisible(), 0);
  // The last tab is now in full view, so there is nothing further to scroll to on the right.
  EXPECT_FALSE(strip.RightArrowShown());
  // Arrow keys move the selection; past the end nothing happens.
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(&strip, &right);
  EXPECT_EQ(strip.GetCurSel(), 6);
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(&strip, &left);
  EXPECT_EQ(strip.GetCurSel(), 5);
  // PreviousSel is the tab left by the last real change; the Right key that did nothing did not
  // disturb it.
  EXPECT_EQ(strip.PreviousSel(), 6);
  // Clicking the left arrow scrolls once on release.
  const int first = strip.FirstVisible();
  const QPointF arrow(strip.width() - 32, 10);
  QMouseEvent press(QEvent::MouseButtonPress, arrow, arrow, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, arrow, arrow, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&strip, &press);
  // The press only marks the arrow, 1 for the left one, and scrolls nothing yet. The release
  // scrolls and sets the mark back to 0.
  EXPECT_EQ(strip.PressedArrow(), 1);
  QApplication::sendEvent(&strip, &release);
  EXPECT_EQ(strip.FirstVisible(), first - 1);
  EXPECT_EQ(strip.PressedArrow(), 0);
  // Deleting the selected tab selects the one now at its place; all fit again: no arrows.
  strip.DeleteTab(5);
  // Filters was at 5, so Gamma moves down from 6 and takes over the selection.
  EXPECT_EQ(strip.GetCurSel(), 5);
  EXPECT_EQ(strip.GetTabLabel(5), "Gamma");
  strip.DeleteTab(5);
  // Gamma was the last tab, so nothing moves into place 5 and the selection falls back to 4.
  EXPECT_EQ(strip.GetCurSel(), 4);
  strip.DeleteAllTabs();
  EXPECT_EQ(strip.GetCurSel(), -1);
  EXPECT_FALSE(strip.ArrowsShown());
}

// A driver that records what its pages are asked.
class FakeDriver : public DriverPages {
 public:
  std::int32_t CreateControls(std::uint32_t page, std::int32_t x, std::int32_t y, std::uint32_t parent) override {
    calls.push_back("create " + std::to_string(page) + " " + std::to_string(x) + "," + std::to_string(y));
    parentSeen = parent;
    return 1;
  }
  std::int32_t DestroyControls(std::uint32_t) override {
    calls.push_back("destroy");
    return 1;
  }
  // Looks the exchange up by handle, as a driver would, and logs its direction. "no exchange" in
  // the log would mean the handle did not resolve during the call.
  void SettingsDoData(std::uint32_t, std::uint32_t exchange) override {
    const auto* x = platform::HandleTable::process().get<DriverExchange>(exchange);
    calls.push_back(x ? (x->saveAndValidate ? "save" : "load") : "no exchange");
  }
  std::int32_t OnCommandMsg(std::uint32_t, std::uint32_t id, std::uint32_t code, std::uint32_t,
                            std::uint32_t) override {
    calls.push_back("command " + std::to_string(id) + "," + std::to_string(code));
    return 1;
  }
  // Calls back into the page while the page is still forwarding, to test its guard against
  // re-entry. The nested message has a different number, so if it did get through it would show as
  // an extra entry.
  std::int32_t ProcessExtraMsg(std::uint32_t, std::uint32_t msg, std::uint32_t, std::uint32_t) override {
    calls.push_back("message " + std::to_string(msg));
    if (page) nested = page->OnDialogMessage(msg + 1, 0, 0);  // refused without reaching us
    return 0;
  }
  void ProcessNotification(std::uint32_t, std::uint32_t cmd, std::uint32_t, std::uint32_t) override {
    calls.push_back("notify " + std::to_string(cmd));
  }
  std::vector<std::string> calls;
  std::uint32_t parentSeen = 0;
  // Left null when the test wants no nested call.
  CDriverPage* page = nullptr;
  std::int32_t nested = 0;
};

// Drives a page whose controls belong to a driver and checks what is forwarded, in order.
TEST(TabFramework, DriverPageForwards) {
  TestDialog dlg;
  Pages p(dlg);
  FakeDriver driver;
  std::uint32_t record[2] = {0, 0};  // the sending flag first
  // Registers the record's two 32-bit words, 8 bytes, as memory behind a handle. The page reads
  // the sending flag through it, so changing record[0] below takes effect at once.
  const std::uint32_t handle = platform::HandleTable::process().addRange(reinterpret_cast<std::uint8_t*>(record), 8);
  CDriverPage page(handle, driver, &dlg);
  driver.page = &page;
  // The mask leaves out bit 0x80, the one MarkExtended sets, so only the basic kind is compared.
  EXPECT_EQ(page.Kind() & 0xFF7F, 1);
  dlg.AddPage("Scanner", &page);
  dlg.SelectPage(0);
  // Pages has already added three tabs, so the driver's page is at index 3.
  dlg.Strip().SetCurSel(3);
  ASSERT_GE(driver.calls.size(), 2u);
  // The driver gets its page's handle and the placeholder's corner, (8, 32), as the place to
  // create its controls.
  EXPECT_EQ(driver.calls[0], "create " + std::to_string(handle) + " 8,32");
  EXPECT_EQ(driver.calls[1], "load");
  EXPECT_EQ(driver.parentSeen, dlg.Handle());
  driver.calls.clear();
  EXPECT_TRUE(dlg.RouteCommand(5000, 0));
  // 0x111 is the 273 in the log. The 0 is the driver's own answer passed back, while the nested
  // call made meanwhile was answered with -1.
  EXPECT_EQ(page.OnDialogMessage(0x111, 0, 0), 0);
  EXPECT_EQ(driver.nested, -1);
  dlg.BroadcastToPages(4137, 4, 0);
  record[0] = 1;  // the driver is the sender now: its page is skipped
  dlg.BroadcastToPages(4138, 0, 0);
  dlg.Strip().SetCurSel(0);
  // 4138 is missing because the sending flag was set by then. The switch away still brings "save"
  // and "destroy", so the flag holds back broadcasts only.
  EXPECT_EQ(driver.calls,
            (std::vector<std::string>{"command 5000,0", "message 273", "notify 4137", "save", "destroy"}));
  dlg.DestroyPageControls();
  platform::HandleTable::process().remove(handle);
}

}  // namespace
}  // namespace scansrc::ui

namespace scansrc::ui {
namespace {

// A page with its own template controls and a driver page as child: calls on the parent have to
// reach the child too.
TEST(BasePage, ForwardsToChildren) {
  TestDialog dlg;
  std::vector<std::string> log;
  RegisterDlgTemplate(30, WriteDlgTemplate(pageTemplate()));
  CBasePage base(30, &dlg);
  EXPECT_EQ(base.Kind(), 1);
  FakeDriver driver;
  // The base page takes ownership of the child, which keeps using driver. Its page number is 0,
  // seen in "create 0".
  auto child = std::make_unique<CDriverPage>(0, driver, &dlg);
  base.AddChild(std::move(child));
  base.MarkExtended();
  EXPECT_EQ(base.Kind() & 0xFF7F, 1);
  EXPECT_EQ(base.Kind() & 0x80, 0x80);
  dlg.AddPage("Custom", &base);
  dlg.SelectPage(0);
  EXPECT_NE(base.Item<QLineEdit>(1002), nullptr);  // its own controls
  EXPECT_EQ(base.UpdateData(true), 1);
  EXPECT_EQ(base.OnDialogMessage(0x200, 0, 0), 0);  // the child answered 0
  EXPECT_TRUE(dlg.RouteCommand(6000, 0));
  dlg.BroadcastToPages(4120, 1, 0);
  // Done while driver is alive: it was declared after base and so is destroyed before it, and
  // "destroy" has to be in the log for the check below.
  dlg.DestroyPageControls();
  // There is no "load" after "create": selecting the base page does not ask its child to load,
  // unlike a driver page with a tab of its own. 512 is the 0x200 sent above.
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"create 0 8,32", "save", "message 512", "command 6000,0",
                                                    "notify 4120", "destroy"}));
  EXPECT_EQ(base.Item<QLineEdit>(1002), nullptr);
  // Without children it is its page alone.
  CBasePage lone(30, &dlg);
  // With no child to ask, a message gets -1 and a command false, both meaning not handled.
  EXPECT_EQ(lone.OnDialogMessage(0x200, 0, 0), -1);
  EXPECT_FALSE(lone.OnCmdMsg(1, 0));
}

}  // namespace
}  // namespace scansrc::ui
