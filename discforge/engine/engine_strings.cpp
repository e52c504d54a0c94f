// The engine's own texts by number, as the program's string table holds them.
#include <map>

#include "discforge/engine/engine_env.h"

namespace engine {
namespace {

// Has no data members: the texts sit in a static map inside Text, so every instance would answer
// from the same table. A row's number is the id that ShowMessage looks up while this table is the
// current one.
class BuiltInStrings : public StringTable {
 public:
  // Returns the text with its placeholders still in it; ShowMessage has FormatText fill them. Text
  // 1410 with "A.WAV" and "B.IMG" becomes: The file "A.WAV" could not be written to the disc image
  // file "B.IMG". Renumbering a placeholder therefore changes which argument lands there.
  std::string Text(int id) const override {
    // Built once, on the first call; C++ makes this initialisation of a local static thread-safe.
    // Rows may stand in any order because the map sorts them, but a number must not repeat: that
    // would compile and keep just one of the texts. Adjacent literals are joined with nothing
    // between them, so a text split over two lines needs its space inside the quotes.
    static const std::map<int, const char*> texts = {
        {62, "The .WAV file was not present when the disc layout was being loaded.  Please ensure .WAV file is "
             "present and re-load layout file."},
        {90, "The WAV file %1 cannot be played because there is no sound card installed."},
        {91, "The sound file %1 cannot be played because it is not a valid WAV file."},
        {92, "The WAV file %1 cannot be played because it is not present on disk."},
        {102, "WAV file %1 cannot be played because the sound card being used by another application."},
        {1203, "Please ensure that the source disk with volume label \"%1\" is in drive \"%2:\" and retry."},
        {1204, "Please ensure that the source disk is in drive \"%1:\" and retry."},
        {1208, "%1-Could not be traced"},
        {1209, "The following file could not be prepared because it could not be opened."},
        {1212, "The following file could not be prepared because a temporary file could not be opened."},
        {1213, "The following file could not be prepared because the file could not be read."},
        {1214, "The following file could not be prepared because a temporary file could not be written."},
        {1215, "%1-Could not be opened."},
        {1216, "%1-Copy failed as temp file could not be opened."},
        {1217, "%1-Copy failed as memory could not be allocated."},
        {1218, "%1-Copy failed as the file could not be read."},
        {1219, "%1-Copy failed as temp file could not be written."},
        {1220, "The disc cannot be written because the list of source files cannot be built. "},
        {1224, "The disc could not be written because Discforge was unable to read its internal database."},
        {1237, "The following file could not be prepared because memory could not be allocated for the read "
               "buffer."},
        {1247, "%1- File size changed."},
        {1266, "%1-Size changed."},
        {1282, "Disc creation requires %1 of temp space.  Your temp directory has %2  of free space.  Please ensure "
               "the required temporary space is available and retry."},
        {1294, "The following file could not be prepared as the correct source disc was not inserted in the drive."},
        {1302, "An error occurred attempting to create the temporary file \"%1\". Disc creation will be aborted."},
        {1307, "%1-Could not be copied to track buffer."},
        {1310, "Placeholder for the image header"},
        {1359, "The Registry information for Discforge's Installable File Systems is missing.\n\nPlease "
               "re-install Discforge."},
        {1376, "%1 errors have been encountered so far. This is the maximum number of errors allowed.  Disc "
               "creation will be aborted."},
        {1392, "File system file : %1"},
        {1404, "The disc image file \"%1\" could not be created."},
        {1405, "The disc image file \"%1\" could not be opened for reading."},
        {1406, "An attempt to write the track offsets to the disc image file \"%1\" failed. You may not be able to "
               "use this file for creating a disc. "},
        {1407, "An attempt to close the disc image file \"%1\" failed. "},
        {1408, "An attempt to write the custom headers to the disc image file \"%1\" failed. "},
        {1409, "The current track could not be written to the disc image file \"%1\"."},
        {1410, "The file \"%1\" could not be written to the disc image file \"%2\"."},
        {1411, "The contents of the disc image file \"%1\" could not be read. A disc cannot be created using this "
               "file."},
        {1469, "The real time file \"%1\" could not be added to the source list. Please ensure that it has the "
               "proper format."},
        {1471, "The current track contains more than 100 form transitions. A disc image cannot handle more than "
               "100 form transitions on a single track."},
        {1472, "A new RIFF chunk could not be created for the current track. The track cannot be written to the "
               "image file \"%1\"."},
    };
    // A lookup by find adds nothing for an unknown number; operator[] would insert a row and does
    // not compile on a const map.
    auto it = texts.find(id);
    // The caller gets its own std::string, so it may change or keep the result freely. A number
    // with no row, such as 1, gives an empty string rather than an error.
    return it == texts.end() ? std::string() : std::string(it->second);
  }
};

}  // namespace

// Returns the same object on every call, so its address can be kept in an Environment.
const StringTable& EngineStrings() {
  // Local to the function so that it exists whenever it is first asked for, even by the
  // initialiser of another file's global, as in engine_env.cpp. A namespace-scope object might not
  // be constructed by then.
  static const BuiltInStrings table;
  return table;
}

}  // namespace engine
