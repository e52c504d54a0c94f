/*
 * Looks up a text by id in a fixed table built on the first call; ids the table lacks go on to the
 * layout's LoadString.
 */
#include "vcdforge/app/app_strings.h"

#include <map>

#include "vcdforge/model/strings.h"

namespace vcdforge::app {

std::string AppString(int id) {
  static const std::map<int, const char*> texts = {
      {100, "OLE initialization failed. Please verify that the OLE libraries are the correct version."},
      {101, "Version %1"},
      {134, "Halvane Reelforge cannot load because Discforge is not installed.  Please re-install Discforge, then "
            "try again."},
      {135, "Create a new Video CD."},
      {136, "Halvane Reelforge will help you to create a Video CD from AVI files, MPEG multimedia files, BMP image "
            "files, or existing Video CD data files."},
      {139, ".vcl"},
      {140, "Discforge.VCDLayout"},
      {141, "Halvane VCD Layout"},
      {7000, "Reelforge Wizard"},
      {7001, "Menu Page Wizard"},
      {57344, "Halvane Reelforge"},
  };
  auto it = texts.find(id);
  // An id known to both tables gets the text from here. Placeholders come back unfilled, such as
  // the %1 in text 101.
  return it != texts.end() ? it->second : vcdforge::LoadString(id);
}

}  // namespace vcdforge::app
