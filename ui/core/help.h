#pragma once
// The programs' help: one HTML page shipped beside the programs ("help/discforge.html" in their
// folder), a section per program ("#vcdforge"). Help Topics opens the program's section in the
// desktop's viewer. UI thread.
#include <QString>
#include <QUrl>

#include <functional>

class QAbstractButton;
class QWidget;

namespace ui {

class CCmdTarget;
class CommandRoute;

inline constexpr unsigned kHelpTopicsCommand = 57666;
inline constexpr const char* kHelpPage = "discforge.html";

// The folder the help page is in: the one set, else "help" beside the program.
QString HelpFolder();
void SetHelpFolder(const QString& folder);  // empty: the default again
// The page with `section` as its fragment.
QUrl HelpTopicsUrl(const QString& section);
// Where help addresses go; null: the desktop's viewer (QDesktopServices). Tests record them.
void SetHelpViewer(std::function<bool(const QUrl&)> viewer);
// Opens `url` in the viewer; a local page that is missing is reported (a message box) instead.
bool OpenHelpUrl(const QUrl& url);
// Opens the program's section of the page.
bool OpenHelpTopics(const QString& section);
// Binds `command` (Help Topics) on `target`, always enabled, to the program's section.
void BindHelpTopics(CCmdTarget& target, const QString& section, unsigned command = kHelpTopicsCommand);

// Where a window's Help (ID_HELP) goes: the command route of the window that owns it. The owner is
// its parent; a window made without one belongs to the window in front when it was made, else to
// the program's main window, as a parentless dialog belongs to the main window. Null: no help.
CommandRoute* HelpRouteOf(QWidget* owner);
QWidget* HelpOwnerOf(QWidget& window);
// A window's Help button: enabled when its owner takes Help (a program that binds ID_HELP, as
// discforge does to its section of the help page); a press runs it there. Call while the window is
// being made, before it is shown.
void BindHelpButton(QAbstractButton& button, QWidget& window);
// Context help (Shift+F1, the tool bar's "?" button): the cursor becomes the question mark until
// the next click, which opens the program's section instead of acting; Escape leaves it.
void EnterContextHelpMode(const QString& section);
bool InContextHelpMode();
inline constexpr unsigned kContextHelpCommand = 57668;
// Binds `command` (Context Help) on `target`, always enabled, to EnterContextHelpMode.
void BindContextHelp(CCmdTarget& target, const QString& section, unsigned command = kContextHelpCommand);

}  // namespace ui
