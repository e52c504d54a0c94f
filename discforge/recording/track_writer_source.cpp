/*
 * Switches the list source between a named file and a memory handle, clearing whichever one is not
 * chosen.
 */
#include "discforge/recording/track_writer_source.h"

namespace recording {

void TrackWriterSource::SetSourceFile(const std::string& name) {
  listFile = name;
  listKind = kListFile;
  memoryList = 0;
}

void TrackWriterSource::SetBufferSource(std::uint32_t memoryListHandle) {
  listFile.clear();
  listKind = kListInMemory;
  memoryList = memoryListHandle;
}

}  // namespace recording
