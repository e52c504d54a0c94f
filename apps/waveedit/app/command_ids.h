#pragma once
// waveedit's command ids: menu items, tool bar buttons and keys carry them; the string table gives
// each its status text under the same number. Named after the menu text. Pause and Stop keep the
// low numbers the transport bar's buttons have always sent.

namespace waveedit {

enum CommandId : unsigned {
  ID_PAUSE = 101,
  ID_STOP = 102,
  ID_PLAY = 32772,
  ID_RECORD = 32773,
  ID_ECHO = 32779,
  ID_PREFERENCES = 32782,
  ID_FLANGE = 32786,
  ID_PITCH_SHIFT = 32787,
  ID_POP_REMOVAL = 32788,
  ID_GRAPHIC_EQ = 32789,
  ID_FORMAT_CONVERSION = 32790,
  ID_FADE = 32791,
  ID_MIX_PASTE = 32792,
  ID_PLAY_CLIPBOARD = 32793,
  ID_INVERT = 32796,
  ID_DC_OFFSET = 32797,
  ID_REWIND_CURSOR = 32798,
  ID_CURSOR_TO_END = 32799,
  ID_AMPLIFY = 32800,
  ID_FILE_NEW = 57600,
  ID_FILE_OPEN = 57601,
  ID_FILE_CLOSE = 57602,
  ID_FILE_SAVE = 57603,
  ID_FILE_SAVE_AS = 57604,
  ID_FILE_MRU_FILE1 = 57616,
  ID_EDIT_COPY = 57634,
  ID_EDIT_PASTE = 57637,
  ID_EDIT_UNDO = 57643,
  ID_WINDOW_ARRANGE = 57649,
  ID_WINDOW_CASCADE = 57650,
  ID_WINDOW_TILE = 57651,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_HELP_TOPICS = 57667,
  ID_CONTEXT_HELP = 57668,
  ID_VIEW_TOOLBAR = 59392,
  ID_VIEW_STATUS_BAR = 59393,
  ID_STOP_PROCESSING = 59395,  // the status bar's Stop button: ends the running effect
};

}  // namespace waveedit
