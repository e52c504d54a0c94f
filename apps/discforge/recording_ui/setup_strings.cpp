// The texts of the recorder setup and disc properties windows.
#include "apps/discforge/recording_ui/setup_strings.h"

#include <map>

#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace recording::ui {

// Keeps the window texts in one table keyed by number and shows them as message boxes. setupText
// looks a text up and returns it as it stands, with its %1 and %2 markers still in place. setupBox
// calls setupText, fills the markers when it was given arguments, adds the shared caption and
// hands the finished request to ui/core's message boxes, whose answer it returns. The table is the
// one piece of state, and nothing changes it after it is built.
QString setupText(unsigned id) {
  // Built on the first call and kept until the program ends. The values are UTF-8 literals, so
  // every lookup makes a fresh QString and callers may alter what they get.
  static const std::map<unsigned, const char*> texts = {
      {141, "Discforge could not open the animation file."},
      {142,
       "Discforge could not create an animation control.  Try closing other applications or freeing up some "
       "system resources."},
      {196, "%1 audio tracks in this disc layout."},
      {197, "%1 data files in this disc layout (%2)."},
      {208,
       "Enabling the CD Plus option will cause the disc you are creating to be formatted according to the CD Plus "
       "specification. Discs formatted this way may not be readable on some CD-ROM drives.\n\n Are you sure you "
       "want to create a CD Plus disc? "},
      {230, "CD Plus Disc Information"},
      {252,
       "It is not possible to change File System types once files have been added to the layout.  Please remove "
       "all files from the layout and try again."},
      {253,
       "Warning:  CDs written using the Joliet File System will only be readable on systems that read Joliet.  "
       "If you require compatibility with other platforms, please choose a different file system."},
      {254,
       "The File System type must be set to ISO9660 to create a CD Plus disc.  However, the file system type "
       "cannot be changed since files have previously been added to the layout.  Please remove all files from "
       "the layout and try again."},
      {258, "CD Plus cannot be enabled because a session has already been imported in the layout."},
      {1047, "1X  150KB/sec"},
      {1048, "2X  300KB/sec"},
      {1049, "4X  600KB/sec"},
      {1050, "6X  900KB/sec"},
      {1184,
       "There are currently no supported CD Recorders available   Please ensure that your CD Recorder is powered "
       "on and that all cables are properly connected."},
      {1259,
       "Device support information is either missing from Discforge's settings or has been corrupted.  Please "
       "re-install Discforge."},
      {1262, "Unable to read table of contents from the disc inserted in the CD Recorder. "},
      {1268, "Are you sure you want to stop validating the layout?"},
      {1274, "   [Microsoft Joliet]"},
      {1279, "Session %1 - "},
      {1280, " [%1]   [NO_LABEL] "},
      {1281, " [%1]   [%2]"},
      {1283, "The session has not been fully imported. Are you sure you want to abort the operation?"},
      {1284, "%1 %2"},
      {1292, "   [ISO-9660]"},
      {1295, "Validating Layout"},
      {1327, "Recorder Properties"},
      {1362, "No default recorder selected."},
      {1363, "No driver attached."},
      {1364, "None"},
      {1366, "Select Recorder"},
      {1367, "Select a recorder to be used for importing a session, from the list below. "},
      {1368, "Select the recorder you wish to configure, from the list below."},
      {1378, "Unrecognized session"},
      {1379,
       "The currently selected session does not contain a recognizable file system. Please select another "
       "session. "},
      {1396,
       "It is not possible to write a \"%1\" session on a disc containing a \"%2\" session. Please insert "
       "another disc."},
      {1401, "You can not import a \"%1\" session with \"%2\" data in the layout."},
  };
  // An id with no entry gives a null QString, not an error, so a mistyped number shows as an empty
  // text.
  const auto it = texts.find(id);
  return it == texts.end() ? QString() : QString::fromUtf8(it->second);
}

// Returns whatever the message box service returns, so the buttons asked for in flags decide which
// answers a caller has to handle.
int setupBox(unsigned id, unsigned flags, const QStringList& args) {
  ::ui::MessageBoxRequest r;
  // Without arguments the text skips formatString and a marker would appear literally: id 196
  // needs one argument, or the user reads "%1 audio tracks in this disc layout."
  r.text = args.isEmpty() ? setupText(id) : ::ui::formatString(setupText(id), args);
  r.caption = ::ui::loadString(57344);
  r.flags = flags;
  // The id travels beside the finished text, so a box can be recognized without comparing wording
  // that changes with the arguments.
  r.stringId = id;
  return ::ui::messageBoxes()->show(r);
}

}  // namespace recording::ui
