// The document's links against a recording fake discforge and encoding server: the calls
// connecting makes, in order and nothing else; failures at each step; the exit status when a
// server cannot be had.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/vcdforge/links/document_links.h"
#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "platform/automation/auto_errors.h"
#include "ui/autoclient/version_info.h"

namespace vcdforge {
namespace {

using autoclient::DispatchChannel;
using autoclient::WireValue;

std::string show(const WireValue& v) {
  switch (v.type) {
    case 'b': return v.integer ? "TRUE" : "FALSE";
    case 's': return "\"" + v.text + "\"";
    case 'o': return v.text;
    case 'n': return "short " + std::to_string(v.integer);
    default: return std::to_string(v.integer);
  }
}

// Every object is named by what handed it out; calls go to one log as "object.id kind(args)".
struct Log {
  std::vector<std::string> calls;
  std::string failAt;  // a call that raises discforge's error
};

class RecordingChannel : public DispatchChannel {
 public:
  RecordingChannel(std::shared_ptr<Log> log, std::string name) : log_(std::move(log)), name_(std::move(name)) {}
  WireValue Invoke(platform::automation::DISPID id, std::uint16_t kind, const std::vector<WireValue>& args) override {
    std::string call = name_ + "." + std::to_string(id) + (kind == 4 ? " put" : kind == 2 ? " get" : "") + "(";
    for (std::size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + show(args[i]);
    call += ")";
    log_->calls.push_back(call);
    if (call == log_->failAt) throw platform::automation::AutomationException(11032, "failed", 0);
    // Object answers are paths named after the call.
    return WireValue::Path("/" + name_ + "." + std::to_string(id));
  }
  std::unique_ptr<DispatchChannel> Object(const WireValue& answer) override {
    return std::make_unique<RecordingChannel>(log_, answer.text.substr(1));
  }
  WireValue AsArgument() const override { return WireValue::Path("/" + name_); }
  void Release() override { log_->calls.push_back(name_ + " released"); }
  std::string Peer() const override { return ":1.42"; }

 private:
  std::shared_ptr<Log> log_;
  std::string name_;
};

// The fake discforge names a peer no real bus has: the links must not ask a session bus the
// desktop running the tests may have (they would find discforge gone). An address that cannot
// be reached, as unsetting it would leave the desktop's default bus socket.
class NoSessionBus : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-bus", 1); }
};
[[maybe_unused]] ::testing::Environment* const kNoSessionBus = ::testing::AddGlobalTestEnvironment(new NoSessionBus);

struct Fixture {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::vector<std::string> created;
  bool clipserve = true, discforge = true;
  std::string why;  // what a failing factory says
  testing::FakeUi ui;

