#pragma once
// waveedit's command ids: menu items, tool bar buttons and keys carry them; the string table gives
// each its status text under the same number. Named after the menu text; the framework's own
// (New, Open, Copy, ...) come from ui/core. Pause and Stop keep the
// low numbers the transport bar's buttons have always sent.
#include "ui/core/standard_commands.h"

namespace waveedit {

using enum ui::StandardCommand;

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
  ID_HELP_TOPICS = 57667,
  ID_STOP_PROCESSING = 59395,  // the status bar's Stop button: ends the running effect
};

}  // namespace waveedit
