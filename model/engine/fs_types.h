#pragma once
// Enumerations shared by the generators, the host and the disc model. Values are stored in
// layouts and the registry: never renumber.
#include <cstdint>

#include "model/database/node.h"

namespace fsgen {

// The framework's time value: seconds since 1 January 1970.
using CTime = std::int64_t;

// File-name convention of a generator; also the session kind that GetSessionInfo reports.
enum FSysType : int {
  kFSysMsDos = 0,      // any MS-DOS 8.3 characters
  kFSysIso9660 = 1,    // ISO 9660 8.3 (A-Z, 0-9, '_'); as a session kind: an ISO 9660 session
  kFSysLongNames = 2,  // long names, at most 30 characters
  kFSysJoliet = 3,     // the joliet generator; as a session kind: a Joliet session
  kFSysNone = 4,       // session kind only: no file system found
};

// Which date the image stamps on files and directories.
enum USEDATE : int {
  kUseFileDate = 0,      // each file's own date
  kUseSpecificDate = 1,  // the container's date to use
  kUseWriteDate = 2,     // the date when the disc is written
};

// Sector formats: the layout database's enumeration (kMode1, kMode2Form1, kMode2Form2,
// kMode2Mixed, kUseGlobalMode).
using DataMode = layoutdb::DataMode;
using layoutdb::kMode1;
using layoutdb::kMode2Form1;
using layoutdb::kMode2Form2;
using layoutdb::kMode2Mixed;
using layoutdb::kUseGlobalMode;

// Result of generation, import, validation and the checks.
enum ISORETURN : int {
  kIsoOk = 0,
  kIsoStopped = 1,
  kIsoFixedFirstFile = 2,
  kIsoNotUsable = 3,
  kIsoTrackRefused = 4,
  kIsoTooManyTracks = 5,
  kIsoOverDiscLimits = 6,
  kIsoFileTooLarge = 7,
  kIsoNoTrackBuffer = 8,
  kIsoNextAddressUnknown = 9,
  kIsoDoesNotFit = 10,
  kIsoCannotCreateTemp = 11,
  kIsoCannotWriteTemp = 12,
  kIsoFirstTrackRefused = 13,
};

}  // namespace fsgen
