// The recorder, preference and file-system objects in process, over a discforge started for
// automation with its simulated drives; the recording methods' argument checks.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>

#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/automation/auto_filesystems.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/dataview/tests/image_oracle.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/file_sys_data_resource.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/vbt.h"
#include "model/preferences/global_preferences.h"
#include "model/preferences/profile_store.h"
#include "platform/automation/auto_enum.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/transport.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"

namespace {

using namespace discforge;
using namespace platform::automation;
namespace fs = std::filesystem;
using platform::testing::runTool;

// An object of the client's own, not of the server.
class CForeign : public CAutoObject {
 public:
  // Lets the object be passed wherever an automation object is accepted while belonging to none of
  // the server's classes, so a type check has something well formed to refuse.
  const char* className() const override { return "CForeign"; }
  const DispatchMap& dispatchMap() const override {
    // Static because the function returns a reference, which must outlive the call. The map is
    // empty, so the object offers no members of its own.
    static const DispatchMap none;
    return none;
  }
};

// Opens the registry key under which the recorders are configured. Tests write "nullDevice" or
// "scsi1" here before they call ScanBus, and read back "default" after setting a default recorder.
platform::RegistryKey devices() { return platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey); }

// An automation date from its parts: days since 30 December 1899, the time of day as a fraction
// that counts away from zero (so before the epoch it is subtracted).
double AutoDate(int y, int m, int d, int hh, int mm, int ss) {
  std::tm t{};
  // Noon puts the value half a day past midnight, so the floor below gives the whole day on either
  // side of 1970 without depending on an exact division.
  t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = 12;
  // 25569 is the number of days from 30 December 1899 to 1 January 1970. For 1 January 1970 the
  // noon value is 0.5, its floor 0, and the result 25569; for 30 December 1899 the floor is -25569
  // and the result 0.
  const double days = std::floor((double(timegm(&t)) / 86400.0)) + 25569;
  const double time = (hh * 3600 + mm * 60 + ss) / 86400.0;
  // For 1 January 1800 at 00:00:01 the day number is negative, so the second makes the value
  // smaller by 1/86400. Day 0 itself counts as not negative: 6:00 on 30 December 1899 is 0.25.
  return days < 0 ? days - time : days + time;
}

// Runs a whole application in the test process and drives it as a client would, by member name
// through Invoke. start() and stop() are separate from SetUp and TearDown so that a derived
// fixture can restart the application in the middle of its own set-up.
class AutoObjectsTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    start();
  }
  void TearDown() override {
    // The application has to exit before the base fixture takes down the environment it was
    // running in.
    stop();
    HomeFixture::TearDown();
  }
  void start() {
    // The settings go in before the profile is handed over, because the application may read them
    // while it is constructed and initialised. The plain pointer is kept since the tests inspect
    // the writes after ownership has moved to the application.
    auto p = std::make_unique<preferences::MemoryProfile>();
    p->writeInt("Disc Wizard", "bLoadOnFileNew", 0);
    // A bound this small lets the sector tests reach it exactly with 16 blocks and pass it with
    // 17.
    p->writeInt("Settings", "AutomationReadLimit", 16);
    profile = p.get();
    app = std::make_unique<shell::CCDWriterApp>(QStringList{"discforge", "-Automation"}, std::move(p));
    ASSERT_TRUE(app->InitInstance());
    // Adopt takes over the reference the new object is born with, so dropping `doc` is enough to
    // release it.
    doc = Ref<automation::CAutoDocument>::Adopt(new automation::CAutoDocument(*app));
  }
  void stop() {
    // The document object was built on a reference to the application, so it is released first.
    // The early return after it makes a second stop() harmless, as when TearDown follows a stop().
    doc = nullptr;
    if (!app) return;
    // Tests leave tracks, files and changed properties in the layout. Clearing the flag first
    // makes the exit find a layout that counts as unmodified.
    app->document()->SetModifiedFlag(false);
    app->ExitInstance();
    app.reset();
  }

  // The member's result; an automation error's code goes to `code` (else the call must succeed).
  Variant call(CAutoObject& o, const char* name, Args args = {}, std::int32_t* code = nullptr,
               std::uint16_t kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
    Variant r;
    ExcepInfo e;
    // An unknown name is reported here under its own name, and the call still goes on, so a
    // misspelt member shows up as such and not just as a failed Invoke.
    const DISPID id = o.GetIDOfName(name);
    EXPECT_NE(id, DISPID_UNKNOWN) << name;
    const HRESULT hr = o.Invoke(id, kind, args, &r, &e);
    // With `code` given, failure is an outcome to compare: an exception yields the server's own
    // number, such as 11005, another failure yields the HRESULT itself, and success yields S_OK,
    // which is 0.
    if (code)
      *code = hr == DISP_E_EXCEPTION ? e.code : hr;
    else
      EXPECT_EQ(hr, S_OK) << name << ": " << e.code << " " << e.description;
    return r;
  }
  // The error code of a call (0 when it succeeded).
  std::int32_t error(CAutoObject& o, const char* name, Args args = {},
                     std::uint16_t kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
    std::int32_t code = 0;
    // Passing a code pointer is what keeps call() from treating the failure as a test failure; the
    // result value is dropped.
    call(o, name, std::move(args), &code, kind);
    return code;
  }
  std::int32_t put(CAutoObject& o, const char* name, Variant v) {
    // A property put carries the new value as its single argument and uses the put flag alone,
    // unlike the default of call(), which covers methods and property reads together.
    return error(o, name, {std::move(v)}, DISPATCH_PROPERTYPUT);
  }
  Ref<CAutoObject> object(CAutoObject& o, const char* name, Args args = {}) {
    // The reference is taken out of the temporary result, so the object stays alive after the
    // Variant that delivered it is gone.
    return call(o, name, std::move(args)).dispatchRef();
  }

  // Borrowed from the application: valid between start() and stop(), and set anew by each start().
  preferences::MemoryProfile* profile = nullptr;
  // The scripted boxes and dialogs are declared before the application, so they exist before it
  // starts and are destroyed after it.
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs dialogs;
  std::unique_ptr<shell::CCDWriterApp> app;
  Ref<automation::CAutoDocument> doc;
};

