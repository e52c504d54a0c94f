#include "apps/waveedit/app/wave_resources.h"

namespace waveedit {

using ui::MenuDef;
using ui::MenuItemDef;
using ui::separator;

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
      {59395, "Stop current processing.\nStop"},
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

void InstallWaveStrings() { ui::setStringTable(&WaveStrings()); }

namespace {

MenuItemDef fileMenu(bool document) {
  std::vector<MenuItemDef> items = {{57600, "&New\tCtrl+N"}, {57601, "&Open...\tCtrl+O"}};
  if (document) items.insert(items.end(), {{57602, "&Close"}, {57603, "&Save\tCtrl+S"}, {57604, "Save &As..."}});
  items.insert(
      items.end(),
      {separator(), {32782, "P&references..."}, separator(), {57616, "Recent File"}, separator(), {57665, "E&xit"}});
  return {"&File", items};
}

MenuItemDef viewMenu() { return {"&View", {{59392, "&Toolbar"}, {59393, "&Status Bar"}}}; }

MenuItemDef helpMenu() { return {"&Help", {{57667, "&Help Topics"}, separator(), {57664, "&About Tonewright..."}}}; }

}  // namespace

const MenuDef& FrameMenu() {
  static const MenuDef menu = {fileMenu(false), viewMenu(), helpMenu()};
  return menu;
}

const MenuDef& DocumentMenu() {
  static const MenuDef menu = {
      fileMenu(true),
      {"&Edit",
       {{57643, "&Undo\tCtrl+Z"},
        separator(),
        {57634, "&Copy\tCtrl+C"},
        {57637, "&Paste\tCtrl+V"},
        {32792, "&Mix Paste"}}},
      viewMenu(),
      {"&Transport",
       {{32772, "&Play"},
        {32793, "Play &Clipboard"},
        {32773, "&Record"},
        {101, "P&ause"},
        {102, "&Stop"},
        separator(),
        {32798, "Rewind Cursor"},
        {32799, "Cursor to End"}}},
      {"Effe&cts",
       {{32779, "Echo..."},
        {32786, "Flange..."},
        {32787, "Pitch shift..."},
        {32788, "Pop removal..."},
        {32789, "Graphic EQ..."},
        separator(),
        {32791, "Fade..."},
        {32796, "Invert..."},
        {32797, "DC Offset..."},
        {32800, "Amplify..."},
        separator(),
        {32790, "Format Conversion..."}}},
      {"&Window", {{57650, "&Cascade"}, {57651, "&Tile"}, {57649, "&Arrange Icons"}}},
      helpMenu(),
  };
  return menu;
}

const std::vector<ui::AccelDef>& WaveAccelerators() {
  static const std::vector<ui::AccelDef> table = {
      {57600, QKeySequence(Qt::CTRL | Qt::Key_N)}, {57601, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {57603, QKeySequence(Qt::CTRL | Qt::Key_S)}, {57643, QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {57634, QKeySequence(Qt::CTRL | Qt::Key_C)}, {57634, QKeySequence(Qt::CTRL | Qt::Key_Insert)},
      {57637, QKeySequence(Qt::CTRL | Qt::Key_V)}, {57637, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
  };
  return table;
}

}  // namespace waveedit
