#include "discforge/shell/shell_strings.h"

#include "discforge/audioview/audioview_strings.h"
#include "discforge/dataview/dataview_strings.h"
#include "discforge/dataview/order_strings.h"
#include "discforge/jewelcase/view/jewel_view.h"
#include "discforge/shell/add_tracks_dialogs.h"
#include "discforge/shell/disc_wizard_strings.h"
#include "discforge/shell/model/shell_texts.h"

namespace discforge::shell {

const platform::ui::StringTable& discforgeStrings() {
  static const platform::ui::StringTable table = [] {
    platform::ui::StringTable t;
    for (const ShellText& e : shellTexts()) t.add(e.id, e.text);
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

std::string shellString(unsigned id) { return shellText(id); }

}  // namespace discforge::shell
