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
      {123, "This view is used to add audio tracks to your CD Layout.  To add audio tracks, select \"Add Tracks...\" from the Disc menu."},
      {135, "Are you sure you want to delete the selected item(s)?"},
  });
}

}  // namespace discforge::audioview
