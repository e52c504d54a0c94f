#include "plugins/joliet/joliet_strings.h"

namespace fsgen::joliet {

const char* jolietString(unsigned id) {
  switch (id) {
    case kStrNoticeFileName: return "README.TXT";
    case kStrNoticeText:
      return "Please Note: This disc was recorded using the Microsoft Joliet File System, and can only be read by "
             "conputers running Windows 95.";
    case kStrSheetCaption: return "Joliet";
    case kStrFileSysName: return "Joliet";
    default: return "";
  }
}

}  // namespace fsgen::joliet
