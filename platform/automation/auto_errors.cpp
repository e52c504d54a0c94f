/*
 * Holds the message texts of the automation errors and throws them as AutomationException.
 * AutoErrorText() looks a text up by its code, and the throwing functions build on it. Three texts
 * contain placeholders, 11002, 11013 and 11016, and each has its own function that fills them in;
 * ThrowAutoError() serves the codes whose text is complete as it stands.
 */
#include "platform/automation/auto_errors.h"

#include <cstdio>
#include <iterator>

namespace platform::automation {
namespace {

// Indexed by code - 11000.
constexpr const char* kTexts[] = {
    "The automation object has a bad file pointer.  Please ensure the user did not activate Discforge and destroy "
    "the corresponding file non-programatically.",  // 11000
    "The Automation directory is invalid.  Please ensure the user did not dynamically remove the directory from "
    "the Discforge interface.",                                                                           // 11001
    "The file name  \"%s\" does not exist on the virtual file system.  Please enter a valid file name.",  // 11002
    "Cannot rename root.  Select another directory and try again.",                                       // 11003
    "The 'Device Locater', required to detect recorders is invalid.  Please try to free up system resources and "
    "re-create your automatable 'Recorders' object.",  // 11004
    "Bad recorder identifier.  A valid recorder identifier is a zero based index into the number of recorders you "
    "have connected to your computer.",  // 11005
    "The recorder lookup procedure failed.  Please ensure there is at least one recorder in the \"devices\" key of "
    "Discforge's settings (machine.reg).",  // 11006
    "The target device assiciated with this automation object is invalid.  Refresh the recorder list and attempt "
    "re-creating the automation object.",  // 11007
    "Bad track identifier.  The track identifier is a zero based index into the number of tracks on the disc "
    "currently mounted.",  // 11008
    "Could not retrieve the table of contents.  Please ensure the device assiciated with this automation object is "
    "not a NULL device and that the recorder list is current.",                            // 11009
    "The input parameters are invalid.  Please refer to the 'Automation' documentation.",  // 11010
    "Buffer could not be allocated.  Please free-up system resources and try again.",      // 11011
    "Could not read requested sectors.  Please ensure the sectors are valid.",             // 11012
    "%d device errors occured while trying to read the requested sectors.",                // 11013
    "The disc creation preferences have not been properly set.  Please set the disc creation preferences and "
    "retry.",                                                                                            // 11014
    "The error id is invalid. The error id is a zero based index into the list of device errors.",       // 11015
    "Zoom factor is out of range. Please enter an integer between %d and %d.",                           // 11016
    "Item not found.",                                                                                   // 11017
    "Invalid measuring unit.",                                                                           // 11018
    "Unable to create object with specified font attributes. Check all paramter values and try again.",  // 11019
    "Object ID already used by an existing object.",                                                     // 11020
    "Invalid number of selected item(s).",                                                               // 11021
    "Invalid object type.",                                                                              // 11022
    "The automation object has a bad jewel view pointer.",                                               // 11023
    "The automation object has a bad collection of jewel case objects.",                                 // 11024
    "Bad jewel case object.",                                                                            // 11025
    "Bad jewel case objects interface.",                                                                 // 11026
    "Fail to retrieve the IDispatch pointer.",                                                           // 11027
    "The bitmap object could not be created.  Verify that the specified path is correct and that the bitmap "
    "exists.",                                                                                         // 11028
    "Failed to create object.  Make sure the object's file or program is installed and can be read.",  // 11029
    "Attempt to allocate memory failed.  Please try to free up system resources and try again.",       // 11030
    "Failed to retrieve dispatch interface.",                                                          // 11031
    "An unexpected error occured.  ",                                                                  // 11032
    "An invalid parameter was detected.  Please refer to the \"Automation\" documentation.",           // 11033
    "Invalid number of selected tracks. Merging requires two or more tracks to be selected.",          // 11034
    "The automation object has a bad view pointer.",                                                   // 11035
    "The automation object has a bad track description pointer.  Please ensure the user did not activate Discforge "
    "and destroy the corresponding track non-programatically.",                                                 // 11036
    "Non-Audio Track. Please make sure you are adding an audio track.",                                         // 11037
    "Bad disc signature. Please make sure the disc has a valid signature.",                                     // 11038
    "Artist name and disc name missing. Please make sure the disc has a non-empty artist name and disc name.",  // 11039
    "Cannot create a CD from a blank layout.  Please add information (files or audio tracks) to your layout then "
    "try again.",                                                                                               // 11040
    "The priority specified is invalid.  Consult the Automation documentation for possible valid priorities.",  // 11041
    "The internal database is invalid.  Delete this automation object and attempt to re-create it.",            // 11042
    "Invalid priority index.  Please select a valid index.",                                                    // 11043
    "The session descriptor for this object is bad.  Delete this object and try to re-create it.  If the problem "
    "persists, consult the automation documentation.",  // 11044
    "An invalid file system type was requested.  You may iterate through valid file system types by using the "
    "\"ItemByID\" function.",  // 11045
    "An invalid filesystem id was specified.  The filesystem id is a zero based index into the number of "
    "filesystems installed.",  // 11046
    "The automation object contains an invalid filesystem.  Delete this object and try again.  If the problem "
    "persists, consult the automation documentation.",                                              // 11047
    "Error initializing application.  Try freeing up one or more applications and re-try.",         // 11048
    "Cannot create a disc image.  Please ensure that your layout is not blank.",                    // 11049
    "Cannot obtain the parent of the root directory.  Please select another directory and retry.",  // 11050
};
// Stops the build when a text is added or dropped without moving the code range, which would let
// AutoErrorText() read past the table or leave a text unreachable. It also catches a comma lost
// between two entries, since the compiler would join them into one string and the count would fall
// from 51 to 50. It does not see two texts that changed places: the order must follow the codes.
static_assert(std::size(kTexts) == kLastAutoError - kFirstAutoError + 1);

// Fills in a printf pattern. The pattern is known only at run time here, so the arguments must be
// matched to its placeholders by hand: an int for each %d, in the order of the text. Class objects
// such as std::string cannot go through snprintf's variable arguments.
std::string format(const char* pattern, auto... args) {
  char buf[512];
  // Writes at most 511 characters and a terminating zero; a longer result would be cut, not
  // overrun the buffer. The two texts that come through here stay far below that, as they take
  // nothing but ints.
  std::snprintf(buf, sizeof buf, pattern, args...);
  return buf;
}

}  // namespace

// Gives a pointer to a string literal, which stays valid for the whole run and is not to be freed.
// Placeholders come back unfilled, so a caller that shows the text of 11013 directly would show
// its %d.
const char* AutoErrorText(int code) {
  // A code outside the table gives an empty string rather than null, so the result can always go
  // into a std::string.
  if (code < kFirstAutoError || code > kLastAutoError) return "";
  // The code's distance from the first one is the index: 11017 gives entry 17, "Item not found."
  return kTexts[code - kFirstAutoError];
}

// Does no formatting: for 11002, 11013 or 11016 the message would keep its raw placeholders, so
// use the functions below for those. A code outside the table is still thrown, with an empty text.
// The code is also passed as the third argument, where the functions below pass 0.
void ThrowAutoError(int code) { throw AutomationException(code, AutoErrorText(code), code); }

void ThrowFileNotFound(const std::string& name) {
  // The name is an argument, never a pattern.
  std::string text = AutoErrorText(11002);
  // Replaces the two characters of the placeholder and leaves the rest alone, so a name like
  // 100%d.txt appears unchanged and a long name is not cut at 511 characters. The text of 11002
  // must keep its %s: without it find() returns npos and replace() throws std::out_of_range
  // instead of the automation error.
  text.replace(text.find("%s"), 2, name);
  throw AutomationException(11002, text, 0);
}

// The count takes the place of the %d, so 3 gives a message that begins "3 device errors".
void ThrowDeviceErrors(int count) { throw AutomationException(11013, format(AutoErrorText(11013), count), 0); }

// The limits fill the two placeholders in the order given, so the lower one comes first: 10 and
// 400 read "between 10 and 400". The values are only printed, not compared; the caller has already
// decided that the zoom factor is out of range.
void ThrowZoomOutOfRange(int lowest, int highest) {
  throw AutomationException(11016, format(AutoErrorText(11016), lowest, highest), 0);
}

}  // namespace platform::automation
