/*
 * Keeps the program's texts by id in one map that serves two lookups. AppString tries the map
 * first and passes other ids to the layout's strings, while ProgramStrings merges the map into the
 * panes' texts. The map and the merged table are built on first use and then kept.
 */
#include "apps/vcdforge/app/app_strings.h"

#include <map>

#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/panes/pane_strings.h"

namespace vcdforge::app {

namespace {

const std::map<int, const char*>& appTexts() {
  static const std::map<int, const char*> texts = {
      {100, "Automation initialization failed. Please verify that a D-Bus session bus is running."},
      {101, "Version %1"},
      {130, "Drive Window"},
      {133, "MPEG Playback"},
      {134,
       "Halvane Reelforge cannot load because Discforge is not registered with the session bus.  Please run "
       "\"discforge /REGSERVER\", then try again."},
      {135, "Create a new Video CD."},
      {136,
       "Halvane Reelforge will help you to create a Video CD from AVI files, MPEG multimedia files, BMP image "
       "files, or existing Video CD data files."},
      {139, ".vcl"},
      {140, "Discforge.VCDLayout"},
      {141, "Halvane VCD Layout"},
      {144, "Halvane Reelforge Preferences"},
      {145, "Options"},
      {364, "Video CD Layout Playback"},
      {7000, "Reelforge Wizard"},
      {7001, "Menu Page Wizard"},
      {57344, "Halvane Reelforge"},
      {0xF101, "Failed to open document."},
      {0xF102, "Failed to save document."},
  };
  return texts;
}

}  // namespace

const ui::StringTable& ProgramStrings() {
  static const ui::StringTable table = [] {
    // Works on a table of its own, so adding the program's texts leaves the panes' table as it
    // was.
    ui::StringTable t = panes::PaneStrings();
    for (const auto& [id, text] : appTexts()) t.add(unsigned(id), text);
    return t;
  }();
  return table;
}

std::string AppString(int id) {
  const auto& texts = appTexts();
  auto it = texts.find(id);
  // 101 gives "Version %1" from the map; an id missing there, such as 102, is left to LoadString.
  return it != texts.end() ? it->second : vcdforge::LoadString(id);
}

}  // namespace vcdforge::app
