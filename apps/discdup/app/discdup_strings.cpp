/*
 * Builds the ui string table once from DupTextTable; it is static because setStringTable receives
 * its address.
 */
#include "apps/discdup/app/discdup_strings.h"

#include "apps/discdup/core/texts.h"
#include "ui/core/strings.h"

namespace discdup::app {

void InstallDiscdupStrings() {
  static const ui::StringTable table = [] {
    ui::StringTable t;
    for (const DupTextEntry* e = DupTextTable(); e->text; ++e) t.add(e->id, e->text);
    return t;
  }();
  ui::setStringTable(&table);
}

}  // namespace discdup::app
