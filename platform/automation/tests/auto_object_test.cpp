/*
 * Tests automation objects within one process: name lookup, calls by identifier, enumeration,
 * error texts, and calls in wire form without a bus. The fixture holds a collection over a shared
 * list of three names and reaches it through Invoke, while the error-text tests do without it. The
 * wire tests hand WireValue lists to InvokeFromWire, with small lambdas that turn paths into
 * objects and objects into paths. After each fixture test the count of live objects must be back
 * at zero, so a leaked reference fails a test whose own checks pass.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/automation/tests/test_objects.h"
#include "platform/automation/wire_args.h"

namespace automation_test {
namespace {

struct Fixture : ::testing::Test {
  // The fixture and the collection share this list, so a test can refill it or compare it from
  // outside, even after `coll` has been let go.
  std::shared_ptr<std::vector<std::string>> names =
      std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b", "c"});
  Ref<CTestCollection> coll = Ref<CTestCollection>::Adopt(new CTestCollection(names));

  // The default kind sets both the method and the property-get bit, so one helper serves both
  // sorts of member; a put has to pass its own kind. `args` is taken by value because Invoke wants
  // a modifiable list. A failed call is reported with the exception's text, and the test goes on.
  Variant call(DISPID id, Args args = {}, std::uint16_t kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
    Variant r;
    ExcepInfo e;
    const HRESULT hr = coll->Invoke(id, kind, args, &r, &e);
    EXPECT_EQ(hr, S_OK) << e.description;
    return r;
  }
  static std::string nameOf(const Variant& v) {
    auto* item = FromDispatch<CTestItem>(v);
    // A variant that holds no CTestItem gives "?", which matches none of the names used, so the
    // comparison fails without a null pointer being followed.
    return item ? item->name() : "?";
  }
  // Runs after the test body's locals are destroyed, so the fixture's own reference is the last
  // one expected. Anything still counted after it goes was kept alive by a reference nobody
  // released.
  void TearDown() override {
    coll = nullptr;
    EXPECT_EQ(liveObjects, 0);
  }
};

TEST_F(Fixture, NamesAnyCaseDefaultValueAndNewEnumAtBothIdentifiers) {
  // Lookup ignores case but needs the whole name: "Items" below must not be taken for "Item".
  for (const char* n : {"Item", "item", "ITEM", "iTeM"}) EXPECT_EQ(coll->GetIDOfName(n), 2) << n;
  EXPECT_EQ(coll->GetIDOfName("_newenum"), 5);
  EXPECT_EQ(coll->GetIDOfName("Items"), DISPID_UNKNOWN);
  // Identifier 0 and the closing default entry answer as the first `Item`.
  EXPECT_EQ(nameOf(call(DISPID_VALUE, {Variant::Bstr("b")})), "b");
  EXPECT_EQ(nameOf(call(11, {Variant::Bstr("c")})), "c");
  for (DISPID id : {DISPID_NEWENUM, 5}) {
    Variant e = call(id);
    // `en` is a plain pointer and holds no reference; the enumerator lives only as long as `e`
    // does, that is, to the end of this pass.
    auto* en = FromDispatch<CAutoEnum>(e);
    ASSERT_NE(en, nullptr) << id;
    Variant out;
    std::uint32_t got = 0;
    EXPECT_EQ(en->Next(1, &out, &got), S_OK);
    EXPECT_EQ(nameOf(out), "a");
  }
}

// Scripted runs over a, b, c: each step's result and the names it fetched.
struct Step {
  char op;  // N next, S skip, R reset, C clone (later steps act on the clone), A add "d", 0 original again
  std::uint32_t count;
  // Compared for N and S only. R and C are held to S_OK in the loop itself, A is checked by
  // `call`, and 0 makes no call.
  HRESULT hr;
  std::vector<std::string> names;
};

TEST_F(Fixture, EnumeratorContract) {
  // Next answers S_OK only when it filled the whole request: three of three is S_OK, three of five
  // S_FALSE. Skip differs at the end: Skip(3) over three items already answers S_FALSE, because
  // nothing is left. A clone starts at the original's position and then moves alone, so after "a"
  // and "b" both give "c". The enumerator reads the collection as it is now: "d", added after the
  // end was reached, is still fetched.
  const std::map<std::string, std::vector<Step>> scripts{
      {"next five over three", {{'N', 5, S_FALSE, {"a", "b", "c"}}, {'N', 1, S_FALSE, {}}}},
      {"next exactly to the end", {{'N', 3, S_OK, {"a", "b", "c"}}, {'N', 1, S_FALSE, {}}}},
      {"skip past the end then reset",
       {{'S', 2, S_OK, {}}, {'S', 9, S_FALSE, {}}, {'N', 1, S_FALSE, {}}, {'R', 0, S_OK, {}}, {'N', 1, S_OK, {"a"}}}},
      {"skip exactly to the end", {{'S', 3, S_FALSE, {}}, {'N', 2, S_FALSE, {}}}},
      {"clone after two next",
       {{'N', 1, S_OK, {"a"}},
        {'N', 1, S_OK, {"b"}},
        {'C', 0, S_OK, {}},
        {'N', 1, S_OK, {"c"}},
        {'0', 0, S_OK, {}},
        {'N', 1, S_OK, {"c"}},
        {'N', 1, S_FALSE, {}}}},
      {"growth is seen", {{'N', 3, S_OK, {"a", "b", "c"}}, {'A', 0, S_OK, {}}, {'N', 2, S_FALSE, {"d"}}}},
  };
  for (const auto& [title, steps] : scripts) {
    SCOPED_TRACE(title);
    // The map runs its scripts in order of title, so "growth is seen" comes before the "next" and
    // "skip" scripts. Without this refill its added "d" would still be in the list for them.
    names->assign({"a", "b", "c"});
    Variant ev = call(DISPID_NEWENUM);
    // Both references start on the same enumerator. `original` keeps it alive while `current`
    // moves to a clone, so that step '0' can come back to it.
    Ref<CAutoEnum> original(FromDispatch<CAutoEnum>(ev)), current = original;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      SCOPED_TRACE(i);
      switch (s.op) {
        case 'N': {
          // The slots and the count start with values Next would not leave there, so the checks
          // show that it wrote them. With five asked and three fetched, slots 3 and 4 must have
          // been emptied, not left at 7.
          std::vector<Variant> out(s.count, Variant::I4(7));
          std::uint32_t got = 99;
          EXPECT_EQ(current->Next(s.count, out.data(), &got), s.hr);
          // An ASSERT, since the loop below indexes `s.names` up to `got` and would run past its
          // end if more came back than the step lists.
          ASSERT_EQ(got, s.names.size());
          for (std::size_t k = 0; k < got; ++k) EXPECT_EQ(nameOf(out[k]), s.names[k]);
          for (std::size_t k = got; k < out.size(); ++k) EXPECT_TRUE(out[k].isEmpty());
          break;
        }
        case 'S': EXPECT_EQ(current->Skip(s.count), s.hr); break;
        case 'R': EXPECT_EQ(current->Reset(), S_OK); break;
        case 'C': {
          Ref<CAutoEnum> clone;
          EXPECT_EQ(current->Clone(&clone), S_OK);
          // Checked before `current` shares the clone: Clone must hand over exactly one reference,
          // as an extra one would keep the clone alive for good.
          EXPECT_EQ(clone->refCount(), 1u);
          current = clone;
          break;
        }
        case 'A': call(4, {Variant::Bstr("d")}); break;
        case '0': current = original; break;
      }
    }
  }
}

TEST_F(Fixture, AnEnumeratorKeepsItsCollectionAndItsItemsOwnNothing) {
  Variant ev = call(DISPID_NEWENUM);
  Ref<CAutoEnum> en(FromDispatch<CAutoEnum>(ev));
  // Drops the variant's reference, so that `en` alone holds the enumerator from here on.
  ev.Clear();
  // The client lets the collection go first; the enumerator still reads it.
  coll = nullptr;
  // One object is still alive although the client's reference to the collection is gone; it must
  // go when the enumerator does, which the last check of this test confirms.
  EXPECT_EQ(liveObjects, 1);
  std::vector<Variant> out(2);
  std::uint32_t got = 0;
  EXPECT_EQ(en->Next(2, out.data(), &got), S_OK);
  EXPECT_EQ(nameOf(out[1]), "b");
  // Releasing a fetched item deletes only that wrapper.
  out.clear();
  // The strings belong to the shared list, so letting the wrappers go must leave all three in
  // place.
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b", "c"}));
  en = nullptr;
  EXPECT_EQ(liveObjects, 0);
}

TEST_F(Fixture, InvokeChecksKindCountAndTypesAndReportsErrors) {
  struct Case {
    const char* title;
    DISPID id;
    std::uint16_t kind;
    Args args;
    HRESULT hr;
    // Zero marks a failure told by the HRESULT alone, where the exception record must stay
    // unfilled. Any other value is the code expected with DISP_E_EXCEPTION.
    std::int32_t code = 0;
  };
  // The kind is part of finding a member: property 1 is not found for a put, nor when only the
  // method bit is set. Arguments are not coerced freely: the text "1" is no number, and 70000 is
  // above 32767, the largest I2. Zoom 23 does fit an I2, so it gets as far as the member, which
  // refuses it with an exception of its own.
  const std::vector<Case> cases{
      {"unknown id", 42, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"too few arguments", 3, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT},
      {"text for a number", 3, DISPATCH_METHOD, {Variant::Bstr("1")}, DISP_E_TYPEMISMATCH},
      {"I4 too wide for I2", 8, DISPATCH_PROPERTYPUT, {Variant::I4(70000)}, DISP_E_TYPEMISMATCH},
      {"put on a read-only property", 1, DISPATCH_PROPERTYPUT, {Variant::I4(1)}, DISP_E_MEMBERNOTFOUND},
      {"property called as a method only", 1, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"automation error passes", 3, DISPATCH_METHOD, {Variant::I4(3)}, DISP_E_EXCEPTION, 11017},
      {"zoom out of range", 8, DISPATCH_PROPERTYPUT, {Variant::I2(23)}, DISP_E_EXCEPTION, 11016},
      {"any other failure is unexpected", 9, DISPATCH_METHOD, {}, DISP_E_EXCEPTION, 11032},
      {"missing file names the file", 2, DISPATCH_METHOD, {Variant::Bstr("x.wav")}, DISP_E_EXCEPTION, 11002},
  };
  // Copied for each pass because Invoke takes the arguments by non-const reference, while the
  // table is const.
  for (Case c : cases) {
    Variant r;
    ExcepInfo e;
    EXPECT_EQ(coll->Invoke(c.id, c.kind, c.args, &r, &e), c.hr) << c.title;
    EXPECT_EQ(e.code, c.code) << c.title;
    // Only failures that carry a code are required to have a text as well.
    if (c.code) {
      EXPECT_FALSE(e.description.empty()) << c.title;
    }
  }
  // An I4 that fits is taken for an I2, and the property reads it back.
  call(8, {Variant::I4(400)}, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(call(8).i2(), 400);
}

TEST(AutoErrors, FormattedTextsAndHelpContexts) {
  // Runs the function and hands back a copy of what it threw. If nothing is thrown, code 0 and an
  // empty text come back, so the comparisons fail in the ordinary way.
  auto caught = [](auto raise) -> AutomationException {
    try {
      raise();
    } catch (const AutomationException& x) {
      return x;
    }
    return AutomationException(0, "", 0);
  };
  const auto zoom = caught([] { ThrowZoomOutOfRange(24, 1600); });
  EXPECT_EQ(zoom.description(), "Zoom factor is out of range. Please enter an integer between 24 and 1600.");
  // The zoom error carries no help context, unlike the plain error further down, whose help
  // context equals its code.
  EXPECT_EQ(zoom.helpContext(), 0);
  EXPECT_EQ(caught([] { ThrowDeviceErrors(3); }).description(),
            "3 device errors occured while trying to read the requested sectors.");
  // The name is taken as it is, even with a format directive in it.
  EXPECT_EQ(
      caught([] { ThrowFileNotFound("a%sb%n.txt"); }).description(),
      "The file name  \"a%sb%n.txt\" does not exist on the virtual file system.  Please enter a valid file name.");
  const auto plain = caught([] { ThrowAutoError(11033); });
  EXPECT_EQ(plain.code(), 11033);
  EXPECT_EQ(plain.helpContext(), 11033);
  // The table runs from 11000 to 11050. The codes just outside it must give an empty string and
  // not a null pointer, which EXPECT_STREQ would tell apart.
  EXPECT_STREQ(AutoErrorText(10999), "");
  EXPECT_STREQ(AutoErrorText(11051), "");
}

TEST(AutoErrors, TableTextsByteForByte) {
  // Raw strings: the quotes and doubled spaces exactly as the users' clients match them.
  const std::map<int, const char*> texts{
      {11000,
       R"(The automation object has a bad file pointer.  Please ensure the user did not activate Discforge and destroy the corresponding file non-programatically.)"},
      {11001,
       R"(The Automation directory is invalid.  Please ensure the user did not dynamically remove the directory from the Discforge interface.)"},
      {11002, R"(The file name  "%s" does not exist on the virtual file system.  Please enter a valid file name.)"},
      {11003, R"(Cannot rename root.  Select another directory and try again.)"},
      {11004,
       R"(The 'Device Locater', required to detect recorders is invalid.  Please try to free up system resources and re-create your automatable 'Recorders' object.)"},
      {11005,
       R"(Bad recorder identifier.  A valid recorder identifier is a zero based index into the number of recorders you have connected to your computer.)"},
      {11006,
       R"(The recorder lookup procedure failed.  Please ensure there is at least one recorder in the "devices" key of Discforge's settings (machine.reg).)"},
      {11007,
       R"(The target device assiciated with this automation object is invalid.  Refresh the recorder list and attempt re-creating the automation object.)"},
      {11008,
       R"(Bad track identifier.  The track identifier is a zero based index into the number of tracks on the disc currently mounted.)"},
      {11009,
       R"(Could not retrieve the table of contents.  Please ensure the device assiciated with this automation object is not a NULL device and that the recorder list is current.)"},
      {11010, R"(The input parameters are invalid.  Please refer to the 'Automation' documentation.)"},
      {11011, R"(Buffer could not be allocated.  Please free-up system resources and try again.)"},
      {11012, R"(Could not read requested sectors.  Please ensure the sectors are valid.)"},
      {11013, R"(%d device errors occured while trying to read the requested sectors.)"},
      {11014,
       R"(The disc creation preferences have not been properly set.  Please set the disc creation preferences and retry.)"},
      {11015, R"(The error id is invalid. The error id is a zero based index into the list of device errors.)"},
      {11016, R"(Zoom factor is out of range. Please enter an integer between %d and %d.)"},
      {11017, R"(Item not found.)"},
      {11018, R"(Invalid measuring unit.)"},
      {11019, R"(Unable to create object with specified font attributes. Check all paramter values and try again.)"},
      {11020, R"(Object ID already used by an existing object.)"},
      {11021, R"(Invalid number of selected item(s).)"},
      {11022, R"(Invalid object type.)"},
      {11023, R"(The automation object has a bad jewel view pointer.)"},
      {11024, R"(The automation object has a bad collection of jewel case objects.)"},
      {11025, R"(Bad jewel case object.)"},
      {11026, R"(Bad jewel case objects interface.)"},
      {11027, R"(Fail to retrieve the IDispatch pointer.)"},
      {11028,
       R"(The bitmap object could not be created.  Verify that the specified path is correct and that the bitmap exists.)"},
      {11029, R"(Failed to create object.  Make sure the object's file or program is installed and can be read.)"},
      {11030, R"(Attempt to allocate memory failed.  Please try to free up system resources and try again.)"},
      {11031, R"(Failed to retrieve dispatch interface.)"},
      {11032, R"(An unexpected error occured.  )"},
      {11033, R"(An invalid parameter was detected.  Please refer to the "Automation" documentation.)"},
      {11034, R"(Invalid number of selected tracks. Merging requires two or more tracks to be selected.)"},
      {11035, R"(The automation object has a bad view pointer.)"},
      {11036,
       R"(The automation object has a bad track description pointer.  Please ensure the user did not activate Discforge and destroy the corresponding track non-programatically.)"},
      {11037, R"(Non-Audio Track. Please make sure you are adding an audio track.)"},
      {11038, R"(Bad disc signature. Please make sure the disc has a valid signature.)"},
      {11039,
       R"(Artist name and disc name missing. Please make sure the disc has a non-empty artist name and disc name.)"},
      {11040,
       R"(Cannot create a CD from a blank layout.  Please add information (files or audio tracks) to your layout then try again.)"},
      {11041,
       R"(The priority specified is invalid.  Consult the Automation documentation for possible valid priorities.)"},
      {11042, R"(The internal database is invalid.  Delete this automation object and attempt to re-create it.)"},
      {11043, R"(Invalid priority index.  Please select a valid index.)"},
      {11044,
       R"(The session descriptor for this object is bad.  Delete this object and try to re-create it.  If the problem persists, consult the automation documentation.)"},
      {11045,
       R"(An invalid file system type was requested.  You may iterate through valid file system types by using the "ItemByID" function.)"},
      {11046,
       R"(An invalid filesystem id was specified.  The filesystem id is a zero based index into the number of filesystems installed.)"},
      {11047,
       R"(The automation object contains an invalid filesystem.  Delete this object and try again.  If the problem persists, consult the automation documentation.)"},
      {11048, R"(Error initializing application.  Try freeing up one or more applications and re-try.)"},
      {11049, R"(Cannot create a disc image.  Please ensure that your layout is not blank.)"},
      {11050, R"(Cannot obtain the parent of the root directory.  Please select another directory and retry.)"},
  };
  // Each text is compared letter by letter, spelling and trailing blanks included, so a change on
  // one side alone fails here. `at` throws for a code without an entry, so extending the range of
  // codes requires a text in this table too.
  for (int code = kFirstAutoError; code <= kLastAutoError; ++code)
    EXPECT_STREQ(AutoErrorText(code), texts.at(code)) << code;
}

TEST_F(Fixture, WireCallDecodesEveryKindAndGivesOutputs) {
  Ref<CAutoObject> b = Ref<CAutoObject>::Adopt(new CTestItem("b"));
  std::map<std::string, Ref<CAutoObject>> published{{"/obj/1", b}};
  // `known` separates a path that names nothing from one that is found; the empty reference
  // returned with it could not say which was meant.
  ObjectResolver resolve = [&](const std::string& path, bool& known) {
    auto it = published.find(path);
    known = it != published.end();
    return known ? it->second : Ref<CAutoObject>();
  };
  ObjectPublisher publish = [&](const Ref<CAutoObject>& o) {
    // Paths are numbered by the size of the table: with "/obj/1" present the next object gets
    // "/obj/2". This stays unique because nothing is erased before the calls are done.
    const std::string path = "/obj/" + std::to_string(published.size() + 1);
    published[path] = o;
    return path;
  };
  WireReply r = InvokeFromWire(*coll, 6, DISPATCH_METHOD,
                               {WireValue::Int32(5), WireValue::Int32(1), WireValue::Bytes({'x', 'y'}),
                                WireValue::Bytes({1, 2, 3}), WireValue::Path("/obj/1"), WireValue::Empty()},
                               resolve, publish);
  ASSERT_EQ(r.hr, S_OK) << r.excep.description;
  // Each argument shows in the text: 5, a plus for the nonzero flag, the bytes "xy" read as text,
  // and the name of the object found at "/obj/1". The flag came as an Int32 and the text as bytes,
  // so both were converted to what the member takes.
  EXPECT_EQ(r.result.text, "5+xy:b");
  // Six arguments went in, but only the by-reference one comes back, as a 32-bit integer although
  // it was sent empty.
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].type, 'i');
  EXPECT_EQ(r.outputs[0].integer, 8);
  // No object, and a path that names nothing of this caller's.
  r = InvokeFromWire(*coll, 6, DISPATCH_METHOD,
                     {WireValue::Int16(1), WireValue::Boolean(false), WireValue::String("t"), WireValue::Bytes({}),
                      WireValue::Path(kNullObjectPath), WireValue::Int32(0)},
                     resolve, publish);
  // The null path is a valid way to pass no object, so the member runs and says "none"; the false
  // flag gives the minus.
  EXPECT_EQ(r.result.text, "1-t:none");
  r = InvokeFromWire(*coll, 6, DISPATCH_METHOD,
                     {WireValue::Int16(1), WireValue::Boolean(false), WireValue::String("t"), WireValue::Bytes({}),
                      WireValue::Path("/obj/9"), WireValue::Int32(0)},
                     resolve, publish);
  // "/obj/9" is not in the table, so the call is refused as a type mismatch and not treated as if
  // no object had been passed.
  EXPECT_EQ(r.hr, DISP_E_TYPEMISMATCH);
  // A returned object goes out under a new path; a text that is not UTF-8 travels as bytes.
  r = InvokeFromWire(*coll, 0, DISPATCH_METHOD, {WireValue::String("c")}, resolve, publish);
  ASSERT_EQ(r.result.type, 'o');
  // The path in the reply must be a key the publisher has just added, and the entry must hold the
  // very item asked for.
  EXPECT_EQ(static_cast<CTestItem*>(published.at(r.result.text).get())->name(), "c");
  EXPECT_EQ(ToWire(Variant::Bstr("caf\xc3\xa9"), publish).type, 's');
  // D-Bus strings must be valid UTF-8 without a NUL, so these have to go as bytes: a byte UTF-8
  // never uses, an embedded NUL, an overlong NUL, a surrogate, and a three-byte sequence cut after
  // two. `strlen` would stop at the NUL in "a\0b", hence the fixed length of 3 for it.
  for (const char* raw : {"\xff\x01", "a\0b", "\xc0\x80", "\xed\xa0\x80", "\xe2\x82"})
    EXPECT_EQ(ToWire(Variant::Bstr(std::string(raw, raw[1] == 0 ? 3 : std::strlen(raw))), publish).type, 'y');
  published.clear();
}

// A text argument with a NUL or bytes that are no UTF-8 names nothing a member can act on (a NUL
// cuts it where the system reads it): refused with 11033 before the member runs, whether it came
// in process, over the wire as bytes, or as a property's value.
TEST_F(Fixture, ATextWithANulOrNoUtf8IsRefusedBeforeTheMemberRuns) {
  // Taken from the dispatch map by name, so the test does not depend on the number `Add` has.
  const DISPID add = coll->dispatchMap().GetIDOfName("Add");
  ObjectResolver resolve = [](const std::string&, bool& known) {
    known = false;
    return Ref<CAutoObject>();
  };
  ObjectPublisher publish = [](const Ref<CAutoObject>&) { return std::string("/obj/x"); };
  // The explicit lengths keep the NUL and what follows it: 5 letters, the NUL and 11 more
  // characters make 17. Built from a plain literal, the string would end at "songs".
  const std::vector<std::string> hostile = {std::string("songs\0/etc/passwd", 17),
                                            std::string("songs\0", 6),
                                            "\xff\x01",
                                            "/\xc0\xaf",
                                            "\xed\xa0\x80",
                                            "ab\xe2\x82"};
  for (const std::string& text : hostile) {
    SCOPED_TRACE(::testing::PrintToString(text));
    Args args{Variant::Bstr(text)};
    ExcepInfo e;
    EXPECT_EQ(coll->Invoke(add, DISPATCH_METHOD, args, nullptr, &e), DISP_E_EXCEPTION);
    EXPECT_EQ(e.code, 11033);
    // The same text sent as bytes, which can carry what a D-Bus string cannot, must end in the
    // same exception as the call made in process.
    const WireReply r =
        InvokeFromWire(*coll, add, DISPATCH_METHOD,
                       {WireValue::Bytes(std::vector<std::uint8_t>(text.begin(), text.end()))}, resolve, publish);
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.excep.code, 11033);
    EXPECT_EQ(r.excep.description, AutoErrorText(11033));
  }
  // `Add` appends to this list, so its being unchanged after all the refusals shows that the
  // member never ran.
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b", "c"}));
  // Text that is UTF-8, as bytes or as a string, is taken.
  const std::string good = "caf\xc3\xa9 \xf0\x9f\x8e\xb5";
  EXPECT_EQ(
      InvokeFromWire(*coll, add, DISPATCH_METHOD, {WireValue::Bytes({good.begin(), good.end()})}, resolve, publish).hr,
      S_OK);
  // The bytes must arrive in the list unchanged, with nothing replaced or cut on the way.
  EXPECT_EQ(names->back(), good);
}

}  // namespace
}  // namespace automation_test
