// The recent-file list the programs share (kept in the profile, shown in the File menu, opened
// from it) and Help Topics (the program's section of the shipped page, through the viewer seam).
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/command_bars.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/recent_files.h"
#include "ui/core/testing/ui_testing.h"

using namespace ui;
namespace pt = platform::testing;
namespace uit = ui::testing;

namespace {

constexpr const char* kKey = "Software\\Halvane Corp\\Recent Test";

struct Route : CommandRoute {
  CCmdTarget* target = nullptr;
  std::vector<CCmdTarget*> commandTargets() override { return {target}; }
};

class RecentFiles : public pt::HomeFixture {};

// Picks the recent-file slots out of the menu by their commandId property, not by position; an
// action without the property reads as 0 and drops out. A disabled entry comes back with "(greyed)
// " in front, so one comparison checks both text and state.
QStringList menuEntries(QMenu* file) {
  QStringList texts;
  for (QAction* a : file->actions()) {
    const unsigned id = a->property("commandId").toUInt();
    if (id >= CRecentFileList::kFirstCommand && id < CRecentFileList::kFirstCommand + 4)
      texts << (a->isEnabled() ? a->text() : "(greyed) " + a->text());
  }
  return texts;
}

}  // namespace

// Takes one list through its life: empty, filled past its four places, read back by a second list,
// shown in the menu, used from there and shortened by a failed open. Each stage builds on the
// state the last one left, so the order matters.
TEST_F(RecentFiles, FourNewestKeptInTheProfileAndOpenedFromTheMenu) {
  platform::Profile profile{kKey};
  CRecentFileList list(CRecentFileList::ProfileStorage(profile));
  list.ReadList();

  QMainWindow window;
  CCmdTarget target;
  Route route;
  route.target = &target;
  QStringList opened;
  QString missing;
  // The result decides what becomes of the entry: true keeps it, false has it dropped, as the last
  // steps check.
  list.BindCommands(target, [&](const QString& path) {
    if (path == missing) return false;
    opened << path;
    list.Add(path);  // as a program's open does
    return true;
  });
  CommandBars bars(&window, route);
  bars.setMenu({{"&File", {{57601, "&Open..."}, separator(), {57616, "Recent File"}, separator(), {57665, "E&xit"}}}});
  QMenu* file = bars.popup(0);
  list.UpdateMenu(bars, file);
  EXPECT_EQ(menuEntries(file), QStringList{"(greyed) Recent File"});

  // Six adds of five names. Adding two.vcl again moves it to the front instead of listing it
  // twice, which gives two, four, R&D, one; five.vcl then pushes one.vcl off the end.
  for (const char* name : {"/d/one.vcl", "/d/two.vcl", "/d/R&D.vcl", "/d/four.vcl", "/d/two.vcl", "/d/five.vcl"})
    list.Add(QString::fromLatin1(name));
  const QStringList newest = {"/d/five.vcl", "/d/two.vcl", "/d/four.vcl", "/d/R&D.vcl"};
  EXPECT_EQ(list.files(), newest);
  // Nothing here asks the list to save, so Add has to write the profile itself, newest as File1.
  EXPECT_EQ(profile.GetProfileString("Recent File List", "File1"), "/d/five.vcl");
  EXPECT_EQ(profile.GetProfileString("Recent File List", "File4"), "/d/R&D.vcl");

  // The next start reads the same list.
  CRecentFileList again(CRecentFileList::ProfileStorage(profile));
  again.ReadList();
  EXPECT_EQ(again.files(), newest);

  list.UpdateMenu(bars, file);
  // The '&' of R&D is doubled, or the menu would take D for the entry's Alt key; the digit in
  // front of each path is the key instead.
  EXPECT_EQ(menuEntries(file), (QStringList{"&1 /d/five.vcl", "&2 /d/two.vcl", "&3 /d/four.vcl", "&4 /d/R&&D.vcl"}));
  // The entries sit where the placeholder was, before the separator and Exit.
  EXPECT_EQ(file->actions()[2]->property("commandId").toUInt(), 57616u);
  // Open, a separator, four entries at 2 to 5, a separator at 6, then Exit at 7.
  EXPECT_EQ(file->actions()[7]->property("commandId").toUInt(), 57665u);

  // The third slot, 57616 + 2, holds four.vcl. Opening it adds it again, which moves it to the
  // front.
  uit::findCommand(&window, 57618)->trigger();
  EXPECT_EQ(opened, QStringList{"/d/four.vcl"});
  EXPECT_EQ(list.files().first(), "/d/four.vcl");

  // An entry that cannot be opened leaves the list and the profile.
  missing = "/d/two.vcl";
  // The list is now four, five, two, R&D, so the same id means two.vcl. The id goes by the list's
  // present order: the test has not called UpdateMenu since the last open.
  uit::findCommand(&window, 57618)->trigger();
  EXPECT_EQ(list.files(), (QStringList{"/d/four.vcl", "/d/five.vcl", "/d/R&D.vcl"}));
  EXPECT_EQ(profile.GetProfileString("Recent File List", "File4", "gone"), "gone");
  list.UpdateMenu(bars, file);
  EXPECT_EQ(menuEntries(file).size(), 3);
}

