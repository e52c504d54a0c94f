// A client fills the audio part and the insert of a layout across the session bus: discforge
// started by D-Bus activation, its audio and jewel-case objects, track objects replaced by newer
// ones, and a wrapper of a removed object answering its error across the bus.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <string>

#include "platform/automation/dispatch_driver.h"
#include "platform/core/testing/test_env.h"
#include "session_bus_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::automation;

constexpr const char* kHomeVariable = "AUTO_TABS_DBUS_TEST_HOME";
constexpr const char* kProgId = "Discforge.Document.1";

using discforge::automation::testing::BusCall;
using discforge::automation::testing::BusError;

TEST(TabsAcrossTheBus, ClientFillsTracksAndInsert) {
  // getenv must find the variable already set here, since a null pointer cannot become a path;
  // main passes the same name to BusTestMain.
  const fs::path tmp = fs::path(std::getenv(kHomeVariable)) / "tmp";
  const fs::path wav = tmp / "tone.wav";
  platform::testing::writeFile(wav, platform::testing::cdWave(75, 1));

  CDispatchDriver doc;
  std::string why;
  ASSERT_TRUE(doc.CreateDispatch(kProgId, &why)) << why;
  const WireValue audioPath = BusCall(doc, "GetAudioObject");
  ASSERT_EQ(audioPath.type, 'o');
  // The null path is an ordinary answer of type 'o' too, so the type alone does not prove that an
  // object came back.
  ASSERT_NE(audioPath.text, kNullObjectPath);
  CDispatchDriver audio = doc.Object(audioPath);
  // The same file goes in three times and makes three separate tracks, each answered with its own
  // object path.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(BusCall(audio, "AddWavTrack", {WireValue::String(wav.string())}).type, 'o');
  EXPECT_EQ(BusCall(audio, "Count").integer, 3);
  // Track numbers start at 1. Number 0 is an error, while 4, one past the three tracks, is a
  // successful call that answers the null path.
  EXPECT_EQ(BusError(audio, "Item", {WireValue::Int16(0)}), 11033);
  EXPECT_EQ(BusCall(audio, "Item", {WireValue::Int16(4)}).text, kNullObjectPath);
  CDispatchDriver first = doc.Object(BusCall(audio, "Item", {WireValue::Int16(2)}));
  // Asking for track 2 again retires the wrapper handed out before, so first now fails with 11036
  // and second takes over.
  CDispatchDriver second = doc.Object(BusCall(audio, "Item", {WireValue::Int16(2)}));
  EXPECT_EQ(BusError(first, "TrackID"), 11036);
  // Putting TrackID moves the track, here from position 2 to 3, and the same wrapper then reports
  // the new position.
  BusCall(second, "TrackID", {WireValue::Int16(3)}, nullptr, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(BusCall(second, "TrackID").integer, 3);
  EXPECT_EQ(BusError(audio, "MergeSelectedTracks"), 11034);

  CDispatchDriver jewel = doc.Object(BusCall(doc, "GetJewelCaseObject"));
  EXPECT_EQ(BusError(jewel, "ZoomFactor", {WireValue::Int16(23)}, DISPATCH_PROPERTYPUT), 11016);
  BusCall(jewel, "Units", {WireValue::Int16(3)}, nullptr, DISPATCH_PROPERTYPUT);
  CDispatchDriver front = doc.Object(BusCall(jewel, "GetFrontObjects"));
  CDispatchDriver font = doc.Object(BusCall(jewel, "GetNewFont"));
  BusCall(font, "Size", {WireValue::Int32(12)}, nullptr, DISPATCH_PROPERTYPUT);
  BusCall(front, "AddText",
          {WireValue::String("Liner notes"), WireValue::Path(font.path().toStdString()), WireValue::String("notes")});
  // The text is found again by the identifier given as the last argument of AddText.
  CDispatchDriver notes = doc.Object(BusCall(front, "Item", {WireValue::String("notes")}));
  BusCall(notes, "SetRect",
          {WireValue::Double(10), WireValue::Double(20), WireValue::Double(30), WireValue::Double(5)});
  // Over the bus the by-reference results come back in a separate vector; the four zeros sent only
  // fill the argument places.
  std::vector<WireValue> rect;
  BusCall(notes, "GetRect", {WireValue::Double(0), WireValue::Double(0), WireValue::Double(0), WireValue::Double(0)},
          nullptr, DISPATCH_METHOD, &rect);
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_DOUBLE_EQ(rect[0].real, 10);
  EXPECT_DOUBLE_EQ(rect[1].real, 20);
  EXPECT_DOUBLE_EQ(rect[2].real, 30);
  EXPECT_DOUBLE_EQ(rect[3].real, 5);
  BusCall(front, "Remove", {WireValue::String("notes")});
  // A wrapper whose object is gone answers 11025, whereas looking up the removed identifier
  // answers 11017.
  EXPECT_EQ(BusError(notes, "ObjectID"), 11025);
  EXPECT_EQ(BusError(front, "Item", {WireValue::String("notes")}), 11017);
}

}  // namespace

int main(int argc, char** argv) {
  return discforge::automation::testing::BusTestMain(argc, argv, kHomeVariable, DISCFORGE_PROGRAM, kProgId);
}
