// The main frame offscreen: its menu, keys, prompts and enable states, the remembered placement,
// the options it takes, the combo box and the panes it passes commands to.
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <set>

#include "apps/pcdforge/app/frame_tables.h"
#include "apps/pcdforge/app/startup.h"
#include "apps/pcdforge/app/tests/frame_fixture.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/help.h"
#include "ui/core/strings.h"
#include "ui/core/testing/ui_testing.h"

namespace photocd::app {
namespace {

using testing::PcdFrameTest;
using ui::testing::findCommand;

struct Item {
  unsigned id;
  const char* text;
};

// Flattens a menu into one string per entry: "-" for a separator, ">" and the title for a submenu,
// otherwise the command number and the text, such as "57600 &New\tCtrl+N". Submenus are not
// entered, so the caller checks their items separately. An action without a commandId property
// would show up as number 0.
std::vector<std::string> menuTexts(QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator())
      out.push_back("-");
    else if (a->menu())
      out.push_back(">" + a->text().toStdString());
    else
      out.push_back(std::to_string(a->property("commandId").toUInt()) + " " + a->text().toStdString());
  }
  return out;
}

// The panes have no links here, so the menus have to be complete without any view behind them.
TEST_F(PcdFrameTest, MenusAndPromptsAsTheTables) {
  CMainFrame& f = make(false);
  QMenuBar* bar = f.menuBar();
  std::vector<std::string> titles;
  for (QAction* a : bar->actions()) titles.push_back(a->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&Catalog", "&View", "&Search", "&Help"}));
  // Popups are numbered in the order of the titles above, from 0 for File to 5 for Help. The key
  // after the tab is part of the compared text.
  EXPECT_EQ(menuTexts(f.bars().popup(0)),
            (std::vector<std::string>{"57600 &New\tCtrl+N", "57601 &Open...\tCtrl+O", "57603 &Save\tCtrl+S",
                                      "57604 Save &As...", "-", "57607 &Print...\tCtrl+P", "57608 Print Pre&view",
                                      "57606 P&rint Setup...", "-", "32783 &Create CD From Layout...",
                                      "32803 Create CD Jewel Case...", "-", "57665 E&xit"}));
  EXPECT_EQ(menuTexts(f.bars().popup(1)),
            (std::vector<std::string>{"57643 &Undo\tCtrl+Z", "-", "57634 &Copy\tCtrl+C", "-",
                                      "32784 Add &Selected\tIns", "32782 &Add All", "32781 &Remove Selected\tDel",
                                      "32780 Remove A&ll", "-", ">S&ort", "-", "32793 Re&name All..."}));
  EXPECT_EQ(menuTexts(f.bars().popup(2)),
            (std::vector<std::string>{"32771 Select CD-ROM &Drive...\tCtrl+D", "32794 Show PCD &Files...\tCtrl+F", "-",
                                      "32777 &Refresh Image List", "32779 Disc &Properties"}));
  EXPECT_EQ(menuTexts(f.bars().popup(3)),
            (std::vector<std::string>{"32792 Selected Image\tCtrl+I", "32804 All Images", "32795 &Options ...", "-",
                                      "32778 &Disc Info Bar", "59392 &Toolbar", "59393 &Status Bar", "-",
                                      "32775 Show &Discforge"}));
  // Find Next has a space before F3 where the other entries have a tab, so Qt shows the key as
  // part of the name. The key itself is checked further down.
  EXPECT_EQ(menuTexts(f.bars().popup(4)), (std::vector<std::string>{"32796 &Find", "32797 Find &Next F3"}));
  EXPECT_EQ(
      menuTexts(f.bars().popup(5)),
      (std::vector<std::string>{"57666 &Help Topics", "-", "32774 About Discforge...", "57664 &About Photoforge..."}));
  // The Sort submenu is found by being the one entry of the Edit menu that has a menu of its own.
  QMenu* sort = nullptr;
  for (QAction* a : f.bars().popup(1)->actions())
    if (a->menu()) sort = a->menu();
  ASSERT_TRUE(sort);
  EXPECT_EQ(menuTexts(sort), (std::vector<std::string>{"32786 &Name", "32787 &Source", "32788 &Date"}));

  // Prompts; Find Next has none.
  const std::pair<unsigned, const char*> prompts[] = {
      {32771, "Selects the source CD-ROM drive"},
      {32778, "Shows or hides the disc space information bar"},
      {32794, "Shows PCD image files from selected directiories in source side"},
      {57634, "Copies the selected thumbnail to the Clipboard "},
      {57666, "List Help topics"},
      {59393, "Shows or hides the status bar"},
      {32797, ""},
  };
  // A command without a prompt has an empty status tip, which is why 32797 is compared with an
  // empty text.
  for (auto [id, text] : prompts) EXPECT_EQ(findCommand(&f, id)->statusTip().toStdString(), text) << id;
  // Keys.
  EXPECT_EQ(findCommand(&f, 32797)->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_F3)});
  // The menu text already names Ctrl+C for this command. Ctrl+Insert is a further key, so the test
  // asks only that the list contains it, while the two commands around it must have exactly one
  // key.
  EXPECT_TRUE(findCommand(&f, 57634)->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Insert)));
  EXPECT_EQ(findCommand(&f, 32794)->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_F)});
  // The tool bar: seventeen entries, the combo box behind them.
  EXPECT_EQ(f.bars().toolBarIds(), FrameToolBar());
  // Entries with number 0 count as well: the button test below skips them and is left with 11
  // pictures, so six of the 17 are zeros.
  EXPECT_EQ(FrameToolBar().size(), 17u);
  EXPECT_EQ(f.combo()->width(), 220);
}

