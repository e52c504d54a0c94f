#pragma once
// The track-writer source description is shared with the recorder driver (model/common/).
#include "model/common/track_writer_source.h"

namespace device {
using common::TrackWriterSource;
}  // namespace device
