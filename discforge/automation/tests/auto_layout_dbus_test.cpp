// A client builds a data layout across the session bus: discforge started by D-Bus activation,
// its data view object, a pattern added from a source tree, the directory, file and priority
// objects, and stale objects that answer their errors across the bus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>

#include <filesystem>
#include <string>

#include "platform/automation/dispatch_driver.h"
#include "platform/core/testing/test_env.h"
#include "session_bus_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::automation;

constexpr const char* kHomeVariable = "AUTO_LAYOUT_DBUS_TEST_HOME";
constexpr const char* kProgId = "Discforge.Document.1";

// A member by name; an automation error's code goes to `code`.
WireValue call(CDispatchDriver& o, const char* name, const std::vector<WireValue>& args = {},
               std::int32_t* code = nullptr, std::uint16_t kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
  const DISPID id = o.GetIDOfName(name);
  EXPECT_NE(id, DISPID_UNKNOWN) << name;
  try {
    WireValue r = o.Invoke(id, kind, args);
    if (code) *code = 0;
    return r;
  } catch (const AutomationException& x) {
    if (!code) ADD_FAILURE() << name << ": " << x.code() << " " << x.description();
    if (code) *code = x.code();
  }
  return {};
}

std::int32_t error(CDispatchDriver& o, const char* name, const std::vector<WireValue>& args = {}) {
  std::int32_t code = -1;
  call(o, name, args, &code);
  return code;
}

void write(const fs::path& p, std::size_t size) {
  fs::create_directories(p.parent_path());
  platform::testing::writeFile(p, std::vector<std::uint8_t>(size, 'x'));
}

TEST(LayoutAcrossTheBus, ClientFillsTheDataLayout) {
  const fs::path src = fs::path(std::getenv(kHomeVariable)) / "tmp" / "Source";
  write(src / "A.TXT", 3000);
  write(src / "b.txt", 10);
  write(src / "Notes" / "C.TXT", 20);
  ASSERT_EQ(::mkfifo((src / "pipe.TXT").c_str(), 0600), 0);

  CDispatchDriver doc;
  std::string why;
  ASSERT_TRUE(doc.CreateDispatch(kProgId, &why)) << why;
  const WireValue dataPath = call(doc, "GetDataObject");
  ASSERT_EQ(dataPath.type, 'o');
  ASSERT_NE(dataPath.text, kNullObjectPath);
  CDispatchDriver data = doc.Object(dataPath);
  CDispatchDriver families = doc.Object(call(data, "GetPriorities"));
  const WireValue normal = call(families, "ItemByPriorityID", {WireValue::Int32(0)});
  ASSERT_EQ(normal.type, 'o');

  // The pattern is matched as the names are spelled; the FIFO and the folder stay out.
  EXPECT_EQ(call(data, "AddItems2", {WireValue::String((src / "*.TXT").string()), WireValue::Boolean(false), normal})
                .integer,
            1);
  EXPECT_EQ(call(data, "AddItems2", {WireValue::String((src / "Notes").string()), WireValue::Boolean(true), normal})
                .integer,
            2);
  CDispatchDriver a = doc.Object(call(data, "GetFile", {WireValue::String("\\a.txt")}));
  EXPECT_EQ(call(a, "FileName").text, "\\A.TXT");
  EXPECT_EQ(call(a, "GetSourcePath").text, (src / "A.TXT").string());
  EXPECT_EQ(call(a, "GetLogicalFileSize").integer, 3000);

  // A family made by the client takes the file.
  CDispatchDriver music = doc.Object(call(families, "Add", {WireValue::String("Music"), WireValue::Int32(0)}));
  EXPECT_EQ(call(families, "Count").integer, 2);
  EXPECT_EQ(error(families, "Item", {WireValue::String("music")}), 11041);
  call(a, "FilePriority", {WireValue::Path(music.path().toStdString())}, nullptr, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(call(music, "GetFileCount").integer, 1);

  // A directory removed through its object is stale; so is its file list and the file in it.
  CDispatchDriver notes = doc.Object(call(data, "GetDirectory", {WireValue::String("\\NOTES")}));
  CDispatchDriver notesFiles = doc.Object(call(notes, "Files"));
  CDispatchDriver c = doc.Object(call(notesFiles, "Item", {WireValue::String("C.TXT")}));
  EXPECT_EQ(call(notesFiles, "Count").integer, 1);
  EXPECT_TRUE(call(notes, "Remove").integer != 0);
  EXPECT_EQ(error(notes, "Name"), 11001);
  EXPECT_EQ(error(notesFiles, "Count"), 11001);
  EXPECT_EQ(error(c, "FileName"), 11000);
  // A file name that is a directory's is no file.
  CDispatchDriver rootFiles = doc.Object(call(data, "GetFiles", {WireValue::Empty()}));
  EXPECT_EQ(call(rootFiles, "Count").integer, 1);
  EXPECT_EQ(call(data, "GetFiles", {WireValue::String("")}).text, kNullObjectPath);
  EXPECT_TRUE(call(data, "RemoveDirectory", {WireValue::String("\\")}).integer != 0);
  EXPECT_EQ(error(a, "FileName"), 11000);
}

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0;
  if (!listing && !std::getenv(kHomeVariable))
    return discforge::automation::testing::RunUnderSessionBus(argc, argv, kHomeVariable, DISCFORGE_PROGRAM, kProgId);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
