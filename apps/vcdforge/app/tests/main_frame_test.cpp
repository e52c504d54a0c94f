#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <QDockWidget>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <functional>
#include <set>
#include <vector>

#include "apps/vcdforge/app/main_frame.h"
#include "apps/vcdforge/app/open_bar.h"
#include "apps/vcdforge/app/playback_wnd.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "apps/vcdforge/panes/menu_view.h"
#include "apps/vcdforge/panes/pi_view.h"
#include "apps/vcdforge/panes/seq_view.h"
#include "apps/vcdforge/panes/sheets/menu_page_properties.h"
#include "apps/vcdforge/panes/sheets/vcd_properties.h"
#include "apps/vcdforge/panes/simulator/player_panel.h"
#include "apps/vcdforge/panes/tab_window.h"
#include "apps/vcdforge/panes/tests/pane_fixture.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/command_paths.h"
#include "ui/core/testing/ui_testing.h"

namespace vcdforge::app {
namespace {

using panes::testing::Layout;

class MainFrameTest : public platform::testing::HomeFixture {
 protected:
  // The frame laid out 900 pixels wide and shown, as a user's window.
  static void showWide(CMainFrame& frame) {
    frame.resize(900, 700);
    frame.OnCreateClient(900);
    frame.show();
    QApplication::processEvents();
  }
};

// Without a stored left pane the right one is a third of the width, at most 250 pixels, the bar
// between them coming off the left one; a stored left pane comes back as wide as it was stored, so
// that it keeps its width start after start, and the right one takes what is left.
TEST_F(MainFrameTest, RightPaneFollowsTheStoredLeftPane) {
  struct Case {
    int client;
    const char* stored;  // nullptr: none
    int right;           // -1: the client less the stored 700 and the bar
    int left;            // 0: not looked at
  };
  for (const Case& c : {Case{600, nullptr, 200, 0}, Case{1024, nullptr, 250, 0}, Case{1000, "700,400", -1, 700}}) {
    platform::Profile profile("Software\\Halvane Corp\\Halvane Reelforge");
    (void)profile.DeleteProfileValue("Settings", "LeftPaneSize");
    if (c.stored) {
      ASSERT_TRUE(profile.WriteProfileString("Settings", "LeftPaneSize", c.stored));
    }
    Layout l;
    CMainFrame frame(l.views, &profile);
    frame.resize(c.client, 700);
    frame.OnCreateClient(c.client);
    frame.show();
    QApplication::processEvents();
    ASSERT_EQ(frame.centralWidget()->width(), c.client);
    const int bar = static_cast<QSplitter*>(frame.centralWidget())->handleWidth();
    EXPECT_EQ(frame.rightTabs()->width(), c.right >= 0 ? c.right : c.client - 700 - bar) << c.client;
    if (c.left) EXPECT_EQ(frame.leftTabs()->width(), c.left) << c.client;
  }
}

TEST_F(MainFrameTest, OpensALayoutInItsPanes) {
  const std::filesystem::path file = home() / "three.vcl";
  {
    Layout source;
    for (const char* name : {"Intro", "Song", "Credits"}) source.AddItem(name);
    ASSERT_TRUE(source.doc.OnSaveDocument(file));
  }
  platform::Profile profile("Software\\Halvane Corp\\Halvane Reelforge");
  Layout l;
  ASSERT_TRUE(l.doc.OnOpenDocument(file));
  CMainFrame frame(l.views, &profile);
  frame.resize(1024, 700);
  frame.OnCreateClient(1024);
  frame.show();
  QApplication::processEvents();
  EXPECT_EQ(frame.playItemView()->Count(), 3);
  EXPECT_EQ(frame.menuBar()->actions().size(), 6);
  EXPECT_EQ(frame.toolBar()->actions().size(), 11);
  // Each button has a picture of its own, and none is a filled box of one colour.
  std::vector<QImage> pictures;
  for (QAction* a : frame.toolBar()->actions()) {
    if (a->isSeparator()) continue;
    const QImage img = a->icon().pixmap(16, 15).toImage().convertToFormat(QImage::Format_ARGB32);
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y))) colours.insert(img.pixel(x, y));
    EXPECT_GE(colours.size(), 3u) << a->text().toStdString();
    for (const QImage& other : pictures) EXPECT_NE(img, other) << a->text().toStdString();
    pictures.push_back(img);
  }
  EXPECT_EQ(pictures.size(), 9u);
  EXPECT_EQ(frame.rightTabs()->Tabs()->count(), 2);
  EXPECT_EQ(frame.rightTabs()->Tabs()->tabText(0), "Menus");
  EXPECT_EQ(frame.rightTabs()->Tabs()->tabText(1), "Sequences");
  ui::testing::saveScreenshot(frame.grab().toImage(), QStringLiteral("vcdforge_main_frame"));

  frame.close();
  const std::string stored = profile.GetProfileString("Settings", "LeftPaneSize");
  EXPECT_EQ(stored.substr(0, stored.find(',')), std::to_string(frame.leftTabs()->width()));
}

