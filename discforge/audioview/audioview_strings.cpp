/*
 * Fills the caller's string table with the English texts of the audio view: labels, column
 * headings, questions and input errors, each under its numeric id.
 */
#include "discforge/audioview/audioview_strings.h"

namespace discforge::audioview {

void addAudioViewStrings(platform::ui::StringTable& table) {
  // The ids stand in no sorted order: 238 comes before 228, and 139 is last. Search the whole list
  // before adding a text, and keep %1 and %2, which mark the places for arguments.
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
      {123, "This view is used to add audio tracks to your CD Layout.  To add audio tracks, select \"Add Tracks...\" from the Disc menu."},
      {135, "Are you sure you want to delete the selected item(s)?"},
      {202, "Please enter a number between 1 and 99 for the track number."},
      {238, "CD Plus Track Information"},
      {228, "Invalid track name. Make sure the new name is not empty."},
      {4038, "Please enter a pause between 0 and 99 seconds."},
      {4037, "Please enter a non-null string."},
      {32824, "Pause in seconds:"},
      {139, "The file \"%1\"  has an unrecognized file extension.  Valid extension is .WAV.  Please choose another file."},
  });
}

}  // namespace discforge::audioview
