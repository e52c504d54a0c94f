// The wizard's link to discforge against a fake discforge on a session bus of its own: the bus
// starts this program again ("--serve") from the .service file the test writes; the fake answers
// with discforge's dispatch maps, as a scenario file says, and logs every call. Launch failures
// come from .service files the bus cannot use.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <fstream>
#include <map>
#include <sstream>

#include "apps/discdup/app/discforge_link.h"
#include "apps/discdup/app/tests/app_fixture.h"
#include "apps/discdup/app/tests/bus_harness.h"
#include "platform/automation/dbus_server.h"
#include "ui/core/testing/ui_testing.h"

namespace discdup::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace platform::automation;

// ---- the fake discforge ----

std::map<std::string, std::string> readScenario() {
  // Each line is split at its first '=', so a value may itself contain '='. A line without one is
  // skipped, and a file that cannot be opened gives an empty map, which leaves each setting at its
  // fallback.
  std::map<std::string, std::string> s;
  std::ifstream in(busRoot() / "fake_scenario");
  for (std::string line; std::getline(in, line);)
    if (const auto eq = line.find('='); eq != std::string::npos) s[line.substr(0, eq)] = line.substr(eq + 1);
  return s;
}

// The stream is a temporary that closes at the end of the statement, so the line is in the file
// before the call is answered, and the test process can read it as soon as its own call returns.
void logCall(const std::string& line) { std::ofstream(busRoot() / "fake_calls", std::ios::app) << line << "\n"; }

// Shows a put value or a record argument in the log. An object becomes "object" and a null one
// "none", because a pointer could not be compared across runs. Whatever is not a bool, string or
// object is read as a number.
std::string valueText(const Variant& v) {
  if (v.vt() == VT_BOOL) return v.boolVal() ? "true" : "false";
  if (v.vt() == VT_BSTR) return v.bstr();
  if (v.vt() == VT_DISPATCH) return v.dispatch() ? "object" : "none";
  return std::to_string(v.i4());
}

// Logs "<tag> <id>" and, for a put, " = <value>".
class CFake : public CAutoObject {
 public:
  explicit CFake(std::string tag) : tag_(std::move(tag)) {}
  const char* className() const override { return "CFake"; }
  // The line is written before the call is dispatched, so a method that throws still appears in
  // the log. For a put the new value is args[0].
  HRESULT Invoke(DISPID id, std::uint16_t kind, Args& args, Variant* result, ExcepInfo* excep) override {
    std::string line = tag_ + " " + std::to_string(id);
    if ((kind & DISPATCH_PROPERTYPUT) && !args.empty()) line += " = " + valueText(args[0]);
    logCall(line);
    return CAutoObject::Invoke(id, kind, args, result, excep);
  }

 protected:
  // A map with `size` entries, the ones named filled in by `fill`.
  static DispatchMap padded(int size, const std::function<void(DispatchMap&, int)>& fill) {
    // An entry's id is its position in the map, so each id that `fill` leaves alone gets an
    // "Unused" entry. In the recorder's map ids 2 to 19 are such fillers, which makes
    // GetDefaultWritingSpeed number 20. `fill` must add at most one entry per id, or the later
    // ones shift.
    DispatchMap m;
    for (int id = 1; id <= size; ++id) {
      const std::size_t before = m.entries().size();
      fill(m, id);
      if (m.entries().size() == before)
        m.method("Unused" + std::to_string(id), VT_EMPTY, {}, [](CAutoObject&, Args&) { return Variant(); });
    }
    return m;
  }
  std::string tag_;
};

// Read on first use and kept for the life of the process: a scenario file written later reaches
// only a newly started fake.
std::map<std::string, std::string>& scenario() {
  static std::map<std::string, std::string> s = readScenario();
  return s;
}
// The fallback is for an absent key. A key with nothing after '=' yields the empty string, so
// "recorders=" means no recorders and not the default Alpha and Beta.
std::string setting(const std::string& key, const std::string& fallback = "") {
  const auto it = scenario().find(key);
  return it == scenario().end() ? fallback : it->second;
}