TEST_F(MainFrameTest, APlacementIsTakenOnlyWhole) {
  platform::Profile profile("Software\\Halvane Corp\\Halvane Reelforge");
  Layout l;
  {
    CMainFrame frame(l.views, &profile);
    frame.setGeometry(40, 50, 700, 500);
    frame.close();
  }
  const std::string stored = profile.GetProfileString("Settings", "WindowPos");
  ASSERT_TRUE(stored.ends_with(",40,50,740,550")) << stored;
  {
    CMainFrame frame(l.views, &profile);
    EXPECT_TRUE(frame.RestorePlacement());
    EXPECT_EQ(frame.geometry(), QRect(40, 50, 700, 500));
  }
  // Nine numbers: the default position stays.
  ASSERT_TRUE(profile.WriteProfileString("Settings", "WindowPos", "0,1,-1,-1,-1,-1,40,50,740"));
  CMainFrame frame(l.views, &profile);
  const QRect before = frame.geometry();
  EXPECT_FALSE(frame.RestorePlacement());
  EXPECT_EQ(frame.geometry(), before);
}

// A layout whose files come in through the import sheet, as the program's does.
struct ImportingLayout {
  ui::ScriptedMessageBoxes boxes;
  vcdforge::testing::FakeSheet sheet;
  vcdforge::testing::FakeVolumes volumes;
  panes::PaneDocumentUi ui;
  std::unique_ptr<CReelfxDoc> doc;
  std::unique_ptr<panes::CLayoutViews> views;

  ImportingLayout() {
    volumes.Mount("/", "ROOT", 0x1111);
    CReelfxDoc::Services s;
    s.ui = &ui;
    s.importSheet = &sheet;
    s.volumes = &volumes;
    doc = std::make_unique<CReelfxDoc>(s);
    views = std::make_unique<panes::CLayoutViews>(*doc);
    ui.SetViews(views.get());
    ui::setStringTable(&panes::PaneStrings());
    doc->OnNewDocument();
  }
  ~ImportingLayout() {
    ui.SetViews(nullptr);
    ui::setStringTable(nullptr);
  }
};

