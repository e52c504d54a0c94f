/*
 * Keeps the program's strings in one constant array and gives them out in two ways: one by one, as
 * a copy looked up by id, or as the array itself for a caller that walks it. Both ways stop at the
 * row whose text is null, so that row must stay last; anything added below it would not be found.
 * Placeholders such as %1 and %c come back exactly as stored, and filling them in is left to the
 * caller. The array is constant and never written, so the calls need no lock and no set-up before
 * them.
 */
#include "apps/discdup/core/texts.h"

namespace discdup {

namespace {
// clang-format off
constexpr DupTextEntry kTexts[] = {
    {100, "Automation initialization failed.  Make sure that a D-Bus session bus is running."},
    {129, "Halvane Twinforge"},
    {130, "Halvane Twinforge cannot load because Discforge 2 is not registered with the session bus.  Please run \"discforge /REGSERVER\", then try again."},
    {131, ".cif"},
    {132, "Twinforge.DiscImage"},
    {133, "Halvane CD Image File"},
    {134, "Create a copy of an existing CD."},
    {135, "Your disc will be duplicated using the Halvane Twinforge.  This wizard will guide you step-by-step through the duplication process."},
    {136, "1X"},
    {137, "2X"},
    {138, "4X"},
    {139, "6X"},
    {140, "Your CD-ROM drive could not be opened.  Please verify it is installed correctly."},
    {141, "CD-ROM Drive %c"},
    {143, "<Untitled> Source disc for duplication"},
    {144, "Record to CD"},
    {145, "Version %1"},
    {146, "Twinforge could not locate a Halvane-supported CD-ROM reader.  You will not be able to make disc-to-disc copies.  If this problem persists, please reinstall Discforge."},
    {148, "Halvane Twinforge was unable to access Discforge through the session bus because Discforge returned an error condition. (reason=\"%1\")"},
    {149, "Twinforge encountered an automation error. (Code =%1)"},
    {150, "Twinforge could not load Discforge because Discforge's registration with the session bus is damaged.  Please run \"discforge /REGSERVER\".  If the problem persists, please re-install Discforge."},
    {151, "Twinforge could not load Discforge because Discforge's registration with the session bus is missing.  Please run \"discforge /REGSERVER\".  If the problem persists, please re-install Discforge."},
    {152, "Twinforge could not load Discforge because Discforge cannot be found.  Please run \"discforge /REGSERVER\" from where Discforge is now, or re-install Discforge."},
    {153, "Twinforge could not load Discforge because a D-Bus error was encountered (Code = %1)."},
    {154, "Twinforge could not detect any supported CD Recorders.  Please ensure your CD Recorder is properly connected.  If the problem persists, please re-install Discforge."},
    {156, "Disc Properties"},
    {157, "Name"},
    {159, "Type"},
    {160, "Audio"},
    {161, "Data (Mode 1)"},
    {162, "Data (Mode 2 Form 1)"},
    {163, "Data (Mode 2 Form 2)"},
    {164, "Unknown"},
    {165, "Twinforge cannot duplicate the source CD because your CD-ROM Reader cannot determine the type of one or more tracks on the CD."},
    {166, "Twinforge cannot duplicate the source CD because your CD-ROM Reader cannot read one or more tracks on the CD."},
    {167, "Maximum Read Speed: %1X  (%2 blocks per second)"},
    {168, "Disc cannot be read."},
    {169, "Maximum Read Speed:  below 1X  (%1 blocks per second)"},
    {170, "[ Not Available ]"},
    {172, "You must enter a disc name in order to duplicate this CD."},
    {173, "Required Blank Media:  63 minute or 74 minute CD"},
    {174, "Required Blank Media:  74 minute CD"},
    {175, "Disc is too large to fit on a 74 minute recordable CD."},
    {176, "Twinforge cannot duplicate the source CD because its contents are too large to fit on a 74 minute recordable CD."},
    {177, "Twinforge cannot proceed to the next page because there is no CD inserted in your CD-ROM Reader."},
    {178, "Twinforge cannot duplicate the source CD because it contains one or more tracks which are less than 4 seconds long.  "},
    {179, "Twinforge cannot duplicate the source CD because it constains CD Plus information which cannot be recorded by Twinforge."},
    {180, "The disc in your CD-ROM Reader is not the one Twinforge examined.  Please check the disc shown, then click \"Next>\" to go on."},
    {7026, "CD Image Files (*.CIF) | *.CIF||"},
    {7028, "The CD Image File \"%1\" cannot be recorded because it is not located on a local hard disk.  Please copy the file to your hard disk, then try again."},
    {7029, "The file \"%1\" is not a valid Halvane CD Image file."},
    {21534, "&Next >"},
    {21535, "&No"},
    {21536, "&Yes"},
    {21537, "&Finish"},
    {21591, "< &Back"},
    {57344, "Halvane Twinforge"},
    {0, nullptr},
};
// clang-format on
}  // namespace

// Hands out the array itself, not a copy: the pointer and the texts it leads to last as long as
// the program and must not be freed. No count comes with it, so a caller steps forward until
// `text` is null.
const DupTextEntry* DupTextTable() { return kTexts; }

// Searches from the top and copies the first match, so the order of the rows does not affect which
// id is found. If an id were entered twice, the later row would never be returned here, though a
// walk over the array would meet both.
std::string DupText(unsigned id) {
  // The loop ends on the null text, not on the id. DupText(0) therefore stops at the last row
  // before its id is compared; a match there would build a std::string from a null pointer, which
  // is undefined.
  for (const DupTextEntry* e = kTexts; e->text; ++e)
    if (e->id == id) return e->text;
  // Reached for an id that falls in a gap, such as 142 between 141 and 143. The caller gets no
  // other sign that the id is missing.
  return {};
}

}  // namespace discdup