class CFakeRecorder : public CFake {
 public:
  // The index becomes part of the log tag, so "rec0 1" and "rec1 1" tell which recorder was asked
  // for its name.
  CFakeRecorder(int index, std::string name) : CFake("rec" + std::to_string(index)), name_(std::move(name)) {}
  const DispatchMap& dispatchMap() const override {
    // The map is static and shared by all recorders, so a handler may not capture one object. It
    // gets the object it was called on as its argument, and `self` casts that back.
    static const DispatchMap map = padded(23, [](DispatchMap& m, int id) {
      auto self = [](CAutoObject& o) -> CFakeRecorder& { return static_cast<CFakeRecorder&>(o); };
      if (id == 1) m.property("Name", VT_BSTR, [self](CAutoObject& o, Args&) { return Variant::Bstr(self(o).name_); });
      if (id == 20)
        m.method("GetDefaultWritingSpeed", VT_I2, {}, [self](CAutoObject& o, Args&) {
          // The speed is a code, not the X figure: code 8 is what the recorder page shows as 6X.
          // Without a setting for this name the code is 4.
          return Variant::I2(std::int16_t(std::stoi(setting("defaultSpeed." + self(o).name_, "4"))));
        });
      if (id == 21)
        m.method("SupportsWritingSpeed", VT_BOOL, {VT_I2}, [self](CAutoObject& o, Args& a) {
          // The setting lists the supported codes as single digits. Code 8 becomes '8', which is
          // found in "1248" but not in "124". A code of 10 or more does not map to a digit and so
          // is not found in such a list.
          const std::string codes = setting("speeds." + self(o).name_, "1248");
          return Variant::Bool(codes.find(char('0' + a[0].i2())) != std::string::npos);
        });
      if (id == 23)
        m.method("GetSCSIInfo", VT_EMPTY, {VT_BYREF | VT_I2, VT_BYREF | VT_I2, VT_BYREF | VT_I2},
                 [self](CAutoObject& o, Args& a) {
                   // The three numbers go back through the by-reference arguments, in the order of
                   // the setting: "1 4 0" sets them to 1, 4 and 0. A number absent from the text
                   // comes back as 0.
                   std::istringstream in(setting("scsi." + self(o).name_, "0 2 0"));
                   for (int i = 0; i < 3; ++i) {
                     int v = 0;
                     in >> v;
                     *a[std::size_t(i)].ref() = Variant::I2(std::int16_t(v));
                   }
                   return Variant();
                 });
    });
    return map;
  }

 private:
  std::string name_;
};

class CFakeRecorders : public CFake {
 public:
  CFakeRecorders() : CFake("coll") {
    // Splitting an empty string gives no names at all, hence no items. "Alpha,Beta" gives rec0 for
    // Alpha and rec1 for Beta.
    std::istringstream names(setting("recorders", "Alpha,Beta"));
    int i = 0;
    for (std::string n; std::getline(names, n, ',');)
      items_.push_back(Ref<CAutoObject>::Adopt(new CFakeRecorder(i++, n)));
  }
  const DispatchMap& dispatchMap() const override {
    static const DispatchMap map = padded(5, [](DispatchMap& m, int id) {
      auto self = [](CAutoObject& o) -> CFakeRecorders& { return static_cast<CFakeRecorders&>(o); };
      if (id == 2)
        m.method("Count", VT_I2, {}, [self](CAutoObject& o, Args&) {
          // The "count" setting can make the collection claim more entries than it holds, which a
          // scenario with a missing item needs: two recorders, but three ids to ask for.
          return Variant::I2(std::int16_t(std::stoi(setting("count", std::to_string(self(o).items_.size())))));
        });
      if (id == 3)
        m.method("ItemByID", VT_DISPATCH, {VT_I2}, [self](CAutoObject& o, Args& a) {
          // With Alpha and Beta, count=3 and missing=1, id 0 gives Alpha, id 1 a null object, and
          // id 2 is moved to index 1 and gives Beta. An id past the last item also gives null. The
          // setting is tested for being empty before std::stoi, which throws on an empty string.
          const int i = a[0].i2();
          if (setting("missing") == std::to_string(i)) return Variant::Dispatch(nullptr);
          // The items after a missing one move up.
          const int at = !setting("missing").empty() && i > std::stoi(setting("missing")) ? i - 1 : i;
          return Variant::Dispatch(at < int(self(o).items_.size()) ? self(o).items_[std::size_t(at)] : nullptr);
        });
      if (id == 4)
        m.method("GetDefaultRecorder", VT_DISPATCH, {}, [self](CAutoObject& o, Args&) {
          // "none" answers with a null object and "stranger" with a recorder outside the
          // collection, logged as rec9. Other values are an index into the items and must be in
          // range, so a scenario without recorders has to say "none".
          const std::string d = setting("default", "0");
          if (d == "none") return Variant::Dispatch(nullptr);
          if (d == "stranger") return Variant::Dispatch(Ref<CAutoObject>::Adopt(new CFakeRecorder(9, "Stranger")));
          return Variant::Dispatch(self(o).items_[std::size_t(std::stoi(d))]);
        });
      if (id == 5) m.method("ScanBus", VT_EMPTY, {}, [](CAutoObject&, Args&) { return Variant(); });
    });
    return map;
  }

