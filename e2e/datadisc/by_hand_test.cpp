// Scenario "data disc by hand": discforge in process over its simulated recorder. A tree is added
// in the Data Files view, one file is given a priority of its own, "Create Disc image from Layout"
// writes an image and "Create CD from Disc image" records it; the recorded disc is judged as BIN/CUE
// by outside tools. Also the faults a user meets on the way: a source file gone before generation
// and a full disk while saving the layout, each ending with the program's message and nothing
// already saved lost.
#include <sys/statvfs.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>

#include "apps/discforge/shell/prompt_dialogs.h"
#include "apps/discforge/shell/tests/recording_app_fixture.h"
#include "datadisc_tree.h"
#include "model/database/database.h"
#include "model/database/family.h"
#include "model/engine/disc_image_file.h"

namespace e2e::datadisc {
namespace {

using discforge::shell::testing::RecordingAppTest;
using platform::testing::readFile;
using platform::testing::runTool;

constexpr unsigned kCreateImageFromLayout = 32816, kCreateCdFromImage = 32817;
constexpr unsigned kFileSave = 0xE103, kFileSaveAs = 0xE104;

class DataDiscByHand : public RecordingAppTest {
 protected:
  // A Joliet layout, as a user who wants long names chooses in the file-system properties.
  void start() override {
    auto p = std::make_unique<discforge::preferences::MemoryProfile>();
    p->writeInt("Disc Wizard", "bLoadOnFileNew", 0);
    p->writeString("File System Properties", "DefaultFileSystem", "Joliet");
    profile = p.get();
    app = std::make_unique<discforge::shell::CCDWriterApp>(QStringList{"discforge", "-Automation"}, std::move(p));
    ASSERT_TRUE(app->InitInstance());
  }

  // The tree added through the view: the top-level entries with the normal priority, the odd-sized
  // file under a new priority placed before all others.
  void buildLayout(const fs::path& tree) {
    discforge::shell::CCDWriterDoc& doc = *app->document();
    doc.CreateDefaultFileSystem();
    app->mainFrame()->executeCommand(32799);
    auto* view = app->mainFrame()->dataView();
    ASSERT_NE(view, nullptr);
    std::vector<std::string> normal;
    for (const std::string& e : kNormalEntries) normal.push_back((tree / e).string());
    ASSERT_EQ(view->AddFiles(normal, false, nullptr, false), entriesBelow(normal));
    layoutdb::Database* db = view->GetDatabase();
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->AddFamily("First"));
    layoutdb::Family* first = db->GetFamilyAt(db->GetFamilyCountPositive());
    ASSERT_NE(first, nullptr);
    first->SetPosition(1);
    ASSERT_EQ(view->AddFiles({(tree / kFirstEntry).string()}, false, first, false), 1);
    ASSERT_TRUE(doc.HasContents());
  }

  // "Create Disc image from Layout" into `image`; what the command left there.
  void createImage(const fs::path& image) {
    dialogs.answer(QString::fromStdString(image.string()));
    app->mainFrame()->executeCommand(kCreateImageFromLayout);
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& b : boxes.shown()) out.push_back(b.text.toStdString());
    return out;
  }
};

TEST_F(DataDiscByHand, TreeRecordedFromItsImageReadsBackByteForByte) {
  const fs::path tree = home() / "tree";
  const auto files = makeTree(tree);
  buildLayout(tree);
  ASSERT_FALSE(HasFailure());
  const fs::path image = home() / "layout.cif";
  createImage(image);
  ASSERT_TRUE(fs::exists(image)) << ::testing::PrintToString(messages());
  EXPECT_TRUE(::engine::CDiscImageFile(image.string()).IsValid());

  dialogs.answer(QString::fromStdString(image.string()));
  app->mainFrame()->executeCommand(kCreateCdFromImage);
  EXPECT_EQ(sheetsShown, 1);
  EXPECT_EQ(progressShown, 2);
  EXPECT_TRUE(otherDialogs.empty()) << ::testing::PrintToString(otherDialogs);
  const fs::path disc = discOf("Recorder");
  stop();  // the recorder's disc file is complete once the program has let it go
  exportAndCut(disc, home() / "out");
  judgeImage(home() / "out" / "track01.iso", home() / "out", files);
}

