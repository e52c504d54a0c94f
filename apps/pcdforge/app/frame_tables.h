#pragma once
// The main frame's menu (resource 2), its keys and its tool bar buttons.
#include <vector>

#include "ui/core/command_bars.h"

namespace photocd::app {

const ui::MenuDef& FrameMenu();
const std::vector<ui::AccelDef>& FrameAccelerators();
// Seventeen entries, 0 a separator.
const std::vector<unsigned>& FrameToolBar();

// Command ids the frame itself carries out or passes on.
enum FrameCommand : unsigned {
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
  ID_JEWEL_CASE = 32803,
  ID_VIEW_ALL = 32804,
  ID_FILE_PRINT_SETUP = 57606,
  ID_FILE_PRINT = 57607,
  ID_FILE_PRINT_PREVIEW = 57608,
  ID_APP_ABOUT = 57664,
  ID_HELP_FINDER = 57666,
  ID_CONTEXT_HELP = 57668,
  ID_VIEW_TOOLBAR = 59392,
  ID_VIEW_STATUS_BAR = 59393,
};

}  // namespace photocd::app