TEST_F(AutoObjectsTest, RecorderCollectionScansCountsAndEnumerates) {
  // With the null device configured, a scan finds two recorders: the null device at index 0 and
  // the simulated one at index 1. The rest of the test relies on that order.
  ASSERT_TRUE(devices().setString("nullDevice", "Null Device").isOk());
  Ref<CAutoObject> recorders = object(*doc, "GetRecorders");
  ASSERT_TRUE(recorders);
  // Empty until the first scan.
  EXPECT_EQ(call(*recorders, "Count").i2(), 0);
  EXPECT_EQ(error(*recorders, "ItemByID", {Variant::I2(0)}), 11005);
  call(*recorders, "ScanBus");
  ASSERT_EQ(call(*recorders, "Count").i2(), 2);
  // Indexes run from 0 to Count - 1, so with two recorders -1 and 2 are the nearest values
  // outside.
  for (int bad : {-1, 2}) EXPECT_EQ(error(*recorders, "ItemByID", {Variant::I2(std::int16_t(bad))}), 11005) << bad;
  const std::string label = "Simulated Recorder - han:" + std::to_string(scsi::kSimulatedAdapter) + " id:0 lun:0";
  EXPECT_EQ(call(*object(*recorders, "ItemByID", {Variant::I2(0)}), "Name").bstr(), "Null Device");
  EXPECT_EQ(call(*object(*recorders, "ItemByID", {Variant::I2(1)}), "Name").bstr(), label);

  // By name, and by the default value; a name no recorder has gives no object.
  Variant named;
  Args byName{Variant::Bstr(label)};
  ASSERT_EQ(recorders->Invoke(DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, byName, &named, nullptr), S_OK);
  ASSERT_TRUE(named.dispatch());
  EXPECT_EQ(call(*named.dispatch(), "Name").bstr(), label);
  // Unlike a bad index, an unknown name is no error: call() insists on S_OK here, and the result
  // is a null object.
  EXPECT_EQ(call(*recorders, "Item", {Variant::Bstr("No Such Recorder")}).dispatch(), nullptr);

  // The default recorder goes to the "devices" key and comes back as an object.
  EXPECT_EQ(error(*recorders, "SetDefaultRecorder", {Variant::I2(2)}), 11005);
  call(*recorders, "SetDefaultRecorder", {Variant::I2(1)});
  // The recorder is stored by its address as "adapter,target,lun", not by its index or its name.
  EXPECT_EQ(devices().getString("default"), std::to_string(scsi::kSimulatedAdapter) + ",0,0");
  EXPECT_EQ(call(*object(*recorders, "GetDefaultRecorder"), "Name").bstr(), label);

  // The enumerator: five asked of two, then a clone where the first left off.
  Ref<CAutoObject> e = object(*recorders, "_NewEnum");
  auto* en = dynamic_cast<CAutoEnum*>(e.get());
  ASSERT_NE(en, nullptr);
  EXPECT_STREQ(en->className(), "CRecorderEnum");
  EXPECT_EQ(recorders->GetIDOfName("_NewEnum"), 7);
  Variant items[5];
  // Starts at a value no result can match, so the later check proves that Next wrote the count
  // even though it delivered less than was asked.
  std::uint32_t fetched = 99;
  EXPECT_EQ(en->Next(5, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(call(*items[1].dispatch(), "Name").bstr(), label);
  EXPECT_TRUE(items[2].isEmpty());
  // Reset returns to the first item and Skip moves to index 1. The clone takes that position with
  // it, so its first item is the simulated recorder and not the null device.
  EXPECT_EQ(en->Reset(), S_OK);
  EXPECT_EQ(en->Skip(1), S_OK);
  Ref<CAutoEnum> clone;
  ASSERT_EQ(en->Clone(&clone), S_OK);
  EXPECT_EQ(clone->Next(1, items, &fetched), S_OK);
  EXPECT_EQ(call(*items[0].dispatch(), "Name").bstr(), label);
  EXPECT_EQ(en->Skip(1), S_FALSE);

  // Nothing configured and nothing found: the scan itself fails.
  ASSERT_TRUE(devices().setString("nullDevice", "").isOk());
  ASSERT_TRUE(devices().setString("scsi1", "").isOk());
  EXPECT_EQ(error(*recorders, "ScanBus"), 11006);
  // A failed scan leaves the collection empty; the two recorders of the earlier scan do not
  // linger.
  EXPECT_EQ(call(*recorders, "Count").i2(), 0);
}

// The simulated recorder holds a genisoimage image; its drive takes the disc when the program
// starts again.
class RecorderDiscTest : public AutoObjectsTest {
 protected:
  void SetUp() override {
    AutoObjectsTest::SetUp();
    // Besides checking for the tool, the macro introduces the variable `genisoimage` that the
    // command below uses.
    REQUIRE_TOOL(genisoimage, "genisoimage");
    fs::create_directories(dir / "tree");
    std::vector<std::uint8_t> content(5000);
    // The bytes follow a pattern modulo 256, for example index 37 gives 259 and so 3, which makes
    // the content differ from a run of equal bytes.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 7);
    platform::testing::writeFile(dir / "tree" / "a.bin", content);
    std::string out;
    ASSERT_EQ(runTool({genisoimage, "-quiet", "-V", "AUTOREC", "-o", (dir / "d.iso").string(), (dir / "tree").string()},
                      &out),
              0)
        << out;
    ASSERT_TRUE(scsi::loadIso(dir / "d.iso", dir / "d.disc").isOk());
    ASSERT_TRUE(scsi::insertDisc("sim:Recorder", dir / "d.disc").isOk());
    // stop() also drops `doc`, and start() replaces `doc`, `app` and `profile`, so nothing
    // obtained before this point may be used afterwards.
    stop();
    start();
  }
  // A member of the fixture, so the inserted disc file outlives the application: TearDown runs
  // before the members are destroyed.
  platform::testing::TempDir dir;
};

TEST_F(RecorderDiscTest, RecorderObjectReadsTheDiscInTheSimulatedRecorder) {
  const std::vector<std::uint8_t> iso = platform::testing::readFile(dir / "d.iso");
  // ISO 9660 keeps its first 16 blocks as the system area and puts the primary volume descriptor
  // in block 16. The comparisons below need both, hence 17 blocks of 2048 bytes.
  ASSERT_GE(iso.size(), 17u * 2048);

  Ref<CAutoObject> recorders = object(*doc, "GetRecorders");
  call(*recorders, "ScanBus");
  // No null device is configured in this fixture, so the simulated recorder is the only one and
  // has index 0.
  ASSERT_EQ(call(*recorders, "Count").i2(), 1);
  Ref<CAutoObject> rec = object(*recorders, "ItemByID", {Variant::I2(0)});
  ASSERT_TRUE(rec);

  // The first 16 blocks as bytes, as dd would copy them; one block as a string.
  const Variant bytes = call(*rec, "ReadSectorsBinary", {Variant::I4(0), Variant::I4(16)});
  ASSERT_EQ(bytes.vt(), VT_BYTES);
  EXPECT_TRUE(bytes.bytes() == std::vector<std::uint8_t>(iso.begin(), iso.begin() + 16 * 2048));
  const std::string pvd = call(*rec, "ReadSectors", {Variant::I4(16), Variant::I4(1)}).bstr();
  // The expected string is built from a byte range, so zero bytes within the block are compared
  // too and do not end the text.
  EXPECT_EQ(pvd, std::string(iso.begin() + 16 * 2048, iso.begin() + 17 * 2048));
  // Bad arguments and counts above the profile's bound (16 here) fail before any read; so does a
  // count no buffer could hold.
  for (auto [start, count] : {std::pair{-1, 1}, {0, -1}, {0, 17}, {0, 0x40000000}}) {
    // The pairs cover a negative start, a negative count, one block above the bound, and
    // 0x40000000 blocks. The last would be 2^41 bytes, a product that becomes 0 in 32 bits, so the
    // count has to be judged before it is multiplied.
    EXPECT_EQ(error(*rec, "ReadSectors", {Variant::I4(start), Variant::I4(count)}), 11010) << start << " " << count;
    EXPECT_EQ(error(*rec, "ReadSectorsBinary", {Variant::I4(start), Variant::I4(count)}), 11010)
        << start << " " << count;
  }

  EXPECT_EQ(call(*rec, "GetTrackCount").i2(), 1);
  // Tracks are counted from 0 here. The disc has one track, so index 0 is valid and both 1 and -1
  // are refused.
  EXPECT_EQ(call(*rec, "GetTrackStartAddr", {Variant::I2(0)}).i4(), 0);
  EXPECT_EQ(error(*rec, "GetTrackStartAddr", {Variant::I2(1)}), 11008);
  EXPECT_EQ(error(*rec, "GetTrackStartAddr", {Variant::I2(-1)}), 11008);
  EXPECT_TRUE(call(*rec, "IsMediaPresent").boolVal());
  EXPECT_TRUE(call(*rec, "HasDataTracks").boolVal());
  EXPECT_FALSE(call(*rec, "HasAudioTracks").boolVal());

  // Speed codes only; the speed and the simulation stay with this object's device.
  EXPECT_EQ(put(*rec, "WritingSpeed", Variant::I2(3)), 11033);
  EXPECT_EQ(put(*rec, "WritingSpeed", Variant::I2(8)), 0);
  EXPECT_EQ(call(*rec, "WritingSpeed").i2(), 8);
  EXPECT_EQ(error(*rec, "SupportsWritingSpeed", {Variant::I2(3)}), 11033);
  EXPECT_EQ(put(*rec, "Simulation", Variant::Bool(true)), 0);
  EXPECT_TRUE(call(*rec, "Simulation").boolVal());

  // GetSCSIInfo delivers three values, so they come back through by-reference arguments of type
  // VT_I2 and not as the result.
  Variant host, target, lun;
  call(*rec, "GetSCSIInfo",
       {Variant::ByRef(VT_I2, &host), Variant::ByRef(VT_I2, &target), Variant::ByRef(VT_I2, &lun)});
  EXPECT_EQ(host.i2(), scsi::kSimulatedAdapter);
  EXPECT_EQ(target.i2(), 0);
  EXPECT_EQ(lun.i2(), 0);

  // A second object is a device of its own: releasing the first leaves it working.
  Ref<CAutoObject> second = object(*recorders, "ItemByID", {Variant::I2(0)});
  // The speed of 8 was set through the first object. Seeing another value here shows that the
  // setting was not shared between the two.
  EXPECT_NE(call(*second, "WritingSpeed").i2(), 8);
  rec = nullptr;
  EXPECT_EQ(call(*second, "GetTrackCount").i2(), 1);
  recorders = nullptr;  // the collection and its scanner go; the object keeps its device
  EXPECT_EQ(call(*second, "ReadSectors", {Variant::I4(16), Variant::I4(1)}).bstr(), pvd);
  // The refusals above reached the client as error codes only; none of them raised a message box.
  EXPECT_TRUE(boxes.shownIds().empty());
}

TEST_F(AutoObjectsTest, NullDeviceAnswersAsABlankDiscWithoutSectorsOrContents) {
  ASSERT_TRUE(devices().setString("nullDevice", "Null Device").isOk());
  Ref<CAutoObject> recorders = object(*doc, "GetRecorders");
  call(*recorders, "ScanBus");
  Ref<CAutoObject> rec = call(*recorders, "Item", {Variant::Bstr("Null Device")}).dispatchRef();
  ASSERT_TRUE(rec);
  EXPECT_TRUE(call(*rec, "IsWriteable").boolVal());
  EXPECT_EQ(error(*rec, "GetTrackCount"), 11009);
  EXPECT_EQ(error(*rec, "ReadSectors", {Variant::I4(0), Variant::I4(1)}), 11012);
  EXPECT_EQ(error(*rec, "GetErrorStringAt", {Variant::I2(0)}), 11015);
  // The name cannot be changed.
  EXPECT_EQ(put(*rec, "Name", Variant::Bstr("Other")), 0);
  // The put itself succeeds and changes nothing. What tells of the refusal is the message box
  // checked next, not an error code.
  EXPECT_EQ(call(*rec, "Name").bstr(), "Null Device");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Not Implemented");
}

TEST_F(AutoObjectsTest, PreferenceObjectsAreWindowsOnTheLiveRecords) {
  Ref<CAutoObject> global = object(*doc, "GetGlobalPreferences");
  ASSERT_TRUE(global);
  EXPECT_EQ(call(*global, "GetAudioPreferences").dispatch(), nullptr);
  Ref<CAutoObject> one = object(*global, "GetDiscCreationPreferences");
  // The program's own record, held by reference, so a change made through an automation object can
  // be checked where the program would read it.
  preferences::CDiscCreationPrefs& record = app->preferences()->GetDiscCreationPrefs();

  EXPECT_EQ(put(*one, "InputType", Variant::I2(2)), 0);
  EXPECT_EQ(put(*one, "InputType", Variant::I2(3)), 11033);
  EXPECT_EQ(put(*one, "InputType", Variant::I2(-1)), 11033);
  // The two refused values, one on each side of the range, left the stored 2 in place.
  EXPECT_EQ(call(*one, "InputType").i2(), 2);
  EXPECT_EQ(put(*one, "NumberOfCopies", Variant::I2(0)), 0);
  EXPECT_EQ(record.NumberOfCopies, 0);
  // Written through one object, read through another made later and by the program itself.
  EXPECT_EQ(put(*one, "Simulate", Variant::Bool(true)), 0);
  Ref<CAutoObject> other = object(*global, "GetDiscCreationPreferences");
  EXPECT_TRUE(call(*other, "Simulate").boolVal());
  EXPECT_EQ(record.Simulate, 1);

  // 0x10008 is 65536 + 8. Just the low 16 bits survive the put, so 8 is read back.
  EXPECT_EQ(put(*one, "WritingSpeed", Variant::I4(0x10008)), 0);
  EXPECT_EQ(call(*other, "WritingSpeed").i4(), 8);
  // Refreshing through one object changes what the other reads, from 8 to 2, because both work on
  // the same record.
  call(*other, "RefreshOptions");
  EXPECT_EQ(call(*one, "WritingSpeed").i4(), 2);

  // MakePermanent stores exactly the seven profile values.
  profile->clearWrites();
  call(*one, "MakePermanent");
  std::set<std::string> written;
  for (const auto& w : profile->writes()) written.insert(w.section + "/" + w.entry);
  EXPECT_EQ(written, (std::set<std::string>{"Settings/TempDir", "Settings/bUseWindowsTempDir",
                                            "DiscCreationPrefs/bLimitTempSpace", "DiscCreationPrefs/TempSpaceLimitInMB",
                                            "DiscCreationPrefs/logfileName", "DiscCreationPrefs/bUseLogFile",
                                            "DiscCreationPrefs/testMode"}));
  // The set above would hide an entry written twice; the plain count rules that out.
  EXPECT_EQ(profile->writes().size(), 7u);

  Ref<CAutoObject> general = object(*global, "GetGeneralPreferences");
  EXPECT_EQ(put(*general, "ShowToolTips", Variant::Bool(false)), 0);
  call(*general, "MakePreferencesPermanent");
  // The fallback is 1, so reading 0 proves that the value was really stored.
  EXPECT_EQ(profile->getInt("Settings", "bShowTooltips", 1), 0);
}

TEST_F(AutoObjectsTest, OptimizerPreferencesFollowANewLayout) {
  Ref<CAutoObject> global = object(*doc, "GetGlobalPreferences");
  Ref<CAutoObject> optimizer = object(*global, "GetOptimizationPreferences");
  ASSERT_TRUE(optimizer);
  // Belongs to the first session of the present layout. NewLayout replaces that layout, so this
  // pointer must not be used after it, and the record is fetched again as `now`.
  const CVBTPrefs* before = app->document()->disc().GetFirstSession()->GetPrefs();
  EXPECT_EQ(put(*optimizer, "Preference", Variant::I2(2)), 0);
  EXPECT_EQ(before->Goal, 2);
  call(*doc, "NewLayout", {Variant::Bool(true)});
  CVBTPrefs* now = app->document()->disc().GetFirstSession()->GetPrefs();
  ASSERT_NE(now, nullptr);
  now->Goal = 1;
  // The automation object was made before the new layout yet reads the new session's record, so it
  // has to look the record up at the call and not keep a pointer. The put below proves the same
  // for writing.
  EXPECT_EQ(call(*optimizer, "Preference").i2(), 1);
  EXPECT_EQ(put(*optimizer, "IsMasterDisc", Variant::Bool(true)), 0);
  EXPECT_EQ(now->MasterDisc, 1);
}

TEST_F(AutoObjectsTest, FileSystemCollectionAndObjects) {
  Ref<CAutoObject> systems = object(*doc, "GetFileSystems");
  ASSERT_TRUE(systems);
  const auto& table = app->GetFileSystemTable();
  // Two file systems are needed further down, one to switch away from and one to switch to.
  ASSERT_GE(table.size(), 2u);
  const std::int32_t count = call(*systems, "Count").i4();
  EXPECT_EQ(count, std::int32_t(table.size()));
  EXPECT_EQ(error(*systems, "ItemByID", {Variant::I4(count)}), 11046);
  EXPECT_EQ(error(*systems, "ItemByID", {Variant::I4(-1)}), 11046);
  // Here an unknown name is an error, whereas the recorder collection answers one with a null
  // object.
  EXPECT_EQ(error(*systems, "Item", {Variant::Bstr("No Such File System")}), 11045);
  Ref<CAutoObject> first = object(*systems, "ItemByID", {Variant::I4(0)});
  EXPECT_EQ(call(*first, "GetFileSystemName").bstr(), table[0].name);

  // Ranges: the name convention 0 to 3 (11010, unchanged), the data mode 0 to 4.
  EXPECT_EQ(put(*first, "FileSystemType", Variant::I2(2)), 0);
  EXPECT_EQ(put(*first, "FileSystemType", Variant::I2(4)), 11010);
  EXPECT_EQ(call(*first, "FileSystemType").i2(), 2);
  EXPECT_EQ(put(*first, "DataMode", Variant::I2(4)), 0);
  EXPECT_EQ(call(*first, "DataMode").i2(), 4);
  EXPECT_EQ(put(*first, "SpecificDateType", Variant::I2(3)), 11010);

  // Dates go through the FAT date: before 1980 the day becomes 1 January 1980, seconds in steps of 2.
  EXPECT_EQ(put(*first, "DateToUse", Variant::Date(AutoDate(1975, 6, 14, 13, 45, 31))), 0);
  EXPECT_NEAR(call(*first, "DateToUse").r8(), AutoDate(1980, 1, 1, 13, 45, 30), 0.1 / 86400);
  EXPECT_EQ(put(*first, "DateToUse", Variant::Date(AutoDate(2001, 9, 30, 23, 59, 59))), 0);
  EXPECT_NEAR(call(*first, "DateToUse").r8(), AutoDate(2001, 9, 30, 23, 59, 58), 0.1 / 86400);

  EXPECT_EQ(put(*first, "VolumeLabel", Variant::Bstr("AUTOLABEL")), 0);
  // A second object fetched by name sees the label set through the first, so both refer to the
  // same stored properties.
  Ref<CAutoObject> again = object(*systems, "Item", {Variant::Bstr(table[0].name)});
  EXPECT_EQ(call(*again, "VolumeLabel").bstr(), "AUTOLABEL");

  // Switching the current file system drops the old name's containers: an object on one of them
  // reports itself unusable rather than reaching freed memory, and a fresh one works.
  const std::string current = table[0].name, otherName = table[1].name;
  call(*systems, "SetCurrentFileSystemType", {Variant::Bstr(current)});
  Ref<CAutoObject> onCurrent = object(*systems, "Item", {Variant::Bstr(current)});
  ASSERT_TRUE(onCurrent);
  call(*systems, "SetCurrentFileSystemType", {Variant::Bstr(otherName)});
  EXPECT_EQ(call(*systems, "GetCurrentFileSystemType").bstr(), otherName);
  if (!app->document()->disc().GetFirstSession()->HasFileSystem()) {
    EXPECT_EQ(error(*onCurrent, "VolumeLabel"), 11047);
  }
  Ref<CAutoObject> fresh = object(*systems, "Item", {Variant::Bstr(current)});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(call(*fresh, "GetFileSystemName").bstr(), current);

  // Two enumerators run independently.
  Ref<CAutoObject> e1 = object(*systems, "_NewEnum");
  Ref<CAutoObject> e2 = object(*systems, "_NewEnum");
  // A cast to a reference throws if the type is wrong, so the enumerators need no null check.
  auto& en1 = dynamic_cast<CAutoEnum&>(*e1);
  auto& en2 = dynamic_cast<CAutoEnum&>(*e2);
  EXPECT_STREQ(en1.className(), "CFSysEnum");
  Variant item;
  // The calls are interleaved on purpose: the first enumerator stands at index 1 while the second
  // still delivers index 0, which a shared position would break.
  EXPECT_EQ(en1.Skip(1), S_OK);
  ASSERT_EQ(en2.Next(1, &item, nullptr), S_OK);
  EXPECT_EQ(call(*item.dispatch(), "GetFileSystemName").bstr(), table[0].name);
  ASSERT_EQ(en1.Next(1, &item, nullptr), S_OK);
  EXPECT_EQ(call(*item.dispatch(), "GetFileSystemName").bstr(), table[1].name);
}

// Layouts generated by the worker with the real plug-ins after a client set their properties.
class FileSystemImageTest : public AutoObjectsTest {
 protected:
  // The first session's data track as a plain image: generated, written into a disc image file
  // and its blocks taken out again.
  fs::path generate() {
    // Plays the client's part in a generation. While the worker thread runs, it keeps events
    // flowing and answers each request to wait with Continue(); without that answer the worker
    // would stay waiting for its controller.
    engine::CVbt& vbt = *app->worker();
    app->OnIdle(1);
    // A worker that never ends shows up as a failed expectation after 60 seconds and does not hang
    // the test run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (vbt.IsThreadRunning() && std::chrono::steady_clock::now() < until) {
      QApplication::processEvents();
      // The client's view of the worker: 1 while it waits for its controller.
      if (call(*doc, "IsOptimizerDone", {Variant::I4(2)}).i2() == engine::kVbtWaitRequest) {
        sawRequest = true;
        vbt.Continue();
      }
    }
    // One more round delivers events that were queued as the thread ended, before the layout is
    // read.
    QApplication::processEvents();
    EXPECT_FALSE(vbt.IsThreadRunning());
    shell::CCDWriterDoc& layout = *app->document();
    return discforge::dataview::testing::firstTrackAsIso(layout, layout.GetDatabase(), dir.path());
  }
  std::string addFile(const std::string& name) {
    const fs::path p = dir / "src" / name;
    fs::create_directories(p.parent_path());
    platform::testing::writeFile(p, std::vector<std::uint8_t>(3000, 'x'));
    // The result is the number of files added, so 1 confirms that the file was accepted into the
    // layout.
    EXPECT_EQ(app->mainFrame()->dataView()->AddFiles({p.string()}, false, nullptr, false), 1);
    return p.string();
  }
  platform::testing::TempDir dir;
  // Set by generate() once the worker has asked to go on, so a test can prove that the handshake
  // took place and the worker did not simply run through.
  bool sawRequest = false;
};

TEST_F(FileSystemImageTest, VolumeLabelAndJolietNamesReachTheImage) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  ASSERT_TRUE(call(*doc, "GetDataObject").vt() == VT_DISPATCH);  // makes the layout's file system
  Ref<CAutoObject> systems = object(*doc, "GetFileSystems");
  call(*systems, "SetCurrentFileSystemType", {Variant::Bstr("Joliet")});
  EXPECT_EQ(call(*systems, "GetCurrentFileSystemType").bstr(), "Joliet");
  addFile("a rather long file name of the layout.txt");
  // Without a name: the live file system, Joliet now.
  Ref<CAutoObject> live = object(*systems, "Item", {Variant::Bstr("")});
  ASSERT_TRUE(live);
  EXPECT_EQ(call(*live, "GetFileSystemName").bstr(), "Joliet");
  // The label has to be set before generate(), since the image is built from the properties as
  // they then stand.
  EXPECT_EQ(put(*live, "VolumeLabel", Variant::Bstr("AUTOVOL")), 0);
  const fs::path iso = generate();
  ASSERT_FALSE(iso.empty());
  EXPECT_TRUE(sawRequest);
  std::string out;
  ASSERT_EQ(runTool({isoinfo, "-d", "-i", iso.string()}, &out), 0) << out;
  EXPECT_NE(out.find("Volume id: AUTOVOL"), std::string::npos) << out;
  // The Joliet tree has the long name as the source spells it, the primary tree only a short one.
  const std::string longName = "a rather long file name of the layout.txt";
  ASSERT_EQ(runTool({isoinfo, "-J", "-l", "-i", iso.string()}, &out), 0) << out;
  EXPECT_NE(out.find(longName), std::string::npos) << out;
  ASSERT_EQ(runTool({isoinfo, "-l", "-i", iso.string()}, &out), 0) << out;
  // This check relies on runTool replacing the text in `out`; the listing before it contained the
  // long name.
  EXPECT_EQ(out.find(longName), std::string::npos) << out;
}

