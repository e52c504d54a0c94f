/*
 * Supplies the editor's texts, its two menu bars and its keyboard shortcuts as constant tables.
 * Each table is a function's local static, built on the first call and then returned by reference.
 * Menus and shortcuts meet only in the command ids: the key named after a tab in a menu text is
 * separate data from the accelerator entry, so a changed shortcut has to be edited in both.
 */
#include "apps/waveedit/app/wave_resources.h"

#include "apps/waveedit/app/command_ids.h"

namespace waveedit {

using ui::MenuDef;
using ui::MenuItemDef;
using ui::separator;

// Some texts have two parts, such as "Change zoom level.\nZoom": a sentence and a short name with
// a line feed between them. The blank at the end of labels such as "Duration: " is part of the
// text.
const ui::StringTable& WaveStrings() {
  static const ui::StringTable table{
      {57344, "Tonewright 1.0"},
      {61221, "Standard"},
      {61222, "Transport"},
      {61223, "VU Meter"},
      // Status panes: the widest text each shows.
      {59147, "99999 Hz"},
      {59144, "16 BIT"},
      {59143, "STEREO"},
      {59155, "999.999 MB"},
      {59145, "0000.00 s"},
      {59151, "Start 000.00s"},
      {59153, "Size 000.00s"},
      {59152, "Cursor 000.00s"},
      {59148, "1:XXXXX"},
      {59398, "Zoom Level"},
      {ID_STOP_PROCESSING, "Stop current processing.\nStop"},
      {59396, "Change zoom level.\nZoom"},
      {103, "&Stop"},
      {61216, "&Preview"},
      {121, "Not enough disk space to perform the operation.\nA working copy will not be used for this file."},
      {122, "Cannot retrieve data from the Clipboard."},
      {123, "Wave device is already in use."},
      {124, "Clipboard is empty."},
      {125, "Cannot open the Clipboard."},
      {126, "Incorrect clipboard format."},
      {127, "Memory allocation failed."},
      {131, "Unable to set Clipboard data."},
      {132, "No selection was done."},
      {5001, "Sampling Rate: "},
      {5002, "Sampling Size: "},
      {5003, "Channels: "},
      {5004, "Audio Data: "},
      {5005, "Date & Time: "},
      {5006, "Duration: "},
      {5007, "/"},
      {5008, "Mono"},
      {5009, "Stereo"},
      {5010, "Bit"},
  };
  return table;
}

// The table is static, so the address passed here stays valid until the program's statics are
// destroyed.
void InstallWaveStrings() { ui::setStringTable(&WaveStrings()); }

namespace {

// Items are appended in display order, so the document commands must go in before the shared tail.
// Without a document the menu has 8 entries, separators included; with one it has 11, Close, Save
// and Save As coming right after Open.
MenuItemDef fileMenu(bool document) {
  std::vector<MenuItemDef> items = {{ID_FILE_NEW, "&New\tCtrl+N"}, {ID_FILE_OPEN, "&Open...\tCtrl+O"}};
  if (document)
    items.insert(items.end(),
                 {{ID_FILE_CLOSE, "&Close"}, {ID_FILE_SAVE, "&Save\tCtrl+S"}, {ID_FILE_SAVE_AS, "Save &As..."}});
  items.insert(items.end(), {separator(),
                             {ID_PREFERENCES, "P&references..."},
                             separator(),
                             {ID_FILE_MRU_FILE1, "Recent File"},
                             separator(),
                             {ID_APP_EXIT, "E&xit"}});
  return {"&File", items};
}

// Both menu bars take their View and Help menus from these helpers, so an edit here shows in both.
MenuItemDef viewMenu() { return {"&View", {{ID_VIEW_TOOLBAR, "&Toolbar"}, {ID_VIEW_STATUS_BAR, "&Status Bar"}}}; }

MenuItemDef helpMenu() {
  return {"&Help", {{ID_HELP_TOPICS, "&Help Topics"}, separator(), {ID_APP_ABOUT, "&About Tonewright..."}}};
}

}  // namespace

const MenuDef& FrameMenu() {
  static const MenuDef menu = {fileMenu(false), viewMenu(), helpMenu()};
  return menu;
}

// The menus stand in bar order. Their mnemonics F, E, V, T, C, W and H are all different;
// "Effe&cts" takes C because Edit already has E. In the same way Pause takes A in the Transport
// menu, where Play has P.
const MenuDef& DocumentMenu() {
  static const MenuDef menu = {
      fileMenu(true),
      {"&Edit",
       {{ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
        separator(),
        {ID_EDIT_COPY, "&Copy\tCtrl+C"},
        {ID_EDIT_PASTE, "&Paste\tCtrl+V"},
        {ID_MIX_PASTE, "&Mix Paste"}}},
      viewMenu(),
      {"&Transport",
       {{ID_PLAY, "&Play"},
        {ID_PLAY_CLIPBOARD, "Play &Clipboard"},
        {ID_RECORD, "&Record"},
        {ID_PAUSE, "P&ause"},
        {ID_STOP, "&Stop"},
        separator(),
        {ID_REWIND_CURSOR, "Rewind Cursor"},
        {ID_CURSOR_TO_END, "Cursor to End"}}},
      {"Effe&cts",
       {{ID_ECHO, "Echo..."},
        {ID_FLANGE, "Flange..."},
        {ID_PITCH_SHIFT, "Pitch shift..."},
        {ID_POP_REMOVAL, "Pop removal..."},
        {ID_GRAPHIC_EQ, "Graphic EQ..."},
        separator(),
        {ID_FADE, "Fade..."},
        {ID_INVERT, "Invert..."},
        {ID_DC_OFFSET, "DC Offset..."},
        {ID_AMPLIFY, "Amplify..."},
        separator(),
        {ID_FORMAT_CONVERSION, "Format Conversion..."}}},
      {"&Window", {{ID_WINDOW_CASCADE, "&Cascade"}, {ID_WINDOW_TILE, "&Tile"}, {ID_WINDOW_ARRANGE, "&Arrange Icons"}}},
      helpMenu(),
  };
  return menu;
}

// An id may repeat, since each entry binds one key: eight keys serve six commands, with
// Ctrl+Insert and Shift+Insert as second keys for Copy and Paste. The table is not split by menu,
// so it also holds Save, Undo, Copy and Paste, which FrameMenu lacks.
const std::vector<ui::AccelDef>& WaveAccelerators() {
  static const std::vector<ui::AccelDef> table = {
      {ID_FILE_NEW, QKeySequence(Qt::CTRL | Qt::Key_N)},   {ID_FILE_OPEN, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {ID_FILE_SAVE, QKeySequence(Qt::CTRL | Qt::Key_S)},  {ID_EDIT_UNDO, QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {ID_EDIT_COPY, QKeySequence(Qt::CTRL | Qt::Key_C)},  {ID_EDIT_COPY, QKeySequence(Qt::CTRL | Qt::Key_Insert)},
      {ID_EDIT_PASTE, QKeySequence(Qt::CTRL | Qt::Key_V)}, {ID_EDIT_PASTE, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
  };
  return table;
}

}  // namespace waveedit
