/*
 * Fills a string table with the disc wizard's English texts: questions, explanations, capacity
 * lines and button labels, each stored under its own number. One call adds the whole list, so it
 * has to run before a text is looked up by number.
 */
#include "apps/discforge/shell/disc_wizard_strings.h"

namespace discforge::shell {

// The %1 and %2 marks are places for the caller to fill, so a rewording has to keep them. With
// "Player" for %1, text 7020 reads: Click "Finish" to launch "Player". Text 7021 takes two values,
// the second on a line of its own. In the button labels an ampersand marks the access key, so
// "&Next>" answers to N.
void addDiscWizardStrings(ui::StringTable& t) {
  // Neighbouring literals are joined with nothing between them, so a space before the closing
  // quote is what keeps two words apart, as in "allows to " followed by "support". In 7026 bars
  // separate the description from the pattern, and a double bar ends the filter.
  t.add({
      {109, "The disc cannot be created because the current layout is empty."},
      {7001, "Record a Disc Image file to CD."},
      {7002, "Create a new CD-ROM (data) disc."},
      {7003, "Create a new Audio CD."},
      {7004, "Create a new mixed-mode (audio and data) CD."},
      {7008, "Have you added all data items to your CD Layout?"},
      {7009, "Have you added all audio tracks to your CD Layout?"},
      {7010, "Are you sure you want to delete all data items from your CD Layout?"},
      {7011, "Are you sure you want to delete all audio tracks from your CD Layout?"},
      {7016, "What type of disc do you want to create?"},
      {7017, "What type of disc do you want to duplicate?"},
      {7018, "What type of disc do you want to add to?"},
      {7019, "Once \"%1\" has been launched, Discforge will close."},
      {7020, "Click \"Finish\" to launch \"%1\"."},
      {7021, "Discforge Could not execute the command \"%1\".\n%2"},
      {7022, "%1 available for additional audio"},
      {7023, "%1 available for additional data."},
      {7024, "%1 OVERTIME."},
      {7025, "Discforge Disc Wizard"},
      {7026, "CD Image Files (*.CIF) | *.CIF||"},
      {7027, "No image file selected."},
      {7028, "Do you want to exit Disc Wizard?"},
      {7031,
       "File names can contain only the characters 'A' - 'Z', '0' - '9', and the underscore '_'. Such type allows to "
       "support the most number of platforms."},
      {7032,
       "File names can be at most 8 characters long plus a 3 character extension, of any characters except blanks, "
       "\" * , / : ; < = > ? [ \\ ] and control characters. Created disc can be used on MS-DOS or Windows based "
       "systems."},
      {7033,
       "File names can be at most 30 characters long.  You can have spaces in the file names, but not multiple "
       "periods. Created disc can be used on systems that support long file names."},
      {7035,
       "Your CD Layout is too large to be recorded on a blank 74 minute CD.  You must remove some items before the "
       "layout can be recorded."},
      {7036,
       "The disc you are about to create may not function correctly on systems that read only short file names.  For "
       "each long file name the first 8 characters of the file name plus the 3 character file extension must be unique "
       "within that directory.  Do you want to continue?"},
      {7038,
       "The ISO 9660 is the most widely supported standard for CD-ROM discs. Discs can be used on the platforms such "
       "as DOS, OS/2, Windows, Unix and Macintosh. "},
      {7039,
       "Discs created using the Joliet file system can be read only on systems that support Joliet. File and directory "
       "names can be at most 64 characters long."},
      {21534, "&Next>"},
      {21535, "&No"},
      {21536, "&Yes"},
      {21537, "&Finish"},
      {21591, "<&Back"},
  });
}

}  // namespace discforge::shell