 private:
  std::vector<Ref<CAutoObject>> items_;
};

class CFakeDiscPrefs : public CFake {
 public:
  CFakeDiscPrefs() : CFake("prefs") {}
  const DispatchMap& dispatchMap() const override {
    static const DispatchMap map = padded(16, [](DispatchMap& m, int id) {
      const auto none = [](CAutoObject&, Args&) { return Variant(); };
      const auto ignore = [](CAutoObject&, const Variant&) {};
      // Indexed by id, so the position of a name matters: "NumberOfCopies" is at 7 and
      // "DirectCopy" at 16. A nullptr leaves the id to `padded`, apart from 12, which is handled
      // on its own below.
      const char* names[] = {
          nullptr, "Simulate",       nullptr, "WriteProtect", nullptr,     "CreateDiscAfterSimulation",
          nullptr, "NumberOfCopies", nullptr, nullptr,        nullptr,     nullptr,
          nullptr, nullptr,          nullptr, "WritingSpeed", "DirectCopy"};
      if (id == 12)
        m.property("SimulateByDefault", VT_BOOL,
                   [](CAutoObject&, Args&) { return Variant::Bool(setting("simulateByDefault") == "1"); });
      else if (names[id])
        m.property(names[id], id == 7 ? VT_I2 : id == 15 ? VT_I4 : VT_BOOL, none, ignore);
    });
    return map;
  }
};

class CFakeGlobalPrefs : public CFake {
 public:
  CFakeGlobalPrefs() : CFake("global") {}
  const DispatchMap& dispatchMap() const override {
    // The map's single method gets id 1 without padding. Each call hands out a new preferences
    // object, which does no harm because these objects keep no state.
    static const DispatchMap map = DispatchMap().method(
        "GetDiscCreationPreferences", VT_DISPATCH, {},
        [](CAutoObject&, Args&) { return Variant::Dispatch(Ref<CAutoObject>::Adopt(new CFakeDiscPrefs)); });
    return map;
  }
};

class CFakeDocument : public CFake {
 public:
  CFakeDocument() : CFake("doc") {}
  const DispatchMap& dispatchMap() const override {
    static const DispatchMap map = padded(36, [](DispatchMap& m, int id) {
      // Shared by both recording methods. The arguments are logged in a "record" line before the
      // outcome is chosen, so a failing call leaves its line too. "fail" throws, "true" or no
      // setting returns true, and anything else returns false.
      const auto record = [](CAutoObject&, Args& a) {
        std::string line = "record";
        for (const Variant& v : a) line += " " + valueText(v);
        logCall(line);
        if (setting("record") == "fail") throw AutomationException(11032, "The recorder is busy", 0);
        return Variant::Bool(setting("record", "true") == "true");
      };
      if (id == 8)
        m.method("GetRecorders", VT_DISPATCH, {},
                 [](CAutoObject&, Args&) { return Variant::Dispatch(Ref<CAutoObject>::Adopt(new CFakeRecorders)); });
      if (id == 32)
        m.method("GetGlobalPreferences", VT_DISPATCH, {},
                 [](CAutoObject&, Args&) { return Variant::Dispatch(Ref<CAutoObject>::Adopt(new CFakeGlobalPrefs)); });
      // The two methods differ in their leading strings: a disc copy passes the source drive and
      // the disc name, an image copy just the file. Then come two objects in both.
      if (id == 34) m.method("DuplicateDisc", VT_BOOL, {VT_BSTR, VT_BSTR, VT_DISPATCH, VT_DISPATCH}, record);
      if (id == 35) m.method("CreateCDFromDiscImage", VT_BOOL, {VT_BSTR, VT_DISPATCH, VT_DISPATCH}, record);
      if (id == 36)
        m.method("SetForegroundWindow", VT_BOOL, {}, [](CAutoObject&, Args&) { return Variant::Bool(true); });
    });
    return map;
  }
};

