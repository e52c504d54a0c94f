/*
 * Holds the four menu bars and the accelerator table that goes with each, as plain data looked up
 * by menu id. Small builders make the pieces the bars share (File, the tab and bar groups of View,
 * Help), and one function for each bar puts them together with that tab's own menus.
 * menuResource() and acceleratorTable() build everything on their first call and afterwards only
 * hand out references to it. The text after a tab character in a caption only shows a key; the key
 * itself works through the accelerator table, so the two must be changed together.
 */
#include "apps/discforge/shell/menu_resources.h"

#include "apps/discforge/commands/command_ids.h"

#include <map>

namespace discforge::shell {

using ui::AccelDef;
using ui::MenuDef;
using ui::MenuItemDef;
using ui::separator;

namespace {

// The File menu of all four bars. With `printing` (menus 2 and 3) it has Print, Print Preview and
// the Acquire Image submenu; without it (menus 4 and 5) only Print Setup stands in that place.
MenuItemDef fileMenu(bool printing) {
  std::vector<MenuItemDef> items = {
      {ID_FILE_NEW, "&New CD Layout...\tCtrl+N"},
      {ID_FILE_OPEN, "&Open CD Layout...\tCtrl+O"},
      {ID_FILE_SAVE, "&Save\tCtrl+S"},
      {ID_FILE_SAVE_AS, "Save &As..."},
      {ID_FILE_SEND_MAIL, "Sen&d..."},
      separator(),
      {ID_CREATE_CD, "&Create CD from Layout..."},
      {ID_CREATE_DISC_IMAGE, "Create Disc &image from Layout..."},
      {ID_CREATE_CD_FROM_IMAGE, "Cr&eate CD from Disc image..."},
      separator(),
  };
  // Both branches end with their own separator, so the common tail below starts a new group either
  // way.
  if (printing) {
    // An entry given a caption and a list instead of a command id is a submenu, as "Acquire Image"
    // is here.
    items.insert(items.end(),
                 {{ID_FILE_PRINT, "&Print...\tCtrl+P"},
                  {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
                  {ID_FILE_PRINT_SETUP, "P&rint Setup..."},
                  {"Acq&uire Image", {{ID_ACQUIRE_SELECT_SOURCE, "&Select Source..."}, {ID_ACQUIRE, "&Acquire..."}}},
                  separator()});
  } else {
    items.push_back({ID_FILE_PRINT_SETUP, "P&rint Setup..."});
    items.push_back(separator());
  }
  // The single "Recent File" entry marks the place of the recent-file list by the id
  // ID_FILE_MRU_FILE1, between two separators of its own. Keep that id here, as the frame's
  // recent-file entries start from it.
  items.insert(items.end(), {{ID_SYSTEM_TESTS, "System &Tests..."},
                             {ID_RECORDER_SETUP, "C&D Recorder Setup..."},
                             {ID_SELECT_CDROM_READER, "Select CD-&ROM Reader..."},
                             {ID_MUSIC_CACHE, "&Music Cache"},
                             {ID_PREFERENCES, "Pre&ferences..."},
                             separator(),
                             {ID_FILE_MRU_FILE1, "Recent File"},
                             separator(),
                             {ID_APP_EXIT, "E&xit"}});
  return {"&File", items};
}

// First group of every View menu: one command for each tab, in the order of the tab strip, so the
// user can change tabs from any bar.
std::vector<MenuItemDef> tabItems() {
  return {{ID_VIEW_DATA_FILES, "Data &Files"},
          {ID_VIEW_FILE_ORDERING, "File &Ordering"},
          {ID_VIEW_AUDIO_TRACKS, "&Audio Tracks"},
          {ID_VIEW_JEWEL_CASE, "&Jewel Case Insert"}};
}

// Last group of every View menu: the commands for the three bars around the tab area.
std::vector<MenuItemDef> barItems() {
  return {
      {ID_VIEW_TOOLBAR, "&Toolbar"}, {ID_VIEW_STATUS_BAR, "&Status Bar"}, {ID_VIEW_DISC_INFO_BAR, "&Disc Info Bar"}};
}

// Strings groups of items together with one separator between neighbours and none at either end.
// The View menu of Data Files passes groups of 4, 2, 5, 1 and 3 items, which gives 15 items and 4
// separators, 19 entries in all. An empty group would still get its separator, leaving two in a
// row, so pass only groups that have items.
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

// Shared by all four bars, which each place it last.
MenuItemDef helpMenu() {
  return {"&Help", {{ID_HELP_FINDER, "&Help Topics"}, separator(), {ID_APP_ABOUT, "&About Discforge"}}};
}

// Menu 4. The two "Properties" items are different commands: the one under Disc is for the disc,
// the one under Item for the selected entry, and only the latter has a key (Alt+Return in table
// 4).
MenuDef dataFilesMenu() {
  return {fileMenu(false),
          {"&Disc",
           {{ID_ADD_ITEMS, "&Add Items..."},
            {ID_CREATE_DIRECTORY, "&Create Directory..."},
            {ID_IMPORT_SESSION, "&Import Session..."},
            {ID_VALIDATE_LAYOUT, "&Validate Layout..."},
            separator(),
            {ID_DISC_PROPERTIES, "&Properties"}}},
          {"&Item",
           {{ID_ITEM_MOVE, "Mo&ve..."},
            {ID_ITEM_COPY, "&Copy..."},
            {ID_ITEM_RENAME, "Rena&me"},
            {ID_ITEM_DELETE, "&Delete\tDel"},
            separator(),
            {ID_CHANGE_PRIORITY, "C&hange Priority..."},
            {ID_ITEM_PROPERTIES, "&Properties"},
            separator(),
            {ID_ITEM_EXPAND, "E&xpand"},
            {ID_ITEM_COLLAPSE, "Co&llapse"}}},
          {"&View", join({tabItems(),
                          {{ID_VIEW_LIST, "&List"}, {ID_VIEW_DETAILS, "&Details"}},
                          {{ID_SORT_NAME, "Sort by &Name"},
                           {ID_SORT_TYPE, "Sort by T&ype"},
                           {ID_SORT_SIZE, "Sort by Si&ze"},
                           {ID_SORT_DATE, "Sort by Dat&e"},
                           {ID_SORT_PRIORITY, "Sort by Prio&rity"}},
                          {{ID_VIEW_SPLIT, "S&plit"}},
                          barItems()})},
          helpMenu()};
}

// Menu 5. Collapse uses the same command id as in Data Files while Expand has an id of its own, so
// ID_ITEM_COLLAPSE has to be answered according to the view that is active.
MenuDef fileOrderingMenu() {
  return {fileMenu(false),
          {"&Disc",
           {{ID_FIND_FILES, "&Find Files"},
            {ID_REORDER_FILES, "&Re-order Files"},
            separator(),
            {ID_DISC_PROPERTIES, "&Properties"}}},
          {"&Item",
           {{ID_NEW_PRIORITY, "&New Priority..."},
            {ID_DELETE_PRIORITY, "&Delete Priority"},
            {ID_PRIORITY_PROPERTIES, "&Properties"},
            separator(),
            {ID_CHANGE_PRIORITY, "&Change Priority..."},
            separator(),
            {ID_ORDER_EXPAND, "&Expand"},
            {ID_ITEM_COLLAPSE, "C&ollapse"}}},
          {"&View", join({tabItems(), {{ID_VIEW_SPLIT, "Sp&lit"}}, barItems()})},
          helpMenu()};
}

// Menu 2. The order of the top-level menus matters here: counting from 0, File, Edit and View put
// Disc at 3, which is the value of kAudioDiscMenu, and kDiscAtOncePosition is the item's place
// within it. A menu added before Disc, or an item added above "Use Disc-At-Once", means changing
// those constants in the header too.
MenuDef audioTracksMenu() {
  return {fileMenu(true),
          {"&Edit",
           {{ID_EDIT_CUT, "Cu&t\tCtrl+X"},
            {ID_EDIT_COPY, "&Copy\tCtrl+C"},
            {ID_EDIT_PASTE, "&Paste\tCtrl+V"},
            separator(),
            {ID_TRACK_DELETE, "&Delete"},
            {ID_TRACK_RENAME, "&Rename"}}},
          {"&View", join({tabItems(), barItems()})},
          // The Disc menu: "&Use Disc-At-Once" and the separator after it sit at positions 2 and 3.
          {"&Disc",
           {{ID_ADD_TRACKS, "&Add Tracks..."},
            {ID_DISC_PROPERTIES, "&Properties"},
            {ID_DISC_AT_ONCE, "&Use Disc-At-Once"},
            separator(),
            {ID_PRERECORD_TO_WAV, "Pre-record to &WAV file..."},
            {ID_PRERECORD_TO_CACHE, "Pre-record to &Music Cache"}}},
          {"&Track",
           {{ID_TRACK_PLAY, "Pl&ay"},
            {ID_TRACK_PROPERTIES, "&Properties"},
            {ID_CD_PLUS_INFO, "&CD Plus Info"},
            separator(),
            {ID_MERGE_TRACKS, "&Merge Tracks"},
            {ID_SPLIT_TRACKS, "&Split Tracks"},
            {ID_EDIT_TRACK_PAUSE, "Ed&it track pause"},
            separator(),
            {ID_EDIT_WAV_FILE, "&Edit WAV file"},
            {ID_UNLINK_PRERECORDED, "&Unlink Pre-recorded WAV file"}}},
          helpMenu()};
}

// Menu 3, the largest bar and the only one with submenus outside File ("Select" and "Order"). Cut,
// Copy, Paste and Delete show no key in their captions here, yet table 3 binds keys to their
// commands.
MenuDef jewelMenu() {
  return {fileMenu(true),
          {"&Edit",
           {{ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
            separator(),
            {ID_EDIT_CUT, "Cu&t"},
            {ID_EDIT_COPY, "&Copy"},
            {ID_EDIT_PASTE, "&Paste"},
            {ID_EDIT_PASTE_SPECIAL, "P&aste Special..."},
            {ID_EDIT_PASTE_LINK, "Paste &Link"},
            {ID_EDIT_CLEAR, "&Delete"},
            separator(),
            {ID_INSERT_TEXT, "Insert &Text...\tIns"},
            {ID_OLE_INSERT_NEW, "Insert &New Object..."},
            {ID_OLE_EDIT_LINKS, "Lin&ks..."},
            {ID_OLE_VERB_FIRST, "&Object"},
            separator(),
            {"&Select",
             {{ID_SELECT_ALL, "&All"},
              {ID_SELECT_ALL_TRACKS, "All &Tracks"},
              {ID_SELECT_ALL_DISC_INFO, "All &Disc Info."},
              {ID_SELECT_ALL_OBJECTS, "All &Objects"}}}}},
          {"&View", join({tabItems(), {{ID_VIEW_RULER, "&Ruler"}}, barItems()})},
          {"&Page",
           {{ID_PAGE_JEWEL_FRONT, "&Jewel Front"},
            {ID_PAGE_JEWEL_BACK, "Jewel &Back"},
            {ID_PAGE_DISC_PRINTER, "&Disc Printer"},
            separator(),
            {ID_ZOOM, "&Zoom..."}}},
          {"&Text",
           {{ID_FONTS, "&Fonts..."},
            separator(),
            {ID_ONE_COLUMN, "&One Column"},
            {ID_TWO_COLUMNS, "&Two Columns"},
            separator(),
            {ID_DISPLAY_TRACK_NUMBER, "&Display Track Number"},
            {ID_DISPLAY_TRACK_TIME, "D&isplay Track Time"}}},
          {"&Arrange",
           {{"&Order",
             {{ID_ORDER_TO_FRONT, "To &Front"},
              {ID_ORDER_TO_BACK, "To &Back"},
              {ID_ORDER_FORWARD_ONE, "Forward &One"},
              {ID_ORDER_BACKWARD_ONE, "Backward O&ne"}}},
            {ID_ALIGN, "&Align..."},
            separator(),
            {ID_LEFT_JUSTIFY, "&Left Justify"},
            {ID_CENTER, "&Center"},
            {ID_RIGHT_JUSTIFY, "&Right Justify"},
            separator(),
            {ID_BEST_FIT, "&Best Fit"}}},
          {"&Layout",
           {{ID_GRID, "&Grid"},
            {ID_SNAP_TO_GRID, "&Snap To Grid"},
            {ID_KEEP_ASPECT, "&Keep Aspect"},
            separator(),
            {ID_LAYOUT_OPTIONS, "&Options..."}}},
          helpMenu()};
}

// The five keys that work on every tab. A key added here reaches all four tables, so it must not
// clash with one that a tab adds for itself.
std::vector<AccelDef> common() {
  return {{ID_FILE_NEW, QKeySequence("Ctrl+N")},
          {ID_FILE_OPEN, QKeySequence("Ctrl+O")},
          {ID_FILE_SAVE, QKeySequence("Ctrl+S")},
          {ID_HELP_FINDER, QKeySequence("F1")},
          {ID_CONTEXT_HELP, QKeySequence("Shift+F1")}};
}

// Puts a tab's own keys after the common ones. The list is not checked for duplicates, so a key
// given in both places would appear twice in the table.
std::vector<AccelDef> with(std::vector<AccelDef> more) {
  auto t = common();
  t.insert(t.end(), more.begin(), more.end());
  return t;
}

}  // namespace

// The menus are built once, on the first call, and live until the program ends, so callers may
// keep the reference. An id outside 2 to 5 gives an empty menu instead of an error.
const MenuDef& menuResource(unsigned menuId) {
  static const std::map<unsigned, MenuDef> menus = {
      {2, audioTracksMenu()}, {3, jewelMenu()}, {4, dataFilesMenu()}, {5, fileOrderingMenu()}};
  static const MenuDef none;
  auto it = menus.find(menuId);
  return it == menus.end() ? none : it->second;
}

// Has the same lifetime and the same answer to an unknown id as menuResource(). The ids must stay
// in step with the menus, since a tab uses one id for both.
const std::vector<AccelDef>& acceleratorTable(unsigned menuId) {
  // A command may be listed more than once to give it several keys: Cut in table 2 answers to
  // Ctrl+X and Shift+Del. One key may also mean different commands on different tabs: Alt+Return
  // sends the track, object, item or priority properties command in tables 2, 3, 4 and 5. A key
  // need not have a menu item either, as Ctrl+Shift+F in table 5 shows.
  static const std::map<unsigned, std::vector<AccelDef>> tables = {
      {2, with({{ID_EDIT_CUT, QKeySequence("Ctrl+X")},
                {ID_EDIT_CUT, QKeySequence("Shift+Del")},
                {ID_EDIT_COPY, QKeySequence("Ctrl+C")},
                {ID_EDIT_COPY, QKeySequence("Ctrl+Ins")},
                {ID_EDIT_PASTE, QKeySequence("Ctrl+V")},
                {ID_EDIT_PASTE, QKeySequence("Shift+Ins")},
                {ID_EDIT_CLEAR, QKeySequence("Del")},
                {ID_TRACK_PROPERTIES, QKeySequence("Alt+Return")},
                {ID_TRACK_RENAME, QKeySequence("F2")},
                {ID_FILE_PRINT, QKeySequence("Ctrl+P")}})},
      {3, with({{ID_EDIT_UNDO, QKeySequence("Ctrl+Z")},
                {ID_INSERT_TEXT, QKeySequence("Ins")},
                {ID_OBJECT_PROPERTIES, QKeySequence("Alt+Return")},
                {ID_DATA_TREE_PICTURE, QKeySequence("Alt+S")},
                {ID_CLOSE_IN_PLACE, QKeySequence("Esc")},
                {ID_FILE_PRINT, QKeySequence("Ctrl+P")},
                {ID_EDIT_CUT, QKeySequence("Ctrl+X")},
                {ID_EDIT_COPY, QKeySequence("Ctrl+C")},
                {ID_EDIT_PASTE, QKeySequence("Ctrl+V")},
                {ID_EDIT_CLEAR, QKeySequence("Del")}})},
      {4, with({{ID_ITEM_DELETE, QKeySequence("Del")}, {ID_ITEM_PROPERTIES, QKeySequence("Alt+Return")}})},
      {5, with({{ID_EDIT_CLEAR, QKeySequence("Del")},
                {ID_PRIORITY_PROPERTIES, QKeySequence("Alt+Return")},
                {ID_ORDER_FIND_KEY, QKeySequence("Ctrl+Shift+F")}})},
  };
  static const std::vector<AccelDef> none;
  auto it = tables.find(menuId);
  return it == tables.end() ? none : it->second;
}

}  // namespace discforge::shell
