#include "apps/pcdforge/app/frame_tables.h"

namespace photocd::app {

using ui::AccelDef;
using ui::MenuDef;
using ui::separator;

const MenuDef& FrameMenu() {
  static const MenuDef menu = {
      {"&File",
       {{57600, "&New\tCtrl+N"},
        {57601, "&Open...\tCtrl+O"},
        {57603, "&Save\tCtrl+S"},
        {57604, "Save &As..."},
        separator(),
        {57607, "&Print...\tCtrl+P"},
        {57608, "Print Pre&view"},
        {57606, "P&rint Setup..."},
        separator(),
        {32783, "&Create CD From Layout..."},
        {32803, "Create CD Jewel Case..."},
        separator(),
        {57665, "E&xit"}}},
      {"&Edit",
       {{57643, "&Undo\tCtrl+Z"},
        separator(),
        {57634, "&Copy\tCtrl+C"},
        separator(),
        {32784, "Add &Selected\tIns"},
        {32782, "&Add All"},
        {32781, "&Remove Selected\tDel"},
        {32780, "Remove A&ll"},
        separator(),
        {"S&ort", {{32786, "&Name"}, {32787, "&Source"}, {32788, "&Date"}}},
        separator(),
        {32793, "Re&name All..."}}},
      {"&Catalog",
       {{32771, "Select CD-ROM &Drive...\tCtrl+D"},
        {32794, "Show PCD &Files...\tCtrl+F"},
        separator(),
        {32777, "&Refresh Image List"},
        {32779, "Disc &Properties"}}},
      {"&View",
       {{32792, "Selected Image\tCtrl+I"},
        {32804, "All Images"},
        {32795, "&Options ..."},
        separator(),
        {32778, "&Disc Info Bar"},
        {59392, "&Toolbar"},
        {59393, "&Status Bar"},
        separator(),
        {32775, "Show &Discforge"}}},
      {"&Search", {{32796, "&Find"}, {32797, "Find &Next F3"}}},
      {"&Help", {{57666, "&Help Topics"}, separator(), {32774, "About Discforge..."}, {57664, "&About Photoforge..."}}},
  };
  return menu;
}

const std::vector<AccelDef>& FrameAccelerators() {
  static const std::vector<AccelDef> table = {
      {57634, QKeySequence(Qt::CTRL | Qt::Key_C)},
      {57634, QKeySequence(Qt::CTRL | Qt::Key_Insert)},
      {57635, QKeySequence(Qt::CTRL | Qt::Key_X)},
      {57635, QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
      {57637, QKeySequence(Qt::CTRL | Qt::Key_V)},
      {57637, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
      {57643, QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {57643, QKeySequence(Qt::ALT | Qt::Key_Backspace)},
      {32771, QKeySequence(Qt::CTRL | Qt::Key_D)},
      {32794, QKeySequence(Qt::CTRL | Qt::Key_F)},
      {32792, QKeySequence(Qt::CTRL | Qt::Key_I)},
      {57600, QKeySequence(Qt::CTRL | Qt::Key_N)},
      {57601, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {57607, QKeySequence(Qt::CTRL | Qt::Key_P)},
      {57603, QKeySequence(Qt::CTRL | Qt::Key_S)},
      {57669, QKeySequence(Qt::Key_F1)},
      {57668, QKeySequence(Qt::SHIFT | Qt::Key_F1)},
      {32797, QKeySequence(Qt::Key_F3)},
      {57680, QKeySequence(Qt::Key_F6)},
      {57681, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
  };
  return table;
}

const std::vector<unsigned>& FrameToolBar() {
  static const std::vector<unsigned> ids = {57600, 57601, 57603, 0,     32783, 0,     32797, 0, 32786,
                                            32787, 32788, 0,     57607, 0,     57666, 57668, 0};
  return ids;
}

}  // namespace photocd::app
