/*
 * Holds the application's own texts by number and looks texts up for the rest of the program. The
 * table is built on first use and then stays the same. AppString searches it first and the
 * pcdforge library's table second, while InstallAppStrings hands this table to the ui layer. Other
 * code uses these texts as formats, as parts to be joined and as tips, so their blanks and
 * placeholders matter.
 */
#include "apps/pcdforge/app/app_strings.h"

#include "apps/pcdforge/doc/doc_strings.h"
#include "apps/pcdforge/ui/status.h"

namespace photocd::app {

const ui::StringTable& AppStrings() {
  // A function-local static is built once, on the first call, even if several threads arrive
  // together. The reference returned stays good until the program ends.
  static const ui::StringTable table = [] {
    // Texts 5 and 6 are joined directly to a size, hence the blank at the end of one and the start
    // of the other. Texts 10 and 11 are printf formats that ComputeDiscBar fills with pictures,
    // then discs: both need exactly two %d in that order. A prompt has the number of its command,
    // because the tool bar passes the command itself as the string number. TipText may cut a tip
    // from a prompt: the part in parentheses, else the first word. 130 and 162 are the messages
    // CheckStartup returns.
    ui::StringTable t{
        {3, "Time Remaining"},
        {4, "Temp Space"},
        {5, "Space remaining: "},
        {6, " OVERTIME"},
        {7, "bytes"},
        {8, "kb"},
        {9, "Mb"},
        {10, " in %d pictures from %d disc"},
        {11, " in %d pictures from %d discs"},
        {13,
         "This list shows the images on the current Kodak PhotoCD or Halvane Pictorum disc. Insert a disc into "
         "your CD-ROM drive."},
        {14, "Source PCD Images (Drag Image or Double-Click to Add to PCD Layout)"},
        {15, "Your PCD Disc Layout"},
        {24, "Screen/Menu Help"},
        {48, "Help"},
        {59, "Source Images"},
        {60, "PCD Layout"},
        {61, "Detail View"},
        {68, "Version %1"},
        {130,
         "Halvane Photoforge cannot load because Discforge 2 is not registered with the session bus.  Please "
         "run \"discforge /REGSERVER\", then try again."},
        {132, "Discforge.PCDLayout"},
        {133, "Halvane PCD Layout"},
        {134, "Create a new Halvane Photo CD."},
        {135,
         "Halvane Photoforge will help you to create a Halvane Photo CD from existing Photo CDs or PCD image "
         "files."},
        // No driver file names: the drivers are part of the installation.
        {162, "Photoforge could not find any CD-ROM drives controlled by the Halvane Enhanced CD-ROM drivers."},
        {57344, "Halvane Photoforge"},
        {57345, "For Help, press F1"},
        {57347, "Automation Initialization Failed!"},
        // Command prompts.
        {32771, "Selects the source CD-ROM drive"},
        {32774, "Display Discforge's program information, version number, and copyright"},
        {32775, "Shows the Discforge Window"},
        {32777, "Re-read the images from the CD-ROM disc"},
        {32778, "Shows or hides the disc space information bar"},
        {32779, "View source disc properties"},
        {32780, "Removes all images from PCD Layout"},
        {32781, "Removes selected items from PCD Layout"},
        {32782, "Adds all images from source side to PCD Layout"},
        {32783, "Creates a CD-ROM from existing PCD Layout"},
        {32784, "Adds the selected images to the PCD Layout"},
        {32786, "Sorts images in PCD Layout by name"},
        {32787, "Sorts images in PCD Layout by sources"},
        {32788, "Sorts images in PCD Layout by creation date/time"},
        {32792, "Views selected images from source side in slide show mode "},
        {32793, "Renames all images in PCD Layout"},
        {32794, "Shows PCD image files from selected directiories in source side"},
        {32795, "Changes various Photoforge options"},
        {32796, "Finds the specified text "},
        {32800, "Views source image properties"},
        {32802, "Views and edits properties of selected item in PCD Layout"},
        {32803, "Creates a CD Jewel Case from existing PCD Layout"},
        {32804, "Views all images from source side in slide show mode "},
        {57600, "Creates a new PCD Layout"},
        {57601, "Opens an existing PCD Layout"},
        {57603, "Saves the active PCD Layout"},
        {57604, "Saves the active PCD Layout with a new name"},
        {57606, "Changes the printer and printing options"},
        {57607, "Prints the active PCD Layout"},
        {57608, "Displays PCD Layout before printing"},
        {57616, "Open this layout"},
        {57617, "Open this layout"},
        {57618, "Open this layout"},
        {57619, "Open this layout"},
        {57634, "Copies the selected thumbnail to the Clipboard "},
        {57643, "Undoes the last action"},
        {57664, "Display this program's information, version number and copyright"},
        {57665, "Quits the application; prompts to save documents"},
        {57666, "List Help topics\nHelp"},
        {57667, "Display instructions about how to use help"},
        {57668, "Display help for clicked on buttons, menus and windows"},
        {57669, "Display help for current task or command"},
        {57680, "Switch to the next window pane"},
        {57681, "Switch back to the previous window pane"},
        {59392, "Shows or hides the toolbar"},
        {59393, "Shows or hides the status bar"},
    };
    return t;
  }();
  return table;
}

// The first table that has the number wins, so a text here hides one with the same number in the
// library's table.
std::string AppString(unsigned id) {
  // Asks has() first, so that an entry with an empty text still counts as found and doesn't fall
  // through to the next table.
  if (AppStrings().has(id)) return AppStrings().text(id).toStdString();
  if (PcdforgeStrings().has(id)) return PcdforgeStrings().text(id).toStdString();
  // An unknown number gives an empty string, which callers can append without a check.
  return {};
}

// Passes the address of the static table, so nothing is copied and the pointer doesn't dangle
// while the program runs. Call it before widgets are built, since those here load their texts
// through ui::loadString in their constructors.
void InstallAppStrings() { ui::setStringTable(&AppStrings()); }

}  // namespace photocd::app
