// The engine's own texts by number, as the program's string table holds them.
#include <map>

#include "model/engine/engine_env.h"

namespace engine {

// Text below falls back on this function for numbers its own map lacks. The declaration has to
// stay outside the unnamed namespace that follows: inside it the name would have internal linkage
// and mean a different function, one without a body. A null result is allowed for and means that
// the number has no text here either.
const char* DiscCheckText(int id);

namespace {

// Holds no data of its own; its one method answers from a map that is local to it. Being in an
// unnamed namespace, the class can be reached from other code only as a StringTable, through
// EngineStrings at the end.
class BuiltInStrings : public StringTable {
 public:
  // Gives the text with its %1 and %2 marks still in place, so a caller has to fill them in
  // afterwards. The file system source does this by passing the result to FormatText with its
  // values: for 1410 the image's "%1" and "%2" would be the file and the disc image. The text is
  // returned as a new string, which the caller may change freely.
  std::string Text(int id) const override {
    // Built once, on the first call, and then shared by later calls; the language makes that first
    // construction safe when several threads arrive together. The map sorts by number, so the
    // entries may stand in any order, as 6036 before 90 shows. A number must not be entered twice,
    // because the map keeps a single text for it and gives no error. Long texts are written as
    // adjacent literals that the compiler joins, so the blank at the end of a piece is part of the
    // sentence. The numbers are used as plain constants elsewhere and cannot be changed here
    // alone.
    static const std::map<int, const char*> texts = {
        {44, "%1 kHz,  %2 bits per sample, mono"},
        {45, "%1 kHz,  %2 bits per sample, stereo"},
        {50, "Unable to add file \"%1\" to the source file list due to insufficient memory."},
        {51,
         "Unable to add file \"%1\" to the source file list likely due to insufficient disk space. Please delete "
         "some files and try again."},
        {52,
         "The WAV file \"%1\" can not be converted to CD quality. Please remove this WAV file from the track list "
         "and try again."},
        {53,
         "An error occurred while converting WAV file \"%1\" to CD quality. Please remove this WAV file from the "
         "track list and try again."},
        {60, "%1 will not be added to the track list since it is not a valid WAV file."},
        {61, "The specified track cannot be found.  The disc may not be mounted!"},
        {62,
         "The .WAV file was not present when the disc layout was being loaded.  Please ensure .WAV file is "
         "present and re-load layout file."},
        {63, "%1 will not be added to the track list since it is not convertible to CD quality.  "},
        {230, "CD Plus Disc Information"},
        {234, "You have reached the maximum number of countries that can be added to a CD Plus disc."},
        {237, "Dates (%1)"},
        {256,
         "A problem has occurred while generating some files required for a CD Plus disc.  You may continue "
         "creating the disc anyway by clicking OK, although the disc will be missing required CD Plus files.  "
         "To abort the operation, click Cancel."},
        {1394,
         "The file \"libimagekit.so\", required for creating CD Plus discs, cannot be found.\n\nPlease "
         "re-install Discforge."},
        {1397,
         "Discforge cannot find a component that is needed to create the required CD Plus files.  Please "
         "re-install Discforge and try again."},
        {1398,
         "An automation error occurred when Discforge tried to talk to one of its components.  Please ensure "
         "that Discforge is properly installed and registered (\"discforge /REGSERVER\")."},
        {6036, "The date \"%1\" is invalid."},
        {90, "The WAV file %1 cannot be played because there is no sound card installed."},
        {91, "The sound file %1 cannot be played because it is not a valid WAV file."},
        {92, "The WAV file %1 cannot be played because it is not present on disk."},
        {95,
         "The data you are about to write exceeds the capacity of a blank CD. Please delete one or more tracks "
         "or files before you attempt to create a CD or a disc image."},
        {99,
         "An error occurred while copying WAV file \"%1\" to a local temporary file. Please remove this WAV file "
         "from the track list and try again."},
        {101,
         "The track named \"%1\" cannot be written to CD since it is less than 4 seconds long.  This track must "
         "be deleted before the CD or the disc image can be created."},
        {102, "WAV file %1 cannot be played because the sound card being used by another application."},
        {110, "The disc you are about to record is less than 20 minutes long.  Do you want to continue?"},
        {136,
         "The operation cannot be completed because the currently selected CD-ROM drive is not capable of "
         "reading digital audio. Please run the CD-ROM System Test to diagnose this problem."},
        {166,
         "The disc you are about to create will include a data track with 0 files and %1 directories.  Do you "
         "want to continue?"},
        {1203, "Please ensure that the source disk with volume label \"%1\" is in drive \"%2\" and retry."},
        {1204, "Please ensure that the source disk is in drive \"%1\" and retry."},
        {1164,
         "The track named \"%1\" cannot be written to CD because it is less than 4 seconds long.   All remaining "
         "tracks will still be written."},
        {1399,
         "The current data track cannot be written to the disc as it is less than 4 seconds long. Disc creation "
         "will be aborted. "},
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
        {1237,
         "The following file could not be prepared because memory could not be allocated for the read "
         "buffer."},
        {1247, "%1- File size changed."},
        {1266, "%1-Size changed."},
        {1269,
         "The following file could not be opened because the path or file does not exist or the drive is not "
         "ready."},
        {1270, "The following file could not be opened because there are too many open files."},
        {1271, "The following file could not be opened because there is not enough memory."},
        {1272,
         "The following file could not be opened because access was denied. Please ensure that you have "
         "permission to read this file. "},
        {1273,
         "The following file could not be opened because another application is using it. Please close the "
         "application that is using the file, if possible."},
        {1275, "The following file could not be opened because error #%1 occurred."},
        {1277, "Please close some applications. "},
        {1278, "The following file could not be opened because of read fault."},
        {1282,
         "Disc creation requires %1 of temp space.  Your temp directory has %2  of free space.  Please ensure "
         "the required temporary space is available and retry."},
        {1290, "Track Pregap"},
        {1294, "The following file could not be prepared as the correct source disc was not inserted in the drive."},
        {1302, "An error occurred attempting to create the temporary file \"%1\". Disc creation will be aborted."},
        {1307, "%1-Could not be copied to track buffer."},
        {1310, "Placeholder for the image header"},
        {1359,
         "The settings for Discforge's Installable File Systems are missing.\n\nPlease "
         "re-install Discforge."},
        {1376,
         "%1 errors have been encountered so far. This is the maximum number of errors allowed.  Disc "
         "creation will be aborted."},
        {1392, "File system file : %1"},
        {1404, "The disc image file \"%1\" could not be created."},
        {1405, "The disc image file \"%1\" could not be opened for reading."},
        {1406,
         "An attempt to write the track offsets to the disc image file \"%1\" failed. You may not be able to "
         "use this file for creating a disc. "},
        {1407, "An attempt to close the disc image file \"%1\" failed. "},
        {1408, "An attempt to write the custom headers to the disc image file \"%1\" failed. "},
        {1409, "The current track could not be written to the disc image file \"%1\"."},
        {1410, "The file \"%1\" could not be written to the disc image file \"%2\"."},
        {1411,
         "The contents of the disc image file \"%1\" could not be read. A disc cannot be created using this "
         "file."},
        {1469,
         "The real time file \"%1\" could not be added to the source list. Please ensure that it has the "
         "proper format."},
        {1471,
         "The current track contains more than 100 form transitions. A disc image cannot handle more than "
         "100 form transitions on a single track."},
        {1472,
         "A new RIFF chunk could not be created for the current track. The track cannot be written to the "
         "image file \"%1\"."},
    };
    // The map is const, so it has no operator[]; find also leaves an unknown number as a plain
    // miss instead of creating an entry for it.
    auto it = texts.find(id);
    // A number present in the map is answered here, so the map wins if DiscCheckText should know
    // the same number. The stored pointer is turned into a std::string by the return type.
    if (it != texts.end()) return it->second;
    // Reached only after a miss. For example, CFileError::MessageForCode answers 0 for a code it
    // does not know; there is no entry 0 above, so a request for that text ends up here.
    const char* more = DiscCheckText(id);
    // The null test has to come first, since building a std::string from a null pointer is
    // undefined. An unknown number therefore gives an empty string and neither throws nor reports
    // anything; a caller that must tell the cases apart has to test for empty.
    return more ? std::string(more) : std::string();
  }
};

}  // namespace

// Hands out a reference to one table for the whole program. The caller does not own it and must
// not delete it; the reference stays good until static objects are destroyed at exit.
const StringTable& EngineStrings() {
  // A local static is created at the first call, so code that runs during the start of the program
  // can already ask for texts, whatever the order in which other global objects are built.
  static const BuiltInStrings table;
  return table;
}

}  // namespace engine
