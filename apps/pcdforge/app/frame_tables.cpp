/*
 * Supplies the constant tables from which CMainFrame builds its menu, its keys and its tool bar.
 * The command id is what joins them: one id can stand in the menu, have a key and have a button,
 * or appear in just one of the tables. No handler is named here; an id is carried out by whichever
 * target on the frame's command route takes it. The tables are built on the first call and live
 * until the program ends, so the returned references can be kept.
 */
#include "apps/pcdforge/app/frame_tables.h"

namespace photocd::app {

using ui::AccelDef;
using ui::MenuDef;
using ui::separator;

// An entry is a command with its text, a separator, or a text with a list of its own, which makes
// a submenu as Sort does. The ampersand marks the letter that picks the item. What follows the tab
// only names the key for the reader; the key itself comes from FrameAccelerators, so a changed key
// has to be edited in both places.
const MenuDef& FrameMenu() {
  static const MenuDef menu = {
      {"&File",
       {{ID_FILE_NEW, "&New\tCtrl+N"},
        {ID_FILE_OPEN, "&Open...\tCtrl+O"},
        {ID_FILE_SAVE, "&Save\tCtrl+S"},
        {ID_FILE_SAVE_AS, "Save &As..."},
        separator(),
        {ID_FILE_PRINT, "&Print...\tCtrl+P"},
        {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
        {ID_FILE_PRINT_SETUP, "P&rint Setup..."},
        separator(),
        {ID_CREATE_CD, "&Create CD From Layout..."},
        {ID_JEWEL_CASE, "Create CD Jewel Case..."},
        separator(),
        {ID_APP_EXIT, "E&xit"}}},
      {"&Edit",
       {{ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
        separator(),
        {ID_EDIT_COPY, "&Copy\tCtrl+C"},
        separator(),
        {ID_ADD_SELECTED, "Add &Selected\tIns"},
        {ID_ADD_ALL, "&Add All"},
        {ID_REMOVE_SELECTED, "&Remove Selected\tDel"},
        {ID_REMOVE_ALL, "Remove A&ll"},
        separator(),
        {"S&ort", {{ID_SORT_NAME, "&Name"}, {ID_SORT_SOURCE, "&Source"}, {ID_SORT_DATE, "&Date"}}},
        separator(),
        {ID_RENAME_ALL, "Re&name All..."}}},
      {"&Catalog",
       {{ID_SELECT_DRIVE, "Select CD-ROM &Drive...\tCtrl+D"},
        {ID_SHOW_PCD_FILES, "Show PCD &Files...\tCtrl+F"},
        separator(),
        {ID_REFRESH_IMAGES, "&Refresh Image List"},
        {ID_DISC_PROPERTIES, "Disc &Properties"}}},
      {"&View",
       {{ID_VIEW_SELECTED, "Selected Image\tCtrl+I"},
        {ID_VIEW_ALL, "All Images"},
        {ID_OPTIONS, "&Options ..."},
        separator(),
        {ID_DISC_INFO_BAR, "&Disc Info Bar"},
        {ID_VIEW_TOOLBAR, "&Toolbar"},
        {ID_VIEW_STATUS_BAR, "&Status Bar"},
        separator(),
        {ID_SHOW_DISCFORGE, "Show &Discforge"}}},
      {"&Search", {{ID_FIND, "&Find"}, {ID_FIND_NEXT, "Find &Next F3"}}},
      {"&Help",
       {{ID_HELP_FINDER, "&Help Topics"},
        separator(),
        {ID_ABOUT_DISCFORGE, "About Discforge..."},
        {ID_APP_ABOUT, "&About Photoforge..."}}},
  };
  return menu;
}

// A command has one row for each of its keys: Copy, for example, answers to Ctrl+C and to
// Ctrl+Insert. A row needs no menu item: F6 and Shift+F6 reach the frame's pane handlers by key
// alone.
const std::vector<AccelDef>& FrameAccelerators() {
  static const std::vector<AccelDef> table = {
      {ID_EDIT_COPY, QKeySequence(Qt::CTRL | Qt::Key_C)},
      {ID_EDIT_COPY, QKeySequence(Qt::CTRL | Qt::Key_Insert)},
      {ID_EDIT_CUT, QKeySequence(Qt::CTRL | Qt::Key_X)},
      {ID_EDIT_CUT, QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
      {ID_EDIT_PASTE, QKeySequence(Qt::CTRL | Qt::Key_V)},
      {ID_EDIT_PASTE, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
      {ID_EDIT_UNDO, QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {ID_EDIT_UNDO, QKeySequence(Qt::ALT | Qt::Key_Backspace)},
      {ID_SELECT_DRIVE, QKeySequence(Qt::CTRL | Qt::Key_D)},
      {ID_SHOW_PCD_FILES, QKeySequence(Qt::CTRL | Qt::Key_F)},
      {ID_VIEW_SELECTED, QKeySequence(Qt::CTRL | Qt::Key_I)},
      {ID_FILE_NEW, QKeySequence(Qt::CTRL | Qt::Key_N)},
      {ID_FILE_OPEN, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {ID_FILE_PRINT, QKeySequence(Qt::CTRL | Qt::Key_P)},
      {ID_FILE_SAVE, QKeySequence(Qt::CTRL | Qt::Key_S)},
      {ID_HELP, QKeySequence(Qt::Key_F1)},
      {ID_CONTEXT_HELP, QKeySequence(Qt::SHIFT | Qt::Key_F1)},
      {ID_FIND_NEXT, QKeySequence(Qt::Key_F3)},
      {ID_NEXT_PANE, QKeySequence(Qt::Key_F6)},
      {ID_PREV_PANE, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
  };
  return table;
}

// The order matters beyond the look of the bar. toolStrip in main_frame.cpp draws one picture for
// each id that is not 0, by rank: ID_FIND_NEXT is the seventh entry but the fifth id, so it goes
// with the fifth picture. A new button needs its drawing at the same rank there, or the buttons
// after it take the wrong pictures.
const std::vector<unsigned>& FrameToolBar() {
  static const std::vector<unsigned> ids = {ID_FILE_NEW,
                                            ID_FILE_OPEN,
                                            ID_FILE_SAVE,
                                            0,
                                            ID_CREATE_CD,
                                            0,
                                            ID_FIND_NEXT,
                                            0,
                                            ID_SORT_NAME,
                                            ID_SORT_SOURCE,
                                            ID_SORT_DATE,
                                            0,
                                            ID_FILE_PRINT,
                                            0,
                                            ID_HELP_FINDER,
                                            ID_CONTEXT_HELP,
                                            0};
  return ids;
}

}  // namespace photocd::app
