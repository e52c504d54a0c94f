#pragma once
// The four views the main frame's tabs host. Each subsystem builds its own; until then the tab
// shows an empty view of that class with the operations the frame calls.
#include <QString>
#include <QStringList>

#include <string>

#include "apps/discforge/audioview/master_view.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/dataview/order_view.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "ui/core/document.h"

namespace discforge::shell {

class CCDWriterDoc;

// "Data Files" (tab 0) is the data view's own.
using dataview::CDataView;

// "File Ordering" (tab 1) is the data view's too.
using dataview::COrderView;

// "Audio Tracks" (tab 2) is the audio view's.
using audioview::CMasterView;

// "Jewel Case Insert" (tab 3) is the jewel-case editor's.
using jewel::CJewelView;

}  // namespace discforge::shell
