#include "apps/discforge/shell/menu_resources.h"

#include <map>

namespace discforge::shell {

using platform::ui::AccelDef;
using platform::ui::MenuDef;
using platform::ui::MenuItemDef;
using platform::ui::separator;

namespace {

MenuItemDef fileMenu(bool printing) {
  std::vector<MenuItemDef> items = {
      {57600, "&New CD Layout...\tCtrl+N"},
      {57601, "&Open CD Layout...\tCtrl+O"},
      {57603, "&Save\tCtrl+S"},
      {57604, "Save &As..."},
      {57611, "Sen&d..."},
      separator(),
      {32771, "&Create CD from Layout..."},
      {32816, "Create Disc &image from Layout..."},
      {32817, "Cr&eate CD from Disc image..."},
      separator(),
  };
  if (printing) {
    items.insert(items.end(), {{57607, "&Print...\tCtrl+P"},
                               {57608, "Print Pre&view"},
                               {57606, "P&rint Setup..."},
                               {"Acquire Image", {{42044, "&Select Source..."}, {42045, "&Acquire..."}}},
                               separator()});
  } else {
    items.push_back({57606, "P&rint Setup..."});
    items.push_back(separator());
  }
  items.insert(items.end(), {{32807, "System &Tests..."},
                             {32789, "C&D Recorder Setup..."},
                             {32794, "Select CD-&ROM Reader..."},
                             {32801, "&Music Cache"},
                             {32800, "Pre&ferences..."},
                             separator(),
                             {57616, "Recent File"},
                             separator(),
                             {57665, "E&xit"}});
  return {"&File", items};
}

std::vector<MenuItemDef> tabItems() {
  return {{32799, "Data &Files"}, {32818, "File &Ordering"}, {32795, "&Audio Tracks"}, {32796, "&Jewel Case Insert"}};
}

std::vector<MenuItemDef> barItems() {
  return {{59392, "&Toolbar"}, {59393, "&Status Bar"}, {32783, "&Disc Info Bar"}};
}

std::vector<MenuItemDef> join(std::initializer_list<std::vector<MenuItemDef>> parts) {
  std::vector<MenuItemDef> out;
  bool first = true;
  for (const auto& p : parts) {
    if (!first) out.push_back(separator());
    first = false;
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

MenuItemDef helpMenu() { return {"&Help", {{57666, "&Help Topics"}, separator(), {57664, "&About Discforge"}}}; }

MenuDef dataFilesMenu() {
  return {fileMenu(false),
          {"&Disc",
           {{44024, "&Add Items..."},
            {44010, "&Create Directory..."},
            {44025, "&Import Session..."},
            {44026, "&Validate Layout..."},
            separator(),
            {32773, "&Properties"}}},
          {"&Item",
           {{44013, "Mo&ve..."},
            {44014, "&Copy..."},
            {44015, "Rena&me"},
            {44016, "&Delete\tDel"},
            separator(),
            {44020, "C&hange Priority..."},
            {44021, "&Properties"},
            separator(),
            {44017, "E&xpand"},
            {44019, "Co&llapse"}}},
          {"&View", join({tabItems(),
                          {{44027, "&List"}, {44028, "&Details"}},
                          {{44005, "Sort by &Name"},
                           {44006, "Sort by T&ype"},
                           {44007, "Sort by Si&ze"},
                           {44008, "Sort by Dat&e"},
                           {44009, "Sort by Prio&rity"}},
                          {{44001, "S&plit"}},
                          barItems()})},
          helpMenu()};
}

MenuDef fileOrderingMenu() {
  return {fileMenu(false),
          {"&Disc", {{48002, "&Find Files"}, {48003, "&Re-order Files"}, separator(), {32773, "&Properties"}}},
          {"&Item",
           {{48004, "&New Priority..."},
            {48005, "&Delete Priority"},
            {48006, "&Properties"},
            separator(),
            {44020, "&Change Priority..."},
            separator(),
            {44018, "&Expand"},
            {44019, "C&ollapse"}}},
          {"&View", join({tabItems(), {{44001, "Sp&lit"}}, barItems()})},
          helpMenu()};
}

MenuDef audioTracksMenu() {
  return {fileMenu(true),
          {"&Edit",
           {{57635, "Cu&t\tCtrl+X"},
            {57634, "&Copy\tCtrl+C"},
            {57637, "&Paste\tCtrl+V"},
            separator(),
            {32784, "&Delete"},
            {32821, "&Rename"}}},
          {"&View", join({tabItems(), barItems()})},
          // The Disc menu: "&Use Disc-At-Once" and the separator after it sit at positions 2 and 3.
          {"&Disc",
           {{32777, "&Add Tracks..."},
            {32773, "&Properties"},
            {32823, "&Use Disc-At-Once"},
            separator(),
            {32778, "Pre-record to &WAV file..."},
            {32809, "Pre-record to &Music Cache"}}},
          {"&Track",
           {{32780, "Pl&ay"},
            {32776, "&Properties"},
            {32819, "&CD Plus Info"},
            separator(),
            {32774, "&Merge Tracks"},
            {32775, "&Split Tracks"},
            {32822, "Ed&it track pause"},
            separator(),
            {32779, "&Edit WAV file"},
            {32797, "&Unlink Pre-recorded WAV file"}}},
          helpMenu()};
}

MenuDef jewelMenu() {
  return {fileMenu(true),
          {"&Edit",
           {{57643, "&Undo\tCtrl+Z"},
            separator(),
            {57635, "Cu&t"},
            {57634, "&Copy"},
            {57637, "&Paste"},
            {57639, "P&aste Special..."},
            {57632, "&Delete"},
            separator(),
            {42024, "Insert &Text...\tIns"},
            {57856, "Insert &New Object..."},
            separator(),
            {"&Select", {{42020, "&All"}, {42021, "All &Tracks"}, {42033, "All &Disc Info."}, {42034, "All &Objects"}}}}},
          {"&View", join({tabItems(), {{42049, "&Ruler"}}, barItems()})},
          {"&Page", {{42038, "&Jewel Front"}, {42039, "Jewel &Back"}, {42040, "&Disc Printer"}, separator(), {42025, "&Zoom..."}}},
          {"&Text",
           {{42004, "&Fonts..."},
            separator(),
            {42005, "&One Column"},
            {42006, "&Two Columns"},
            separator(),
            {42007, "&Display Track Number"},
            {42008, "D&isplay Track Time"}}},
          {"&Arrange",
           {{"&Order", {{42010, "To &Front"}, {42011, "To &Back"}, {42012, "Forward &One"}, {42014, "Backward O&ne"}}},
            {42022, "&Align..."},
            separator(),
            {42017, "&Left Justify"},
            {42018, "&Center"},
            {42019, "&Right Justify"},
            separator(),
            {42015, "&Best Fit"}}},
          {"&Layout", {{42027, "&Grid"}, {42029, "&Snap To Grid"}, {42028, "&Keep Aspect"}, separator(), {42041, "&Options..."}}},
          helpMenu()};
}

std::vector<AccelDef> common() {
  return {{57600, QKeySequence("Ctrl+N")}, {57601, QKeySequence("Ctrl+O")}, {57603, QKeySequence("Ctrl+S")},
          {57666, QKeySequence("F1")}, {57668, QKeySequence("Shift+F1")}};
}

std::vector<AccelDef> with(std::vector<AccelDef> more) {
  auto t = common();
  t.insert(t.end(), more.begin(), more.end());
  return t;
}

}  // namespace

const MenuDef& menuResource(unsigned menuId) {
  static const std::map<unsigned, MenuDef> menus = {
      {2, audioTracksMenu()}, {3, jewelMenu()}, {4, dataFilesMenu()}, {5, fileOrderingMenu()}};
  static const MenuDef none;
  auto it = menus.find(menuId);
  return it == menus.end() ? none : it->second;
}

const std::vector<AccelDef>& acceleratorTable(unsigned menuId) {
  static const std::map<unsigned, std::vector<AccelDef>> tables = {
      {2, with({{57635, QKeySequence("Ctrl+X")}, {57635, QKeySequence("Shift+Del")},
                {57634, QKeySequence("Ctrl+C")}, {57634, QKeySequence("Ctrl+Ins")},
                {57637, QKeySequence("Ctrl+V")}, {57637, QKeySequence("Shift+Ins")},
                {57632, QKeySequence("Del")}, {32776, QKeySequence("Alt+Return")},
                {32821, QKeySequence("F2")}, {57607, QKeySequence("Ctrl+P")}})},
      {3, with({{57643, QKeySequence("Ctrl+Z")}, {42024, QKeySequence("Ins")}, {42047, QKeySequence("Alt+Return")}, {42053, QKeySequence("Alt+S")},
                {42054, QKeySequence("Esc")}, {57607, QKeySequence("Ctrl+P")}, {57635, QKeySequence("Ctrl+X")},
                {57634, QKeySequence("Ctrl+C")}, {57637, QKeySequence("Ctrl+V")}, {57632, QKeySequence("Del")}})},
      {4, with({{44016, QKeySequence("Del")}, {44021, QKeySequence("Alt+Return")}})},
      {5, with({{57632, QKeySequence("Del")}, {48006, QKeySequence("Alt+Return")}, {48012, QKeySequence("Ctrl+Shift+F")}})},
  };
  static const std::vector<AccelDef> none;
  auto it = tables.find(menuId);
  return it == tables.end() ? none : it->second;
}

}  // namespace discforge::shell
