/*
 * Holds the program's message, prompt and label texts in one table and finds them by number. The
 * table is written below in groups by subject, and the first call to either public function builds
 * it, sorts it by number and keeps it for the rest of the run. Both functions then read that same
 * constant table: one hands out the whole of it as a view, the other runs a binary search, which
 * works only because the sort came first. The texts are string literals, handed out with their
 * placeholders unfilled.
 */
#include "model/preferences/shell_texts.h"

#include <algorithm>
#include <vector>

namespace discforge::preferences {

namespace {

// Both public functions get the table through here, so neither can see it unsorted. The sort
// matters because the rows are not written by number: 152 follows 187, 201 follows 8077 and 4011
// comes after 42040. A new row can therefore go into whichever group suits it.
const std::vector<ShellText>& sortedTexts() {
  // A static inside a function is built on the first call, and the language makes other threads
  // that arrive meanwhile wait until it is finished. That also lets a static object in another
  // source file ask for a text during start-up, when a table at namespace scope might not be built
  // yet. Being const afterwards, it can be read from several threads without a lock.
  static const std::vector<ShellText> texts = [] {
    // Adjacent literals in a row join without a separator, so the space at the end of a broken
    // line belongs to the text; drop it and two words run together. Placeholders come in two
    // styles: %1 and %2 in texts such as 156, and printf's %d, %s and %% in texts such as 34, 74
    // and 151. A text that switched style would no longer match the code that fills it in. Text 2
    // packs seven fields split by line breaks, so their order counts. Some command texts, such as
    // 32793, have a prompt but no tip.
    std::vector<ShellText> t{
        // application
        {2,
         "Halvane Discforge\nUntitled\nCD Layoutnt\nCD Layout Files (*.cl2)\n.cl2\nDiscforge.Document.1\nHalvane CD "
         "Layout File"},
        {31, "Automation initialization failed.  Make sure that a D-Bus session bus is running."},
        {34, "Track %d"},
        {38, "Estimated Time available for additional audio tracks:\t"},
        {39, " OVERTIME"},
        {40, "bytes"},
        {41, "kb"},
        {42, "Mb"},
        {43, "Estimated Temporary hard disk space required to create disc:\t"},
        {44, "%1 kHz,  %2 bits per sample, mono"},
        {45, "%1 kHz,  %2 bits per sample, stereo"},
        {57,
         "Your CD-ROM drive cannot be properly controlled. Please run the CD-ROM System Test to diagnose this "
         "problem."},
        {60, "%1 will not be added to the track list since it is not a valid WAV file."},
        {63, "%1 will not be added to the track list since it is not convertible to CD quality.  "},
        {67, "Audio Tracks"},
        {68, "Jewel Case Insert"},
        {74, "%d%% Complete"},
        {97,
         "The temporary directory \"%1\" cannot be used.  Discforge will use the system's temporary directory instead. "
         " You can choose another temporary directory in the Preferences."},
        {98,
         "Cannot add %1 or any more tracks to the track list.  The maximum number of tracks have already been added.  "
         "Delete one or more existing tracks before adding more."},
        {103,
         "The file \"%1\"  has an unrecognized file extension.  Valid extensions are .WAV and .CL2.  Please choose "
         "another file."},
        {104,
         "The file \"%1\" cannot be added.  .CL2 files can only be added individually.  Either add only the .CL2 file "
         "or exclude it from the current selection."},
        {111,
         "The temporary directory \"%1\" is on a kind of drive that is not allowed for temporary files.  Discforge "
         "will use the system's temporary directory instead."},
        {134, "%1"},
        {140, "Halvane Corp"},
        {150, "Estimated Space available for additional data files:\t"},
        {151, ",   (%s Usable)"},
        {174, "Discforge cannot read from \"%1\".  There is no such file."},
        {175, "Discforge cannot read from \"%1\".  It is a folder, not a CD Layout file."},
        {176, "Discforge cannot write to \"%1\".  It is a folder; give the CD Layout a file name."},
        {177, "Discforge cannot read from \"%1\".  Access Denied."},
        {178, "Discforge cannot write to \"%1\".  Access Denied."},
        {179, "Discforge cannot read from \"%1\".  This file may be in use by another application."},
        {180, "Discforge cannot write to \"%1\".  This file may be in use by another application."},
        {181, "Discforge cannot read from \"%1\".  This file is not a valid CD Layout file."},
        {182, "Discforge cannot write to \"%1\".  This file is not a valid CD Layout file."},
        {183, "Discforge cannot read from \"%1\" because the path is invalid."},
        {184, "Discforge cannot write to \"%1\" because the path is invalid."},
        {185, "Discforge cannot write to \"%1\".  The disk is full."},
        {186, "Discforge cannot read from \"%1\"."},
        {187, "Discforge cannot write to \"%1\"."},
        // music cache preferences
        {152,
         "The directory named '%1' does not exist.\n\nPlease select an existing directory to be used for your Music "
         "Cache files."},
        {153,
         "The Music Cache cannot be moved to a new location if there are locked Music Cache entries. Currently %1 "
         "entries are locked.\n\nPlease remove or unlock these entries before attempting to relocate the Music Cache."},
        {154,
         "There are currently %1 entries in the Music Cache. Moving the Music Cache to a new directory will force "
         "these entries to be discarded.\n\nAre you sure you want to move the Music Cache?"},
        {155, "An error occurred while attempting to move the Music Cache to the directory named '%1'."},
        {156,
         "The maximum size of the Music Cache can not be changed to %1 MB as there are currently %2 MB of locked Music "
         "Cache entries.\n\nPlease either remove or unlock these entries, or choose a larger size for the Music "
         "Cache."},
        {157,
         "There are currently %1 entries in the Music Cache. Resizing the Music Cache to %2 MB will force some or all "
         "of these entries to be discarded.\n\nAre you sure you want to resize the Music Cache?"},
        {158, "An error occurred while attempting to resize the Music Cache."},
        {159,
         "There is currently 1 entry in the Music Cache. Resizing the Music Cache to %1 MB will force this entry to be "
         "discarded.\n\nAre you sure you want to resize the Music Cache?"},
        {161,
         "There is currently 1 entry in the Music Cache. Moving the Music Cache to a new directory will force this "
         "entry to be discarded.\n\nAre you sure you want to move the Music Cache?"},
        {162,
         "The Music Cache cannot be moved to a new location if there are locked Music Cache entries. Currently %1 "
         "entry is locked.\n\nPlease remove or unlock this entry before attempting to relocate the Music Cache."},
        {163,
         "The directory used for your Music Cache must be located on a fast local hard disk. Other drives may not be "
         "able to supply data fast enough to avoid errors while creating a CD.\n\nDrive %1 can not be used for your "
         "Music Cache."},
        {167,
         "Since you have just installed Discforge, we recommend that you verify your hardware and software "
         "configuration using the System Tester.  Do you want to run the System Tester now?"},
        // preferences
        {191,
         "Your system's temporary directory is currently set to \"%1\". Discforge cannot use this directory to store "
         "temporary files because it is not on a fixed disk.\n\nPlease select an alternate temporary directory."},
        {192,
         "Your system's temporary directory is currently set to \"%1\". Discforge cannot use this directory to store "
         "temporary files because it is not a valid directory name.\n\nPlease select an alternate temporary "
         "directory."},
        {193,
         "Discforge can not use the directory named \"%1\" to store temporary file because it is not on a fixed "
         "disk.\n\nPlease select an alternate temporary directory."},
        {194,
         "Discforge can not use the directory named \"%1\" to store temporary file because it is not a valid directory "
         "name.\n\nPlease select an alternate temporary directory."},
        {195, "Browse"},
        {203, "Your CD Audio Database Path setting will take effect the next time you run Discforge."},
        {226,
         "The path you have selected for the log file, \"%1\", is invalid.  The previous selection will be restored."},
        {227,
         "The path you have selected for the music database, \"%1\", is invalid. The previous selection will be "
         "restored."},
        {236, "caudiodb.cdb"},
        {243, "The current audio preferences will now be applied to the music cache. This may take a few seconds... "},
        {257, "The cache size must be between 1 and 4095 Mb."},
        {1168, "Change Log File"},
        {1169, "Log Files (*.LOG)|*.LOG|Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*||"},
        {8027, "%1 KB/sec."},
        {8064, "%1 KB/sec."},
        {8071, "Not tested."},
        {8072, "Not tested. "},
        {8073, "Removable"},
        {8074, "Fixed"},
        {8075, "Network"},
        {8076, "CD-ROM"},
        {8077, "RAM disk"},
        {201,
         "Discforge can not play audio tracks or WAV files since no sound output can be opened (the default ALSA "
         "device); creating discs needs none. To hear them, please set up a sound device in your system's sound "
         "settings."},
        {204,
         "No temporary directory has been chosen, and \"%1\" cannot be used.  Discforge will use the system's "
         "temporary directory instead."},
        {205,
         "You cannot add any data files to this layout since all available tracks on the CD have been used for audio.  "
         "Please delete one or more audio tracks and try again."},
        {206, "Halvane Discforge Preferences"},
        {213, "Normal priority"},
        {225,
         "Discforge could not initialize properly. If you have many applications running, please close a few of them "
         "and retry. "},
        {229, "Fixed location files"},
        {244, "Version %1"},
        {245,
         "Mixed-mode CDs must be created using the \"Normal file ordering\" and \"Master disc\" Disc Optimizer "
         "settings.  The Disc Optimizer settings have been changed to these values."},
        {247, "Discforge.Document.1"},
        {248, ".cif"},
        {249, "Discforge.DiscImage"},
        {250, "Halvane CD Image File"},
        {251, "Record to CD"},
        {1359, "The settings for Discforge's Installable File Systems are missing.\n\nPlease re-install Discforge."},
        {6000, "Data Files"},
        {7029, "The file \"%1\" is not a valid Halvane CD Image file."},
        // until WAV files can be read
        {9060, "%1 will not be added to the track list since WAV files cannot be read yet."},
        {7030,
         "The CD Image File \"%1\" cannot be recorded because it is not located on a local hard disk.  Please copy the "
         "file to your hard disk, then try again."},
        {11048, "Error initializing application.  Try freeing up one or more applications and re-try."},
        {14002, "File Ordering"},
        {57344, "Halvane Discforge"},
        {57345, "Ready"},
        // status-bar prompts and tool tips of the commands ("prompt\ntip")
        {32771, "Create a CD from the current layout\nCreate CD"},
        {32773, "Change the properties of the disc\nDisc Properties"},
        {32777, "Add audio tracks to the layout\nAdd Tracks"},
        {32778, "Record the selected CD tracks to WAV files\nPre-record to WAV"},
        {32779, "Edit the WAV file of the selected track\nEdit WAV file"},
        {32780, "Play the selected tracks\nPlay"},
        {32783, "Show or hide the Disc Info Bar\nDisc Info Bar"},
        {32789, "Configure a CD recorder\nCD Recorder Setup"},
        {32793, "Display welcome information."},
        {32794, "Select which CD-ROM drive to use for reading digital audio"},
        {32795, "Show the audio tracks of the layout\nAudio Tracks"},
        {32796, "Show the jewel case insert\nJewel Case Insert"},
        {32799, "Show the data files of the layout\nData Files"},
        {32800, "Change the program's preferences\nPreferences"},
        {32801, "Manage the music cache\nMusic Cache"},
        {32807, "Test the hard disk, CD-ROM drive and CD recorder\nSystem Tests"},
        {32816, "Create a disc image file from the current layout\nCreate Disc Image"},
        {32817, "Create a CD from a disc image file\nCreate CD from Disc Image"},
        {32818, "Show the order of the files on the disc\nFile Ordering"},
        {32823, "Record the disc in one pass\nDisc-At-Once"},
        {44001, "Adjust the split bar between the directory and file list."},
        {44002, "View file names only"},
        {44003, "View all file information"},
        {44005, "Sort the list by name\nSort by Name"},
        {44006, "Sort the list by type\nSort by Type"},
        {44007, "Sort the list by size\nSort by Size"},
        {44008, "Sort the list by date\nSort by Date"},
        {44009, "Sort the list by priority\nSort by Priority"},
        {44010, "Create a directory in the layout\nCreate Directory"},
        {44024, "Add files and directories to the layout\nAdd Items"},
        {44025, "Import a session of a multisession disc\nImport Session"},
        {44026, "Check the source files of the layout\nValidate Layout"},
        {44027, "Show the files as a list\nList"},
        {44028, "Show all file information\nDetails"},
        {44029, " Optimizing..."},
        {48002, "Find files from the data layout.\nFind Files"},
        {48003, "Change the file ordering.\nRe-order Files"},
        {48004, "Add new priorities to the CD Layout"},
        {48005, "Delete priorities from the CD Layout"},
        {42005, "Show the track lines in one column\nOne Column"},
        {42006, "Show the track lines in two columns\nTwo Columns"},
        {42010, "Place selected object(s) in front of other objects\nTo Front"},
        {42011, "Place selected object(s) behind other objects\nTo Back"},
        {42016, "Keep Aspect when resizing"},
        {42017, "Justify the selected objects to the left\nLeft Justify"},
        {42018, "Center the selected objects\nCenter"},
        {42019, "Justify the selected objects to the right\nRight Justify"},
        {42022, "Align the selected objects\nAlign"},
        {42026, "Zoom in or out\nZoom"},
        {42030, "Show or hide the grid\nGrid"},
        {42031, "Font size is automatically resized to fit bounding rectangle"},
        {42038, "Show the front of the jewel case\nJewel Front"},
        {42039, "Show the back of the jewel case\nJewel Back"},
        {42040, "Show the disc face\nDisc Printer"},
        {4011, "         "},
        {57874, "     "},
    };
    // Sorts by number alone, which the binary search in shellText needs: without it a lookup could
    // miss a row that is present. Row 152, written after 187, moves up to sit between 151 and 153.
    // A stable sort keeps rows with equal numbers in their written order, so if a number were
    // entered twice, the lookup would find the row written first. The comparison must stay a
    // strict less-than, because the standard sorts have undefined behaviour with one that calls
    // equal rows smaller.
    std::stable_sort(t.begin(), t.end(), [](const ShellText& a, const ShellText& b) { return a.id < b.id; });
    // The local vector is moved, or built in place, into the static, so the rows are not copied a
    // second time. Sorting had to happen before this point, as the static is const and nothing can
    // reorder it later.
    return t;
  }();
  return texts;
}

}  // namespace

// The vector converts to a span, which is just a pointer and a length, so no row is copied. The
// caller owns nothing and can keep the span, because the vector behind it does not grow or move
// after the build.
std::span<const ShellText> shellTexts() { return sortedTexts(); }

// The answer is never null, so it can go straight into a std::string. Each row holds at least one
// character, if only blanks as in 4011 and 57874, so an empty answer means that the number is
// unknown. The pointer leads to a literal that lasts as long as the program and must not be freed
// or written to.
const char* shellText(unsigned id) {
  // The ampersand matters: plain auto would copy the entire vector on each lookup, while this
  // binds to the shared table.
  const auto& t = sortedTexts();
  // Finds the first row whose number is not below id, in a number of steps that grows with the
  // logarithm of the table's size. For 134 that is row 134 itself; for 135, which has no row, it
  // is 140, the next one up; for 60000, above the highest number 57874, it is the end. The
  // comparison takes the row first and the number second, since std::lower_bound calls it in that
  // order.
  auto it = std::lower_bound(t.begin(), t.end(), id, [](const ShellText& e, unsigned v) { return e.id < v; });
  // Landing on a row does not prove a match, so the number is compared as well: 135 stops at 140
  // and answers the empty text, as does 0, which stops at row 2. The test against the end has to
  // come first, because the end iterator must not be dereferenced.
  return it != t.end() && it->id == id ? it->text : "";
}

}  // namespace discforge::preferences
