#include "apps/vcdforge/app/frame_menu.h"

namespace vcdforge::app {

using ui::AccelDef;
using ui::MenuDef;
using ui::separator;

const MenuDef& FrameMenu() {
  static const MenuDef menu = {
      {"&File",
       {{57600, "&New VCD Layout...\tCtrl+N"},
        {57601, "&Open VCD Layout...\tCtrl+O"},
        {57603, "&Save\tCtrl+S"},
        {57604, "Save &As..."},
        separator(),
        {32783, "Preferences..."},
        separator(),
        {57616, "Recent File"},
        separator(),
        {57665, "E&xit"}}},
      {"&Edit",
       {{32785, "&Add Item...\tIns"},
        {32781, "&Delete\tDel"},
        separator(),
        {57635, "Cu&t\tCtrl+X"},
        {57634, "&Copy\tCtrl+C"},
        {57637, "&Paste\tCtrl+V"},
        separator(),
        {32782, "Pr&operties..."}}},
      {"&Playback", {{32773, "VCD Layout"}, {32774, "Selected Clip"}}},
      {"Video &CD",
       {{32784, "&Validate Layout..."},
        {32776, "&Create CD from Layout..."},
        {32791, "Create Disc &image from Layout..."},
        separator(),
        {32777, "&Properties ..."}}},
      {"&View",
       {{32787, "&Options..."},
        separator(),
        {32771, "Dri&ve Window"},
        {59392, "&Toolbar"},
        {59393, "&Status Bar"},
        separator(),
        {32786, "Discforge"}}},
      {"&Help", {{57666, "&Help Topics"}, separator(), {57664, "&About Reelforge..."}}},
  };
  return menu;
}

const std::vector<AccelDef>& FrameAccelerators() {
  static const std::vector<AccelDef> table = {
      {57634, QKeySequence(Qt::CTRL | Qt::Key_C)},        {57600, QKeySequence(Qt::CTRL | Qt::Key_N)},
      {57601, QKeySequence(Qt::CTRL | Qt::Key_O)},        {57607, QKeySequence(Qt::CTRL | Qt::Key_P)},
      {57603, QKeySequence(Qt::CTRL | Qt::Key_S)},        {57637, QKeySequence(Qt::CTRL | Qt::Key_V)},
      {57643, QKeySequence(Qt::ALT | Qt::Key_Backspace)}, {32781, QKeySequence(Qt::Key_Delete)},
      {57635, QKeySequence(Qt::SHIFT | Qt::Key_Delete)},  {57669, QKeySequence(Qt::Key_F1)},
      {57668, QKeySequence(Qt::SHIFT | Qt::Key_F1)},      {57680, QKeySequence(Qt::Key_F6)},
      {57681, QKeySequence(Qt::SHIFT | Qt::Key_F6)},      {32785, QKeySequence(Qt::Key_Insert)},
      {57634, QKeySequence(Qt::CTRL | Qt::Key_Insert)},   {57637, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
      {57635, QKeySequence(Qt::CTRL | Qt::Key_X)},        {57643, QKeySequence(Qt::CTRL | Qt::Key_Z)},
  };
  return table;
}

const std::vector<unsigned>& FrameToolBar() {
  static const std::vector<unsigned> ids = {0xE100, 0xE101, 0xE103, 0,      0xE123, 0xE122,
                                            0xE125, 0,      0xE107, 0xE142, 0xE144};
  return ids;
}

}  // namespace vcdforge::app
