/*
 * Holds the panes' texts by string id, and rewrites a filter list separated by bars into the form
 * Qt's file dialogs read. IDS_MEDIA_FILTER is the entry written in that bar form.
 */
#include "apps/vcdforge/panes/pane_strings.h"

#include <QStringList>

namespace vcdforge::panes {

const ui::StringTable& PaneStrings() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const ui::StringTable table{
      {IDS_CUE_PLAY_ITEMS,
       "This view is used to add MPEG, AVI or bitmap files as play items to your VCD Layout.  To add files, select "
       "\"Add Items...\" from the Edit Menu, or drag the items onto this view from Reelforge's Drive Window or a file "
       "manager."},
      {IDS_NAME, "Name"},
      {IDS_NEW_PAGE, "New Page ..."},
      {IDS_REMOVE_PAGE, "Remove Page..."},
      {IDS_PAGE, "Page"},
      {IDS_ITEM, "Item"},
      {IDS_CAPTION, "Caption"},
      {IDS_START_SEQUENCE_NAME, "START_SEQUENCE"},
      {IDS_DURATION, "Duration"},
      {IDS_SOURCE_FILE, "Source File"},
      {IDS_DURATION_FORMAT, "%.2u min.  %.2u sec."},
      {IDS_SOURCE_FORMAT, "Source Format:"},
      {IDS_ADD_PLAY_ITEMS, "Add Play Items"},
      {IDS_MEDIA_FILTER,
       "All Multimedia Files|*.MPG;*.MPV;*.DAT;*.AVI|"
       "All Bitmap Files|*.JPG;*.PCX;*.TIF;*.GIF;*.TGA;*.BMP|MPEG Files (*.mpg;*.mpv)|*.MPG;*.MPV|"
       "Video CD Data Files (*.dat)|*.DAT|AVI Files (*.avi)|*.AVI|All Files (*.*)|*.*||"},
      {IDS_DELETE_MENU_PAGE, "Are you sure you want to delete the current menu page?"},
      {IDS_DELETE_PLAY_ITEMS, "Are you sure you want to delete selected play items?"},
      {IDS_PLAY_ITEM_USED, "Play item \"%1\" could not be deleted because a menu page or a play sequence uses it."},
      {IDS_DELETE_SEQUENCE, "Are you sure you want to delete the \"%1\" sequence?"},
      {IDS_SEQUENCE_USED, "Play sequence \"%1\" could not be deleted because it is used in the menu structure."},
      {IDS_CANNOT_DELETE_SEQUENCE, "You could not delete the \"%1\" play sequence."},
  };
  return table;
}

QString QtFilter(const QString& filterList) {
  QStringList parts = filterList.split('|');
  QStringList out;
  // Labels and patterns alternate. "AVI Files (*.avi)|*.AVI||" splits into the label, the pattern
  // and two empty parts; the first pair gives "AVI Files (*.avi)" and the empty label ends the
  // loop. A label without a pattern part after it is left out.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    // Qt reads the patterns from the label's parentheses, blank-separated: a label that shows its
    // own patterns gives way to them, and "*.*" is every file here, named with a dot or not.
    QString label = parts[i];
    // Requiring a position above 0 keeps a label from being cut down to nothing.
    if (const qsizetype open = label.lastIndexOf(QStringLiteral(" (")); open > 0 && label.endsWith(')'))
      label.truncate(open);
    // Patterns come out in lower case: "*.MPG;*.MPV" becomes "*.mpg *.mpv".
    QStringList patterns = parts[i + 1].toLower().split(';', Qt::SkipEmptyParts);
    patterns.replaceInStrings(QStringLiteral("*.*"), QStringLiteral("*"));
    out << QString("%1 (%2)").arg(label, patterns.join(' '));
  }
  // Qt separates the entries of a filter string with two semicolons.
  return out.join(";;");
}

}  // namespace vcdforge::panes
