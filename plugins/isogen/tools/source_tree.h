#pragma once
// A folder of the file system entered into a layout the way the data view enters what the user
// drops on it: names corrected by the generator (a clash gets "~N" before the extension), files
// and folders in name order, each file with its size, time, full source path and volume label.
//
// Each folder is entered once: a symbolic link back to a folder already entered is left out, so
// a link loop ends. What cannot be entered (a file of 2 GiB or more, a dangling link, a device, a
// folder that cannot be opened) is left out and listed with the reason. The walk keeps its own
// stack, not the thread's, however deep the tree. The layout is changed on the calling thread
// while a second one reads the folders ahead of it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/database/node.h"
#include "model/engine/file_system.h"
#include "platform/core/result.h"

namespace fsgen::isogen {

struct SourceTreeCounts {
  struct LeftOut {
    std::string path;  // the source path
    std::string reason;
  };
  long files = 0;
  long dirs = 0;
  std::uint64_t bytes = 0;
  std::vector<LeftOut> leftOut;  // in walk order
};

// Enters the contents of `folder` below `into`. Fails only when `folder` itself cannot be opened.
platform::Result addSourceTree(FileSystem& gen, layoutdb::DNode* into, const std::filesystem::path& folder,
                               const std::string& volumeLabel, SourceTreeCounts& counts);

}  // namespace fsgen::isogen
