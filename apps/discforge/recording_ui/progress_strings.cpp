// The texts of the recording progress dialog and of the dialogs it opens, as the program's
// string table holds them.
#include <map>

#include "apps/discforge/recording_ui/progress_dlg.h"
#include "model/engine/engine_env.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace recording::ui {

// Supplies the dialogs' texts by number and shows them in message boxes. progressText looks in its
// own table first and then in the engine's strings, so callers need not know which of the two
// holds a number. progressBox takes its text from there, fills in the arguments and hands the
// request to the program's message box service.
QString progressText(unsigned id) {
  // Built once, on the first call, and kept for the program's life; it holds pointers to literals,
  // so nothing is copied until a QString is made. Give each number one entry, because a map does
  // not promise which of two equal keys it keeps. The placeholders belong to the callers' argument
  // lists: 1029 needs two arguments, 1191 one.
  static const std::map<unsigned, const char*> texts = {
      {141, "Discforge could not open the animation file."},
      {142,
       "Discforge could not create an animation control.  Try closing other applications or freeing up some "
       "system resources."},
      {143, "Discforge could not play the animation file."},
      {1029, "%1 [%2 blocks]"},
      {1031, "Writing table of contents (TOC) ..."},
      {1040, "Completed without errors"},
      {1041, "Output device is invalid or unusable"},
      {1042, "Unable to build source file list"},
      {1043, "Errors reported by output device"},
      {1044, "Aborted by user"},
      {1045, "Unknown or unexpected error occurred."},
      {1107, "Disc creation aborted"},
      {1160,
       "You have attempted to stop the preparation of the current track.  The current track will not be "
       "written to the disc.  Any remaining tracks, however, may still be written.  Do you still want to stop "
       "the preparation?"},
      {1163, "Error recovery in progress...please wait"},
      {1166, "Reading block %1 of %2"},
      {1167, "Writing block %1 of %2 to the disc"},
      {1171, "The WAV file \"%1\" is different from \"%2\".\n\n Please try again to locate the correct file."},
      {1172, "Sound Files (*.WAV)|*.WAV|All Files(*.*)|*.*||"},
      {1174,
       "The following tracks will not be written because they require source material which is not "
       "available."},
      {1179, "Find WAV File"},
      {1180, "wav"},
      {1181, "Log Files (*.LOG)|*.LOG|Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*||"},
      {1182, "log"},
      {1183, "error.log"},
      {1189,
       "The last time a disc was written using the currently selected layout, some of the tracks were "
       "skipped.  Would you like to skip these tracks again?"},
      {1190,
       "Discforge is in the process of creating a disc.  Please wait until disc creation is completed before "
       "logging out or shutting down."},
      {1191, "%1% Done"},
      {1192, "0% Done"},
      {1198, "Are you sure you want to abort?"},
      {1201, "Find Data File"},
      {1202, "The file \"%1\" is not the same as \"%2\".\n\n Please try again to locate the correct file."},
      {1222,
       "You have chosen to skip the current file. On the disc, there will be an entry corresponding to this "
       "file. Discforge will substitute zeroes for this file's data.  Do you still wish to skip the file?"},
      {1223, "Disc write completed. Not all of the data could be written."},
      {1236, "Reading file %1 of %2"},
      {1246, "There is not enough free space in your TEMP directory to write all files in a single data track."},
      {1248,
       "There is not enough usable free space on your TEMP drive to create the disc. Please increase the "
       "amount of usable free space and retry."},
      {1249, "All Files (*.*) | *.* ||"},
      {1253,
       "The files in the layout will not fit on a single disc. Please remove some files from the layout and "
       "retry."},
      {1254,
       "The files in the layout will not fit on the target disc. Please remove some files from the layout "
       "and retry."},
      {1255, "Copy #%1 completed successfully. "},
      {1305,
       "The next writeable address on the target disc could not be determined.  Discforge will abort disc "
       "creation."},
      {1317, "[Copy %1 of %2]"},
      {1320, "[%1]"},
      {1321, "Completed writing block %1 of %2 to disc image"},
      {1322, "Writing file %1 of %2 to disc image"},
      {1333, "%1 bytes"},
      {1334, "%1 KB"},
      {1335, "%1 MB"},
      {1336, "File properties"},
      {1337, "Track properties"},
      {1338, "OK"},
      {1339, "Blocks to copy"},
      {1361, "Buffer level"},
      {1377, "Simulation successful. Preparing to write to disc..."},
      {1400, "Preparing to write the track..."},
      {1402, "Disc creation completed. View error list for details."},
      {1403, "Image creation aborted."},
      {1404, "The disc was not closed: %1 of its %2 tracks were written in full, so it is not a complete disc."},
  };
  auto it = texts.find(id);
  // The table here wins over the engine's when both know a number, so a text changed only in the
  // engine's strings has no effect for a number listed above.
  if (it != texts.end()) return QString::fromUtf8(it->second);
  // The environment may carry its own string table; without one the engine's built-in strings
  // answer. The environment is asked on each such lookup, so a table put in place later is used
  // from then on.
  const engine::StringTable* table = engine::CurrentEnvironment().strings;
  return QString::fromStdString((table ? *table : engine::EngineStrings()).Text(static_cast<int>(id)));
}

// The flags choose the buttons and icon, and the return value is the message box service's answer,
// which callers compare with the button codes.
int progressBox(unsigned id, const QStringList& args, unsigned flags) {
  ::ui::MessageBoxRequest r;
  // Without arguments the text is shown as it stands, so a number whose text has placeholders must
  // come with its arguments: 1171 with an empty list would show a bare %1 and %2 to the user.
  r.text = args.isEmpty() ? progressText(id) : ::ui::formatString(progressText(id), args);
  r.caption = ::ui::loadString(57344);
  r.flags = flags;
  // The number travels with the finished text, so whatever stands behind messageBoxes() can tell
  // messages apart without comparing their wording.
  r.stringId = id;
  return ::ui::messageBoxes()->show(r);
}

}  // namespace recording::ui
