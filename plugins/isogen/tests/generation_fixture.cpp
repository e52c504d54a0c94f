/*
 * Makes source files with the layout entries that point to them, runs a generation over that
 * layout, and records what the generator asks and hands over. A test fills a SourceLayout, then
 * runGeneration starts the worker and polls it from the calling thread, releasing its requests and
 * serving its questions. Finished tracks move into RecordingDisc, which can be told to refuse a
 * track number.
 */
#include "generation_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "model/engine/ui_requests.h"

namespace fsgen::testing {

// The question is logged before a reply is looked up, so unanswered ones show too. A queued reply
// is used up, and an emptied queue falls through to the standing one: after answer(7, 1) and
// always(7, 2), the first Ask for 7 returns 1 and later ones 2.
int ScriptedQuestions::Ask(const engine::VbtQuestion& q) {
  std::scoped_lock g(lock_);
  asked_.push_back(q);
  if (auto it = queued_.find(q.id); it != queued_.end() && !it->second.empty()) {
    const int reply = it->second.front();
    it->second.pop_front();
    return reply;
  }
  if (auto it = standing_.find(q.id); it != standing_.end()) return it->second;
  return engine::kVbtNoAnswer;
}

void ScriptedQuestions::answer(int id, int reply) {
  std::scoped_lock g(lock_);
  queued_[id].push_back(reply);
}

void ScriptedQuestions::always(int id, int reply) {
  std::scoped_lock g(lock_);
  standing_[id] = reply;
}

std::vector<int> ScriptedQuestions::askedIds() const {
  std::scoped_lock g(lock_);
  std::vector<int> ids;
  for (const auto& q : asked_) ids.push_back(q.id);
  return ids;
}

void ScriptedQuestions::reset() {
  std::scoped_lock g(lock_);
  queued_.clear();
  standing_.clear();
  asked_.clear();
}

std::vector<engine::VbtQuestion> ScriptedQuestions::asked() const {
  std::scoped_lock g(lock_);
  return asked_;
}

long RecordingWindow::OnStatusText(const std::string& text) {
  log.push_back("600 " + text);
  return 0;
}
long RecordingWindow::OnProgress(const ProgressRecord& record) {
  log.push_back("601 " + std::to_string(record.position));
  return 0;
}
long RecordingWindow::OnFileDone() {
  log.push_back("604");
  // Compares the count before this call, so 0 stops at the first file; the default -1 matches
  // none.
  return filesDone++ == stopAtFileDone ? 1 : 0;
}
long RecordingWindow::OnSourceVolume(const std::string& label) {
  log.push_back("606 " + label);
  return 0;
}

std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  // Starting state of a xorshift sequence. The multiplier is odd, so different seeds start from
  // different states.
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

SourceLayout::SourceLayout() {
  // The database constructor reports through result, which is declared before db so that its own
  // initializer cannot overwrite the report.
  EXPECT_EQ(result, 1);
  prefs.Goal = CVBTPrefs::kGoalNormalOrder;
  db.SetVBTPrefsPtr(&prefs);
}

SourceLayout::~SourceLayout() = default;

layoutdb::DNode* SourceLayout::dir(const std::string& layoutPath) {
  if (layoutPath.empty() || layoutPath == "\\") return db.GetRootNode();
  if (layoutdb::DNode* existing = db.GetTheNode(layoutPath)) return existing;
  layoutdb::DNode* out = nullptr;
  EXPECT_TRUE(db.GetRootNode()->AddNode(layoutPath, &out, 1700000000)) << layoutPath;
  return out;
}

layoutdb::FNode* SourceLayout::file(const std::string& layoutPath, const std::vector<std::uint8_t>& bytes,
                                    const std::string& sourceName) {
  // The path must hold a backslash. "\A\B.TXT" splits into "\A" and "B.TXT"; "\B.TXT" leaves an
  // empty folder path, which dir() takes as the root.
  const auto cut = layoutPath.rfind('\\');
  const std::string dirPath = layoutPath.substr(0, cut);
  const std::string name = layoutPath.substr(cut + 1);
  // Each source in a folder of its own, so any layout name can have any source name.
  const std::filesystem::path folder = dir_.path() / ("src" + std::to_string(sourceCounter_++));
  std::filesystem::create_directories(folder);
  const std::filesystem::path source = folder / (sourceName.empty() ? name : sourceName);
  platform::testing::writeFile(source, bytes);
  struct stat st {};
  EXPECT_EQ(::stat(source.c_str(), &st), 0);

  layoutdb::FileParams p;
  p.name = name;
  p.size = static_cast<std::int32_t>(bytes.size());
  p.time = static_cast<std::int32_t>(st.st_mtime);
  p.sourcePath = source.string();
  p.volumeLabel = sourceVolumes().Label(source.string());
  layoutdb::FNode* out = nullptr;
  EXPECT_TRUE(dir(dirPath)->AddFile(&p, 0, &out, nullptr)) << layoutPath;
  sources_[layoutPath] = source;
  return out;
}

int RecordingDisc::BeginFileSysTrack(engine::tagTRACK_N_RESOURCE& out, std::uint8_t number, const std::string& image) {
  // Noted before the refusal, so begun also lists a refused number.
  begun.push_back(number);
  if (number == refuseBeginAt) return 0;
  out.track = std::make_unique<engine::TrackDescriptor>();
  out.source = std::make_unique<RecordingSource>(number, number == 1 ? image : std::string());
  return 1;
}

int RecordingDisc::AddTrack(engine::tagTRACK_N_RESOURCE& record, engine::DataMode mode) {
  auto* source = dynamic_cast<RecordingSource*>(record.source.get());
  // A refusal leaves the record untouched, its resources still with the caller.
  if (!source || source->number == refuseAddAt) return 0;
  Track t;
  t.track = std::move(record.track);
  t.source = source;
  // Moving the owner does not move the source itself, so the plain pointer stays valid as tracks
  // grows.
  t.owner = std::move(record.source);
  t.mode = mode;
  tracks.push_back(std::move(t));
  return 1;
}

int RecordingDisc::PlanWrite(std::uint32_t tempBytes, std::uint32_t fileBlocks, std::uint16_t trackCount) {
  plannedTemp = tempBytes;
  plannedBlocks = fileBlocks;
  plannedTracks = trackCount;
  return planResult;
}

std::uint32_t runGeneration(engine::CVbt& worker, FileSystem& fs, engine::DiscDescriptorBase& disc,
                            engine::VbtQuestions& questions) {
  worker.SetGenerator(&fs);
  worker.SetDisc(&disc);
  worker.SetQuestions(&questions);
  EXPECT_EQ(worker.StartThread(), 1);
  // Requests and questions are both served from this loop, which sleeps only when no question was
  // pending.
  while (worker.IsThreadRunning()) {
    if (worker.RequestEvent().IsSet()) worker.Continue();
    if (!worker.AnswerPendingQuestion()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Serves a question posted after the last poll, just as the thread ended.
  worker.AnswerPendingQuestion();
  return worker.GetState();
}

std::uint32_t runGenerationTo(const std::filesystem::path& image, FileSystem& fs, engine::DiscDescriptorBase& disc,
                              engine::VbtQuestions& questions) {
  // Declared before the worker, which is given its address, so that it is destroyed after it.
  TestOwner owner(image);
  engine::CVbt worker(&owner);
  return runGeneration(worker, fs, disc, questions);
}

Placed placed(layoutdb::FNode* f) { return {f->GetLBN(), f->GetPadding(), f->GetTrackNumber()}; }

std::ostream& operator<<(std::ostream& o, const Placed& p) {
  return o << "{lbn " << p.lbn << ", padding " << p.padding << ", track " << int(p.track) << "}";
}

// The sizes sit around the 2048-byte block: they fill 0, 1, 2 and 3 blocks.
void fourFiles(SourceLayout& layout) {
  layout.file("\\A.TXT", 0);
  layout.file("\\B.DAT", 2048);
  layout.file("\\C.DAT", 2049);
  layout.file("\\SUB\\D", 5000);
}

}  // namespace fsgen::testing