// Each tool-bar button shows a picture of its own: no two alike, and none a plain square of one
// colour in a frame.
TEST_F(PcdFrameTest, ToolBarButtonsShowPicturesOfTheirOwn) {
  CMainFrame& f = make(false);
  std::vector<QImage> pictures;
  for (unsigned id : FrameToolBar()) {
    if (id == 0) continue;
    QAction* a = f.bars().findAction(id);
    ASSERT_NE(a, nullptr) << id;
    ASSERT_FALSE(a->icon().isNull()) << id;
    // A device pixel ratio of 1 keeps the picture independent of the screen's scaling, and one
    // common format lets the images be compared pixel by pixel.
    const QImage picture = a->icon().pixmap(QSize(16, 15), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // Grows into the smallest rectangle around the visible pixels; joining a null QRect with
    // another gives just the other one.
    QRect opaque;
    std::set<QRgb> colours;
    int opaqueCount = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        if (qAlpha(picture.pixel(x, y)) > 0) {
          colours.insert(picture.pixel(x, y));
          opaque |= QRect(x, y, 1, 1);
          ++opaqueCount;
        }
    // A plain square fills its whole bounding box with at most two colours, the frame and the
    // inside. A block of 16 by 15 with 240 visible pixels in two colours is caught; a drawing with
    // gaps in its box or with a third colour passes. An entirely empty picture is caught too,
    // since 0 equals 0 times 0.
    const bool plainSquare = opaqueCount == opaque.width() * opaque.height() && colours.size() <= 2;
    EXPECT_FALSE(plainSquare) << id;
    EXPECT_GE(opaqueCount, 20) << id;
    // Comparing with the earlier pictures alone still covers each pair once. The number printed is
    // a position in this list, not a command.
    for (std::size_t i = 0; i < pictures.size(); ++i)
      EXPECT_NE(pictures[i], picture) << id << " looks like button " << i;
    pictures.push_back(picture);
  }
  // Guards against the loop skipping too much, which would let the checks above pass without
  // looking at anything.
  EXPECT_EQ(pictures.size(), 11u);
  f.show();
  ui::testing::saveScreenshot(ui::testing::grabImage(f.findChild<QToolBar*>()), "pcdforge_toolbar");
}

TEST_F(PcdFrameTest, EnableStatesWithEmptyPanesAndWithViewsThatAnswer) {
  // An empty handler on the application's target is enough to make a command count as available.
  // The frame itself does not need to know these commands.
  for (unsigned id : {57600u, 57601u, 57606u, 57664u, 57665u}) app.onCommand(id, [] {});
  CMainFrame& f = make(true);
  // isVisible() is true only while the window itself is shown, so the checks of the information
  // bar at the end need this.
  f.show();
  f.OnIdle();
  // Asks the command route for a command's state and returns a copy of the answer. The call names
  // CommandRoute because the frame is also a widget, and QWidget has update() functions of its
  // own.
  auto state = [&f](unsigned id) {
    ui::CCmdUI ui(id);
    f.CommandRoute::update(ui);
    return ui;
  };
  // The four grey items and the source view's commands wait for their views.
  for (unsigned id : {32784u, 32782u, 32781u, 32780u, 32779u, 32771u, 32777u, 32786u, 57607u})
    EXPECT_FALSE(state(id).enabled()) << id;
  // The frame's own and the application's.
  for (unsigned id : {32778u, 32795u, 59392u, 59393u, 57666u, 57600u, 57664u, 57665u})
    EXPECT_TRUE(state(id).enabled()) << id;
  EXPECT_TRUE(state(32778).checked());
  EXPECT_TRUE(state(59392).checked());

  // Views that answer: Add All and Add Selected go to the source pane, Remove All and the sorts
  // to the layout pane.
  std::vector<unsigned> ran;
  // Handlers added to a target after the frame was made are found at the next query, so the frame
  // has no list of commands to rebuild. Each handler records its own number, captured by value.
  for (unsigned id : {32782u, 32784u}) sourceCommands.onCommand(id, [&ran, id] { ran.push_back(id); });
  for (unsigned id : {32780u, 32787u, 57607u}) layoutCommands.onCommand(id, [&ran, id] { ran.push_back(id); });
  EXPECT_TRUE(state(32782).enabled());
  EXPECT_TRUE(state(32780).enabled());
  for (unsigned id : {32782u, 32784u, 32780u, 32787u, 57607u}) EXPECT_TRUE(f.execute(id)) << id;
  // The recorded list shows that each handler ran once, and in the order of the calls.
  EXPECT_EQ(ran, (std::vector<unsigned>{32782, 32784, 32780, 32787, 57607}));

  // The disc information bar comes and goes.
  f.execute(32778);
  EXPECT_FALSE(f.discBar()->isVisible());
  EXPECT_FALSE(state(32778).checked());
  // The same command toggles the bar, so the second call brings it back.
  f.execute(32778);
  EXPECT_TRUE(f.discBar()->isVisible());
  ui::testing::saveScreenshot(ui::testing::grabImage(&f), "pcdforge_frame");
}

// Help Topics, from the menu, and F1 ask the viewer for the program's section of the help page.
TEST_F(PcdFrameTest, HelpTopicsAndF1OpenTheProgramsSection) {
  platform::testing::TempDir folder;
  // The recorder below is pointed at this folder, so the page has to exist there. Its content does
  // not matter, because the test compares the requested address alone.
  platform::testing::writeFile(folder / "discforge.html", {'<', '/', '>'});
  std::vector<QUrl> shown;
  // Needs a name to last until the end of the test; an unnamed object would be gone after this
  // statement.
  const ui::testing::HelpRecorder recording(shown, QString::fromStdString(folder.path().string()));
  CMainFrame& f = make(true);
  f.show();
  f.OnIdle();
  QAction* topics = f.bars().findAction(57666);
  ASSERT_TRUE(topics && topics->isEnabled());
  topics->trigger();
  // The menu action and this command are two separate ways in, and together they account for the
  // two requests expected below.
  EXPECT_TRUE(f.execute(57669));
  // Stops here on a wrong count, since the loop below would pass over an empty list without a
  // check.
  ASSERT_EQ(shown.size(), 2u);
  for (const QUrl& url : shown) {
    // toLocalFile() leaves out the fragment, so the file and the section are compared separately.
    EXPECT_EQ(url.toLocalFile().toStdString(), (folder / "discforge.html").string());
    EXPECT_EQ(url.fragment(), "pcdforge");
  }
}

// The tool bar's question mark (Context Help): the next click opens the program's section and
// does nothing else.
TEST_F(PcdFrameTest, ContextHelpOpensTheProgramsSectionAtTheNextClick) {
  platform::testing::TempDir folder;
  platform::testing::writeFile(folder / "discforge.html", {'<', '/', '>'});
  std::vector<QUrl> shown;
  const ui::testing::HelpRecorder recording(shown, QString::fromStdString(folder.path().string()));
  CMainFrame& f = make(true);
  f.show();
  f.OnIdle();
  QAction* context = f.bars().findAction(57668);
  ASSERT_TRUE(context && context->isEnabled());
  // Choosing the command only enters the mode; the help page is asked for by the click that
  // follows.
  context->trigger();
  EXPECT_TRUE(ui::InContextHelpMode());
  const QPointF at(10, 10);
  QMouseEvent press(QEvent::MouseButtonPress, at, f.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &press);
  // Qt reports the buttons still held after the event, hence NoButton for the release. The click
  // is sent whole, so the single request below shows that press and release do not each open the
  // page.
  QMouseEvent release(QEvent::MouseButtonRelease, at, f.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &release);
  // Lets anything queued by the click run before the mode and the request are checked.
  QApplication::processEvents();
  EXPECT_FALSE(ui::InContextHelpMode());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].fragment(), "pcdforge");
}