void dropFiles(QWidget* target, QPoint at, const std::vector<std::filesystem::path>& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
  data.setUrls(urls);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

TEST_F(MainFrameTest, FilesDroppedOnTheDriveWindowAreNotAdded) {
  ImportingLayout l;
  std::vector<std::filesystem::path> files;
  for (const char* name : {"a.mpg", "b.mpg"}) {
    files.push_back(home() / name);
    std::vector<std::uint8_t> head{0, 0, 1, 0xBA};
    head.resize(256);
    platform::testing::writeFile(files.back(), head);
  }
  platform::Profile profile("Software\\Halvane Corp\\Halvane Reelforge");
  CMainFrame frame(*l.views, &profile);
  frame.resize(900, 700);
  frame.OnCreateClient(900);
  frame.show();
  QApplication::processEvents();
  auto centre = [&](QWidget* w) { return w->mapTo(&frame, w->rect().center()); };
  struct Case {
    const char* where;
    QWidget* target;  // the event goes here
    QPoint at;        // in the target's coordinates
    int items;        // play items after the drop
  };
  QWidget* vp = frame.playItemView()->viewport();
  for (const Case& c :
       {Case{"on the drive window's files, through the frame", &frame, centre(frame.openBar()->Files()), 0},
        Case{"on the drive window's title, through the frame", &frame,
             frame.openBar()->geometry().topLeft() + QPoint(20, 5), 0},
        Case{"on the play item view, through the frame", &frame, centre(vp), 2},
        Case{"on the play item view itself", vp, vp->rect().center(), 4}}) {
    dropFiles(c.target, c.at, files);
    EXPECT_EQ(l.doc->m_playItems.GetSize(), c.items) << c.where;
  }
}

TEST_F(MainFrameTest, DriveWindowDocksAtTheBottomOnlyAndDocksAgainOnADoubleClick) {
  Layout l;
  CMainFrame frame(l.views, nullptr);
  showWide(frame);
  COpenBar* bar = frame.openBar();
  EXPECT_EQ(bar->windowTitle(), "Drive Window");
  EXPECT_EQ(frame.dockWidgetArea(bar), Qt::BottomDockWidgetArea);
  EXPECT_EQ(bar->allowedAreas(), Qt::BottomDockWidgetArea);
  EXPECT_TRUE(bar->features().testFlag(QDockWidget::DockWidgetFloatable));
  EXPECT_TRUE(bar->features().testFlag(QDockWidget::DockWidgetMovable));
  EXPECT_GE(bar->width(), 800);  // the frame's whole width

  // Floating, the bar has the window system's title bar: the double click comes as a
  // non-client one.
  for (int round = 0; round < 2; ++round) {
    const QEvent::Type click = QEvent::NonClientAreaMouseButtonDblClick;
    bar->setFloating(true);
    QApplication::processEvents();
    ASSERT_TRUE(bar->isFloating());
    bar->resize(500, 260);  // floating, it takes any size
    QApplication::processEvents();
    EXPECT_EQ(bar->size(), QSize(500, 260));
    QMouseEvent dbl(click, QPointF(30, 6), bar->mapToGlobal(QPointF(30, 6)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(bar, &dbl);
    QApplication::processEvents();
    EXPECT_FALSE(bar->isFloating()) << click;
    EXPECT_EQ(frame.dockWidgetArea(bar), Qt::BottomDockWidgetArea);
  }
}

TEST_F(MainFrameTest, FrameCommandsAndTheirStates) {
  Layout l;
  l.AddItem("Intro");
  CMainFrame frame(l.views, nullptr);
  showWide(frame);
  // Always enabled: the drive window, both playbacks, the menu page properties and the wizard.
  for (unsigned id : {32771u, 32773u, 32774u, 32790u, 32780u}) EXPECT_TRUE(frame.CommandState(id).enabled()) << id;
  EXPECT_TRUE(frame.CommandState(32771).checked());
  ASSERT_TRUE(frame.Command(32771));
  EXPECT_FALSE(frame.openBar()->isVisible());
  EXPECT_FALSE(frame.CommandState(32771).checked());
  ASSERT_TRUE(frame.Command(32771));
  EXPECT_TRUE(frame.openBar()->isVisible());
  EXPECT_TRUE(frame.CommandState(32771).checked());

  // The wizard command goes to the application with mode 0.
  std::vector<int> modes;
  frame.SetWizard([&](int mode) { modes.push_back(mode); });
  frame.Command(32780);
  EXPECT_EQ(modes, std::vector<int>{0});

  // The selected item has no resource: "Selected Clip" plays nothing.
  frame.playItemView()->SetSelection(1, 1);
  EXPECT_EQ(frame.ActivePane(), static_cast<panes::LayoutPane*>(frame.playItemView()));
  EXPECT_EQ(frame.SelectedPlayItem(), 0);
  frame.Command(32774);
  EXPECT_EQ(frame.preview(), nullptr);

  // The playback window: hidden, owned by the frame.
  ASSERT_NE(frame.playbackWindow(), nullptr);
  EXPECT_FALSE(frame.playbackWindow()->isVisible());
  EXPECT_EQ(frame.playbackWindow()->windowTitle(), "Video CD Layout Playback");

  // "VCD Layout" opens "MPEG Playback" once; a second time plays in the same window.
  frame.Command(32773);
  QPointer<panes::CMiniPreviewWnd> first = frame.preview();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->windowTitle(), "MPEG Playback");
  frame.Command(32773);
  EXPECT_EQ(frame.preview(), first.data());
  first->Player()->Player().StopPlayer();
  QApplication::processEvents();
}

// The Edit commands go to the view that is active: the Clips view's (the play item view, also
// before any pane has the focus) or the sequence view's; the tool and status bars toggle.
TEST_F(MainFrameTest, EditCommandsReachTheActiveView) {
  Layout l;
  l.AddItem("Intro");
  CMainFrame frame(l.views, nullptr);
  showWide(frame);
  frame.playItemView()->SetSelection(1, 1);
  constexpr unsigned kAddItem = 32785, kDelete = 32781, kCopy = 57634, kPaste = 57637, kProperties = 32782;
  for (unsigned id : {kAddItem, kDelete, kCopy, kProperties}) EXPECT_TRUE(frame.CommandState(id).enabled()) << id;
  EXPECT_FALSE(frame.CommandState(kPaste).enabled()) << "nothing copied yet";
  ASSERT_TRUE(frame.Command(kCopy));
  EXPECT_TRUE(frame.CommandState(kPaste).enabled());
  ASSERT_TRUE(frame.Command(kPaste));
  EXPECT_EQ(l.doc.m_playItems.GetSize(), 2);
  // The sequence view active: its own states (no copies there).
  frame.sequenceView()->setFocus();
  QApplication::processEvents();
  if (QApplication::focusWidget() == frame.sequenceView()) {
    EXPECT_TRUE(frame.CommandState(kAddItem).enabled());
    EXPECT_FALSE(frame.CommandState(kCopy).enabled());
  }

  for (auto [id, bar] : {std::pair<unsigned, QWidget*>{0xE800, frame.toolBar()}, {0xE801, frame.statusBar()}}) {
    EXPECT_TRUE(frame.CommandState(id).enabled()) << id;
    EXPECT_TRUE(frame.CommandState(id).checked()) << id;
    ASSERT_TRUE(frame.Command(id));
    EXPECT_TRUE(bar->isHidden()) << id;
    EXPECT_FALSE(frame.CommandState(id).checked()) << id;
    ASSERT_TRUE(frame.Command(id));
    EXPECT_FALSE(bar->isHidden()) << id;
  }
}

// Every command leads to one state and one handler from its menu (opened by its Alt key), its
// tool-bar button and its key, with a clip selected in the Clips view.
TEST_F(MainFrameTest, EachCommandsMenuButtonAndKeyAgree) {
  Layout l;
  l.AddItem("Intro");
  CMainFrame frame(l.views, nullptr);
  showWide(frame);
  frame.playItemView()->setFocus();
  frame.playItemView()->SetSelection(1, 1);
  for (const QString& fault : ui::testing::CommandPathFaults(frame, frame.bars(), frame))
    ADD_FAILURE() << "a clip selected: " << fault.toStdString();
  // The Sequences tab in front, its view with the focus.
  frame.rightTabs()->Tabs()->setCurrentIndex(1);
  frame.sequenceView()->setFocus();
  QApplication::processEvents();
  for (const QString& fault : ui::testing::CommandPathFaults(frame, frame.bars(), frame))
    ADD_FAILURE() << "the sequence view: " << fault.toStdString();
}

// A text field of the frame with the focus (the drive window's path, its text selected) and a clip
// selected in the Clips view: Ctrl+C, Edit > Copy and the tool bar's Copy all copy the field's
// selected text; with nothing selected in the field the key copies the clip, as the menu does, and
// the clipboard keeps what it held.
TEST_F(MainFrameTest, CopyInATextFieldCopiesItsTextFromTheKeyTheMenuAndTheToolBar) {
  Layout l;
  l.AddItem("Intro");
  CMainFrame frame(l.views, nullptr);
  showWide(frame);
  frame.playItemView()->SetSelection(1, 1);
  constexpr unsigned kCopy = 57634, kPaste = 57637;
  QLineEdit* path = frame.openBar()->findChild<QLineEdit*>(QStringLiteral("control_1088"));
  ASSERT_NE(path, nullptr);
  path->setText(QStringLiteral("/media/clips/summer"));
  frame.activateWindow();
  path->setFocus();
  path->selectAll();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), path);
  for (const QString& fault : ui::testing::CommandPathFaults(frame, frame.bars(), frame))
    ADD_FAILURE() << "the path field: " << fault.toStdString();

  path->setFocus();
  path->setSelection(7, 5);  // "clips"
  QApplication::processEvents();
  QAction* copy = frame.bars().findAction(kCopy);
  ASSERT_NE(copy, nullptr);
  // The Edit menu opened by its Alt key (the menu bar holds the focus meanwhile) and its Copy chosen
  // by its letter: the field's text is copied, not the clip.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(path, Qt::Key_E, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
  EXPECT_TRUE(copy->isEnabled());
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_C);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "clips");
  EXPECT_FALSE(frame.CommandState(kPaste).enabled()) << "the clip was copied";
  frame.activateWindow();
  path->setFocus();
  path->setSelection(7, 5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == path; }, 5000));
  struct Path {
    const char* name;
    std::function<void()> take;
  };
  const Path paths[] = {
      {"Ctrl+C", [&] { QTest::keyClick(path, Qt::Key_C, Qt::ControlModifier); }},
      {"Edit > Copy", [&] { ASSERT_TRUE(frame.Command(kCopy)); }},
      {"the tool bar's Copy",
       [&] {
         frame.bars().idleUpdate();
         ASSERT_TRUE(copy->isEnabled());
         copy->trigger();
       }},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    p.take();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "clips");
    EXPECT_FALSE(frame.CommandState(kPaste).enabled()) << "the clip was copied";
  }
  // Nothing selected in the field: the key copies the clip, as the menu does.
  path->deselect();
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(path, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(frame.CommandState(kPaste).enabled()) << "the clip was not copied";
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
}

