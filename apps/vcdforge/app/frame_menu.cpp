/*
 * Holds the fixed tables from which the main frame builds its menu, keyboard shortcuts and tool
 * bar. CMainFrame hands all three to its command bars when it is constructed, and they are tied
 * together only by command ids, so one command can appear in several tables. The accelerator table
 * is also read again on each refresh of the command states, to update the commands that have keys.
 */
#include "apps/vcdforge/app/frame_menu.h"

#include "apps/vcdforge/app/reelfx_app.h"
#include "apps/vcdforge/panes/pane_strings.h"

namespace vcdforge::app {

using ui::AccelDef;
using ui::MenuDef;
using ui::separator;

// The key names after the tabs are written out separately from FrameAccelerators(), so a changed
// key has to be changed in both places.
const MenuDef& FrameMenu() {
  static const MenuDef menu = {
      {"&File",
       {{ID_FILE_NEW, "&New VCD Layout...\tCtrl+N"},
        {ID_FILE_OPEN, "&Open VCD Layout...\tCtrl+O"},
        {ID_FILE_SAVE, "&Save\tCtrl+S"},
        {ID_FILE_SAVE_AS, "Save &As..."},
        separator(),
        {ID_PREFERENCES, "Preferences..."},
        separator(),
        {ID_FILE_MRU_FILE1, "Recent File"},
        separator(),
        {ID_APP_EXIT, "E&xit"}}},
      {"&Edit",
       {{panes::ID_ADD_ITEM, "&Add Item...\tIns"},
        {panes::ID_REMOVE, "&Delete\tDel"},
        separator(),
        {ID_EDIT_CUT, "Cu&t\tCtrl+X"},
        {ID_EDIT_COPY, "&Copy\tCtrl+C"},
        {ID_EDIT_PASTE, "&Paste\tCtrl+V"},
        separator(),
        {panes::ID_PROPERTIES, "Pr&operties..."}}},
      {"&Playback", {{ID_PLAY_LAYOUT, "VCD Layout"}, {panes::ID_PLAY, "Selected Clip"}}},
      {"Video &CD",
       {{ID_VALIDATE_LAYOUT, "&Validate Layout..."},
        {ID_CREATE_CD, "&Create CD from Layout..."},
        {ID_CREATE_IMAGE, "Create Disc &image from Layout..."},
        separator(),
        {ID_VCD_PROPERTIES, "&Properties ..."}}},
      {"&View",
       {{ID_VIEW_OPTIONS, "&Options..."},
        separator(),
        {ID_DRIVE_WINDOW, "Dri&ve Window"},
        {ID_VIEW_TOOLBAR, "&Toolbar"},
        {ID_VIEW_STATUS_BAR, "&Status Bar"},
        separator(),
        {ID_SHOW_DISCFORGE, "Discforge"}}},
      {"&Help", {{ID_HELP_FINDER, "&Help Topics"}, separator(), {ID_APP_ABOUT, "&About Reelforge..."}}},
  };
  return menu;
}

// Cut, Copy, Paste and Undo have two entries each, one per key, so an id is not unique here. Some
// commands, such as Print, Undo and the pane switches, have a key but no menu item.
const std::vector<AccelDef>& FrameAccelerators() {
  static const std::vector<AccelDef> table = {
      {ID_EDIT_COPY, QKeySequence(Qt::CTRL | Qt::Key_C)},
      {ID_FILE_NEW, QKeySequence(Qt::CTRL | Qt::Key_N)},
      {ID_FILE_OPEN, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {ID_FILE_PRINT, QKeySequence(Qt::CTRL | Qt::Key_P)},
      {ID_FILE_SAVE, QKeySequence(Qt::CTRL | Qt::Key_S)},
      {ID_EDIT_PASTE, QKeySequence(Qt::CTRL | Qt::Key_V)},
      {ID_EDIT_UNDO, QKeySequence(Qt::ALT | Qt::Key_Backspace)},
      {panes::ID_REMOVE, QKeySequence(Qt::Key_Delete)},
      {ID_EDIT_CUT, QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
      {ID_HELP, QKeySequence(Qt::Key_F1)},
      {ID_CONTEXT_HELP, QKeySequence(Qt::SHIFT | Qt::Key_F1)},
      {ID_NEXT_PANE, QKeySequence(Qt::Key_F6)},
      {ID_PREV_PANE, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
      {panes::ID_ADD_ITEM, QKeySequence(Qt::Key_Insert)},
      {ID_EDIT_COPY, QKeySequence(Qt::CTRL | Qt::Key_Insert)},
      {ID_EDIT_PASTE, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
      {ID_EDIT_CUT, QKeySequence(Qt::CTRL | Qt::Key_X)},
      {ID_EDIT_UNDO, QKeySequence(Qt::CTRL | Qt::Key_Z)},
  };
  return table;
}

// The order also fixes the pictures: toolStrip() draws one 16-pixel cell for each id that is not
// 0, here nine cells or 144 pixels. A new button needs its own case in drawGlyph(), or its cell
// stays transparent.
const std::vector<unsigned>& FrameToolBar() {
  static const std::vector<unsigned> ids = {ID_FILE_NEW,   ID_FILE_OPEN,   ID_FILE_SAVE,   0,
                                            ID_EDIT_CUT,   ID_EDIT_COPY,   ID_EDIT_PASTE,  0,
                                            ID_FILE_PRINT, ID_HELP_FINDER, ID_CONTEXT_HELP};
  return ids;
}

}  // namespace vcdforge::app
