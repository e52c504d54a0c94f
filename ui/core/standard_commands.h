#pragma once
// The framework's own command ids, the same in every program: menu items, tool bar buttons and
// keys carry them, and ui/core's string table gives their status texts under the same numbers. A
// program's command_ids.h brings them in beside its own (`using enum ui::StandardCommand`), or,
// where braced lists mix them with its own ids, names them in its own enum by these values.

namespace ui {

enum StandardCommand : unsigned {
  ID_FILE_NEW = 57600,
  ID_FILE_OPEN = 57601,
  ID_FILE_CLOSE = 57602,
  ID_FILE_SAVE = 57603,
  ID_FILE_SAVE_AS = 57604,
  ID_FILE_PRINT_SETUP = 57606,
  ID_FILE_PRINT = 57607,
  ID_FILE_PRINT_PREVIEW = 57608,
  ID_FILE_SEND_MAIL = 57611,
  ID_FILE_MRU_FILE1 = 57616,
  ID_EDIT_CLEAR = 57632,
  ID_EDIT_COPY = 57634,
  ID_EDIT_CUT = 57635,
  ID_EDIT_PASTE = 57637,
  ID_EDIT_PASTE_LINK = 57638,
  ID_EDIT_PASTE_SPECIAL = 57639,
  ID_EDIT_UNDO = 57643,
  ID_WINDOW_ARRANGE = 57649,
  ID_WINDOW_CASCADE = 57650,
  ID_WINDOW_TILE = 57651,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_HELP_FINDER = 57666,
  ID_HELP_USING = 57667,
  ID_CONTEXT_HELP = 57668,
  ID_HELP = 57669,
  ID_DEFAULT_HELP = 57670,
  ID_NEXT_PANE = 57680,
  ID_PREV_PANE = 57681,
  ID_OLE_INSERT_NEW = 57856,
  ID_OLE_EDIT_LINKS = 57857,
  ID_OLE_VERB_FIRST = 57872,
  ID_VIEW_TOOLBAR = 59392,
  ID_VIEW_STATUS_BAR = 59393,
};

}  // namespace ui
