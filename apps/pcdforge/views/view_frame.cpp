/*
 * Answers questions about the drives a source can be on and supplies the texts and message boxes
 * of the views. The SourceDrives helpers rest on its virtual functions, so a subclass that
 * supplies drive names, roots or volume facts changes their answers too. CdromSourceDrives passes
 * its calls on to the free functions of the CD-ROM layer. ViewMessage draws both text and caption
 * from ViewString, which looks in the built-in table first and then in the ui string loader.
 */
#include "apps/pcdforge/views/view_frame.h"

#include <cctype>
#include <map>

#include "apps/pcdforge/helpers/helpers.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace photocd {

// An empty root, a missing facts function and a failed query all give "", so a caller cannot tell
// them from a disc without a label.
std::string SourceDrives::VolumeLabel(const std::string& root) {
  platform::VolumeInfo v;
  const VolumeFacts facts = Facts();
  return !root.empty() && facts && facts(root, v) ? v.label : std::string();
}

// Returns 0 for an empty root, a missing facts function or a failed query, so 0 cannot be told
// from a real serial of 0.
std::uint32_t SourceDrives::VolumeSerial(const std::string& root) {
  platform::VolumeInfo v;
  const VolumeFacts facts = Facts();
  return !root.empty() && facts && facts(root, v) ? v.serial : 0;
}

// The photocd:: prefix is needed: inside the class the bare name finds the one-argument member,
// which hides the free function.
bool CdromSourceDrives::IsCdromDrive(int n) { return photocd::IsCdromDrive(n, cdrom_); }
std::string CdromSourceDrives::DriveName(int n) { return CdromDriveName(n, cdrom_); }
bool CdromSourceDrives::IsDiscPresent(int n) { return photocd::IsDiscPresent(n, cdrom_); }
std::string CdromSourceDrives::DriveRoot(int n) { return GetDriveRoot(n, cdrom_); }

// Matches the whole name exactly and returns the lowest matching number from 0 to 25. Each drive
// is tested for its kind before its name is asked for.
int SourceDrives::DriveOfLocation(const std::string& location) {
  if (location.empty()) return -1;
  for (int n = 0; n < 26; ++n)
    if ((IsCdromDrive(n) || IsNetworkCdrom(n)) && DriveName(n) == location) return n;
  return -1;
}

// Accepts "d:", "d:\x" and "d:/x" but not "d:x". "sim:CD-ROM" fails because its second character
// is 'i'. The cast matters because isalpha is undefined for negative char values.
bool IsDriveLetterLocation(const std::string& location) {
  return location.size() >= 2 && location[1] == ':' && std::isalpha(static_cast<unsigned char>(location[0])) &&
         (location.size() == 2 || location[2] == '\\' || location[2] == '/');
}

namespace {
const std::map<unsigned, const char*>& texts() {
  static const std::map<unsigned, const char*> t = {
      {13,
       "This list shows the images on the current Kodak PhotoCD or Halvane Pictorum disc. Insert a disc into "
       "your CD-ROM drive."},
      {21, "Kodak PhotoCD"},
      {23, "Halvane Pictorum"},
      {25, "PCD File"},
      {27, "Halvane Stock Library"},
      {29, "Resizing to fit screen size..."},
      {31, "Reading PCD image..."},
      {32, "Size"},
      {33, "Date"},
      {34, "New Name"},
      {35, "Example: %s001.PCD"},
      {36, "Can't add this image to catalog"},
      {38, "Halvane Pictorum CD"},
      {40, "This image is already in your PCD Layout"},
      {41, "Add Image"},
      {43, "Corrupt Date"},
      {44, "Browse"},
      {46, "The item \"%1\" cannot be found.  Please ensure there is a disk in the drive."},
      {47, "The item \"%1\" cannot be added because it cannot be found."},
      {49, "Source Disk:"},
      {51, "Can't copy the selected thumbnail onto the Clipboard"},
      {52, "Brief"},
      {54, "Serial Number:"},
      {58, "Text not found"},
      {62, "Nothing to print "},
      {64, "Next"},
      {163,
       "Photoforge is unable to read the CD-ROM in drive %1. Make sure the drive door is closed and that "
       "there is a valid data disc in the drive.\nDo you want to continue?"},
      {57344, "Halvane Photoforge"},
      {61716, "Please enter no more than %1 characters."},
  };
  return t;
}
}  // namespace

// An entry in the table wins over a ui string with the same id.
QString ViewString(unsigned id) {
  const auto& t = texts();
  if (auto i = t.find(id); i != t.end()) return QString::fromUtf8(i->second);
  return ui::loadString(id);
}

int ViewMessage(unsigned id, unsigned flags, const QStringList& args, unsigned captionId) {
  ui::MessageBoxRequest r;
  r.text = ui::formatString(ViewString(id), args);
  r.caption = ViewString(captionId);
  r.flags = flags;
  // The text's id also serves as the help id, so renumbering a text moves its help topic as well.
  r.stringId = id;
  r.helpId = id;
  return ui::messageBoxes()->show(r);
}

}  // namespace photocd
