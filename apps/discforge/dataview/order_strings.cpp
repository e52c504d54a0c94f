/*
 * Hands the string table the numbered texts of the ordering view in one call; %d and %1 are slots
 * to be filled after loading, as the tree does with 14012 when it labels its subgroups.
 */
#include "apps/discforge/dataview/order_strings.h"

namespace discforge::dataview {

void addOrderViewStrings(ui::StringTable& table) {
  table.add({
      {212,
       "This view is used to change the physical order which data files are recorded to CD.   To change the file order "
       "select \"Change Priority\" from Item Menu.  "},
      {6003, "New Priority"},
      {14004, "Priority Properties"},
      {14006, "Number"},
      {14007, "Name"},
      {14008, "Size"},
      {14010, "From"},
      {14011, "Location"},
      {14012, "File Subgroup %d"},
      {14013, "The name \"%1\" is already used for another priority level.  Please use a unique name."},
      {14014, "%1 bytes"},
      {14015, "Time"},
      {14016, "Date"},
  });
}

}  // namespace discforge::dataview
