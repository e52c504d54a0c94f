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

using discforge::automation::testing::BusCall;
using discforge::automation::testing::BusError;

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
  const WireValue dataPath = BusCall(doc, "GetDataObject");
  ASSERT_EQ(dataPath.type, 'o');
  ASSERT_NE(dataPath.text, kNullObjectPath);
  CDispatchDriver data = doc.Object(dataPath);
  CDispatchDriver families = doc.Object(BusCall(data, "GetPriorities"));
  const WireValue normal = BusCall(families, "ItemByPriorityID", {WireValue::Int32(0)});
  ASSERT_EQ(normal.type, 'o');

  // The pattern is matched as the names are spelled; the FIFO and the folder stay out.
  EXPECT_EQ(BusCall(data, "AddItems2", {WireValue::String((src / "*.TXT").string()), WireValue::Boolean(false), normal})
                .integer,
            1);
  EXPECT_EQ(BusCall(data, "AddItems2", {WireValue::String((src / "Notes").string()), WireValue::Boolean(true), normal})
                .integer,
            2);
  CDispatchDriver a = doc.Object(BusCall(data, "GetFile", {WireValue::String("\\a.txt")}));
  EXPECT_EQ(BusCall(a, "FileName").text, "\\A.TXT");
  EXPECT_EQ(BusCall(a, "GetSourcePath").text, (src / "A.TXT").string());
  EXPECT_EQ(BusCall(a, "GetLogicalFileSize").integer, 3000);

  // A family made by the client takes the file.
  CDispatchDriver music = doc.Object(BusCall(families, "Add", {WireValue::String("Music"), WireValue::Int32(0)}));
  EXPECT_EQ(BusCall(families, "Count").integer, 2);
  EXPECT_EQ(BusError(families, "Item", {WireValue::String("music")}), 11041);
  BusCall(a, "FilePriority", {WireValue::Path(music.path().toStdString())}, nullptr, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(BusCall(music, "GetFileCount").integer, 1);

  // A directory removed through its object is stale; so is its file list and the file in it.
  CDispatchDriver notes = doc.Object(BusCall(data, "GetDirectory", {WireValue::String("\\NOTES")}));
  CDispatchDriver notesFiles = doc.Object(BusCall(notes, "Files"));
  CDispatchDriver c = doc.Object(BusCall(notesFiles, "Item", {WireValue::String("C.TXT")}));
  EXPECT_EQ(BusCall(notesFiles, "Count").integer, 1);
  EXPECT_TRUE(BusCall(notes, "Remove").integer != 0);
  EXPECT_EQ(BusError(notes, "Name"), 11001);
  EXPECT_EQ(BusError(notesFiles, "Count"), 11001);
  EXPECT_EQ(BusError(c, "FileName"), 11000);
  // A file name that is a directory's is no file.
  CDispatchDriver rootFiles = doc.Object(BusCall(data, "GetFiles", {WireValue::Empty()}));
  EXPECT_EQ(BusCall(rootFiles, "Count").integer, 1);
  EXPECT_EQ(BusCall(data, "GetFiles", {WireValue::String("")}).text, kNullObjectPath);
  EXPECT_TRUE(BusCall(data, "RemoveDirectory", {WireValue::String("\\")}).integer != 0);
  EXPECT_EQ(BusError(a, "FileName"), 11000);
}

// A client's first calls on a fresh document: the directory it makes current takes the file.
TEST(LayoutAcrossTheBus, AFreshDocumentTakesFilesInTheDirectoryMadeCurrent) {
  const fs::path src = fs::path(std::getenv(kHomeVariable)) / "tmp" / "Fresh";
  write(src / "IMG0001.PCD", 4096);
  CDispatchDriver doc;
  std::string why;
  ASSERT_TRUE(doc.CreateDispatch(kProgId, &why)) << why;
  CDispatchDriver data = doc.Object(BusCall(doc, "GetDataObject"));
  CDispatchDriver families = doc.Object(BusCall(data, "GetPriorities"));
  const WireValue normal = BusCall(families, "ItemByPriorityID", {WireValue::Int32(0)});
  EXPECT_TRUE(BusCall(data, "SetCurrentDir1", {WireValue::String("\\HALVANE")}).integer != 0);
  EXPECT_TRUE(
      BusCall(data, "AddFile",
              {WireValue::String((src / "IMG0001.PCD").string()), WireValue::String(""), normal, WireValue::String(""),
               WireValue::String(""), WireValue::Int32(4096), WireValue::Int32(0), WireValue::Boolean(false)})
          .integer != 0);
  CDispatchDriver file = doc.Object(BusCall(data, "GetFile", {WireValue::String("\\HALVANE\\IMG0001.PCD")}));
  EXPECT_EQ(BusCall(file, "GetSourcePath").text, (src / "IMG0001.PCD").string());
}

}  // namespace

int main(int argc, char** argv) {
  return discforge::automation::testing::BusTestMain(argc, argv, kHomeVariable, DISCFORGE_PROGRAM, kProgId);
}