  ChannelFactory channels() {
    return [this](const std::string& progId, std::string* error) -> std::unique_ptr<DispatchChannel> {
      created.push_back(progId);
      const bool ok = progId == "Clipserve.Document" ? clipserve : discforge;
      if (!ok) {
        if (error) *error = why;
        return nullptr;
      }
      return std::make_unique<RecordingChannel>(log, progId == "Clipserve.Document" ? "clip" : "doc");
    };
  }
  DocumentLinksImpl::CallbackExporter callback() {
    return [this](const autoclient::ICDWriterDoc& d) {
      log->calls.push_back("export to " + d.Peer());
      return WireValue::Path("/client/1");
    };
  }
};

TEST(DocumentLinks, ConnectingPreparesDiscforgeWithTheseCallsOnly) {
  Fixture f;
  {
    DocumentLinksImpl links(f.ui, f.channels(), f.callback());
    ASSERT_EQ(links.Connect(), 0);
    EXPECT_EQ(f.created, (std::vector<std::string>{"Clipserve.Document", "Discforge.Document.1"}));
    EXPECT_TRUE(f.ui.messages.empty());
    const std::vector<std::string> expected = {
        "doc.29(TRUE)",  // DisableExit
        "export to :1.42",
        "doc.37(/client/1, \"PostDiscCreation\")",  // SetCallBackInterface
        "doc.26()",                                 // GetDataObject
        "doc.26.14()",                              // GetPriorities
        "doc.32()",                                 // GetGlobalPreferences
        "doc.32.3()",                               // GetGeneralPreferences
        "doc.32.3.2 put(FALSE)",                    // ShowDiscWizard
        "doc.32.3.3 put(FALSE)",                    // ShowDiscWizardIntro
        "doc.32.3.6 put(FALSE)",                    // ShowWizardOnFileNew
        "doc.32.3.5 put(FALSE)",                    // ShowCueCards
        "doc.32.3 released",
        "doc.32.4()",               // GetOptimizationPreferences
        "doc.32.4.1 put(short 0)",  // Preference
        "doc.32.4 released",
        "doc.32 released",
    };
    EXPECT_EQ(f.log->calls, expected);
    f.log->calls.clear();
    EXPECT_TRUE(links.EmptyDiscLayout());
    EXPECT_EQ(links.SubmitVideoJob(2, "/a", "/b", ""), 0);  // the fake's answer is no job number
    EXPECT_EQ(f.log->calls, (std::vector<std::string>{"doc.26.7(\"\\\")", "clip.4(2, \"/a\", \"/b\", \"\")"}));
    f.log->calls.clear();
  }
  // Disconnecting: the two kept objects, then Quit before discforge is let go, then the server.
  EXPECT_EQ(f.log->calls, (std::vector<std::string>{"doc.26.14 released", "doc.26 released", "doc.22()", "doc released",
                                                    "clip released"}));
}

TEST(DocumentLinks, AFailedPreparationShowsOneMessageAndTheProgramRunsOn) {
  Fixture f;
  f.log->failAt = "doc.26()";
  DocumentLinksImpl links(f.ui, f.channels(), f.callback());
  EXPECT_EQ(links.Connect(), 0);
  ASSERT_EQ(f.ui.messages.size(), 1u);
  EXPECT_EQ(f.ui.messages[0].id, IDS_OLE_ERROR);
  EXPECT_EQ(f.ui.messages[0].text, "An automation error occurred while trying to talk to Discforge.");
  EXPECT_EQ(f.log->calls.back(), "doc.26()");  // nothing after the failure
  EXPECT_FALSE(links.EmptyDiscLayout());       // no data object
}

TEST(DocumentLinks, AServerThatCannotBeHadEndsTheProgramWithAFailure) {
  // The message says what was missing: the service, the display of a server that ended at once,
  // or the bus's own words.
  struct Case {
    bool clipserve, discforge;
    int message;
    std::vector<std::string> created;
    const char* why;
    const char* says;
  } cases[] = {
      // discforge is never started
      {false,
       true,
       IDS_CLIPSERVE_NOT_STARTED,
       {"Clipserve.Document"},
       "The name Clipserve.Document was not provided by any .service files",
       "The session bus knows no service \"Clipserve.Document\": register the suite's services with \"discforge "
       "/REGSERVER\"."},
      {true,
       false,
       IDS_DISCFORGE_NOT_STARTED,
       {"Clipserve.Document", "Discforge.Document.1"},
       "Process /opt/discforge exited with status 1",
       "The session bus started \"Discforge.Document.1\" but it ended at once (Process /opt/discforge exited with "
       "status 1). A server the bus starts sees only the bus's environment: give it the display with "
       "\"dbus-update-activation-environment DISPLAY WAYLAND_DISPLAY XAUTHORITY\"."},
      {true,
       false,
       IDS_DISCFORGE_NOT_STARTED,
       {"Clipserve.Document", "Discforge.Document.1"},
       "no session bus",
       "There is no session bus to start \"Discforge.Document.1\" on."},
      {false,
       true,
       IDS_CLIPSERVE_NOT_STARTED,
       {"Clipserve.Document"},
       "Access denied",
       "The session bus answered: Access denied"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.clipserve = c.clipserve;
    f.discforge = c.discforge;
    f.why = c.why;
    DocumentLinksImpl links(f.ui, f.channels(), f.callback());
    EXPECT_NE(links.Connect(), 0);
    EXPECT_EQ(f.created, c.created);
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].id, c.message);
    const std::string& text = f.ui.messages[0].text;
    EXPECT_NE(text.find("(automation error code 0x80080005).\n\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find("\n\n") + 2), c.says);
    EXPECT_TRUE(f.log->calls.empty());
  }
}

TEST(VersionInfo, AnswersThisProgramsBuiltInStringsAndNothingForOtherFiles) {
  const ui::VersionTable table{0x040904B0, {{"FileVersion", "2.1.0"}, {"ProductName", "Reelforge"}}};
  ui::setProgramVersionTable(&table);
  autoclient::VersionInfo info;
  EXPECT_TRUE(info.Load(ui::programFileName()));
  EXPECT_EQ(info.Translation(), 0x040904B0u);
  EXPECT_EQ(info.GetString("FileVersion"), "2.1.0");
  EXPECT_EQ(info.GetString("Comments"), "");
  info.Free();
  EXPECT_EQ(info.GetString("FileVersion"), "");
  EXPECT_FALSE(info.Load("/bin/sh"));
  EXPECT_FALSE(info.Load(""));
  ui::setProgramVersionTable(nullptr);
  EXPECT_FALSE(info.Load(ui::programFileName()));
}

}  // namespace
}  // namespace vcdforge
