/*
 * Maps fixed ids to string literals, so the returned pointer stays valid for the whole run and
 * needs no freeing.
 */
#include "plugins/joliet/joliet_strings.h"

namespace fsgen::joliet {

const char* jolietString(unsigned id) {
  switch (id) {
    case kStrNoticeFileName: return "README.TXT";
    case kStrNoticeText:
      // Has to fit the single block WriteIsoStub gives it.
      return "Please Note: This disc was recorded using the Microsoft Joliet File System.  Systems that read Joliet "
             "discs (Linux, macOS, Windows 95 and later) show its files; systems without Joliet support see only "
             "this file.";
    case kStrSheetCaption: return "Joliet";
    case kStrFileSysName: return "Joliet";
    default: return "";
  }
}

}  // namespace fsgen::joliet