// 32777 and 32790 open their sheets on the frame's layout: OK stores and marks the layout modified,
// Cancel leaves both; the menu page sheet edits the page the menu view shows and opens nothing
// without one.
TEST_F(MainFrameTest, PropertySheetsEditTheFramesLayout) {
  platform::Profile profile("Software\\Halvane Corp\\Halvane Reelforge");
  Layout l;
  l.AddItem("Background");
  l.doc.m_strVolumeLabel = "OLD";
  panes::SimpleCdiApplication cdi;
  CMainFrame frame(l.views, &profile);
  frame.SetCdiApplication(&cdi);
  frame.resize(900, 700);
  frame.OnCreateClient(900);
  frame.show();
  QApplication::processEvents();

  int sheets = 0;
  std::function<int(ui::CPropertySheet&)> inside;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    ++sheets;
    auto* sheet = dynamic_cast<ui::CPropertySheet*>(&d);
    return sheet && inside ? inside(*sheet) : int(ui::IDCANCEL);
  });
  struct Case {
    bool ok;
    const char* label;  // the layout's afterwards
  };
  for (const Case& c : {Case{false, "OLD"}, Case{true, "NEWLABEL"}}) {
    SCOPED_TRACE(c.ok);
    l.views.modified = false;
    inside = [&](ui::CPropertySheet& sheet) {
      sheet.SetActivePage(0);
      static_cast<panes::CPropVol*>(sheet.GetPage(0))->Edit(1078)->setText("NEWLABEL");
      if (!c.ok) return int(ui::IDCANCEL);
      sheet.OnOK();
      return int(ui::IDOK);
    };
    ASSERT_TRUE(frame.Command(32777));
    EXPECT_EQ(l.doc.m_strVolumeLabel, c.label);
    EXPECT_EQ(l.views.modified, c.ok);
  }
  EXPECT_EQ(sheets, 2);

  // No menu page: nothing opens.
  l.views.modified = false;
  ASSERT_TRUE(frame.Command(32790));
  EXPECT_EQ(sheets, 2);
  EXPECT_FALSE(l.views.modified);

  auto page = std::make_unique<CPSDSelList>();
  page->name = "MENU1_PAGE1";
  page->playItem = 1;
  const int index = l.doc.m_lists.AddList(std::move(page));
  auto* menuPage = static_cast<CPSDSelList*>(l.doc.m_lists.GetAt(index));
  menuPage->waitTime = 5;
  frame.menuView()->ShowPage(index, true);
  ASSERT_EQ(frame.menuView()->GetSelectedPage(), menuPage);
  for (const Case& c : {Case{false, nullptr}, Case{true, nullptr}}) {
    SCOPED_TRACE(c.ok);
    l.views.modified = false;
    inside = [&](ui::CPropertySheet& sheet) {
      sheet.SetActivePage(0);
      static_cast<panes::CMenuPropGen*>(sheet.GetPage(0))->WaitEdit()->setText("20");
      if (!c.ok) return int(ui::IDCANCEL);
      sheet.OnOK();
      return int(ui::IDOK);
    };
    ASSERT_TRUE(frame.Command(32790));
    EXPECT_EQ(menuPage->waitTime, c.ok ? 20 : 5);
    EXPECT_EQ(l.views.modified, c.ok);
  }
  EXPECT_EQ(sheets, 4);
  ui::CDialog::setModalRunner(nullptr);
}

