/*
 * Hands the Data Files texts to the program's string table as pairs of number and text. Callers
 * keep just the number: the dialogs fetch a text with ui::loadString or pass its number to
 * ui::messageBox together with the values to fill in. The numbers are therefore the contract
 * between this table and the code that shows the texts, and a text can be reworded freely while
 * its number and its placeholders stay as they are.
 */
#include "apps/discforge/dataview/dataview_strings.h"

namespace discforge::dataview {

// Some numbers are chosen by a fixed pattern in CInvalidNameDlg::OnInitDialog: 6024 to 6027 are
// the directory name rules and 6028 to 6031 the file name rules, both in the order ISO 9660,
// MS-DOS, long names, Joliet. A renumbered text needs the same change at each place that asks for
// it, because the compiler cannot notice a mismatch between plain numbers.
void addDataViewStrings(ui::StringTable& table) {
  // "%1" and "%2" take the caller's arguments in order, so 6004 expects the clashing name first
  // and the directory second, and 6009 the exact byte count before the short form. Text 6048
  // starts with a line break on purpose: it is appended to a name or a description, and the source
  // then stands on a line of its own. Its trailing blanks separate the label from the path.
  table.add({
      {115, "Unable to add directory."},
      {121, "&Done"},
      {124,
       "This view is used to add files and directories to your CD Layout.  To add files or directories, select \"Add "
       "Items...\" from the Disc Menu, or drag the items onto Discforge from a file manager."},
      {135, "Are you sure you want to delete the selected item(s)?"},
      {137, "Corrupt Date"},
      {141,
       "Discforge could not create an animation control.  Try closing other applications or freeing up some system "
       "resources."},
      {195, "Browse"},
      {198, "The item \"%1\" cannot be found.  Please ensure there is a disk in the drive."},
      {199, "The item \"%1\" cannot be added because it cannot be found."},
      {6004, "There is already a file or directory named \"%1\" in \"%2\".  Please enter a different name."},
      {6005, "The name \"%1\" is not a valid directory name for this CD Layout."},
      {6006, "The name \"%1\" is not a valid file name for this CD Layout."},
      {6007, "Already written to CD"},
      {6009, "%1 bytes   (%2)"},
      {6010, "Faster Access"},
      {6011, "Fastest Access"},
      {6014, "\"%1\" is not a valid directory in this CD Layout."},
      {6015, "Discforge cannot move or copy the selected items from \"%1\" into \"%2\"."},
      {6016, "There is no item named \"%1\" in directory \"%2\"."},
      {6017, "There are no items matching \"%1\" in directory \"%2\"."},
      {6018, "Imported"},
      {6022,
       "The item \"%1\" cannot be added because its date and time is corrupt.  Do you want to continue adding other "
       "items?"},
      {6023, "Discforge cannot import a session into this layout because the layout already contains audio tracks."},
      {6024,
       "Directory names can be at most 8 characters long.  They must contain only the characters 'A' - 'Z', '0' - '9', "
       "and the underscore ('_')."},
      {6025,
       "Directory names can be at most 8 characters long plus a maximum 3 character extension.  The directory name can "
       "use any characters except blanks, \" * , / : ; < = > ? [ \\ ] and control characters."},
      {6026,
       "Directory names must be at most 30 characters long.  The directory name can use any characters except \" * , / "
       ": ; < = > ? [ \\ ] and control characters, but can contain only one period ('.')."},
      {6027,
       "Directory names must be at most 64 characters long.  The directory name can use any characters except * / : ; "
       "? \\ and control characters, and can include multiple periods."},
      {6028,
       "File names must be at most 8 characters long plus a maximum 3 character extension.  They must contain only the "
       "characters 'A' - 'Z', '0' - '9', and the underscore ('_')."},
      {6029,
       "File names must be at most 8 characters long plus a maximum 3 character extension.  The file name can use any "
       "characters except blanks, \" * , / : ; < = > ? [ \\ ] and control characters."},
      {6030,
       "File names must be at most 30 characters long.  The file name can use any characters except \" * , / : ; < = > "
       "? [ \\ ] and control characters, but can contain only one period ('.')."},
      {6031,
       "File names must be at most 64 characters long.  The file name can use any characters except * / : ; ? \\ and "
       "control characters, and can include multiple periods."},
      {6043, "Name"},
      {6044, "Size"},
      {6045, "Date"},
      {6046, "Remarks"},
      {6047, "Are you sure you want to stop adding files to the CD Layout?"},
      {6048, "\nFrom:  "},
      {6055, "CD Plus system file"},
      {6056, "Locked file"},
      {6058, "\"%1\" cannot be moved because it is locked."},
      {6059, "\"%1\" cannot be copied because it is locked."},
      {6060, "\"%1\" cannot be renamed because it is locked."},
      {6061, "\"%1\" cannot be deleted because it is locked."},
      {6062, "\"%1\" cannot be replaced because it is locked."},
      {kMsgFileTooLarge,
       "The file \"%1\" is 2 GB or larger and cannot be added: a CD Layout holds files smaller than 2 GB."},
      {kMsgFileNotAdded, "The file \"%1\" cannot be added as \"%2\": the CD Layout refused that name."},
      {kMsgLinksLeftOut,
       "These links to folders were not added, so that no folder reaches the CD twice or inside itself:\n\n%1"},
  });
}

}  // namespace discforge::dataview
