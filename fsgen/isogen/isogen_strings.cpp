/*
 * A fixed table from string id to text; an unknown id gives "" and not null, so showMessage can
 * build a std::string from the result.
 */
#include "fsgen/isogen/isogen_strings.h"

namespace fsgen::isogen {

const char* isogenString(unsigned id) {
  switch (id) {
    case kStrPropertiesKey: return "SOFTWARE\\Halvane Corp\\Halvane Discforge\\File System Properties\\";
    case kStrImportMode2BlockSize:
      return "The session you selected to import was recorded using Mode 2 with %1 byte blocks. Discforge can only "
             "import Mode 2 sessions that were written with 2048 byte blocks.";
    default: return "";
  }
}

}  // namespace fsgen::isogen