TEST_F(MainFrameTest, CloseAsksFirstAndStaysOpenWhenRefused) {
  Layout l;
  CMainFrame frame(l.views, nullptr);
  frame.show();
  int asked = 0;
  bool allow = false;
  frame.SetCanClose([&] {
    ++asked;
    return allow;
  });
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isVisible());
  allow = true;
  EXPECT_TRUE(frame.close());
  EXPECT_EQ(asked, 2);
}

TEST_F(MainFrameTest, ScreenshotWithTheDriveWindow) {
  platform::Profile profile("Software\\Halvane Corp\\Halvane Reelforge");
  std::filesystem::create_directories(home() / "Clips");
  for (const char* name : {"intro.mpg", "song.mpg", "credits.mpg", "title.bmp"})
    platform::testing::writeFile(home() / "Clips" / name, {0});
  ASSERT_TRUE(profile.WriteProfileString("Drive Window", "DriveViewDir", (home() / "Clips").string()));
  Layout l;
  for (const char* name : {"Intro", "Song", "Credits"}) l.AddItem(name);
  CMainFrame frame(l.views, &profile);
  frame.resize(1024, 768);
  frame.OnCreateClient(1024);
  frame.show();
  QApplication::processEvents();
  EXPECT_EQ(frame.openBar()->Files()->count(), 4);
  ui::testing::saveScreenshot(frame.grab().toImage(), QStringLiteral("vcdforge_main_frame_drive_window"));
}

}  // namespace
}  // namespace vcdforge::app
