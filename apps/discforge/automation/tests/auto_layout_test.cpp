// The data view object, the directory and file objects and the priority families in process.
#include <QApplication>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "apps/discforge/automation/auto_audio.h"
#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/shell/main_frame.h"
#include "layout_fixture.h"
#include "model/common/track_attributes.h"
#include "model/database/family.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/file_system.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "model/engine/tests/fake_generator.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/track_resource.h"
#include "model/engine/vbt.h"
#include "plugins/isogen/property_container.h"

namespace {

using namespace discforge;
using namespace discforge::automation;
using namespace discforge::automation::testing;
namespace fs = std::filesystem;

using AutoViewTest = AutoLayoutTest;

// \DOCS\README.TXT, \DOCS\OLD\A.TXT, \OLD, and the sources behind them.
class DocsLayoutTest : public AutoLayoutTest {
 protected:
  void SetUp() override {
    AutoLayoutTest::SetUp();
    readme = makeFile(dir / "src" / "readme.txt", 1000);
    other = makeFile(dir / "src" / "a.txt", 3000);
    makeDir("\\", "DOCS");
    makeDir("\\DOCS", "OLD");
    makeDir("\\", "OLD");
    ASSERT_TRUE(call(*auto_, "SetCurrentDir1", {Variant::Bstr("\\DOCS")}).boolVal());
    ASSERT_EQ(addItems(readme, false), 1);
    ASSERT_TRUE(call(*auto_, "SetCurrentDir1", {Variant::Bstr("\\DOCS\\OLD")}).boolVal());
    ASSERT_EQ(addItems(other, false), 1);
    ASSERT_NE(fileAt("\\DOCS\\README.TXT"), nullptr);
  }
  Ref<CAutoObject> dirs(const std::string& path) {
    return object(call(*auto_, "GetSubDirectories", {Variant::Bstr(path)}));
  }
  std::string readme, other;
};

TEST_F(AutoViewTest, MembersSitAtTheirDispatchIdentifiers) {
  struct Case {
    const CAutoObject* object;
    std::vector<const char*> names;
  };
  Ref<CAutoObject> dir = Ref<CAutoObject>::Adopt(new CAutoDir(auto_, nullptr));
  Ref<CAutoObject> file = Ref<CAutoObject>::Adopt(new CAutoFile(auto_, nullptr));
  Ref<CAutoObject> dirs = Ref<CAutoObject>::Adopt(new CAutoDirs(auto_, nullptr));
  Ref<CAutoObject> files = Ref<CAutoObject>::Adopt(new CAutoFiles(auto_, nullptr));
  Ref<CAutoObject> families = Ref<CAutoObject>::Adopt(new CAutoFilePriorities(auto_));
  Ref<CAutoObject> family = Ref<CAutoObject>::Adopt(new CAutoFilePriority(auto_, nullptr));
  const Case cases[] = {
      {auto_.get(),
       {"GetCurrentDir", "RebuildUIFileList", "GetDirectory", "AddItems1", "GetSubDirectories", "GetFiles",
        "RemoveDirectory", "MoveItem", "MoveDirectory", "ImportMultisessionLayout", "ValidateLayout", "SetCurrentDir1",
        "SetCurrentDir2", "GetPriorities", "AddItems2", "AddFile", "GetFile"}},
      {dir.get(),
       {"Name", "GetSubDirectories", "Files", "ShowProperties", "Remove", "Move", "AddSubDirectory",
        "GetParentDirectory"}},
      {dirs.get(), {"Count", "Item", "ItemByID", "Remove", "Add", "GetBaseName", "_NewEnum"}},
      {files.get(), {"Count", "ItemByID", "Item", "Remove", "Add", "_NewEnum"}},
      {file.get(),
       {"FileName",
        "TrackNumber",
        "FilePriority",
        "DataMode",
        "Padding",
        "GetSourcePath",
        "GetVolumeLabel",
        "IsOnRemovableMedia",
        "IsAlreadyOnFSys",
        "Move",
        "ShowProperties",
        "GetFullPath",
        "IsFixed",
        "SetFixedLogicalBlockNumber",
        "SetNonDeletable",
        "IsNotDeletable",
        "SetFixedTrackNumber",
        "GetLogicalFileSize",
        "GetPhysicalFileSize",
        "GetEmbeddedSubheaders",
        "SetEmbeddedSubheaders",
        "GetLogicalBlockNumber",
        "GetFileNumber",
        "SetFileNumber"}},
      {families.get(),
       {"Count", "Item", "ItemByPriorityID", "CountPrioritiesBelowNormal", "CountPrioritiesAboveNormal", "Add",
        "_NewEnum"}},
      {family.get(), {"PriorityName", "PriorityPosition", "GetFileCount", "GetFileAt"}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(c.object->GetIDOfName(c.names[i]), DISPID(i + 1)) << c.object->className() << "." << c.names[i];
    // The collections close with the default `Item`.
    const bool collection = c.object == dirs.get() || c.object == files.get() || c.object == families.get();
    EXPECT_EQ(c.object->dispatchMap().entries().size(), c.names.size() + (collection ? 1 : 0)) << c.object->className();
  }
  // Objects over no handle fail as stale ones do.
  EXPECT_EQ(error(*dir, "Name"), 11001);
  EXPECT_EQ(error(*file, "FileName"), 11000);
  EXPECT_EQ(error(*family, "PriorityName"), 11041);
}

TEST_F(DocsLayoutTest, DirectoryCollectionsNameAndRemoveByPathOrName) {
  // On the root: a name below it, or a path from the root whichever directory the list shows.
  Ref<CAutoObject> root = dirs("");
  ASSERT_TRUE(root);
  EXPECT_EQ(call(*root, "Count").i4(), 2);
  // The enumerators walk the collections in their order, as objects of their kind.
  auto names = [](const Ref<CAutoObject>& collection, const char* member) {
    Ref<CAutoObject> e = object(call(*collection, "_NewEnum"));
    auto* en = dynamic_cast<CAutoEnum*>(e.get());
    std::vector<std::string> out;
    Variant items[3];
    std::uint32_t got = 0;
    if (!en) return out;
    EXPECT_EQ(en->Next(3, items, &got), S_FALSE);
    for (std::uint32_t i = 0; i < got; ++i) out.push_back(call(*object(items[i]), member).bstr());
    return out;
  };
  EXPECT_EQ(names(root, "Name"), (std::vector<std::string>{"DOCS", "OLD"}));
  EXPECT_EQ(names(object(call(*auto_, "GetFiles", {Variant::Bstr("\\DOCS")})), "FileName"),
            std::vector<std::string>{"\\DOCS\\README.TXT"});
  EXPECT_TRUE(call(*root, "Remove", {Variant::Bstr("\\DOCS\\OLD")}).boolVal());
  EXPECT_EQ(dirAt("\\DOCS\\OLD"), nullptr);
  EXPECT_NE(dirAt("\\OLD"), nullptr);
  makeDir("\\DOCS", "OLD");

  // On \DOCS: Item takes a path from the root, Remove a name below \DOCS.
  Ref<CAutoObject> docs = dirs("\\DOCS");
  ASSERT_TRUE(docs);
  Ref<CAutoObject> item = object(call(*docs, "Item", {Variant::Bstr("OLD")}));
  ASSERT_TRUE(item);
  // \OLD: its parent is the root, which has none.
  Ref<CAutoObject> parent = object(call(*item, "GetParentDirectory"));
  ASSERT_TRUE(parent);
  EXPECT_EQ(error(*parent, "GetParentDirectory"), 11050);
  EXPECT_EQ(error(*parent, "Name", {Variant::Bstr("X")}, DISPATCH_PROPERTYPUT), 11003);
  EXPECT_TRUE(call(*docs, "Remove", {Variant::Bstr("OLD")}).boolVal());
  EXPECT_EQ(dirAt("\\DOCS\\OLD"), nullptr);
  EXPECT_NE(dirAt("\\OLD"), nullptr);
  EXPECT_EQ(call(*docs, "Count").i4(), 0);
  EXPECT_EQ(error(*docs, "Remove", {Variant::Bstr("")}), 11033);

  EXPECT_TRUE(call(*root, "Remove", {Variant::Bstr("DOCS")}).boolVal());
  EXPECT_EQ(dirAt("\\DOCS"), nullptr);
  // The listed directory went: the collection is stale.
  EXPECT_EQ(error(*docs, "Count"), 11001);

  // ItemByID past the end and before the start: no object.
  for (std::int32_t n : {-1, 1}) EXPECT_EQ(call(*root, "ItemByID", {Variant::I4(n)}).dispatch(), nullptr) << n;
  EXPECT_EQ(call(*object(call(*root, "ItemByID", {Variant::I4(0)})), "Name").bstr(), "OLD");
}

TEST_F(DocsLayoutTest, ViewLookupsOfTheRootAndMissingPaths) {
  // "" is the root for subdirectories; for files no value is the root and "" nothing.
  EXPECT_EQ(call(*dirs(""), "Count").i4(), 2);
  Ref<CAutoObject> rootFiles = object(call(*auto_, "GetFiles", {Variant()}));
  ASSERT_TRUE(rootFiles);
  EXPECT_EQ(call(*rootFiles, "Count").i4(), 0);
  EXPECT_EQ(call(*auto_, "GetFiles", {Variant::Bstr("")}).dispatch(), nullptr);
  EXPECT_EQ(call(*object(call(*auto_, "GetFiles", {Variant::Bstr("\\docs")})), "Count").i4(), 1);
  EXPECT_EQ(call(*auto_, "GetDirectory", {Variant::Bstr("\\NOWHERE")}).dispatch(), nullptr);
  EXPECT_EQ(call(*auto_, "GetFile", {Variant::Bstr("\\DOCS\\MISSING.TXT")}).dispatch(), nullptr);

  // A missing path still answers true (the view's own walk takes it).
  EXPECT_TRUE(call(*auto_, "SetCurrentDir1", {Variant::Bstr("\\NOWHERE\\ELSE")}).boolVal());
  EXPECT_EQ(error(*auto_, "SetCurrentDir1", {Variant::Bstr("")}), 11033);
  ASSERT_TRUE(object(call(*auto_, "GetDirectory", {Variant::Bstr("docs\\old")})));
  EXPECT_EQ(call(*auto_, "GetCurrentDir").bstr(), "\\DOCS\\OLD");

  // Directories move by object; other classes are refused.
  Ref<CAutoObject> old = object(call(*auto_, "GetDirectory", {Variant::Bstr("\\OLD")}));
  Ref<CAutoObject> docs = object(call(*auto_, "GetDirectory", {Variant::Bstr("\\DOCS")}));
  EXPECT_EQ(error(*auto_, "MoveDirectory", {Variant::Dispatch(old), Variant::Dispatch(priorities())}), 11033);
  EXPECT_EQ(error(*old, "Move", {Variant::Bstr("\\ABSENT")}), 11033);
  makeDir("\\", "SPARE");
  Ref<CAutoObject> spare = object(call(*auto_, "GetDirectory", {Variant::Bstr("\\SPARE")}));
  EXPECT_TRUE(call(*auto_, "MoveDirectory", {Variant::Dispatch(spare), Variant::Dispatch(docs)}).boolVal());
  EXPECT_NE(dirAt("\\DOCS\\SPARE"), nullptr);

  // A session imported already: refused without a word; otherwise the view's command runs.
  auto* properties =
      dynamic_cast<fsgen::isogen::IsoPropertyContainer*>(view->GetFileSystem()->GetFileSystemProperties());
  ASSERT_NE(properties, nullptr);
  properties->SetFSysImportFlag(1);
  dialogs.shown.clear();
  EXPECT_FALSE(call(*auto_, "ImportMultisessionLayout").boolVal());
  EXPECT_TRUE(dialogs.shown.empty() && boxes.shown().empty());
  properties->SetFSysImportFlag(0);
  EXPECT_TRUE(call(*auto_, "ImportMultisessionLayout").boolVal());

  // The root removed empties the data layout.
  EXPECT_TRUE(call(*auto_, "RemoveDirectory", {Variant::Bstr("\\")}).boolVal());
  EXPECT_TRUE(db() == nullptr || view->IsLayoutEmpty());
  EXPECT_EQ(view->tree()->itemCount(), 0);
  EXPECT_EQ(error(*docs, "Name"), 11001);
}

TEST_F(DocsLayoutTest, StaleObjectsAnswerTheirErrorsWithoutTouchingFreedHandles) {
  // Removed through the object.
  Ref<CAutoObject> old = object(call(*auto_, "GetDirectory", {Variant::Bstr("\\OLD")}));
  EXPECT_TRUE(call(*old, "Remove").boolVal());
  EXPECT_EQ(error(*old, "Name"), 11001);
  EXPECT_EQ(error(*old, "GetSubDirectories"), 11001);

  // The view showing another directory, or its list refilled, leaves a file object alone.
  Ref<CAutoObject> readmeObject = file("\\DOCS\\README.TXT");
  ASSERT_TRUE(readmeObject);
  for (const char* shown : {"\\DOCS", "\\", "\\DOCS\\OLD"}) {
    ASSERT_TRUE(view->SetCurrentDirectory(shown));
    view->RefreshFileList();
    doc->UpdateAllViews(nullptr, dataview::kHintPriorities);
    EXPECT_EQ(call(*readmeObject, "FileName").bstr(), "\\DOCS\\README.TXT") << shown;
  }

  // A file removed in the view.
  view->RemoveNode(fileAt("\\DOCS\\README.TXT"), true, false);
  EXPECT_EQ(error(*readmeObject, "FileName"), 11000);
  EXPECT_EQ(error(*readmeObject, "GetLogicalBlockNumber"), 11000);

  // A file whose directory's file list was released.
  Ref<CAutoObject> a = file("\\DOCS\\OLD\\A.TXT");
  ASSERT_TRUE(a);
  DNode* oldDir = dirAt("\\DOCS\\OLD");
  view->SelectDirectory(db()->GetRootNode());
  view->RefreshFileList();
  while (oldDir->CacheUsers() > 0) oldDir->CacheFiles(0);
  EXPECT_EQ(error(*a, "GetFullPath"), 11000);

  // A reloaded layout takes every handle and family with it.
  Ref<CAutoObject> docs = object(call(*auto_, "GetDirectory", {Variant::Bstr("\\DOCS")}));
  Ref<CAutoObject> files = object(call(*docs, "Files"));
  Ref<CAutoObject> normalFamily = object(normal());
  ASSERT_TRUE(docs && files && normalFamily);
  doc->SetModifiedFlag(false);
  app->OnFileNew();
  QApplication::processEvents();
  EXPECT_EQ(error(*docs, "Name"), 11001);
  EXPECT_EQ(error(*files, "Count"), 11001);
  EXPECT_EQ(error(*normalFamily, "GetFileCount"), 11041);
}

TEST_F(DocsLayoutTest, FileObjectReadsAndWritesItsRecord) {
  Ref<CAutoObject> f = file("\\docs\\readme.txt");
  ASSERT_TRUE(f);
  EXPECT_EQ(call(*f, "FileName").bstr(), "\\DOCS\\README.TXT");
  put(*f, "FileName", Variant::Bstr("NEW.TXT"));
  EXPECT_EQ(call(*f, "FileName").bstr(), "\\DOCS\\NEW.TXT");
  EXPECT_EQ(call(*f, "GetFullPath").bstr(), "\\DOCS\\NEW.TXT");
  std::int32_t code = 0;
  put(*f, "FileName", Variant::Bstr(""), &code);
  EXPECT_EQ(code, 11033);
  // The source keeps its letter case.
  EXPECT_EQ(call(*f, "GetSourcePath").bstr(), readme);
  EXPECT_EQ(call(*f, "GetLogicalFileSize").i4(), 1000);

  // Real time is mode 3 with the flag; another mode afterwards reads as itself.
  FNode* node = fileAt("\\DOCS\\NEW.TXT");
  put(*f, "DataMode", Variant::I2(100));
  EXPECT_EQ(call(*f, "DataMode").i2(), 100);
  EXPECT_EQ(node->GetDataMode(), layoutdb::kMode2Form2);
  EXPECT_NE(node->GetRealTimeFlag(), 0);
  put(*f, "DataMode", Variant::I2(2));
  EXPECT_EQ(call(*f, "DataMode").i2(), 2);
  EXPECT_EQ(node->GetRealTimeFlag(), 0);

  // A fixed block over another fixed file answers that file's block.
  Ref<CAutoObject> a = file("\\DOCS\\OLD\\A.TXT");
  EXPECT_EQ(call(*a, "SetFixedLogicalBlockNumber", {Variant::I4(500)}).i4(), 0);
  EXPECT_TRUE(call(*a, "IsFixed").boolVal());
  EXPECT_EQ(call(*f, "SetFixedLogicalBlockNumber", {Variant::I4(501)}).i4(), 500);
  EXPECT_EQ(call(*object(call(*a, "FilePriority")), "PriorityPosition").i4(), 100000);

  // Lookups by name: a subdirectory's name is no file; a folder or a pattern adds nothing.
  Ref<CAutoObject> files = object(call(*auto_, "GetFiles", {Variant::Bstr("\\DOCS")}));
  ExcepInfo e;
  Variant r;
  Args args{Variant::Bstr("OLD")};
  ASSERT_EQ(files->Invoke(files->GetIDOfName("Item"), DISPATCH_METHOD, args, &r, &e), DISP_E_EXCEPTION);
  EXPECT_EQ(e.code, 11002);
  EXPECT_NE(e.description.find("OLD"), std::string::npos) << e.description;
  EXPECT_EQ(error(*files, "Add", {Variant::Bstr((dir / "src").string()), normal()}), 11002);
  EXPECT_EQ(error(*files, "Add", {Variant::Bstr((dir / "src" / "missing").string()), normal()}), 11002);
  const long before = db()->GetTotalFileCount();
  makeFile(dir / "src" / "*.txt", 5);  // a real file whose name is a pattern
  EXPECT_EQ(call(*files, "Add", {Variant::Bstr((dir / "src" / "*.txt").string()), normal()}).dispatch(), nullptr);
  EXPECT_EQ(db()->GetTotalFileCount(), before);
  // A plain file comes back as its object in the collection's directory.
  const std::string added = makeFile(dir / "src" / "Added.txt", 10);
  Ref<CAutoObject> made = object(call(*files, "Add", {Variant::Bstr(added), normal()}));
  ASSERT_TRUE(made);
  EXPECT_EQ(call(*made, "FileName").bstr(), "\\DOCS\\ADDED.TXT");
  EXPECT_EQ(call(*files, "Count").i4(), 2);
  EXPECT_TRUE(call(*files, "Remove", {Variant::Bstr("ADDED.TXT")}).boolVal());
  EXPECT_EQ(error(*made, "FileName"), 11000);
}

TEST_F(AutoViewTest, PriorityFamiliesByIndexNameAndEnumeration) {
  Ref<CAutoObject> all = priorities();
  call(*all, "Count");  // the layout database made
  dropDefaultFamilies();
  EXPECT_EQ(call(*all, "Count").i4(), 1);
  EXPECT_EQ(call(*all, "CountPrioritiesAboveNormal").i4(), 0);
  EXPECT_EQ(call(*all, "CountPrioritiesBelowNormal").i4(), 0);
  EXPECT_EQ(call(*object(normal()), "PriorityPosition").i4(), 0);
  for (std::int32_t n : {1, -1}) EXPECT_EQ(error(*all, "ItemByPriorityID", {Variant::I4(n)}), 11041) << n;

  Ref<CAutoObject> music = object(call(*all, "Add", {Variant::Bstr("Music"), Variant::I4(0)}));
  ASSERT_TRUE(music);
  EXPECT_EQ(call(*music, "PriorityPosition").i4(), 1);
  EXPECT_EQ(call(*all, "Count").i4(), 2);
  EXPECT_EQ(error(*all, "Add", {Variant::Bstr("music"), Variant::I4(0)}), 11041);
  EXPECT_EQ(error(*all, "Item", {Variant::Bstr("music")}), 11041);
  EXPECT_EQ(call(*object(call(*all, "Item", {Variant::Bstr("Music")})), "PriorityName").bstr(), "Music");
  // The same name again moves the family that has it.
  call(*all, "Add", {Variant::Bstr("Video"), Variant::I4(0)});
  call(*all, "Add", {Variant::Bstr("Low"), Variant::I4(-1)});
  Ref<CAutoObject> again = object(call(*all, "Add", {Variant::Bstr("Music"), Variant::I4(2)}));
  EXPECT_EQ(call(*again, "PriorityPosition").i4(), 2);
  EXPECT_EQ(call(*object(call(*all, "Item", {Variant::Bstr("Video")})), "PriorityPosition").i4(), 1);

  // Lowest below normal first, up to the highest above.
  Ref<CAutoObject> e = object(call(*all, "_NewEnum"));
  auto* en = dynamic_cast<CAutoEnum*>(e.get());
  ASSERT_NE(en, nullptr);
  std::vector<std::int32_t> positions;
  Variant item;
  std::uint32_t got = 0;
  while (en->Next(1, &item, &got) == S_OK && got == 1)
    positions.push_back(call(*object(item), "PriorityPosition").i4());
  EXPECT_EQ(positions, (std::vector<std::int32_t>{-1, 0, 1, 2}));

  // A deleted family's object fails; it does not read the freed family.
  ASSERT_TRUE(db()->DeleteFamilyAt(2));
  EXPECT_EQ(error(*again, "PriorityName"), 11041);
  EXPECT_EQ(error(*again, "GetFileAt", {Variant::I4(0)}), 11041);
  std::int32_t code = 0;
  put(*again, "PriorityPosition", Variant::I4(1), &code);
  EXPECT_EQ(code, 11041);
}

// The layout after an idle pass whose generation handed its data track over: a scripted generator
// stands in for the session's own, so every case gets ready tracks at once.
class GeneratedLayoutTest : public DocsLayoutTest {
 protected:
  void SetUp() override {
    DocsLayoutTest::SetUp();
    vbt = app->worker();
    ASSERT_NE(vbt, nullptr);
    fake = std::make_unique<engine::testing::FakeGenerator>(db(), nullptr, "ISO9660");
    fake->script = [this](engine::CVbt& w, const std::string& path) {
      ++runs;
      engine::tagTRACK_N_RESOURCE record;
      engine::DiscDescriptorBase* disc = w.GetDisc();
      if (!disc || !disc->BeginFileSysTrack(record, 1, path)) return fsgen::kIsoNotUsable;
      if (!disc->AddTrack(record, engine::kMode1)) return fsgen::kIsoTrackRefused;
      w.SetTracksReady(1);
      return fsgen::kIsoOk;
    };
    vbt->StopThread();
    vbt->SetGenerator(fake.get());
    document = Ref<CAutoDocument>::Adopt(new CAutoDocument(*app));
  }
  void TearDown() override {
    document = nullptr;
    if (vbt) {
      vbt->StopThread();
      // A switched file system registers its own generator; give the worker the session's again.
      engine::SesnDescriptor* first = doc->disc().GetFirstSession();
      vbt->SetGenerator(first && first->HasFileSystem() ? engine::GeneratorFileSystem::Of(*first).GetGenerator()
                                                        : nullptr);
    }
    fake.reset();
    DocsLayoutTest::TearDown();
  }
  // One idle pass run to its end: true when its tracks are ready.
  bool generate() {
    app->OnIdle(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (vbt->IsThreadRunning() && std::chrono::steady_clock::now() < until) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QApplication::processEvents();  // the track crosses as a posted message
    return !vbt->IsThreadRunning() && vbt->IsTracksReady();
  }
  std::int32_t freeSpace() { return call(*document, "EstimateFreeSpace").i4(); }

  engine::CVbt* vbt = nullptr;
  std::unique_ptr<engine::testing::FakeGenerator> fake;
  std::atomic<int> runs{0};
  Ref<CAutoDocument> document;
};

TEST_F(GeneratedLayoutTest, AddedFileLowersTheEstimateAndIsGeneratedAgain) {
  // The generated track's size is the fake's own: compare with the layout's estimate.
  const std::int64_t before = freeSpace();
  ASSERT_TRUE(generate());
  ASSERT_EQ(runs, 1);
  constexpr std::int32_t kSize = 4 * 1024 * 1024;
  ASSERT_TRUE(call(*auto_, "AddFile",
                   {Variant::Bstr("/mnt/Disc/Big.dat"), Variant::Bstr(""), normal(), Variant::Bstr(""),
                    Variant::Bstr(""), Variant::I4(kSize), Variant::I4(1000000000), Variant::Bool(false)})
                  .boolVal());
  EXPECT_FALSE(vbt->IsTracksReady());
  EXPECT_LE(freeSpace(), before - kSize);
  EXPECT_TRUE(vbt->NeedsRun());
  EXPECT_TRUE(generate());
  EXPECT_EQ(runs, 2);
}

// A client asks right after adding items, with no idle time between its calls: the wait starts the
// pass the add made due and answers as that pass ends. The long time is only a guard: a wait that
// ran it out would answer 0.
TEST_F(GeneratedLayoutTest, IsOptimizerDoneAfterAddItemsAnswersWithThePassThatCoversTheAdd) {
  auto optimizerDone = [&] { return call(*document, "IsOptimizerDone", {Variant::I4(60000)}).i2(); };
  const auto plain = fake->script;
  std::atomic<int> passes{0}, filesSeen{-1};
  struct Case {
    const char* what;
    std::function<fsgen::ISORETURN(engine::CVbt&, const std::string&)> pass;
    int answer;
  };
  const Case cases[] = {
      {"tracks made", plain, engine::kVbtWaitTracksReady},
      {"the controller asked for first",
       [plain](engine::CVbt& w, const std::string& path) {
         return w.SyncWithController() ? fsgen::kIsoStopped : plain(w, path);
       },
       engine::kVbtWaitRequest},
      {"a failure", [](engine::CVbt&, const std::string&) { return fsgen::kIsoCannotCreateTemp; },
       engine::kVbtWaitTimedOut},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->script = [&](engine::CVbt& w, const std::string& path) {
      ++passes;
      filesSeen = int(db()->GetTotalFileCount());
      return c.pass(w, path);
    };
    const int before = passes;
    ASSERT_EQ(addItems(makeFile(dir / "src" / ("added" + std::to_string(++n) + ".txt"), 2000), false), 1);
    EXPECT_EQ(optimizerDone(), c.answer);
    EXPECT_EQ(passes, before + 1);
    EXPECT_EQ(filesSeen, int(db()->GetTotalFileCount())) << "a pass that began before the add";
    if (c.answer == engine::kVbtWaitTracksReady) {
      EXPECT_EQ(optimizerDone(), engine::kVbtWaitTracksReady);
      EXPECT_EQ(passes, before + 1) << "ready tracks are not generated again";
    }
    if (c.answer == engine::kVbtWaitRequest) vbt->Continue();
  }

  // Restarts held back by the client: nothing starts, and only the time runs out.
  fake->script = plain;
  call(*document, "StopOptimizerRestart");
  const int before = runs;
  ASSERT_EQ(addItems(makeFile(dir / "src" / "held.txt", 2000), false), 1);
  EXPECT_EQ(call(*document, "IsOptimizerDone", {Variant::I4(0)}).i2(), engine::kVbtWaitTimedOut);
  EXPECT_EQ(runs, before);
  call(*document, "StartOptimizerRestart");
  EXPECT_EQ(optimizerDone(), engine::kVbtWaitTracksReady);
  EXPECT_EQ(runs, before + 1);
}

// The worker signals ready tracks once it has posted them; until the main window has put them into
// the session, the estimate is still the layout's.
TEST_F(GeneratedLayoutTest, TheEstimateCountsTheLayoutUntilTheGeneratedTrackArrives) {
  const std::int32_t layout = freeSpace();
  app->OnIdle(1);
  // The worker may be through already: what counts is that the idle pass ran it once.
  ASSERT_EQ(vbt->WaitTracksReady(60000), engine::kVbtWaitTracksReady);
  ASSERT_EQ(runs, 1);
  ASSERT_TRUE(doc->disc().HandOverPending());
  EXPECT_EQ(freeSpace(), layout);
  QApplication::processEvents();
  ASSERT_FALSE(doc->disc().HandOverPending());
  EXPECT_GT(doc->disc().GetFirstSession()->GetTrackCount(), 0);
}

// While a generation's data track stands before the layout's audio tracks, a script still numbers
// the layout's own tracks, as the track list does.
TEST_F(GeneratedLayoutTest, AScriptNumbersTheLayoutsTracksWhileAGenerationsTrackStandsBeforeThem) {
  for (const char* name : {"one", "two"}) {
    const fs::path wav = dir / (std::string(name) + ".wav");
    platform::testing::writeFile(wav, platform::testing::cdWave(75, 1));
    engine::TrackDescriptor* track = nullptr;
    ASSERT_EQ(doc->AddWaveTrack(wav.string(), &track), 0);
    track->SetName(name);
  }
  ASSERT_TRUE(generate());
  ASSERT_EQ(doc->GetTrackCount(), 3);
  ASSERT_NE(doc->GetTrack(0)->trackType(), common::kTrackAudio);
  ASSERT_NE(app->mainFrame()->masterView(), nullptr);
  Ref<CAutoAudioView> audio = CAutoAudioView::Of(*app->mainFrame()->masterView(), app.get());
  auto item = [&](int n) { return object(call(*audio, "Item", {Variant::I2(std::int16_t(n))})); };

  EXPECT_EQ(call(*audio, "Count").i2(), 2);
  EXPECT_EQ(call(*item(1), "TrackName").bstr(), "one");
  EXPECT_EQ(call(*item(2), "TrackID").i2(), 2);
  Variant items[3];
  std::uint32_t got = 0;
  dynamic_cast<CAutoEnum&>(*object(call(*audio, "_NewEnum"))).Next(3, items, &got);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(call(*items[1].dispatchRef(), "TrackName").bstr(), "two");
  call(*audio, "DeleteTrack1", {Variant::I2(1)});
  EXPECT_EQ(call(*audio, "Count").i2(), 1);
  EXPECT_EQ(call(*item(1), "TrackName").bstr(), "two");
}

TEST_F(GeneratedLayoutTest, LayoutChangesDropTheGeneratedTracksAndReadsKeepThem) {
  // Taken before any generation: the view's own lookups stop the worker on every call.
  Ref<CAutoObject> docs = object(call(*auto_, "GetDirectory", {Variant::Bstr("\\DOCS")}));
  Ref<CAutoObject> docsFiles = object(call(*docs, "Files"));
  Ref<CAutoObject> oldFiles = object(call(*object(call(*auto_, "GetDirectory", {Variant::Bstr("\\OLD")})), "Files"));
  Ref<CAutoObject> readme = file("\\DOCS\\README.TXT");
  Ref<CAutoObject> prios = priorities();
  auto priority = [&](const char* name) { return object(call(*prios, "Item", {Variant::Bstr(name)})); };
  auto fileSystems = [&] { return object(call(*document, "GetFileSystems")); };
  auto fileSystem = [&] { return object(call(*fileSystems(), "Item", {Variant::Bstr("")})); };
  const std::string normalName = call(*object(normal()), "PriorityName").bstr();
  struct Case {
    const char* what;
    std::function<void()> run;
    bool changes;
  };
  const Case cases[] = {
      {"estimate", [&] { freeSpace(); }, false},
      {"file by name", [&] { object(call(*docsFiles, "Item", {Variant::Bstr("README.TXT")})); }, false},
      {"file's block", [&] { call(*readme, "GetLogicalBlockNumber"); }, false},
      {"priority count", [&] { call(*prios, "Count"); }, false},
      {"priority by id", [&] { object(call(*prios, "ItemByPriorityID", {Variant::I4(0)})); }, false},
      {"priority name", [&] { call(*priority(normalName.c_str()), "PriorityName"); }, false},
      {"priority's files", [&] { call(*priority(normalName.c_str()), "GetFileCount"); }, false},
      {"volume label", [&] { call(*fileSystem(), "VolumeLabel"); }, false},
      {"file-system name", [&] { call(*fileSystem(), "GetFileSystemName"); }, false},
      {"file-system count", [&] { call(*fileSystems(), "Count"); }, false},
      {"file moved", [&] { EXPECT_TRUE(call(*readme, "Move", {Variant::Bstr("\\OLD")}).boolVal()); }, true},
      {"file removed", [&] { EXPECT_TRUE(call(*oldFiles, "Remove", {Variant::Bstr("README.TXT")}).boolVal()); }, true},
      {"subdirectory added",
       [&] {
         object(
             call(*docs, "AddSubDirectory", {Variant::Bstr((dir / "src").string()), Variant::Bool(false), normal()}));
       },
       true},
      {"priority added",
       [&] {
         object(call(*prios, "Add", {Variant::Bstr("Early"), Variant::I4(1)}));
       },
       true},
      {"priority moved", [&] { put(*priority("Early"), "PriorityPosition", Variant::I4(1)); }, true},
      {"priority renamed", [&] { put(*priority("Early"), "PriorityName", Variant::Bstr("First")); }, true},
      {"volume label set", [&] { put(*fileSystem(), "VolumeLabel", Variant::Bstr("NEWLABEL")); }, true},
      {"file-system type set", [&] { put(*fileSystem(), "FileSystemType", Variant::I2(1)); }, true},
      {"defaults loaded", [&] { call(*fileSystem(), "GetDefaultProperties"); }, true},
      {"file system switched", [&] { call(*fileSystems(), "SetCurrentFileSystemType", {Variant::Bstr("Joliet")}); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(generate());
    c.run();
    EXPECT_EQ(vbt->IsTracksReady(), !c.changes);
    EXPECT_EQ(vbt->NeedsRun(), c.changes);
    if (c.changes) {
      EXPECT_EQ(doc->disc().GetFirstSession()->GetTrackCount(), 0);
    }
  }
}

TEST_F(AutoViewTest, AddFileDescribedByTheClient) {
  const Variant family = normal();
  auto add = [&](const std::string& source, std::int32_t size, const std::string& label = "",
                 const std::string& volume = "") {
    return call(*auto_, "AddFile",
                {Variant::Bstr(source), Variant::Bstr(""), family, Variant::Bstr(label), Variant::Bstr(volume),
                 Variant::I4(size), Variant::I4(1000000000), Variant::Bool(false)})
        .boolVal();
  };
  ASSERT_TRUE(call(*auto_, "SetCurrentDir1", {Variant::Bstr("\\")}).boolVal());
  // Nothing added: no size, or a source too short to name a file.
  EXPECT_FALSE(add("/mnt/Disc/File.dat", 0));
  EXPECT_FALSE(add("/ab", 10));
  EXPECT_EQ(error(*auto_, "AddFile",
                  {Variant::Bstr("/x/y.dat"), Variant::Bstr(""), Variant::Dispatch(auto_), Variant::Bstr(""),
                   Variant::Bstr(""), Variant::I4(1), Variant::I4(0), Variant::Bool(true)}),
            11033);

  EXPECT_TRUE(add("/mnt/Disc/File.dat", 12345, "Disc One", "Music Disc"));
  FNode* f = fileAt("\\FILE.DAT");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 12345);
  EXPECT_EQ(f->GetTime(), 1000000000);
  EXPECT_NE(f->IsOnRemovableMedia(), 0);
  std::string source, label;
  EXPECT_EQ(f->GetSourcePath(source), "/mnt/Disc/File.dat");
  EXPECT_EQ(f->GetVolumeLabel(label), "DISC ONE");
  EXPECT_EQ(engine::MapVolumeName("DISC ONE"), "Music Disc");

  // A name the user refuses on an empty layout: nothing added, the view starts afresh.
  doc->SetModifiedFlag(false);
  app->OnFileNew();
  ASSERT_TRUE(call(*auto_, "SetCurrentDir1", {Variant::Bstr("\\")}).boolVal());
  dialogs.shown.clear();  // the invalid-name question is cancelled
  EXPECT_FALSE(add("/mnt/Disc/a name far too long for the disc's rules and then some.data", 10));
  EXPECT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(view->tree()->itemCount(), 0);
}

class JolietAutoView : public AutoLayoutTest {
  void prepareProfile(discforge::preferences::MemoryProfile& p) override {
    p.writeString("File System Properties", "DefaultFileSystem", "Joliet");
  }
};

// On Joliet a client's file keeps its name as given, as Add Items keeps a source's, and so does a
// rename; one that meets a name the layout holds in another case is refused (FALSE to the
// client), never put in its place.
TEST_F(JolietAutoView, AddFileKeepsTheNamesCase) {
  auto add = [&](const std::string& source) {
    return call(*auto_, "AddFile",
                {Variant::Bstr(source), Variant::Bstr(""), normal(), Variant::Bstr(""), Variant::Bstr(""),
                 Variant::I4(10), Variant::I4(1000000000), Variant::Bool(false)})
        .boolVal();
  };
  ASSERT_TRUE(call(*auto_, "SetCurrentDir1", {Variant::Bstr("\\")}).boolVal());
  ASSERT_EQ(view->GetFileSystem()->GetFileSysType(), fsgen::kFSysJoliet);
  EXPECT_TRUE(add("/mnt/Disc/readme.txt"));
  ASSERT_NE(fileAt("\\readme.txt"), nullptr);
  EXPECT_EQ(fileAt("\\readme.txt")->GetName(), "readme.txt");
  EXPECT_FALSE(add("/mnt/Disc/README.txt"));
  EXPECT_EQ(db()->GetTotalFileCount(), 1);
  std::string source;
  EXPECT_EQ(fileAt("\\readme.txt")->GetSourcePath(source), "/mnt/Disc/readme.txt");
  // A rename keeps the case given too.
  put(*file("\\readme.txt"), "FileName", Variant::Bstr("ReadMe.md"));
  ASSERT_NE(fileAt("\\ReadMe.md"), nullptr);
  EXPECT_EQ(fileAt("\\ReadMe.md")->GetName(), "ReadMe.md");
}

}  // namespace
