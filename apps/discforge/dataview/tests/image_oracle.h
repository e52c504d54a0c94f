#pragma once
// Layout images judged by outside tools: the worker generates the first session with the real
// file-system plug-in, its track goes through a disc image file into a plain image, and isoinfo's
// listing is read back as layout paths with sizes.
#include <QApplication>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/file_sys_data_resource.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/vbt.h"
#include "platform/core/testing/test_env.h"

namespace discforge::dataview::testing {

namespace fs = std::filesystem;
using layoutdb::DNode;
using layoutdb::FNode;
using platform::testing::readFile;

inline bool finishGeneration(engine::CVbt& vbt) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (vbt.IsThreadRunning() && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents();
    if (vbt.WaitTracksReady(2) == engine::kVbtWaitRequest) vbt.Continue();
  }
  QApplication::processEvents();
  return !vbt.IsThreadRunning();
}

// The layout's files: layout path (no version) -> (size, source path).
using LayoutFiles = std::map<std::string, std::pair<std::int32_t, std::string>>;

inline void collect(DNode* dir, const std::string& prefix, LayoutFiles& out, std::set<std::string>& dirs) {
  dir->ExpandNode(1);
  for (DNode* d = dir->GetFirstSubdir(); d; d = d->GetNextSibling()) {
    const std::string path = prefix + "/" + d->GetName();
    dirs.insert(path);
    collect(d, path, out, dirs);
  }
  dir->CacheFiles(1);
  for (int i = 0; i < dir->GetFileCount(); ++i) {
    FNode* f = dir->GetFileAt(i);
    std::string source;
    f->GetSourcePath(source);
    out[prefix + "/" + f->GetName()] = {f->GetSize(), source};
  }
  dir->CacheFiles(0);
}

// isoinfo -l: "Directory listing of /A/B/" headers, then one line per record ending in the name;
// the size is the field before the date.
inline LayoutFiles parseListing(const std::string& text, std::set<std::string>& dirs) {
  LayoutFiles out;
  std::istringstream in(text);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.rfind("Directory listing of ", 0) == 0) {
      current = line.substr(21);
      if (!current.empty() && current.back() == '/') current.pop_back();
      continue;
    }
    const std::size_t open = line.find('['), close = line.find(']');
    if (line.size() < 10 || open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(close + 1);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == "." || name == ".." || name.empty()) continue;
    if (const std::size_t semi = name.rfind(";1"); semi != std::string::npos && semi + 2 == name.size())
      name.erase(semi);
    if (!name.empty() && name.back() == '.') name.pop_back();
    std::istringstream fields(line.substr(0, open));
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    const std::string path = current + "/" + name;
    if (line[0] == 'd') {
      dirs.insert(path);
      continue;
    }
    // "-r-xr-xr-x   1    0    0     SIZE Mon DD YYYY [ ...": the size precedes the month.
    std::int32_t size = -1;
    for (std::size_t i = 1; i < f.size(); ++i)
      if (f[i].size() == 3 && std::isalpha(static_cast<unsigned char>(f[i][0]))) {
        size = std::int32_t(std::stol(f[i - 1]));
        break;
      }
    out[path] = {size, ""};
  }
  return out;
}

// The first session's track written into a disc image file and its data taken out as a plain
// image (Mode 2 subheaders dropped); empty on failure.
inline fs::path firstTrackAsIso(discforge::shell::CCDWriterDoc& doc, layoutdb::Database* database,
                                const fs::path& dir) {
  engine::SesnDescriptor* session = doc.disc().GetFirstSession();
  EXPECT_TRUE(session && session->GetTrackCount() >= 1);
  if (!session || session->GetTrackCount() < 1) return {};
  engine::FileSysDataResource::SetSharedDatabase(database);
  const fs::path cifPath = dir / "disc.cif";
  {
    engine::CDiscImageFile cif(cifPath.string());
    EXPECT_TRUE(cif.OpenForWrite());
    EXPECT_TRUE(cif.WriteHeader(doc.disc()));
    EXPECT_EQ(session->GetTrack(0)->WriteToImage(&cif, nullptr, nullptr), engine::kDelivered);
    EXPECT_TRUE(cif.Close(true));
  }
  engine::FileSysDataResource::SetSharedDatabase(nullptr);
  engine::CDiscImageFile cif(cifPath.string());
  EXPECT_TRUE(cif.OpenForRead());
  engine::DiscDescriptor back;
  EXPECT_TRUE(cif.ReadDisc(back));
  const engine::ImageTrackEntry* entry = cif.GetEntry(0);
  EXPECT_NE(entry, nullptr);
  if (!entry) return {};
  const auto raw = readFile(cifPath);
  std::vector<std::uint8_t> data;
  for (const engine::FormTransition& run : entry->records) {
    data.insert(data.end(), raw.begin() + long(run.start), raw.begin() + long(run.end));
    data.resize(data.size() + (run.padTo - run.end), 0);
  }
  // Mode 2 blocks carry an 8-byte subheader before their 2048 data bytes.
  if (session->GetFileSystem()->GetDataMode() == std::uint32_t(layoutdb::kMode2Form1)) {
    std::vector<std::uint8_t> plain;
    for (std::size_t b = 0; b + 2056 <= data.size(); b += 2056)
      plain.insert(plain.end(), data.begin() + long(b + 8), data.begin() + long(b + 2056));
    data.swap(plain);
  }
  const fs::path iso = dir / "disc.iso";
  platform::testing::writeFile(iso, data);
  return iso;
}

// The worker generates, then the first session's track becomes a plain image.
inline fs::path generateImage(discforge::shell::CCDWriterApp& app, discforge::shell::CCDWriterDoc& doc,
                              layoutdb::Database* database, const fs::path& dir) {
  engine::CVbt& vbt = *app.worker();
  app.OnIdle(1);
  EXPECT_TRUE(finishGeneration(vbt)) << "state " << vbt.GetState();
  return firstTrackAsIso(doc, database, dir);
}

}  // namespace discforge::dataview::testing
