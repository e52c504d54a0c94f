/*
 * Keeps the program's user texts in one table and fills in their %s and %d placeholders.
 * LoadString looks an id up; the FormatString overloads start from its result and put in one
 * argument or a list of them. An unknown id gives an empty text, which passes through formatting
 * unchanged, so a missing entry shows as a blank and not as an error. The table is built once and
 * only read afterwards.
 */
#include "apps/vcdforge/model/strings.h"

#include <map>

namespace vcdforge {

// The fallback text of the GetFormatText methods. It stands outside the table, and
// IDS_UNKNOWN_FORMAT is another text: a full sentence with a place for a file name.
const char* const kUnknownFormat = "unknown format";

namespace {
// The map is a function-local static, so it is built at the first lookup, even one made while
// other globals are still being initialised. The language guards that step if two threads arrive
// together, and the map is const after it.
const std::map<int, const char*>& table() {
  // Entries may stand in any order, since the map sorts them by id; of two entries with one id the
  // first is kept and the other dropped silently. Spaces at the start or end belong to the text.
  // Only %s and %d are filled in below: %1, %u and 0x%08lX come back as written, so "%u min. %u
  // sec." needs its caller to format it. The filter texts pair a description with its patterns,
  // split by | and closed by ||.
  static const std::map<int, const char*> t = {
      {IDS_CLIPSERVE_NOT_STARTED,
       "Clipserve could not be started.  Please verify that Clipserve still functions, and then try running "
       "Reelforge again.  (automation error code 0x%08lX)."},
      {IDS_CLIPSERVE_OLE_ERROR, "An automation error occurred while trying to talk to the Clipserve application."},
      {IDS_DISCFORGE_NOT_STARTED,
       "Discforge could not be started.  Please verify that Discforge still functions, and then try running "
       "Reelforge again.  (automation error code 0x%08lX)."},
      {IDS_OLE_ERROR, "An automation error occurred while trying to talk to Discforge."},
      {IDS_TEMP_DIRECTORIES, "Temp Directories"},
      {IDS_LAYOUT_EMPTY, "The disc cannot be created because the current layout is empty."},
      {IDS_ITEM_HAS_ERRORS, " item contains errors."},
      {IDS_TOO_MANY_TRACKS, "The layout uses more than 98 MPEG tracks; a Video CD holds no more."},
      {IDS_TOO_MANY_LIST_IDS, "The layout has given out more than 32766 list ids; a Video CD holds no more."},
      {IDS_PLAY_LIST_TOO_LONG, " play sequence holds more than 255 play items."},
      {IDS_STILL_NOT_LAST,
       " still is held for its play time only at the end of a play sequence; in \"%1\" the disc goes straight on to "
       "the next item."},
      {IDS_NOT_VIDEO_CD_STREAM,
       " item's MPEG file cannot go onto a Video CD as it is: %1. Convert it to a Video CD stream first, for "
       "example with ffmpeg's \"-target ntsc-vcd\" or \"-target pal-vcd\"."},
      {IDS_CONVERSION_FAILED,
       "The clip \"%1\" could not be made ready for the Video CD, so the disc was not created: %2"},
      {IDS_SEGMENT_TOO_LONG, " item is longer than 255 segments of 150 sectors."},
      {IDS_BAD_TEMP_DIRECTORY,
       "Reelforge can not use the directory named \"%1\" to store temporary files because it is not a valid "
       "directory name.\n\nPlease select an alternate temporary directory."},
      {IDS_SAME_TEMP_DRIVE,
       "Halvane Discforge stores its temporary files in the folder \"%1\", on the same disk as some of Reelforge's "
       "temporary folders. This can cause an insufficient disk space error in Discforge during disc creation. Do you "
       "want to restrict Reelforge's usage of this disk for temporary files?"},
      {IDS_TEMP_FILE_FAILED, "Can not generate temporary file named '%s' in subdirectory   "},
      {IDS_ADD_FILE_FAILED, "Discforge reported an error while trying to add a file."},
      {IDS_CREATING_IMAGE, "Creating Video CD image from Layout"},
      {IDS_BUILD_FAILED, "An error occured during Video CD data preparation. Disc creation can not be completed."},
      {IDS_CDI_FILE_MISSING,
       "The CD-I application file \"%s\" can not be found. To make the Video CD without the CD-I player, clear "
       "\"Include CD-I player application on Video CDs\" on the CD-I Application page of Video CD > Properties; "
       "else re-install Discforge, then try again."},
      {IDS_MINUTES_SECONDS, "%u min. %u sec."},
      {IDS_SELECT_IMAGE_FILE, "Select Image File"},
      {IDS_STEP_PREPARING, "Preparing Discforge layout creation..."},
      {IDS_STEP_STILLS, "Generating AVI temp files for still video sources..."},
      {IDS_STEP_INFO_FILES, "Generating Video CD information files..."},
      {IDS_STEP_PSD, "Generating Play Sequence Descriptor..."},
      {IDS_STEP_ENCODING, "Encoding non MPEG video sources..."},
      {IDS_STEP_DATA_FILES, "Generating MPEG track and segment data files..."},
      {IDS_STEP_CONVERTING, "Generating Video CD data file from \"%1\" ..."},
      {IDS_STEP_ADDING, "Adding generated data files to Discforge Layout..."},
      {IDS_NO_ERRORS, "No errors detected"},
      {IDS_IMAGE_FILTER, "CD Image Files (*.cif)|*.CIF|All Files (*.*)|*.*||"},
      {IDS_STOP_CREATION, "Are you sure you want to stop Video CD creation?"},
      {IDS_ENCODING_VIDEO, "Encoding \"%1\" video data into MPEG video stream..."},
      {IDS_ENCODING_AUDIO, "Encoding \"%1\" audio data into MPEG audio stream..."},
      {IDS_ENCODING_SYSTEM, "Encoding \"%1\" video data into MPEG system stream..."},
      {IDS_ENCODING_STILL, "Encoding \"%1\" video data into still MPEG system stream..."},
      {IDS_ENCODING_VIDEO_AUDIO, "Encoding \"%1\" video and audio data into MPEG system stream..."},
      {IDS_ENCODING_VIDEO_AND_AUDIO, "Encoding \"%1\" video and \"%2\" audio data into MPEG system stream..."},
      {IDS_INSERT_SOURCE_DISK,
       "The file %s could not be opened because the path or file does not exist or the drive is not ready. "
       "Please ensure that the source disk with volume label \"%s\" is in drive \"%s\" and press \"OK\"."},
      {IDS_NO_DECOMPRESSOR, "Video not available, cannot find '%s' decompressor."},
      {IDS_LOADING_FILE, "Loading File..."},
      {IDS_VIDEO_CLIP_PREVIEW, "Video Clip Preview"},
      {IDS_CANNOT_OPEN_MEDIA,
       "The input multimedia file could not be opened. Check that a decoder which supports this type of file (FFmpeg's "
       "libavcodec) is installed."},
      {IDS_FRAMES_TOO_LARGE, "unsupported format - video frames too large."},
      {IDS_FRAME_TOO_NARROW, "unsupported format - video frame width should exceed 87 pixels."},
      {IDS_MONO, "Mono"},
      {IDS_STEREO, "Stereo"},
      {IDS_NO_AUDIO, "No Audio"},
      {IDS_UNABLE_TO_OPEN, "Unable to open %1"},
      {IDS_TOO_MANY_STREAMS, "AVI file exceeded maximum allowed number of streams"},
      {IDS_STILL_FRAME, "still frame"},
      {IDS_UNKNOWN_FORMAT, "Can not add to VCD Layout: file %s is an unknown format."},
      {IDS_DEFAULT_PREPARER, "HALVANE REELFORGE"},
      {IDS_ADD_PLAY_ITEM, "Add New Play Item"},
      {IDS_PLAY_ITEM_PROPERTIES, "Play Item Properties"},
      {IDS_NOT_CONVERTIBLE, "The input multimedia file could not be converted to Video CD restricted MPEG stream."},
      {IDS_START_SEQUENCE, "START_SEQUENCE"},
      {IDS_PLAY_ITEM_NAME, "PLAY_ITEM%d"},
      {IDS_PLAY_SEQUENCE_NAME, "PLAY_SEQUENCE%d"},
      {IDS_MENU_PAGE_NAME, "MENU%d_PAGE%d"},
      {IDS_MPEG_SYSTEM_STREAM, "MPEG System Stream"},
      {IDS_MPEG_VIDEO_STREAM, "MPEG Video Stream"},
      {IDS_AVI_FILE, "AVI File"},
      {IDS_MPEG_AUDIO, " MPEG Audio"},
      {IDS_SOUND_WAV, "Sound WAV"},
      {IDS_VCD_SEGMENT, "Video CD MPEG Segment Play Item"},
      {IDS_VCD_TRACK, "Video CD MPEG Audio/Video Track"},
      {IDS_AUDIO_BROWSER, "Audio File Browser"},
      {IDS_INSERTING_FILE, "Inserting %s file into the Video CD Layout ..."},
      {IDS_UNSUPPORTED_AUDIO, "Unsupported audio file format!"},
      {IDS_NO_MEMORY, "Can't allocate enough memory (%d)!"},
      {IDS_AUDIO_FILTER,
       "Audio Files( *mpa, *.wav)|*.MPA;*.WAV|MPEG Audio Stream (*.mpa)|*.MPA|Sound (*.wav)|*.WAV|All Files "
       "(*.*)|*.*||"},
      {IDS_READY, "For Help, press F1"},
  };
  return t;
}

// Replaces the first "%s" or "%d" of `format` by `value`.
std::string replaceFirst(const std::string& format, const std::string& value) {
  // The bound is i + 1 < size() because size() - 1 would wrap on an empty format. For
  // "PLAY_ITEM%d" and "7" the match is at 9, and substr(11), at the very end, gives an empty
  // string and does not throw, so the result is "PLAY_ITEM7".
  for (std::size_t i = 0; i + 1 < format.size(); ++i)
    if (format[i] == '%' && (format[i + 1] == 's' || format[i + 1] == 'd'))
      return format.substr(0, i) + value + format.substr(i + 2);
  // No placeholder: the value is dropped and the text returned as it is.
  return format;
}
}  // namespace

std::string LoadString(int id) {
  auto it = table().find(id);
  return it == table().end() ? std::string() : it->second;
}

// Fills one placeholder only: "MENU%d_PAGE%d" with "2" gives "MENU2_PAGE%d". Texts with two need
// the list form.
std::string FormatString(int id, const std::string& arg) { return replaceFirst(LoadString(id), arg); }
// The number is turned into text first, so it goes into a %s as well as a %d.
std::string FormatString(int id, long number) { return replaceFirst(LoadString(id), std::to_string(number)); }

std::string FormatString(int id, std::initializer_list<std::string> args) {
  // Built in one pass into `out`, so an argument that itself contains %s, such as a file name, is
  // copied and not filled in again, as repeated calls of replaceFirst would do.
  const std::string format = LoadString(id);
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // The end check lets a short list leave its remaining placeholders in the text; surplus
    // arguments are ignored. "MENU%d_PAGE%d" with {"2", "5"} gives "MENU2_PAGE5", with {"2"} alone
    // "MENU2_PAGE%d".
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd') &&
        arg != args.end()) {
      out += *arg++;
      // Steps on to the letter; the loop's own ++i then passes to the character after it.
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace vcdforge
