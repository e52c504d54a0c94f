/*
 * Lets tests script what the document sees and read back what it did. Each fake records its calls
 * in public members and answers from settings that a test can change between calls, without
 * touching the document. The document reaches them through the pointers in its Services, so they
 * have to live as long as it does.
 */
#pragma once
// Test stand-ins for the document's services.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apps/vcdforge/model/document.h"

namespace vcdforge::testing {

// Volumes by folder: the longest folder that leads a path answers for it.
class FakeVolumes : public VolumeFacts {
 public:
  std::map<std::string, platform::VolumeInfo> volumes;

  // Mounting on a folder again replaces its volume, which is how tests swap a disc. The returned
  // reference stays valid while others are added, since a map does not move its entries.
  platform::VolumeInfo& Mount(const std::string& folder, const std::string& label, std::uint32_t serial,
                              platform::DriveType type = platform::DriveType::fixed, const std::string& fs = "ext4") {
    platform::VolumeInfo& v = volumes[folder];
    // Clears what an earlier mount left in fields not set here, such as `remote` and `source`.
    v = {};
    v.mountPoint = folder;
    v.label = label;
    v.serial = serial;
    v.fsType = fs;
    v.driveType = type;
    return v;
  }
  // Folders are compared as leading text and the path need not exist. Without a match, `out` is
  // left as it was.
  platform::Result Read(const std::filesystem::path& path, platform::VolumeInfo& out) const override {
    const std::string p = path.string();
    const platform::VolumeInfo* best = nullptr;
    std::size_t bestLen = 0;
    for (auto& [folder, v] : volumes)
      if (p.compare(0, folder.size(), folder) == 0 && folder.size() >= bestLen) {
        best = &v;
        bestLen = folder.size();
      }
    if (!best) return platform::Result::error(platform::Errc::notFound, "no volume");
    out = *best;
    return platform::Result::ok();
  }
};

struct ShownMessage {
  int id;
  std::string text;
};

class FakeUi : public DocumentUi {
 public:
  std::vector<ShownMessage> messages;
  std::deque<int> answers;                // answers to OK/Cancel boxes, then Cancel
  std::function<void(int id)> onMessage;  // runs before the answer is given
  std::vector<std::string> status;
  std::vector<std::pair<int, Point>> added;
  int modified = 0;
  std::string browsePath;  // "" cancels the audio file dialog

  // Records the message, runs the hook, then answers. OK-only boxes use up none of `answers`.
  int MessageBox(int id, const std::string& text, Buttons buttons) override {
    messages.push_back({id, text});
    if (onMessage) onMessage(id);
    if (buttons == kOkOnly) return kOk;
    if (answers.empty()) return kCancel;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  void SetStatusText(const std::string& text) override { status.push_back(text); }
  void SetModified() override { ++modified; }
  void ItemAdded(void*, int index, Point drop) override { added.emplace_back(index, drop); }
  bool BrowseAudioFile(std::string& path) override {
    if (browsePath.empty()) return false;
    path = browsePath;
    return true;
  }
};

class FakeLinks : public DocumentLinks {
 public:
  int emptied = 0;
  bool fail = false;
  bool EmptyDiscLayout() override {
    // Counted even when the call is set to fail.
    ++emptied;
    return !fail;
  }
};

// Answers every sheet with `respond`, or OK with a resource of the request's type and its name.
class FakeSheet : public ImportSheet {
 public:
  std::vector<ImportRequest> requests;
  std::function<void(const ImportRequest&, ImportResult&)> respond;
  ImportResult Run(const ImportRequest& request) override {
    requests.push_back(request);
    ImportResult r;
    r.ok = true;
    r.name = request.name;
    // A request that brings its own resource gets no new one.
    if (!request.resource) {
      r.resource = NewResourceForType(request.typeCode);
      r.resource->sourcePath = request.path;
    }
    // Runs last, on a result already filled in, so a test changes just the fields it cares about.
    if (respond) respond(request, r);
    return r;
  }
};

}  // namespace vcdforge::testing