// A source file deleted after it was added: generation ends with the program's message, the image
// that was there before stays as it was, and so does the layout saved before.
TEST_F(DataDiscByHand, SourceRemovedBeforeGenerationEndsWithAMessageAndLosesNothing) {
  const fs::path tree = home() / "tree";
  makeTree(tree);
  buildLayout(tree);
  ASSERT_FALSE(HasFailure());
  const fs::path layout = home() / "saved.cl2";
  dialogs.answer(QString::fromStdString(layout.string()));
  ASSERT_TRUE(app->mainFrame()->executeCommand(kFileSaveAs));
  ASSERT_TRUE(fs::exists(layout));
  const Bytes savedLayout = readFile(layout);
  const fs::path image = home() / "layout.cif";
  const Bytes oldImage = pattern(5000, 17);
  platform::testing::writeFile(image, oldImage);

  // The generator's warning is answered with Stop, as it advises.
  std::vector<std::string> asked;
  ui::CDialog::setModalRunner([this, &asked](ui::CDialog& d) -> int {
    auto* prompt = dynamic_cast<discforge::shell::CGeneratorPromptDlg*>(&d);
    if (!prompt) return runDialog(d);
    d.show();
    std::string text;
    for (QLabel* l : d.findChildren<QLabel*>()) text += l->text().toStdString() + "\n";
    asked.push_back(text);
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->text() == "&Stop") b->click();
    return d.result();
  });
  fs::remove(tree / "Photos" / "2024" / "deep" / "er" / "leaf.bin");
  boxes.clear();
  createImage(image);
  ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(asked);
  EXPECT_EQ(
      asked[0].rfind("WARNING: Some source files have been moved or deleted since the disc layout was created.", 0), 0u)
      << asked[0];
  ASSERT_EQ(progressTexts.size(), 1u);
  EXPECT_NE(progressTexts[0], "Completed without errors") << ::testing::PrintToString(progressTexts);
  EXPECT_EQ(readFile(image), oldImage);
  EXPECT_EQ(readFile(layout), savedLayout);
  for (const auto& e : fs::directory_iterator(home()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Saving the layout onto a disk with no room: the program's message; the layout file saved before
// is intact and no temporary file is left. A full device as the target always; the layout's own
// file on a small file system that fills up where a private mount can be made.
TEST_F(DataDiscByHand, FullDiskWhileSavingKeepsTheSavedLayout) {
  const fs::path tree = home() / "tree";
  makeTree(tree);
  buildLayout(tree);
  ASSERT_FALSE(HasFailure());

  boxes.clear();
  dialogs.answer("/dev/full");
  ASSERT_TRUE(app->mainFrame()->executeCommand(kFileSaveAs));
  EXPECT_EQ(messages(), std::vector<std::string>{"Discforge cannot write to \"/dev/full\".  The disk is full."});

  const fs::path small = home() / "small";
  fs::create_directories(small);
  std::string out;
  if (!std::getenv("E2E_DATADISC_PRIVATE_MOUNTS") ||
      runTool({"mount", "-t", "tmpfs", "-o", "size=8m", "none", small.string()}, &out) != 0) {
    GTEST_SKIP() << "no private mount for a small file system here: " << out;
  }
  const fs::path layout = small / "saved.cl2";
  dialogs.answer(QString::fromStdString(layout.string()));
  ASSERT_TRUE(app->mainFrame()->executeCommand(kFileSaveAs));
  const Bytes saved = readFile(layout);
  ASSERT_FALSE(saved.empty());
  // Fill the rest of the file system.
  {
    FILE* f = std::fopen((small / "filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const Bytes block(4096, 0x5A);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  ASSERT_TRUE(app->mainFrame()->dataView()->AddFiles({(tree / "Photos").string()}, false, nullptr, false) >= 0);
  app->document()->SetModifiedFlag(true);
  boxes.clear();
  app->mainFrame()->executeCommand(kFileSave);
  EXPECT_EQ(messages(),
            std::vector<std::string>{"Discforge cannot write to \"" + layout.string() + "\".  The disk is full."});
  EXPECT_EQ(readFile(layout), saved);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(small)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"filler", "saved.cl2"}));
  EXPECT_TRUE(app->document()->IsModified());
  runTool({"umount", small.string()}, &out);
}

}  // namespace
}  // namespace e2e::datadisc