int serveFakeDiscforge() {
  CDBusServer server(kDiscforgeProgId, Ref<CAutoObject>::Adopt(new CFakeDocument), "discforge");
  if (!server.Start()) return 1;
  // The fake ends when its client goes away. The next wizard run then makes the bus start a fresh
  // process, which reads the scenario written for that run.
  server.setClientGone([] { QCoreApplication::quit(); });
  return QApplication::exec();
}

// ---- the tests ----

class Link : public AppFixture {
 protected:
  // The log and the scenario are files on disk and would outlive a test, so both are removed
  // before each one. The pause service is replaced by an empty function, so waits take no time.
  void SetUp() override {
    AppFixture::SetUp();
    useBusRoot();
    fs::remove(busRoot() / "fake_calls");
    fs::remove(busRoot() / "fake_scenario");
    services.pause = [](unsigned) {};
  }
  // The scenario has to be on disk before the bus can start the fake, and the bus has to reload
  // its service files before it knows the new one. The assertion leaves just this helper, not the
  // calling test.
  void discforge(const std::string& scenarioText) {
    std::ofstream(busRoot() / "fake_scenario") << scenarioText;
    // The link leads to the running test binary, so the service starts this same program whatever
    // its build folder is.
    const std::string self = fs::read_symlink("/proc/self/exe");
    ASSERT_TRUE(RegisterDBusService(kDiscforgeProgId, self, {"--serve"}));
    reloadServiceFiles();
  }
  // A snapshot of the log so far. It is empty if the fake has not been called since the file was
  // removed.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::ifstream in(busRoot() / "fake_calls");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // From page 0 to the recorder page through the image page or the disc page.
  void toRecorderPage(CDiscdup& s, bool fromDisc) {
    // For an image run the test must set `image` first, as its path is typed in on the way. The
    // assertion prints the ids of the messages shown, which tells why a page refused to go on.
    s.OnNext();
    s.sourcePage().findChild<QRadioButton*>(fromDisc ? "control_1011" : "control_1000")->click();
    s.OnNext();
    if (!fromDisc) s.imagePage().findChild<QLineEdit*>("control_1003")->setText(QString::fromStdString(image));
    s.OnNext();
    ASSERT_EQ(s.GetActiveIndex(), kPageDevice) << ::testing::PrintToString(messages->shownIds());
    // The page fills its lists once it is shown.
    QApplication::processEvents();
  }
  std::string image;
};

