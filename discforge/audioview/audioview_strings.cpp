#include "discforge/audioview/audioview_strings.h"

namespace discforge::audioview {

void addAudioViewStrings(platform::ui::StringTable& table) {
  table.add({
      {69, "Artist :"},
      {70, "TRACK"},
      {71, "TIME"},
      {72, "TRACK NAME"},
      {73, "Page"},
      {77, "Disc Name :"},
      {94, "Cannot paste any more tracks into the layout.  The total number of tracks cannot exceed 99."},
      {123, "This view is used to add audio tracks to your CD Layout.  To add audio tracks, select \"Add Tracks...\" from the Disc menu."},
      {135, "Are you sure you want to delete the selected item(s)?"},
      {139, "The file \"%1\"  has an unrecognized file extension.  Valid extension is .WAV.  Please choose another file."},
  });
}

}  // namespace discforge::audioview
