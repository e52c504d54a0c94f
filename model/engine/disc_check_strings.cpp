// Texts of the disc check, the source-disc reader, the session import and the disc-copy sources,
// as the program's string table holds them.
#include <map>
#include <string>

namespace engine {

// Looks up one message by its number and returns a pointer to a string literal, so the text stays
// valid until the program ends and the caller must neither free nor change it. The text comes back
// raw: placeholders such as %1 and %2 are still in it, and filling them is left to the caller.
// Message 1355 has %1 once and %2 twice, so a substitution that stops at the first %2 would leave
// the second one visible. An unknown number gives nullptr, not an empty string, so test the result
// before building a std::string from it.
const char* DiscCheckText(int id) {
  // Built on the first call and kept for later ones; since C++11 the language runs this
  // construction once even when two threads arrive together. The map sorts by number, so entries
  // may stand in any order here, as 1466 does before 1373. A number must not be used twice: a
  // repeated key compiles without error, but the map keeps just one of the two texts. Adjacent
  // literals are joined with nothing between them, so the space at the end of a piece matters:
  // without it message 255 would read "audiotracks".
  static const std::map<int, const char*> texts = {
      {255,
       "A CD Plus disc cannot be created if no audio tracks are present in the layout.  Please add audio "
       "tracks to the layout and then try again."},
      {1175,
       "Disc creation will be stopped because all remaining tracks require source material which is not "
       "available."},
      {1184,
       "There are currently no supported CD Recorders available   Please ensure that your CD Recorder is "
       "powered on and that all cables are properly connected."},
      {1188,
       "The current track could not be prepared.  Since there are no more tracks to be written, disc creation "
       "will stop."},
      {1259,
       "Device support information is either missing from Discforge's settings or has been corrupted.  Please "
       "re-install Discforge."},
      {1293, "The number of copies must be an integer between 1 and 999. "},
      {1311,
       "The path you have specified for the image file is located on an invalid drive. Please select a new "
       "path."},
      {1312,
       "The path you have specified for the image file is located on a read-only disk.  Please select a new "
       "path."},
      {1313, "The path you have selected for the image file is located on a RAM disk. Please select a new path."},
      {1355,
       "To create a disc image at the selected path, approximately %1 of free space is required on the file "
       "system mounted at '%2'. Currently '%2' does not have enough free space, therefore the disc image cannot "
       "be created."},
      {1356, "There was not enough space to create a temporary disc image."},
      {1360,
       "The image file \"%1\" does not reside on a local fixed drive. The source drive, \"%2\", may not be "
       "able to supply data fast enough to write to a CD recorder. This could cause a buffer underrun and "
       "result in an unusable disc.  Do you wish to continue?  "},
      {1466,
       "The CD Recorder you have selected does not support writing Mode 2 Mixed tracks, which is required by "
       "some CD Plus files.  You can continue creating the disc without these files although your disc will "
       "lack required CD Plus information.  Continue?"},
      {1373, "The file, \"%1\" is not a valid disc image file. "},
      {1374, "The contents of the image file \"%1\" cannot be read."},
      {1032, "Please insert the destination disc into the CD Recorder."},
      {1033, "Please insert a disc with at least %1 free track(s) and  %2 free blocks into the CD Recorder."},
      {1034, "Please insert a blank disc into the CD Recorder."},
      {1035, "The disc in the CD Recorder is either write protected or is not writeable. "},
      {1036, "The disc in the CD Recorder is not a general-purpose disc. "},
      {1037, "There is no disc in the CD Recorder."},
      {1038, "The disc in the CD Recorder does not have sufficient free space. "},
      {1039, "The disc in the CD Recorder is not blank. "},
      {1178,
       "The tracks you have chosen will not fit on the disc inserted in the CD Recorder. Please insert a blank "
       "disc which has a higher capacity, or delete some tracks from the layout and retry."},
      {1198, "Are you sure you want to abort?"},
      {1225, "You have chosen not to write to the disc currently in the recorder."},
      {1227, "Please insert the disc \"%1\" into the CD Recorder."},
      {1257, "Disc creation was successful.  Please insert the target disc for the next copy "},
      {1258, "Disc creation was successful. Please insert a blank disc for the next copy."},
      {1260, "Please insert the disc from which you wish to import the file system into the CD Recorder."},
      {1261, "The disc inserted in the recorder is not blank. Would you like to add a new volume to it?"},
      {1267, "The disc must contain at least 1 free track and 7060 free blocks."},
      {1276,
       "No supported CD recorders were detected on your system. Without a supported CD recorder, you will not "
       "be able to import a session from any disc."},
      {1287,
       "The disc in the recorder has been recorded in Mode %1. The mode that has been selected for the current "
       "layout is Mode %2. Please use another disc or modify the data mode for the current layout by choosing "
       "Properties under the Disc menu."},
      {1288, "The disc currently in the recorder is a CD-I disc. Discforge does not support CD-I discs."},
      {1289,
       "The disc currently in the recorder has been recorded in Mode 2. Since your recorder does not support "
       "Mode 2, you will not be able to record additional data on this disc."},
      {1296,
       "Your CD recorder does not support Mode 2 recording.  Therefore, you cannot import from Mode 2 discs. "
       "Please retry with a Mode 1 disc."},
      {1297,
       "Discforge does not support recording CD-I discs. Therefore, you cannot import from CD-I discs. Please "
       "retry with a Mode 1 or a Mode 2 disc."},
      {1303,
       "Discforge will now attempt to write the table of contents. Please insert the disc \"%1\" into the CD "
       "Recorder."},
      {1304,
       "Discforge will now attempt to write the table of contents. Please insert the destination disc into "
       "the CD Recorder."},
      {1340, "Attempt to fix the disc failed. You will not be able to add any more data to the disc."},
      {1341, "&Ignore"},
      {1342,
       "The disc currently in the recorder has an unfixated session; but since it has been written using a "
       "data mode not supported by Discforge, it cannot be fixed. No additional data can be added to the "
       "disc."},
      {1367, "Select a recorder to be used for importing a session, from the list below. "},
      {1391,
       "The current layout requires Mode 2 tracks with both Form 1 and Form 2 sectors within the same track. "
       "Your recorder is not capable of writing these tracks. Please use another recorder or modify the "
       "layout to avoid \"mixed form\" tracks."},
      {1395,
       "The disc currently in the recorder does not contain a recognizable file system. Please insert another "
       "disc."},
      {1396,
       "It is not possible to write a \"%1\" session on a disc containing a \"%2\" session. Please insert "
       "another disc."},
      {1413, "The contents of the source disc cannot be read. This disc cannot be copied."},
      {1414,
       "The source drive is not capable of reading digital audio. The disc you are about to copy contains "
       "audio information. Disc creation cannot proceed."},
      {1415,
       "The source drive is not capable of reading Mode 2 data. The disc you are about to copy contains Mode "
       "2 data. Disc creation cannot proceed."},
      {1416,
       "Discforge is unable to recognize the data mode in which the source disc has been written. This disc "
       "cannot be copied."},
      {1417, "Please insert the source disc into the CD-ROM drive."},
      {1418, "Please insert the disc \"%1\" into the CD-ROM drive."},
      {1465, "The information about the current track cannot be added to the source list."},
      {1467, "The disc in the recorder is not a valid data disc. A new volume cannot be added to the disc."},
      {1468,
       "In order to prepare the source CDROM drive for direct data transfer, Discforge attempts to read the "
       "first sector on the track. An error occurred while doing so. Disc duplication cannot proceed. "},
      {1473,
       "The current track contains more than 100 form transitions. Discforge cannot handle more than 100 "
       "form transitions on a single track. The disc cannot be copied."},
  };
  // Uses find because operator[] does not compile on a const map, and on a mutable one it would
  // add a null entry for an unknown number. The number alone selects the wording. Some prompts
  // exist twice, with a disc name and without: 1227 and 1032, 1303 and 1304, 1418 and 1417. A
  // caller that has no name to fill in needs the second number of the pair, or the user sees a
  // bare %1.
  auto it = texts.find(id);
  // The end test must come before it->second, since the end iterator refers to no entry: 1037
  // returns its text, while 1040 is not in the table and returns nullptr. Limits quoted in the
  // texts are plain words, not computed: 1 to 999 copies in 1293, 7060 free blocks in 1267, 100
  // form transitions, named twice, in 1473. If such a limit changes in the code that enforces it,
  // the text here has to be edited as well.
  return it == texts.end() ? nullptr : it->second;
}

}  // namespace engine