// Compares the whole conversation with the fake in two parts: the start of the log with the
// enumeration, and its end with what Finish sends. The calls between them belong to the recorder
// page and are not fixed here.
TEST_F(Link, ImageModeCallsThePartsIdsInOrderAndNeverSetsDirectCopy) {
  discforge("recorders=Alpha,Beta\ndefault=1\nspeeds.Beta=124\ndefaultSpeed.Beta=2\n");
  image = imageFile("Disc.cif").string();
  std::vector<std::string> enumerated;
  const RunOutcome outcome = run({}, [&](CDiscdup& s) {
    toRecorderPage(s, false);
    // Taken as soon as the recorder page has been filled, before the choices made below can add
    // their own calls.
    enumerated = calls();
    QComboBox* recorders = s.devicePage().recorderBox();
    ASSERT_EQ(recorders->count(), 2);
    EXPECT_EQ(recorders->currentText(), "Beta");
    EXPECT_EQ(s.defaultRecorder, 1);
    EXPECT_FALSE(s.devicePage().findChild<QWidget*>("control_1009")->isVisibleTo(&s.devicePage()));
    QComboBox* speeds = s.devicePage().speedBox();
    // Beta's codes are 1, 2 and 4, so three speeds are listed, and its default code 2 selects
    // "2X".
    ASSERT_EQ(speeds->count(), 3);
    EXPECT_EQ(speeds->currentText(), "2X");
    s.OnNext();
    // This choice is what makes Finish put true into both Simulate (1) and
    // CreateDiscAfterSimulation (5).
    s.simulationPage().radio(1)->click();
    s.OnNext();
    s.OnFinish();
    EXPECT_TRUE(s.closedItself());
  });
  EXPECT_EQ(outcome, RunOutcome::recorded);
  // Recorders are fetched, the bus scanned, the count read and both items taken. Then the default
  // recorder's name (rec1) is read and compared with the names of the entries. The last three
  // calls reach the simulation default.
  const std::vector<std::string> enumeration = {"doc 8",  "coll 5", "coll 2", "coll 3", "coll 3",   "coll 4",
                                                "rec1 1", "rec0 1", "rec1 1", "doc 32", "global 1", "prefs 12"};
  ASSERT_GE(enumerated.size(), enumeration.size());
  EXPECT_EQ(std::vector<std::string>(enumerated.begin(), enumerated.begin() + long(enumeration.size())), enumeration);
  // Then the recorder page: names, and the speeds of the chosen recorder.
  std::vector<std::string> all = calls();
  // All preferences are put before the window is brought forward (36) and the image recorded (35).
  // The speed is sent as code 2, and the two objects at the end are the recorder and the
  // preferences.
  const std::vector<std::string> finish = {
      "doc 32",       "global 1",       "prefs 1 = true", "prefs 5 = true", "prefs 7 = 1",
      "prefs 15 = 2", "prefs 3 = true", "doc 36",         "doc 35",         "record " + image + " object object"};
  ASSERT_GE(all.size(), finish.size());
  EXPECT_EQ(std::vector<std::string>(all.end() - long(finish.size()), all.end()), finish);
  // rfind with position 0 gives 0 only if the line starts with the text, so this is a "does not
  // start with" check.
  for (const std::string& c : all) EXPECT_NE(c.rfind("prefs 16", 0), 0u) << "DirectCopy set in image mode";
}

TEST_F(Link, CountThreeWithAMissingItemGivesTwoRecordersAndSimulateByDefault) {
  discforge("recorders=Alpha,Beta\ncount=3\nmissing=1\ndefault=stranger\nsimulateByDefault=1\n");
  image = imageFile("Disc.cif").string();
  run({}, [&](CDiscdup& s) {
    // The enumeration alone, before the page shows.
    ASSERT_TRUE(s.ConnectToDiscforge());
    EXPECT_TRUE(s.EnumerateRecorders());
    // Three ids are asked for and the one that yields null is left out, so two recorders remain.
    EXPECT_EQ(s.recorders.size(), 2u);
    // A default recorder named in no entry leaves none chosen.
    EXPECT_EQ(s.defaultRecorder, -1);
    EXPECT_EQ(s.chosenRecorder, -1);
    EXPECT_EQ(s.GetRecorder(), nullptr);
    // simulateByDefault=1 turns into choice 2, which leaves the copies field open, unlike choice
    // 1.
    EXPECT_EQ(s.simulation, 2);
    s.GoToPage(kPageSimulation);
    EXPECT_TRUE(s.simulationPage().radio(2)->isChecked());
    EXPECT_TRUE(s.simulationPage().copiesEdit()->isEnabled());
  });
  const std::vector<std::string> c = calls();
  // The missing item does not end the enumeration: id 2 is still asked for after id 1 gave
  // nothing.
  EXPECT_EQ(std::count(c.begin(), c.end(), "coll 3"), 3);
  EXPECT_EQ(std::count(c.begin(), c.end(), "rec9 1"), 1);
}

