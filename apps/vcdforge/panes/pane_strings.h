#pragma once
// The texts vcdforge's panes show, by the program's string ids (arguments as %1). The program
// adds them to its string table; tests install them alone.
#include "ui/core/standard_commands.h"
#include "ui/core/strings.h"

namespace vcdforge::panes {

enum PaneString : unsigned {
  IDS_CUE_PLAY_ITEMS = 124,
  IDS_NAME = 322,
  IDS_NEW_PAGE = 323,
  IDS_REMOVE_PAGE = 324,
  IDS_START_SEQUENCE_NAME = 325,
  IDS_PAGE = 326,
  IDS_ITEM = 327,
  IDS_CAPTION = 328,
  IDS_DURATION = 338,
  IDS_SOURCE_FILE = 339,
  IDS_DURATION_FORMAT = 340,
  IDS_SOURCE_FORMAT = 342,
  IDS_ADD_PLAY_ITEMS = 358,
  IDS_MEDIA_FILTER = 400,
  IDS_DELETE_MENU_PAGE = 493,
  IDS_DELETE_PLAY_ITEMS = 496,
  IDS_PLAY_ITEM_USED = 497,
  IDS_DELETE_SEQUENCE = 498,
  IDS_SEQUENCE_USED = 499,
  IDS_CANNOT_DELETE_SEQUENCE = 500,
};

// Command ids of the panes.
enum PaneCommand : unsigned {
  ID_PLAY = 32774,
  ID_REMOVE = 32781,
  ID_PROPERTIES = 32782,
  ID_ADD_ITEM = 32785,
  ID_MENU_REMOVE = 32789,
  ID_MENU_PROPERTIES = 32790,
  ID_EDIT_COPY = ui::ID_EDIT_COPY,
  ID_EDIT_PASTE = ui::ID_EDIT_PASTE,
};

// The panes' entries, ready to add to a table.
const ui::StringTable& PaneStrings();

// A filter list of the class library's form ("Name|*.A;*.B|...||") in Qt's form.
QString QtFilter(const QString& filterList);

}  // namespace vcdforge::panes
