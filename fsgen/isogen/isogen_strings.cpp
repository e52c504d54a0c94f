#include "fsgen/isogen/isogen_strings.h"

namespace fsgen::isogen {

const char* isogenString(unsigned id) {
  switch (id) {
    case kStrPropertiesKey: return "SOFTWARE\\Halvane Corp\\Halvane Discforge\\File System Properties\\";
    default: return "";
  }
}

}  // namespace fsgen::isogen