// Runs the wizard once for each way the recording call can end: it returns true, returns false or
// throws. The door calls must be the same in all three.
TEST_F(Link, DiscCopyLocksTheDoorAroundTheCallAlsoWhenItFails) {
  for (const char* result : {"true", "false", "fail"}) {
    SCOPED_TRACE(result);
    fs::remove(busRoot() / "fake_calls");
    messages->clear();
    discforge(std::string("recorders=Alpha\nrecord=") + result + "\n");
    bool stayed = false;
    const RunOutcome outcome = run({}, [&](CDiscdup& s) {
      toRecorderPage(s, true);
      EXPECT_TRUE(s.devicePage().findChild<QWidget*>("control_1009")->isVisibleTo(&s.devicePage()));
      EXPECT_TRUE(s.devicePage().findChild<QRadioButton*>("control_1003")->isChecked());
      s.OnNext();
      s.simulationPage().radio(0)->click();
      s.simulationPage().copiesEdit()->setText("3");
      s.OnNext();
      // Cleared just before Finish, so the 1 (lock) and 0 (unlock) that follow can come from
      // nothing else.
      fake->doorCalls.clear();
      s.OnFinish();
      EXPECT_EQ(fake->doorCalls, (std::vector<int>{1, 0}));
      stayed = !s.closedItself();
      EXPECT_FALSE(timers->isSet(&s, kPollTimer));
    });
    const std::vector<std::string> c = calls();
    ASSERT_GE(c.size(), 10u);
    // With choice 0 Simulate is put as false and id 5 is not put at all. DirectCopy (16) is set
    // after the window call and right before the copy (34). The speed is code 4, the fake's
    // default.
    const std::vector<std::string> tail = {
        "prefs 1 = false", "prefs 7 = 3",
        "prefs 15 = 4",    "prefs 3 = true",
        "doc 36",          "prefs 16 = true",
        "doc 34",          "record sim:Reader <Untitled> Source disc for duplication object object"};
    EXPECT_EQ(std::vector<std::string>(c.end() - long(tail.size()), c.end()), tail);
    // Only the thrown error keeps the wizard open, with the error's own text inside message 148. A
    // plain false closes it as true does, but the outcome is then not `recorded`.
    if (std::string(result) == "fail") {
      EXPECT_TRUE(stayed);
      ASSERT_EQ(messages->shownIds(), std::vector<unsigned>{148});
      EXPECT_NE(messages->shown().back().text.indexOf("The recorder is busy"), -1);
      EXPECT_EQ(outcome, RunOutcome::ran);
    } else {
      EXPECT_FALSE(stayed);
      EXPECT_EQ(outcome, std::string(result) == "true" ? RunOutcome::recorded : RunOutcome::ran);
    }
  }
}

TEST_F(Link, TheRecorderPageFollowsTheRecorderAndTheSpeedRules) {
  // Beta sits at the reader's SCSI address (1, 4, 0); both prefer 6X. The reader reads at 4X.
  discforge("recorders=Alpha,Beta\ndefaultSpeed.Alpha=8\ndefaultSpeed.Beta=8\nscsi.Beta=1 4 0\n");
  run({}, [&](CDiscdup& s) {
    toRecorderPage(s, true);
    auto* direct = s.devicePage().findChild<QRadioButton*>("control_1003");
    auto* throughDisk = s.devicePage().findChild<QRadioButton*>("control_1008");
    QComboBox* recorders = s.devicePage().recorderBox();
    QComboBox* speeds = s.devicePage().speedBox();
    EXPECT_EQ(recorders->currentText(), "Alpha");
    EXPECT_TRUE(direct->isEnabled());
    ui::testing::saveScreenshot(ui::testing::grabImage(&s), "discdup_page_5_recorder");
    // A direct copy writes no faster than the reader reads: 6X is not offered, the last one is chosen.
    ASSERT_EQ(speeds->count(), 3);
    EXPECT_EQ(speeds->itemText(0), "1X");
    EXPECT_EQ(speeds->currentText(), "4X");
    recorders->setCurrentIndex(1);
    // setCurrentIndex does not emit `activated`, which Qt reserves for a choice by the user, so
    // the test emits it to make the page react.
    emit recorders->activated(1);
    // Beta has the reader's own address, so source and target would be the same drive. The page
    // then disables the direct copy and switches to the way through the hard disk.
    EXPECT_FALSE(direct->isEnabled());
    EXPECT_TRUE(throughDisk->isChecked());
    EXPECT_FALSE(s.directCopy);
    // Through the hard disk every speed the recorder has.
    ASSERT_EQ(speeds->count(), 4);
    EXPECT_EQ(speeds->currentText(), "6X");
    s.OnNext();
    EXPECT_EQ(s.chosenRecorder, 1);
    // The wizard keeps the code 8, not the 6 shown in the list.
    EXPECT_EQ(s.writingSpeed, 8);
    s.OnBack();
    s.OnBack();
    EXPECT_EQ(s.GetActiveIndex(), kPageDisc);
  });
}

