#pragma once
// pcdforge's command ids: menu items, tool bar buttons and keys carry them; the string table gives
// each its status text under the same number. Named after the menu text; the framework's own
// (New, Open, Copy, ...) come from ui/core.
#include "ui/core/standard_commands.h"

namespace photocd::app {

using enum ui::StandardCommand;

enum CommandId : unsigned {
  ID_SELECT_DRIVE = 32771,
  ID_ABOUT_DISCFORGE = 32774,
  ID_SHOW_DISCFORGE = 32775,
  ID_REFRESH_IMAGES = 32777,
  ID_DISC_INFO_BAR = 32778,
  ID_DISC_PROPERTIES = 32779,
  ID_REMOVE_ALL = 32780,
  ID_REMOVE_SELECTED = 32781,
  ID_ADD_ALL = 32782,
  ID_CREATE_CD = 32783,
  ID_ADD_SELECTED = 32784,
  ID_SORT_NAME = 32786,
  ID_SORT_SOURCE = 32787,
  ID_SORT_DATE = 32788,
  ID_VIEW_SELECTED = 32792,
  ID_RENAME_ALL = 32793,
  ID_SHOW_PCD_FILES = 32794,
  ID_OPTIONS = 32795,
  ID_FIND = 32796,
  ID_FIND_NEXT = 32797,
  ID_SOURCE_PROPERTIES = 32800,
  ID_LAYOUT_PROPERTIES = 32802,
  ID_JEWEL_CASE = 32803,
  ID_VIEW_ALL = 32804,
};

}  // namespace photocd::app
