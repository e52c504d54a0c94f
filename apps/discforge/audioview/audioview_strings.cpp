/*
 * Fills the program's string table with the audio view's labels, questions and error messages,
 * each under a fixed number. Callers pass the number alone, as the view does with 135 before
 * deleting or 139 for a file without the WAV extension, so a number changed here must change in
 * the caller too. %1 and %2 mark where the caller's arguments go.
 */
#include "apps/discforge/audioview/audioview_strings.h"

namespace discforge::audioview {

// Adds to the table it is given and keeps no state, so it has to run before the view looks up its
// first text.
void addAudioViewStrings(ui::StringTable& table) {
  // The entries are not in numeric order, so search for a number before giving it to a new text.
  // Placeholders must survive rewording: 139 receives the file name as %1, and without it the user
  // could not tell which file was refused. Text 35 is a file filter, not a sentence: bars separate
  // each label from its pattern, and a double bar ends the list. Text 87 starts with a line break
  // and reads on from 86.
  table.add({
      {36, "Track %1 from:  %2"},
      {69, "Artist :"},
      {70, "TRACK"},
      {71, "TIME"},
      {72, "TRACK NAME"},
      {73, "Page"},
      {77, "Disc Name :"},
      {80, "Composite Track"},
      {94, "Cannot paste any more tracks into the layout.  The total number of tracks cannot exceed 99."},
      {123,
       "This view is used to add audio tracks to your CD Layout.  To add audio tracks, select \"Add Tracks...\" from "
       "the Disc menu."},
      {135, "Are you sure you want to delete the selected item(s)?"},
      {202, "Please enter a number between 1 and 99 for the track number."},
      {238, "CD Plus Track Information"},
      {228, "Invalid track name. Make sure the new name is not empty."},
      {4038, "Please enter a pause between 0 and 99 seconds."},
      {4037, "Please enter a non-null string."},
      {32824, "Pause in seconds:"},
      {35, "Sound Files (*.WAV) | *.WAV | All Files (*.*) | *.* ||"},
      {47, "wav"},
      {86,
       "The link between the track named \"%1\"  and the pre-recorded WAV file \"%2\" has been removed. Discforge can "
       "delete the file from your disk now, or you may use a file manager to delete the file later."},
      {87,
       "\nPrior to deleting the file, please ensure that the file has not been used elsewhere.\n\n Would you like to "
       "delete the file now?"},
      {88,
       "The file \"%1\" could not be deleted. Please ensure that you have permission to delete the file and attempt "
       "the deletion using a file manager."},
      {131,
       "A new Music Cache entry could not be created for the track named '%1'. This may be due to insufficient "
       "memory.\r\rBefore retrying, please close other applications to free some memory."},
      {132,
       "The Music Cache does not currently have enough space available to hold the track named '%1'.\n\nBefore "
       "retrying, please make additional space available by increasing the size of the Music Cache, or by unlocking "
       "one or more Music Cache entries."},
      {144, "Preview"},
      {190, "Audio tracks cannot be added because the layout contains data imported from another session."},
      {164, "The WAV file you have selected already exists. Please select a new file name."},
      {165,
       "You cannot specify the same file name for two different tracks. Please specify an unique file name for each "
       "track."},
      {188, "You can not edit the audio material because the WAV file named \"%1\" can not be found."},
      {189,
       "You can not edit the audio material because the WAV file named \"%1\" can not be found.  Please ensure that "
       "the correct disk is inserted before retrying."},
      {241, "Enabled"},
      {242, "Disabled"},
      {139,
       "The file \"%1\"  has an unrecognized file extension.  Valid extension is .WAV.  Please choose another file."},
  });
}

}  // namespace discforge::audioview
