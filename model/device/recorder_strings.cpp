// The texts of the recorder's error records (SCSI, file and address errors and the track-writer
// table), of the recorder driver wrapper and of the bus scanner.
#include <map>
#include <string>

#include "model/device/recorder_error.h"

namespace device {

// Looks up one message by its plain number in a fixed table and hands back a fresh copy, or an
// empty string when the number is not there. Placeholders such as %1 and %2 stay in the text, so
// the caller has to fill them in afterwards. Several entries are fragments meant to be joined,
// which is why "SCSI error %1 - " ends in a space and ", cdb %1" starts with a comma. Numbers
// carrying kStringIdMark are not keys here: 1087 finds the file error text, while 1087 + 0x30000
// finds nothing, so the mark must come off first.
std::string RecorderText(int id) {
  // Built on the first call and constant from then on. The language makes that first construction
  // thread-safe, and later lookups only read, so threads need no lock of their own here. The map
  // sorts by key, so the order of the rows has no effect, as with 1328 standing before 1324; but
  // if a number were entered twice, the first row would win and the second would be dropped
  // silently. The rows 1419 to 1464 have no gaps and match the 46 track-writer codes one for one,
  // so removing one would leave its code without a text.
  static const std::map<int, const char*> texts = {
      {1052, "Aborted by host"},
      {1053, "Invalid SCSI request"},
      {1054, "Invalid host adapter"},
      {1055, "SCSI device not installed"},
      {1056, "Time-out during select phase"},
      {1057, "Buffer underflow/overflow"},
      {1059, "Illegal target phase"},
      {1060, "No sense key"},
      {1061, "Reservation conflict"},
      {1062, "Recovered error"},
      {1063, "Not ready"},
      {1064, "Medium error"},
      {1065, "Hardware error"},
      {1066, "Illegal request"},
      {1067, "Unit attention"},
      {1068, "Blank-check"},
      {1069, "Vendor specific error"},
      {1070, "Aborted command"},
      {1071, "Volume overflow"},
      {1073, "%1: "},
      {1074, "SCSI error %1 - "},
      {1075, "sense key %1"},
      {1076, "sense code %1"},
      {1077, "Target is busy"},
      {1078, "Unknown adapter error"},
      {1083, ", cdb %1"},
      {1084, "File not found reading file %1"},
      {1085, "Path not found reading file %1"},
      {1086, "Too many open files reading file %1"},
      {1087, "File error code %1 reading file %2"},
      {1088, "Access denied reading file %1"},
      {1089, "Invalid file handle reading file %1"},
      {1090, "Absorption control error at address %1"},
      {1093, "Invalid object error"},
      {1094, "Insufficient free memory error"},
      {1161, "Unexpected loss of busy signal"},
      {1193, "Track length may have been truncated"},
      {1099,
       "The driver for the selected CD Recorder can not be configured. Please exit Discforge, start it again and "
       "try again. If the error persists, please re-install Discforge."},
      {1101,
       "The driver for the selected CD Recorder can not be loaded.  Please exit Discforge, start it again and "
       "try again. If the error persists, please re-install Discforge."},
      {1102,
       "The driver for the selected CD Recorder is not a valid Halvane CD-R Driver, or is an incompatible "
       "version.  Please exit Discforge, start it again and try again. If the error persists, please re-install "
       "Discforge."},
      {1328,
       "The Halvane Track Writer failed to initialize. Please exit Discforge, start it again and try again.   If "
       "the error persists, please re-install Discforge."},
      {1324,
       "One of the required files \"libbusscan.so\" cannot be loaded. This file is required to access your CD "
       "Recorder. Please exit Discforge and start it again. If the error persists, please re-install Discforge."},
      {1325, "An incorrect version of the file \"libbusscan.so\" is loaded.  Please re-install Discforge."},
      {1194, "Time-out waiting to write to CD Recorder"},
      {1419, "Insufficient memory to write the current track"},
      {1420, "Insufficient memory to write the current track"},
      {1421, "Internal error: I/O buffer is too small (less than 1MB)"},
      {1422, "Insufficient memory to write the current track"},
      {1423, "Insufficient memory to write the current track"},
      {1424, "Insufficient memory to write the current track"},
      {1425, "Internal error: unexpected read buffer wrap-around state"},
      {1426, "Internal error: unexpected read buffer wrap-around state"},
      {1427, "Internal error: unexpected transfer size while reading from I/O buffer."},
      {1428, "Internal error: unexpected write buffer wrap-around state"},
      {1429, "Internal error: unexpected write buffer wrap-around state"},
      {1430, "Internal error: unexpected transfer size while writing to I/O buffer"},
      {1431, "Internal error: invalid I/O buffer size (zero value)"},
      {1432, "Invalid I/O buffer address (zero value)"},
      {1433, "Unable to read from the source file list"},
      {1434, "An invalid entry was found in the source file list"},
      {1435, "Unable to seek to the beginning of the requested source file"},
      {1436, "Unable to open the requested source file / file not found or shared"},
      {1437, "Unable to determine the size of the source file list"},
      {1438, "Unable to read new entries from the source file list"},
      {1439, "Unable to open the source file list / file not found"},
      {1440, "Internal error: source file list is empty"},
      {1441, "Source file list is not available"},
      {1442, "Internal error: unable to find a completed SCSI Request Block"},
      {1443, "Internal error: unable to find an unused SCSI Request Block"},
      {1444, "Internal error: event timeout"},
      {1445, "Host adapter not found"},
      {1446, "Internal error: unable to create callback event"},
      {1447, "Unable to load the file 'libaspilink.so' or 'libportlink.so'"},
      {1448, "Track writing was aborted"},
      {1449, "Internal error: unable to create a write thread"},
      {1450, "Timeout with no data available while writing a track"},
      {1451, "SCSI write operation failed while writing a track"},
      {1452, "No data available while writing a track"},
      {1453, "Internal error: invalid block size for current track type"},
      {1454, "Internal error: write block size is greater than 64 KB"},
      {1455, "Internal error: invalid write block size"},
      {1456, "Internal error: invalid read block size"},
      {1457, "Unable to open the temporary track buffer file while writing a track"},
      {1458, "Unable to open the first source file while writing a track"},
      {1459, "Internal error: too many changes between form 1 and form 2"},
      {1460, "Internal error: conflicting data mode flags while writing a track"},
      {1461, "SCSI error while preloading data to the CD Recorder"},
      {1462, "SCSI error while preloading data to the CD Recorder"},
      {1463, "SCSI error while processing a write start command"},
      {1464, "CD Recorder was not ready to write a track"},
  };
  // A search with find leaves the table as it is and lets a missing number be told apart from a
  // present one. Gaps are normal: 1058 has no row, so it ends at texts.end(), while 1073 stops at
  // "%1: ", which becomes "T7FA9: " once a caller puts in that code.
  const auto it = texts.find(id);
  // The end test must come before it->second, since the end iterator may not be dereferenced. The
  // stored pointers refer to string literals, which live as long as the program, and the returned
  // string is the caller's own, so replacing placeholders in it cannot alter the table.
  return it == texts.end() ? std::string() : std::string(it->second);
}

}  // namespace device
