#pragma once
// vcdforge's string table: the texts the model shows or stores, by id.
#include <initializer_list>
#include <string>

namespace vcdforge {

enum StringId : int {
  IDS_CLIPSERVE_NOT_STARTED = 54,
  IDS_CLIPSERVE_OLE_ERROR = 55,
  IDS_DISCFORGE_NOT_STARTED = 102,
  IDS_OLE_ERROR = 103,
  IDS_INSERT_SOURCE_DISK = 108,
  IDS_NO_DECOMPRESSOR = 109,
  IDS_UNKNOWN_FORMAT = 131,
  IDS_DEFAULT_PREPARER = 138,
  IDS_ADD_PLAY_ITEM = 149,
  IDS_PLAY_ITEM_PROPERTIES = 150,
  IDS_VIDEO_CLIP_PREVIEW = 152,
  IDS_NOT_CONVERTIBLE = 154,
  IDS_CANNOT_OPEN_MEDIA = 155,
  IDS_FRAMES_TOO_LARGE = 157,
  IDS_FRAME_TOO_NARROW = 161,
  IDS_LOADING_FILE = 142,
  IDS_TEMP_DIRECTORIES = 156,
  IDS_LAYOUT_EMPTY = 160,
  IDS_START_SEQUENCE = 325,
  IDS_ITEM_HAS_ERRORS = 329,
  IDS_BAD_TEMP_DIRECTORY = 351,
  IDS_SAME_TEMP_DRIVE = 355,
  IDS_STOP_CREATION = 357,
  IDS_ENCODING_VIDEO = 392,
  IDS_ENCODING_AUDIO = 393,
  IDS_ENCODING_SYSTEM = 394,
  IDS_ENCODING_STILL = 395,
  IDS_ENCODING_VIDEO_AUDIO = 396,
  IDS_ENCODING_VIDEO_AND_AUDIO = 397,
  IDS_PLAY_ITEM_NAME = 333,
  IDS_PLAY_SEQUENCE_NAME = 336,
  IDS_MENU_PAGE_NAME = 337,
  IDS_MPEG_SYSTEM_STREAM = 343,
  IDS_MPEG_VIDEO_STREAM = 344,
  IDS_AVI_FILE = 346,
  IDS_MPEG_AUDIO = 347,
  IDS_SOUND_WAV = 348,
  IDS_VCD_SEGMENT = 349,
  IDS_VCD_TRACK = 350,
  IDS_MONO = 359,
  IDS_STEREO = 360,
  IDS_NO_AUDIO = 361,
  IDS_UNABLE_TO_OPEN = 365,
  IDS_TOO_MANY_STREAMS = 366,
  IDS_STILL_FRAME = 368,
  IDS_AUDIO_BROWSER = 369,
  IDS_INSERTING_FILE = 370,
  IDS_UNSUPPORTED_AUDIO = 373,
  IDS_NO_MEMORY = 374,
  IDS_AUDIO_FILTER = 401,
  IDS_TOO_MANY_TRACKS = 430,
  IDS_TOO_MANY_LIST_IDS = 431,
  IDS_PLAY_LIST_TOO_LONG = 432,
  IDS_SEGMENT_TOO_LONG = 433,
  IDS_READY = 57345,
};

// The text of a string id; "" for an id the table does not hold.
std::string LoadString(int id);
// printf-style formatting of one string table text.
std::string FormatString(int id, const std::string& arg);
std::string FormatString(int id, long number);
// Each "%s" or "%d" in turn takes the next argument.
std::string FormatString(int id, std::initializer_list<std::string> args);

extern const char* const kUnknownFormat;  // "unknown format"

}  // namespace vcdforge