TEST_F(PcdFrameTest, PanesUnderTheirTitles) {
  CMainFrame& f = make(false, 900);
  f.show();
  // The positions and splitter sizes are read after the pending layout events have run.
  QApplication::processEvents();
  EXPECT_EQ(f.sourceTitle()->Title().toStdString(),
            "Source PCD Images (Drag Image or Double-Click to Add to PCD Layout)");
  EXPECT_EQ(f.layoutTitle()->Title().toStdString(), "Your PCD Disc Layout");
  EXPECT_EQ(f.sourcePane().view->objectName(), "109");
  EXPECT_EQ(f.layoutPane().view->objectName(), "110");
  // The view begins one pixel below the title strip.
  EXPECT_EQ(f.sourcePane().view->y(), f.sourceTitle()->StripHeight() + 1);
  const QList<int> sizes = f.splitter()->sizes();
  EXPECT_GT(sizes[0], sizes[1]);  // two thirds against one
}

TEST_F(PcdFrameTest, PlacementOfNineNumbersIsIgnoredAndAMaximisedWindowComesBackMaximised) {
  // The tenth number is missing, so the whole entry has to be refused rather than partly used.
  ASSERT_TRUE(profile.WriteProfileString("Settings", "WindowPos", "0,1,-1,-1,-1,-1,10,20,800"));
  {
    CMainFrame& f = make(false);
    EXPECT_FALSE(f.RestorePlacement());
    // The geometry set before maximising is the one the window keeps as its normal geometry.
    f.setGeometry(30, 40, 700, 500);
    f.showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(f.isMaximized());
    // Closing stores the placement. The nine-number entry would not parse, so the successful parse
    // below proves that it was replaced.
    f.close();
  }
  const auto stored = ParseWindowPos(profile.GetProfileString("Settings", "WindowPos"));
  ASSERT_TRUE(stored);
  // A window closed while maximised is stored with flags 2 and show command 3, together with the
  // rectangle of its normal size.
  EXPECT_EQ(stored->flags, 2u);
  EXPECT_EQ(stored->showCommand, 3u);
  // Done before make(), which would otherwise build the second frame while the first still exists.
  frame.reset();
  CMainFrame& again = make(false);
  ASSERT_TRUE(again.RestorePlacement());
  again.show();
  QApplication::processEvents();
  EXPECT_TRUE(again.isMaximized());
  // The size is compared with the stored rectangle and not with 700 by 500, so the test does not
  // depend on how the platform treats the window's border.
  EXPECT_EQ(again.normalGeometry().size(), QSize(stored->right - stored->left, stored->bottom - stored->top));
}