// Separate from AutoObjectsTest because that fixture initialises its application, and the case
// here needs one that has not been through InitInstance.
class NoWorkerTest : public platform::testing::HomeFixture {};

TEST_F(NoWorkerTest, OptimizerMembersRaise11032) {
  // An application that never started has no worker.
  shell::CCDWriterApp app(QStringList{"discforge", "-Automation"}, std::make_unique<preferences::MemoryProfile>());
  Ref<automation::CAutoDocument> doc = Ref<automation::CAutoDocument>::Adopt(new automation::CAutoDocument(app));
  for (const char* name : {"IsOptimizerDone", "StopOptimizerRestart", "StartOptimizerRestart"}) {
    Args args;
    // This member takes a wait argument and the other two take none. The right argument count is
    // needed for the call to get as far as the check for a worker.
    if (std::string(name) == "IsOptimizerDone") args.push_back(Variant::I4(0));
    ExcepInfo e;
    Variant r;
    EXPECT_EQ(doc->Invoke(doc->GetIDOfName(name), DISPATCH_METHOD, args, &r, &e), DISP_E_EXCEPTION) << name;
    EXPECT_EQ(e.code, 11032) << name;
  }
}

TEST(FatDates, ConversionsAtTheEdges) {
  // FAT dates hold the year as 0 to 127 from 1980, so they end in 2107, and seconds in steps of 2.
  // A day before the range keeps its time of day (6:00 stays 6:00), while one after it becomes the
  // last moment that can be held, 23:59:58 on 31 December 2107.
  struct Case {
    double in, out;
  } cases[] = {
      {AutoDate(1899, 12, 30, 6, 0, 0), AutoDate(1980, 1, 1, 6, 0, 0)},
      {AutoDate(1800, 1, 1, 0, 0, 1), AutoDate(1980, 1, 1, 0, 0, 0)},
      {AutoDate(1980, 1, 1, 0, 0, 0), AutoDate(1980, 1, 1, 0, 0, 0)},
      {AutoDate(2107, 12, 31, 23, 59, 59), AutoDate(2107, 12, 31, 23, 59, 58)},
      {AutoDate(2200, 1, 1, 0, 0, 0), AutoDate(2107, 12, 31, 23, 59, 58)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(automation::FatTimeToAutomationDate(automation::AutomationDateToFatTime(c.in)), c.out, 0.1 / 86400);
  }
  // Not-a-number is neither below nor above a limit in a comparison, so the range checks need to
  // catch it in their own way; it has to come out as the lowest date.
  EXPECT_NEAR(automation::FatTimeToAutomationDate(automation::AutomationDateToFatTime(std::nan(""))),
              AutoDate(1980, 1, 1, 0, 0, 0), 0.1 / 86400);
}

TEST_F(AutoObjectsTest, RecordingMethodsCheckLayoutAndArgumentsFirst) {
  // A blank layout: neither a disc nor an image.
  EXPECT_EQ(error(*doc, "CreateCD", {Variant::Dispatch(nullptr)}), 11040);
  EXPECT_EQ(error(*doc, "CreateImage", {Variant::Bstr("x.cif"), Variant::Dispatch(nullptr)}), 11049);
  platform::testing::TempDir dir;
  platform::testing::writeSilentWave(dir / "a.wav");
  // One audio track makes the layout recordable, which lets the calls below get past the layout
  // check to their arguments.
  ASSERT_EQ(app->document()->AddWaveTrack((dir / "a.wav").string()), 0);

  Ref<CAutoObject> foreign = Ref<CAutoObject>::Adopt(new CForeign);
  // A genuine object of the server, used below where a recorder belongs: being one of the server's
  // own objects is not enough, it must be of the right kind.
  Ref<CAutoObject> prefs = object(*object(*doc, "GetGlobalPreferences"), "GetDiscCreationPreferences");
  ASSERT_TRUE(devices().setString("nullDevice", "Null Device").isOk());
  Ref<CAutoObject> recorders = object(*doc, "GetRecorders");
  call(*recorders, "ScanBus");
  Ref<CAutoObject> rec = object(*recorders, "ItemByID", {Variant::I2(0)});
  const auto D = [](const Ref<CAutoObject>& o) { return Variant::Dispatch(o); };
  const auto S = [](const char* s) { return Variant::Bstr(s); };
  struct Case {
    const char* method;
    Args args;
  };
  // The cases cover an empty source or name, a missing recorder, the two objects swapped, and
  // objects of the wrong class. The test never creates "x.cif", so the expected 11033 also shows
  // that the objects are checked before the file is opened.
  const Case wrong[] = {
      {"CreateCD", {D(foreign)}},
      {"CreateCD", {D(prefs)}},
      {"CreateImage", {S("x.cif"), D(prefs)}},
      {"DuplicateDisc", {S("sim:CD-ROM"), S(""), D(rec), D(prefs)}},
      {"DuplicateDisc", {S(""), S("Disc"), D(rec), D(prefs)}},
      {"DuplicateDisc", {S("sim:CD-ROM"), S("Disc"), D(nullptr), D(prefs)}},
      {"DuplicateDisc", {S("sim:CD-ROM"), S("Disc"), D(prefs), D(rec)}},
      {"CreateCDFromDiscImage", {S("x.cif"), D(foreign), D(prefs)}},
      {"CreateCDFromDiscImage", {S("x.cif"), D(rec), D(rec)}},
  };
  for (const Case& c : wrong) {
    // The table is constant and error() consumes its arguments, so each call gets a copy.
    Args args = c.args;
    EXPECT_EQ(error(*doc, c.method, std::move(args)), 11033) << c.method;
  }
}

TEST_F(AutoObjectsTest, OptimizerWaitAndRestartSwitches) {
  engine::CVbt& worker = *app->worker();
  // With the thread stopped, the events change only when the test changes them. IsOptimizerDone
  // then gives 0 while the tracks are not ready and 2 once their event is set, and a negative wait
  // is accepted.
  worker.StopThread();
  EXPECT_EQ(call(*doc, "IsOptimizerDone", {Variant::I4(0)}).i2(), 0);
  worker.TracksReadyEvent().Set();
  EXPECT_EQ(call(*doc, "IsOptimizerDone", {Variant::I4(-5)}).i2(), 2);
  worker.TracksReadyEvent().ResetEvent();
  call(*doc, "StopOptimizerRestart");
  EXPECT_FALSE(worker.EnableEvent().IsSet());
  // Clearing the enable event also has to keep the worker from reporting that it needs a run, or
  // it could be started again in spite of the client's request.
  EXPECT_FALSE(worker.NeedsRun());
  call(*doc, "StartOptimizerRestart");
  EXPECT_TRUE(worker.EnableEvent().IsSet());
}

}  // namespace