TEST_F(Link, NoRecorderGives154AndCloses) {
  // All three settings are needed: an empty list in place of Alpha and Beta, a count of 0, and no
  // default, which would otherwise be looked up in the empty list.
  discforge("recorders=\ncount=0\ndefault=none\n");
  image = imageFile("Disc.cif").string();
  run({}, [&](CDiscdup& s) {
    toRecorderPage(s, false);
    EXPECT_EQ(s.devicePage().recorderBox()->count(), 0);
    EXPECT_TRUE(s.closedItself());
  });
  EXPECT_EQ(messages->shownIds(), std::vector<unsigned>{154});
  // The simulation default is read also without recorders.
  const std::vector<std::string> c = calls();
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c.back(), "prefs 12");
}

TEST_F(Link, LaunchFailuresShowTheirMessageAndClose) {
  const fs::path service = ServiceFolder() / (DBusNameFromProgId(kDiscforgeProgId) + ".service");
  const std::string name = DBusNameFromProgId(kDiscforgeProgId);
  const struct {
    const char* what;
    std::string text;  // "" : no .service file
    unsigned message;
  } cases[] = {
      {"no .service file", "", 151},
      {"a broken one", "[D-BUS Service]\nName=" + name + "\nExec='/usr/bin/true\n", 150},
      {"an Exec that cannot run", "[D-BUS Service]\nName=" + name + "\nExec=/nonexistent/discforge\n", 152},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A valid registration comes first, since the wizard does not open without one. It is spoilt
    // later, inside the run.
    discforge("");
    messages->clear();
    image = imageFile("Disc.cif").string();
    run({}, [&](CDiscdup& s) {
      // discdup started with discforge registered; the file changes before it is needed.
      fs::remove(service);
      if (!c.text.empty()) std::ofstream(service) << c.text;
      // Without the reload the bus could go on using the service file it had read before.
      reloadServiceFiles();
      // The source page is left at its preset choice, the image, so the second Next leads straight
      // to the image page.
      s.OnNext();
      s.OnNext();
      s.imagePage().findChild<QLineEdit*>("control_1003")->setText(QString::fromStdString(image));
      s.OnNext();
      QApplication::processEvents();
      EXPECT_TRUE(s.closedItself());
      EXPECT_FALSE(s.HasDiscforge());
    });
    EXPECT_EQ(messages->shownIds(), std::vector<unsigned>{c.message});
  }
}

// An error without a message of its own gives 153 and hands its name back through the second
// argument. That argument may be null, as the time-out case shows, which shares 152 with a program
// that cannot run.
TEST(LaunchFailure, OtherBusErrorsGive153WithTheirName) {
  QString arg;
  EXPECT_EQ(LaunchFailureMessage("org.freedesktop.DBus.Error.AccessDenied", &arg), 153u);
  EXPECT_EQ(arg, "org.freedesktop.DBus.Error.AccessDenied");
  EXPECT_EQ(LaunchFailureMessage("org.freedesktop.DBus.Error.TimedOut", nullptr), 152u);
}

}  // namespace
}  // namespace discdup::app::testing

int main(int argc, char** argv) {
  return discdup::app::testing::RunTestsUnderSessionBus(argc, argv, discdup::app::testing::serveFakeDiscforge);
}