TEST_F(PcdFrameTest, OptionsTellOnlyWhatChanged) {
  CMainFrame& f = make(true);
  FrameOptions o = f.options();
  EXPECT_EQ(o, FrameOptions{});
  // None of these three concerns a pane: the new values are kept, but neither view is told and
  // nothing is rebuilt.
  o.slideAutomatic = 0;
  o.slideDelay = 9;
  o.viewSize = 3;
  f.TakeOptions(o);
  EXPECT_TRUE(source.calls.empty());
  EXPECT_TRUE(layout.calls.empty());
  EXPECT_EQ(rebuilds, 0);
  EXPECT_EQ(f.options().slideDelay, 9);

  // Each call is compared with the options taken last, so the earlier changes still in o are not
  // reported again. The value is 131168, which the frame splits into choice 2 and 96 pixels.
  o.sourceThumbSize = (2u << 16) | 96;
  f.TakeOptions(o);
  EXPECT_EQ(source.calls, (std::vector<std::string>{"thumb 2,96"}));
  // Two changes in one call give two messages, the style before the details.
  o.layoutStyle = 0;
  o.showBrief = 0;
  f.TakeOptions(o);
  EXPECT_EQ(layout.calls, (std::vector<std::string>{"style", "details"}));
  layout.calls.clear();
  // This option needs the layout rebuilt as well as the details redrawn, so the counter and the
  // call list are both checked.
  o.longNames = 1;
  f.TakeOptions(o);
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(layout.calls, (std::vector<std::string>{"details"}));
  // A title double click is the layout view's style message.
  layout.calls.clear();
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 5), QPointF(20, 5), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(f.layoutTitle(), &dbl);
  EXPECT_EQ(layout.calls, (std::vector<std::string>{"style"}));
}

