/*
 * Gathers the program's texts into one table on the first request: the preferences texts go in
 * first, then each view, wizard and dialog module adds its own. Later requests get the same static
 * table. Single texts are looked up in the preferences directly, without building it.
 */
#include "apps/discforge/shell/shell_strings.h"

#include "apps/discforge/audioview/audioview_strings.h"
#include "apps/discforge/dataview/dataview_strings.h"
#include "apps/discforge/dataview/order_strings.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "apps/discforge/shell/add_tracks_dialogs.h"
#include "apps/discforge/shell/disc_wizard_strings.h"
#include "model/preferences/shell_texts.h"

namespace discforge::shell {

const ui::StringTable& discforgeStrings() {
  static const ui::StringTable table = [] {
    ui::StringTable t;
    for (const preferences::ShellText& e : preferences::shellTexts()) t.add(e.id, e.text);
    dataview::addDataViewStrings(t);
    dataview::addOrderViewStrings(t);
    addDiscWizardStrings(t);
    audioview::addAudioViewStrings(t);
    addAddTracksStrings(t);
    jewel::AddJewelViewStrings(t);
    return t;
  }();
  return table;
}

std::string shellString(unsigned id) { return preferences::shellText(id); }

}  // namespace discforge::shell
