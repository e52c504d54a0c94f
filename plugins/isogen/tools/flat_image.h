#pragma once
// A generated session as one plain image file (an ".iso"), for tools and benchmarks that want the
// whole image without a recorder or a disc image file: the generator's file-system image, then
// every file of the layout at its logical block, zeros in its padding and between the tracks.
// Block numbers count from the session's start. Mode 2 images are 2056-byte blocks, each data
// block behind its subheader (made here for files that do not carry their own).
//
// Call after a successful GenerateFileSystem (or once its tracks are ready, with
// `generationEnded`), on any thread, while nothing changes the layout. The layout is read on the
// calling thread only.
#include <filesystem>
#include <functional>

#include "platform/core/result.h"
#include "plugins/isogen/iso_file_sys.h"

namespace fsgen::isogen {

struct FlatImageOptions {
  // Threads that read the source files side by side; 0 chooses (one for a small layout).
  unsigned readers = 0;
  // Set to write while the generation still writes its file-system area (its last pass, once
  // the tracks are ready; files are placed then): the files are written first, then this waits
  // for the generation to end and answers whether it succeeded. False fails the write.
  std::function<bool()> generationEnded;
};

// The target is replaced only once the whole image is written (temporary file in its folder,
// renamed). A source that is gone or has another size than the layout recorded fails the write
// naming it (the first such file in block order): the image is never short or shifted.
platform::Result writeFlatImage(IsoFileSys& fs, const std::filesystem::path& target,
                                const FlatImageOptions& options = {});

}  // namespace fsgen::isogen
