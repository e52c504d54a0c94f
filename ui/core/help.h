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
// The program's own section of the help page, where a window's Help goes when its owner takes none
// (a wizard that is the whole program, a dialog of a program without a main window). Empty: none.
void SetProgramHelpSection(const QString& section);
QString ProgramHelpSection();
// Whether Help reaches anything from a window owned by `owner`: the owner's route takes ID_HELP,
// else the program has a section. RunHelp sends it there.
bool HelpAvailable(QWidget* owner);
void RunHelp(QWidget* owner);
// A window's Help button: enabled when help is available to its owner (a program that binds ID_HELP,
// as discforge does to its section of the help page, or the program's section); a press runs it
// there. Call while the window is being made, before it is shown. The button is marked as bound
// (kHelpBoundProperty) so a check of the window can tell a Help that acts from one left alone.
void BindHelpButton(QAbstractButton& button, QWidget& window);
inline constexpr const char* kHelpBoundProperty = "discforgeHelpBound";
// Context help (Shift+F1, the tool bar's "?" button): the cursor becomes the question mark until
// the next click, which opens the program's section instead of acting; Escape leaves it.
void EnterContextHelpMode(const QString& section);
bool InContextHelpMode();
inline constexpr unsigned kContextHelpCommand = 57668;
// Binds `command` (Context Help) on `target`, always enabled, to EnterContextHelpMode.
void BindContextHelp(CCmdTarget& target, const QString& section, unsigned command = kContextHelpCommand);

}  // namespace ui
