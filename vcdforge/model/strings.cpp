/*
 * Holds the model's texts in one fixed map and hands them out by id, plain or with values put in.
 * LoadString does the lookup, and the FormatString overloads pass its result through a small
 * substitution that knows just "%s" and "%d" and treats the two alike. An id without a row gives
 * an empty text instead of an error, so the formatting calls return an empty string for it too.
 */
#include "vcdforge/model/strings.h"

#include <map>

namespace vcdforge {

const char* const kUnknownFormat = "unknown format";

namespace {
// The map is a function-local static, built at the first lookup, so a call made while other
// globals are still being initialised finds it ready. Ids declared in the header without a row
// here load as "".
const std::map<int, const char*>& table() {
  static const std::map<int, const char*> t = {
      {IDS_OLE_ERROR, "An OLE error occurred while trying to talk to Discforge."},
      {IDS_INSERT_SOURCE_DISK,
       "The file %s could not be opened because the path or file does not exist or the drive is not ready. "
       "Please ensure that the source disk with volume label \"%s\" is in drive \"%s\" and press \"OK\"."},
      {IDS_NO_DECOMPRESSOR, "Video not available, cannot find '%s' decompressor."},
      {IDS_LOADING_FILE, "Loading File..."},
      {IDS_VIDEO_CLIP_PREVIEW, "Video Clip Preview"},
      {IDS_CANNOT_OPEN_MEDIA,
       "The input multimedia file could not be opened. Check installation of the MCI driver which supports this type of file."},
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
       "Audio Files( *mpa, *.wav)|*.MPA;*.WAV|MPEG Audio Stream (*.mpa)|*.MPA|Sound (*.wav)|*.WAV|All Files (*.*)|*.*||"},
      {IDS_READY, "For Help, press F1"},
  };
  return t;
}

// Replaces the first "%s" or "%d" of `format` by `value`.
std::string replaceFirst(const std::string& format, const std::string& value) {
  for (std::size_t i = 0; i + 1 < format.size(); ++i)
    if (format[i] == '%' && (format[i + 1] == 's' || format[i + 1] == 'd'))
      return format.substr(0, i) + value + format.substr(i + 2);
  return format;
}
}  // namespace

std::string LoadString(int id) {
  auto it = table().find(id);
  return it == table().end() ? std::string() : it->second;
}

std::string FormatString(int id, const std::string& arg) { return replaceFirst(LoadString(id), arg); }
// With IDS_PLAY_ITEM_NAME and 7, "PLAY_ITEM%d" becomes "PLAY_ITEM7".
std::string FormatString(int id, long number) { return replaceFirst(LoadString(id), std::to_string(number)); }

std::string FormatString(int id, std::initializer_list<std::string> args) {
  const std::string format = LoadString(id);
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Once the arguments run out, later placeholders are copied literally; surplus arguments are
    // dropped. For "MENU%d_PAGE%d", {"2", "3"} gives "MENU2_PAGE3" and {"2"} gives "MENU2_PAGE%d".
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd') && arg != args.end()) {
      out += *arg++;
      // Skips the letter after the percent sign; the loop's own increment skips the sign.
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace vcdforge