TEST(HelpTopics, OpensTheProgramsSectionOfThePageOrSaysItIsMissing) {
  pt::TempDir folder;
  // Folder and viewer are set through free functions and outlast the test, so its last lines put
  // them back.
  SetHelpFolder(QString::fromStdString(folder.path().string()));
  std::vector<QUrl> shown;
  SetHelpViewer([&](const QUrl& url) {
    shown.push_back(url);
    return true;
  });
  ScriptedMessageBoxes boxes;
  CCmdTarget target;
  BindHelpTopics(target, QStringLiteral("waveedit"), 57667);
  CCmdUI state(57667);
  // With a CCmdUI the call only asks for the command's state; with nullptr it runs the command.
  ASSERT_TRUE(target.OnCmdMsg(57667, &state));
  EXPECT_TRUE(state.enabled());

  // No page: a message, no viewer.
  EXPECT_TRUE(target.OnCmdMsg(57667, nullptr));
  EXPECT_TRUE(shown.empty());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_TRUE(boxes.shown()[0].text.contains(QString::fromStdString((folder / "discforge.html").string())));

  // The temporary stream closes at the end of the statement, so the page is on disk before the
  // command runs again.
  std::ofstream(folder / "discforge.html") << "<html></html>";
  EXPECT_TRUE(target.OnCmdMsg(57667, nullptr));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].toString(),
            QString::fromStdString("file://" + (folder / "discforge.html").string() + "#waveedit"));
  SetHelpViewer(nullptr);
  SetHelpFolder(QString());
}

// Context help: the next click opens the program's section and does not reach the button under
// it; Escape leaves the mode without help; the cursor is the program's own again afterwards.
TEST(HelpTopics, ContextHelpModeTakesTheNextClick) {
  pt::TempDir folder;
  SetHelpFolder(QString::fromStdString(folder.path().string()));
  std::ofstream(folder / "discforge.html") << "<html></html>";
  std::vector<QUrl> shown;
  SetHelpViewer([&](const QUrl& url) {
    shown.push_back(url);
    return true;
  });
  QPushButton button(QStringLiteral("Go"));
  int clicked = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicked; });
  button.show();
  // One full click, sent straight to the button. sendEvent still passes through the application's
  // event filters, so they see the press and the release before the button does.
  auto clickButton = [&] {
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, button.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&button, &release);
    QCoreApplication::processEvents();
  };

  CCmdTarget target;
  BindContextHelp(target, QStringLiteral("pcdforge"));
  CCmdUI state(kContextHelpCommand);
  ASSERT_TRUE(target.OnCmdMsg(kContextHelpCommand, &state));
  EXPECT_TRUE(state.enabled());
  ASSERT_TRUE(target.OnCmdMsg(kContextHelpCommand, nullptr));
  EXPECT_TRUE(InContextHelpMode());
  // Asserted, since the next line reads through the pointer.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WhatsThisCursor);
  clickButton();
  EXPECT_EQ(clicked, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].fragment(), "pcdforge");
  EXPECT_FALSE(InContextHelpMode());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  clickButton();  // out of the mode, a click is a click
  EXPECT_EQ(clicked, 1);

  EnterContextHelpMode(QStringLiteral("pcdforge"));
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&button, &escape);
  EXPECT_FALSE(InContextHelpMode());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  clickButton();
  EXPECT_EQ(clicked, 2);
  // Still the one page from the first click: neither Escape nor a plain click opens help.
  EXPECT_EQ(shown.size(), 1u);
  SetHelpViewer(nullptr);
  SetHelpFolder(QString());
}

// The desktop's own opener (xdg-open) with no web browser on the machine: it fails into its output,
// and the user is told where the page is.
TEST(HelpTopics, WithoutABrowserTheMessageNamesThePage) {
  REQUIRE_TOOL(xdgOpen, "xdg-open");
  // With one of these installed, xdg-open could start it instead of failing.
  for (const char* browser : {"www-browser", "x-www-browser", "firefox", "chromium", "lynx", "w3m", "links"})
    if (!pt::findTool(browser).empty()) GTEST_SKIP() << "a web browser is installed: " << browser;
  pt::TempDir folder, home;
  // Copied before setenv, which may make the pointer from getenv stale; a null must not reach
  // std::string.
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("BROWSER");
  std::ofstream(folder / "discforge.html") << "<html></html>";
  SetHelpFolder(QString::fromStdString(folder.path().string()));
  ScriptedMessageBoxes boxes;
  // True comes back although no page can be shown; the failure arrives later as a box, so the loop
  // below runs events until one appears or 20 seconds pass.
  EXPECT_TRUE(OpenHelpTopics(QStringLiteral("discforge")));
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       boxes.shown().empty() && std::chrono::steady_clock::now() < end;) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(50);
  }
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_TRUE(boxes.shown()[0].text.contains("No web browser")) << boxes.shown()[0].text.toStdString();
  EXPECT_TRUE(boxes.shown()[0].text.contains(QString::fromStdString((folder / "discforge.html").string())))
      << boxes.shown()[0].text.toStdString();
  SetHelpFolder(QString());
  setenv("HOME", oldHome.c_str(), 1);
}

TEST(HelpTopics, TheShippedPageHasASectionForEveryProgram) {
  // The page the build puts beside the programs.
  const QString page = QDir(QStringLiteral(DISCFORGE_HELP_DIR)).filePath(QStringLiteral("discforge.html"));
  std::ifstream in(page.toStdString());
  ASSERT_TRUE(in) << page.toStdString();
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole attribute is sought, quotes and all, so a longer id that merely begins with the name
  // does not match.
  for (const char* section : {"discforge", "vcdforge", "pcdforge", "waveedit", "sessionpick", "discdup"})
    EXPECT_NE(html.find(std::string("id=\"") + section + "\""), std::string::npos) << section;
}