TEST_F(PcdFrameTest, CatalogueComboSelectsAndEscapeRestores) {
  CMainFrame& f = make(true);
  f.show();
  // The number stored with each entry is what reaches the view: position 1 carries 7, so the call
  // is "show 7" and not "show 1".
  for (int i : {3, 7, 9}) f.combo()->addItem(QStringLiteral("Picture %1").arg(i), i);
  // Drops whatever the frame recorded while it was being set up, so that the comparison sees the
  // next action alone.
  source.calls.clear();
  f.combo()->setCurrentIndex(1);
  // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user, so
  // the test emits it itself.
  emit f.combo()->activated(1);
  EXPECT_EQ(source.calls, (std::vector<std::string>{"show 7"}));
  source.calls.clear();
  f.OnComboKey(1);  // Escape: back to the list's own selection
  // The 4 comes from FakeSource::firstSelected and is not among the box's entries, so it cannot be
  // mistaken for the current choice.
  EXPECT_EQ(source.calls, (std::vector<std::string>{"show 4"}));
  source.calls.clear();
  f.OnComboKey(2);  // Enter: the choice is selected in the list, not shown
  EXPECT_EQ(source.calls, (std::vector<std::string>{"select 7"}));

  // The key reaches the frame through the box.
  source.calls.clear();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(f.combo(), &esc);
  QApplication::processEvents();
  EXPECT_EQ(source.calls, (std::vector<std::string>{"show 4"}));

  // Without images the box is not the catalogue's.
  source.images = false;
  source.calls.clear();
  // With images this would show picture 9, the entry at position 2.
  emit f.combo()->activated(2);
  f.OnComboKey(1);
  EXPECT_TRUE(source.calls.empty());
}

TEST_F(PcdFrameTest, StockLibrarySeriesChangeReloadsTheSourceView) {
  CMainFrame& f = make(true);
  // Kind 3 makes the frame treat the box as a list of series, where the number stored with an
  // entry is the key of the series.
  source.kind = 3;
  source.images = false;  // a library without pictures yet still changes series
  f.combo()->addItem(QStringLiteral("Series A"), 11u);
  f.combo()->addItem(QStringLiteral("Series B"), 12u);
  source.calls.clear();
  f.combo()->setCurrentIndex(1);
  emit f.combo()->activated(1);
  // The order matters: the series is chosen first, so that the refresh loads the new one.
  EXPECT_EQ(source.calls, (std::vector<std::string>{"series 12", "refresh"}));
  // Only the selection change counts for a library.
  source.calls.clear();
  f.OnComboKey(1);
  f.OnComboKillFocus();
  EXPECT_TRUE(source.calls.empty());
}

}  // namespace
}  // namespace photocd::app
