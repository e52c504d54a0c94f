// A Video CD from discforge's disc wizard to a recorded disc, on a session bus of its own: vcdforge
// registered, its entry in discforge's disc wizard started as the wizard starts it ("/WINDOW:x,y",
// here in this process so the pages can be driven offscreen), the album named in the Video CD
// properties, the Video CD wizard adding two ffmpeg NTSC clips and a JPEG still with a sox WAV
// through the import sheet, a start sequence and a menu page with two choices, ending in "Create a
// Disc Image File now."; the real encoding server encodes the still, discforge (this program again,
// "--serve") writes the image; a second discforge ("--record") records it on the simulated
// recorder. The disc, exported as BIN/CUE, is judged by vcd-info, vcdxrip and ffprobe.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/automation/tests/serve_discforge.h"
#include "apps/discforge/recording_ui/progress_dlg.h"
#include "apps/discforge/recording_ui/tests/run_to_end.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_wizard.h"
#include "apps/vcdforge/app/about_dlg.h"
#include "apps/vcdforge/app/app_strings.h"
#include "apps/vcdforge/app/command_line.h"
#include "apps/vcdforge/app/main_frame.h"
#include "apps/vcdforge/app/reelfx_app.h"
#include "apps/vcdforge/app/registration.h"
#include "apps/vcdforge/app/wizard_link.h"
#include "apps/vcdforge/create/create_progress_dlg.h"
#include "apps/vcdforge/import/import_sheet.h"
#include "apps/vcdforge/links/callback_export.h"
#include "apps/vcdforge/links/document_links.h"
#include "apps/vcdforge/panes/sheets/vcd_properties.h"
#include "apps/vcdforge/prefs/temp_dir_pages.h"
#include "apps/vcdforge/wizard/vcd_wizard.h"
#include "model/preferences/profile_store.h"
#include "platform/core/registry.h"
#include "platform/core/testing/media_oracles.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/autoclient/testing/bus_session.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/testing/ui_testing.h"

namespace videocd_e2e {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
namespace pa = platform::automation;
using vcdforge::wizard::CVCDWizard;

constexpr const char* kHomeVariable = "E2E_VIDEOCD_TEST_HOME";

fs::path home() { return std::getenv(kHomeVariable); }
std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

// ---- the second discforge: records the image named on its command line on the simulated recorder

pa::Variant call(pa::CAutoObject& o, const char* name, pa::Args args = {}) {
  pa::Variant r;
  pa::ExcepInfo e;
  if (o.Invoke(o.GetIDOfName(name), pa::DISPATCH_METHOD | pa::DISPATCH_PROPERTYGET, args, &r, &e) != pa::S_OK)
    std::fprintf(stderr, "%s: %d %s\n", name, int(e.code), e.description.c_str());
  return r;
}

int recordImage(const fs::path& image) {
  ui::ScriptedMessageBoxes boxes;
  ui::CDialog::setModalRunner([](ui::CDialog& d) -> int {
    auto* dlg = dynamic_cast<::recording::ui::CDiscProgressDlg*>(&d);
    if (!dlg) return ui::IDCANCEL;
    ::recording::ui::testing::RunToEnd(*dlg);
    std::fprintf(stderr, "progress: %s\n", dlg->statusText().toStdString().c_str());
    return dlg->succeeded() ? ui::IDOK : ui::IDCANCEL;
  });
  auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
  profile->writeInt("Disc Wizard", "bLoadOnFileNew", 0);
  bool recorded = false;
  {
    discforge::shell::CCDWriterApp app(QStringList{"discforge", "-Automation"}, std::move(profile));
    if (!app.InitInstance()) return 2;
    {
      auto doc = pa::Ref<discforge::automation::CAutoDocument>::Adopt(new discforge::automation::CAutoDocument(app));
      pa::Ref<pa::CAutoObject> recorders = call(*doc, "GetRecorders").dispatchRef();
      if (recorders) {
        call(*recorders, "ScanBus");
        pa::Ref<pa::CAutoObject> recorder = call(*recorders, "ItemByID", {pa::Variant::I2(0)}).dispatchRef();
        pa::Ref<pa::CAutoObject> global = call(*doc, "GetGlobalPreferences").dispatchRef();
        pa::Ref<pa::CAutoObject> prefs = global ? call(*global, "GetDiscCreationPreferences").dispatchRef() : nullptr;
        if (recorder && prefs)
          recorded =
              call(*doc, "CreateCDFromDiscImage",
                   {pa::Variant::Bstr(image.string()), pa::Variant::Dispatch(recorder), pa::Variant::Dispatch(prefs)})
                  .boolVal();
      }
    }
    if (app.document()) app.document()->SetModifiedFlag(false);
    app.ExitInstance();
  }
  for (const auto& b : boxes.shown()) std::fprintf(stderr, "message: %s\n", b.text.toStdString().c_str());
  ui::CDialog::setModalRunner(nullptr);
  return recorded ? 0 : 1;
}

// ---- the test

void shot(QWidget* w, const QString& name) {
  QApplication::processEvents();
  ui::testing::saveScreenshot(ui::testing::grabImage(w), name);
}

std::string tool(const char* name) {
  const std::string path = pt::findTool(name);
  EXPECT_FALSE(path.empty()) << "outside tool '" << name << "' is not installed";
  return path;
}

// The sector vcd-info gives a file of its ISO 9660 listing, and the listing's line.
struct ListedFile {
  std::int64_t lsn = -1;
  std::string line;
};
ListedFile listedFile(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  static const std::regex row(R"(\[LSN +([0-9]+)\].* ([A-Z0-9_.]+);1$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row) && m[2] == name) return {std::stoll(m[1]), line};
  }
  return {};
}

// A stream as ffprobe reads it: each stream's kind and shape, and the duration.
std::string probe(const std::string& ffprobe, const fs::path& file) {
  std::string out;
  EXPECT_EQ(
      pt::runTool({ffprobe, "-v", "error", "-show_entries", "stream=codec_name,codec_type,width,height,sample_rate",
                   "-show_entries", "format=duration", "-of", "compact", file.string()},
                  &out),
      0)
      << out;
  return out;
}

class VideoCdEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    vcdforge::app::InstallVersionTable();
    ui::setStringTable(&vcdforge::app::ProgramStrings());
  }
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    ui::setStringTable(nullptr);
    if (!HasFailure()) return;
    for (const auto& b : boxes.shown()) std::fprintf(stderr, "vcdforge message: %s\n", b.text.toStdString().c_str());
    const auto log = pt::readFile(home() / "discforge.log");
    std::fprintf(stderr, "discforge.log:\n%.*s", int(log.size()), reinterpret_cast<const char*>(log.data()));
  }

  // The import sheet as a user answers it: the source loaded, a still given the WAV as its sound.
  int importSheet(vcdforge::CImportPISheet& sheet) {
    QElapsedTimer t;
    t.start();
    while (sheet.general().IsLoading() && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ui::testing::grabImage(&sheet);  // the first paint opens the preview
    const bool still = fs::path(sheet.general().sourcePath).extension() == ".jpg";
    if (still) {
      if (auto* sound = sheet.general().findChild<QAbstractButton*>(QStringLiteral("control_1115")))
        sound->setChecked(true);
      EXPECT_TRUE(sheet.SetActivePage(2));
      vcdforge::CImportAudio& a = sheet.audio();
      a.sourceButton(1)->setChecked(true);
      for (QLineEdit* edit : a.findChildren<QLineEdit*>()) edit->setText(QString::fromStdString(wav.string()));
      shot(&sheet, "vcd_e2e_import_still_audio");
    }
    sheet.OnOK();
    return ui::IDOK;
  }

  // The creation dialog on real timers, until it closes.
  int creation(vcdforge::CCreateProgressDlg& dlg) {
    dlg.show();
    QElapsedTimer t;
    t.start();
    bool shown = false;
    while (dlg.isVisible() && t.elapsed() < 240000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      if (!shown && t.elapsed() > 200) {
        shot(&dlg, "vcd_e2e_creation");
        shown = true;
      }
    }
    EXPECT_FALSE(dlg.isVisible()) << "the creation did not end";
    creationDone = true;
    return dlg.result();
  }

  // The wizard through the clip, the still and a menu page with choices 1 and 2.
  void wizardScript(CVCDWizard& w) {
    static const char* names[] = {
        "0_welcome",          "1_type", "2_play_items", "3_sequence", "4_menu_background", "5_menu_choices",
        "6_choice_sequences", "7_text", "8_final"};
    int shots = 0;
    const auto page = [&] {
      const int at = w.GetActiveIndex();
      shot(&w, QString("vcd_e2e_wizard_%1_%2").arg(shots++, 2, 10, QChar('0')).arg(names[at]));
      return at;
    };
    page();
    w.OnNext();
    w.type->group()->button(1)->setChecked(true);
    page();
    w.OnNext();
    ASSERT_EQ(page(), vcdforge::wizard::kPageAddPI);
    files.answer(QString::fromStdString((clips / "movie.mpg").string() + "\n" + (clips / "still.jpg").string() + "\n" +
                                        (clips / "other.mpg").string()));
    w.addPI->findChild<QPushButton*>("control_1071")->click();
    ASSERT_EQ(w.doc().m_playItems.GetSize(), 3);
    page();
    w.OnNext();
    for (int step = 0; step < 20 && w.GetActiveIndex() != vcdforge::wizard::kPageTerm; ++step) {
      const int at = page();
      if (at == vcdforge::wizard::kPageEditSeq && w.editSeq->copy.empty()) {
        // The second clip in the menu's second choice, the first clip in every other sequence.
        QListWidget* left = w.editSeq->itemList();
        left->clearSelection();
        left->item(w.editSeq->label().endsWith("PLAY_SEQUENCE2") ? 2 : 0)->setSelected(true);
        w.editSeq->findChild<QPushButton*>("control_1072")->click();
      }
      if (at == vcdforge::wizard::kPageNewMenuPage)
        w.newMenuPage->combo()->setCurrentIndex(w.newMenuPage->combo()->findData(1));  // the still
      if (at == vcdforge::wizard::kPageMenuNumSel) w.menuNumSel->edit()->setText("2");
      w.OnNext();
    }
    ASSERT_EQ(page(), vcdforge::wizard::kPageTerm);
    QAbstractButton* image = w.term->group()->button(1);
    EXPECT_EQ(image->text(), "Create a Disc Image File now.");
    image->setChecked(true);
    files.answer(QString::fromStdString((home() / "videocd").string()));  // ".cif" is added
    w.OnFinish();
  }

  fs::path clips, wav;
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  bool creationDone = false;
};

TEST_F(VideoCdEndToEnd, FromTheDiscWizardToARecordedVideoCd) {
  const std::string sox = tool("sox"), ffmpeg = tool("ffmpeg"), vcdinfo = tool("vcd-info"), vcdxrip = tool("vcdxrip"),
                    ffprobe = tool("ffprobe");
  ASSERT_FALSE(HasFailure());
  clips = home() / "clips";
  fs::create_directories(clips);
  pt::makeVcdClip(pt::vcdTargets()[0], (clips / "movie.mpg").string(), "3");
  pt::makeVcdClip(pt::vcdTargets()[0], (clips / "other.mpg").string(), "2");
  wav = clips / "talk.wav";
  std::string log;
  ASSERT_EQ(pt::runTool({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x240", "-frames:v", "1",
                         (clips / "still.jpg").string()},
                        &log),
            0)
      << log;
  ASSERT_EQ(
      pt::runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", wav.string(), "synth", "2", "sine", "440"}, &log),
      0)
      << log;

  // discforge installed with its two file systems (an installation writes them; discforge seeds
  // them itself only while it has no machine key at all, which vcdforge's registration makes), then
  // vcdforge registered; discforge's disc wizard reads its entry and gives its command line.
  platform::RegistryKey fileSystems(platform::Hive::localMachine,
                                    "Software\\Halvane Corp\\Halvane Discforge\\Installable File Systems");
  for (auto [key, dll, name] :
       {std::tuple{"ISO9660", "isogen", "ISO 9660"}, std::tuple{"Joliet", "joliet", "Joliet"}}) {
    ASSERT_TRUE(fileSystems.subKey(key).setString("DllName", dll).isOk());
    ASSERT_TRUE(fileSystems.subKey(key).setString("FileSystemName", name).isOk());
  }
  ASSERT_EQ(pt::runTool({VCDFORGE_PROGRAM, "/REGSERVER"}, &log), 0) << log;
  platform::RegKey key;
  ASSERT_TRUE(platform::RegKey::open(platform::Hive::localMachine, vcdforge::app::kExtensionKey, key));
  discforge::shell::CDiscWizType type;
  ASSERT_TRUE(type.Load(key, 5));
  EXPECT_EQ(type.kind, discforge::shell::CDiscWizType::kExtension);
  EXPECT_EQ(type.listText.toStdString(), "Create a new Video CD.");
  std::string line = type.commandLine;
  for (auto [mark, value] : {std::pair{"%1", "120"}, std::pair{"%2", "80"}}) line.replace(line.find(mark), 2, value);
  std::vector<std::string> args = discforge::shell::SplitCommandLine(line);
  ASSERT_GE(args.size(), 2u) << line;
  EXPECT_EQ(fs::canonical(args[0]), fs::canonical(VCDFORGE_PROGRAM));
  const vcdforge::app::CommandLine command =
      vcdforge::app::ParseCommandLine(vcdforge::app::JoinArguments({args.begin() + 1, args.end()}));
  EXPECT_TRUE(command.windowSwitch && command.wizardRequested);

  // vcdforge as its program wires it, started with that command line.
  platform::Profile profile(vcdforge::app::kProfileKey);
  ASSERT_TRUE(profile.WriteProfileInt("Wizard", "bLoadOnLaunch", 0));
  vcdforge::QtImportSheet importer;
  std::unique_ptr<vcdforge::DocumentLinksImpl> links;
  vcdforge::CVcdBuilder* creating = nullptr;
  vcdforge::CallbackExport callback([&creating] { return creating && creating->PostDiscCreation(); });
  vcdforge::app::CReelfxApp::Services services;
  services.programDir = fs::path(VCDFORGE_PROGRAM).parent_path().string();
  services.document.importSheet = &importer;
  services.creating = [&creating](vcdforge::CVcdBuilder* b) { creating = b; };
  services.connect = [&](vcdforge::DocumentUi& u, vcdforge::CReelfxDoc::Services& doc) {
    links = std::make_unique<vcdforge::DocumentLinksImpl>(
        u, vcdforge::BusChannels(), [&callback](const auto& d) { return callback.Export(d.Peer()); });
    const int status = links->Connect();
    doc.links = links.get();
    doc.encoder = links.get();
    return status;
  };
  vcdforge::app::CReelfxApp* running = nullptr;
  services.runWizard = [&running](int mode, const QString&, QWidget*) {
    return running ? vcdforge::app::RunPaneWizard(*running, mode) : 2;
  };
  services.discforge = [&links]() -> std::optional<vcdforge::DiscforgeObjects> {
    if (!links) return std::nullopt;
    return vcdforge::DiscforgeObjects{links->discforge(), links->dataObject(), links->priorities()};
  };
  vcdforge::UiTempDirServices temps;
  services.makeTempDirs = [&] {
    return std::make_unique<vcdforge::CTempDirSet>(profile, temps, fs::temp_directory_path().string(),
                                                   links ? links->GetDiscforgeTempPath() : std::nullopt);
  };
  ui::CDialog::setModalRunner([this](ui::CDialog& d) -> int {
    if (auto* w = dynamic_cast<CVCDWizard*>(&d)) {
      w->show();
      QApplication::processEvents();
      wizardScript(*w);
      return int(w->result());
    }
    if (auto* sheet = dynamic_cast<vcdforge::CImportPISheet*>(&d)) return importSheet(*sheet);
    if (auto* dlg = dynamic_cast<vcdforge::CCreateProgressDlg*>(&d)) return creation(*dlg);
    if (auto* sheet = dynamic_cast<ui::CPropertySheet*>(&d)) {  // the Video CD properties: the album
      sheet->SetActivePage(1);
      static_cast<vcdforge::panes::CPropAlbum*>(sheet->GetPage(1))->Edit(1077)->setText("HALVANE ALBUM");
      sheet->OnOK();
      return ui::IDOK;
    }
    ADD_FAILURE() << "dialog " << d.windowTitle().toStdString();
    return ui::IDCANCEL;
  });

  const fs::path image = home() / "videocd.cif";
  // discforge keeps its temporary files on the file system of vcdforge's only temporary folder:
  // there is nothing to restrict, so nothing is asked.
  std::string discforgePeer;
  {
    vcdforge::app::CReelfxApp app(services, profile);
    running = &app;
    ASSERT_EQ(app.InitInstance(command, VCDFORGE_PROGRAM), std::nullopt);
    // This installation ships no CD-I player: the option is off by itself.
    EXPECT_FALSE(app.CdiApplication().Include());
    // Before the wizard offered at start-up comes up: the album named in the Video CD properties.
    ASSERT_TRUE(app.Frame()->Command(32777));
    EXPECT_EQ(app.Document()->m_strAlbumId, "HALVANE ALBUM");
    ASSERT_TRUE(links);
    discforgePeer = links->discforge().Peer();
    QElapsedTimer t;
    t.start();
    while (!creationDone && t.elapsed() < 300000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(creationDone);
    shot(app.Frame(), "vcd_e2e_frame");
    ASSERT_TRUE(fs::exists(image));
    // The discforge that made the image still serves: its windows (the creation's progress) closed
    // without ending it.
    QApplication::processEvents();
    EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromStdString(discforgePeer)));
    app.SetModified(false);
    running = nullptr;
  }
  links.reset();
  // From the start to the close of vcdforge nothing was asked, and discforge opened no window of
  // its own (a Disc Wizard for the layouts vcdforge started).
  for (const auto& b : boxes.shown()) ADD_FAILURE() << "message: " << b.text.toStdString();
  {
    const auto log = pt::readFile(home() / "discforge.log");
    const std::string text(log.begin(), log.end());
    EXPECT_EQ(text.find("discforge: dialog"), std::string::npos) << text;
  }

  // A second discforge records the image on the simulated recorder.
  ASSERT_EQ(pt::runTool({self(), "--record", image.string()}, &log), 0) << log;
  const fs::path discFile =
      platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder").getString("discFile");
  scsi::testing::ExportedDisc recorded;
  ASSERT_TRUE(scsi::testing::exportDisc(discFile, home() / "out", recorded, "videocd"));
  const fs::path cue = recorded.cue;

  std::string info;
  ASSERT_EQ(pt::runTool({vcdinfo, "-t", "-I", "-E", "-L", "-p", "-F", "--cue-file", cue.string()}, &info), 0) << info;
  const auto has = [&](const std::string& text) { return info.find(text) != std::string::npos; };
  // The disc as vcd-info takes it, without a warning: the end list is the highest list in INFO.VCD
  // and in LOT.VCD alike.
  EXPECT_FALSE(std::regex_search(info, std::regex("warn", std::regex::icase))) << info;
  EXPECT_TRUE(has(" maximum lid: 5\n")) << info;
  // INFO.VCD: Video CD 2.0, the album, one segment: the still with its sound.
  EXPECT_TRUE(has(" ID: `VIDEO_CD'\n version: 0x02\n")) << info;
  EXPECT_TRUE(has(" album id: `HALVANE ALBUM'")) << info;
  EXPECT_TRUE(has(" number of segments: 1\n")) << info;
  EXPECT_TRUE(std::regex_search(
      info, std::regex(R"(SEGMENT\[0000\]: track# 0, LSN +225 .*\n +audio: stereo, video: NTSC still)")))
      << info;
  // The information files at their fixed sectors, the segment and the tracks as Form 2 files, each
  // track's sectors with its own file number.
  for (auto [name, lsn] : {std::pair{"INFO.VCD", 150}, std::pair{"ENTRIES.VCD", 151}, std::pair{"LOT.VCD", 152},
                           std::pair{"PSD.VCD", 184}, std::pair{"ITEM0001.DAT", 225}})
    EXPECT_EQ(listedFile(info, name).lsn, lsn) << name << "\n" << info;
  for (auto [name, number] :
       {std::pair{"ITEM0001.DAT", "01"}, std::pair{"MUSIC01.DAT", "01"}, std::pair{"MUSIC02.DAT", "02"}}) {
    const std::string row = listedFile(info, name).line;
    EXPECT_NE(row.find("---2-"), std::string::npos) << row;
    EXPECT_NE(row.find(std::string("[fn ") + number + "]"), std::string::npos) << row;
  }
  // ENTRIES.VCD: each track's entry where the file system puts the track.
  EXPECT_TRUE(has("entries: 2\n")) << info;
  for (int n : {0, 1}) {
    const std::int64_t music = listedFile(info, "MUSIC0" + std::to_string(n + 1) + ".DAT").lsn;
    char entry[96];
    std::snprintf(entry, sizeof entry, "ENTRY[%02d]: track#  %d (SEQUENCE[%d]), LSN %6d", n, n + 1, n, int(music));
    EXPECT_TRUE(has(entry)) << entry << "\n" << info;
  }
  // PSD.VCD: the start sequence plays the first track and goes on to the menu page, which shows the
  // still (segment item 0x03e8) and leads with choices 1 and 2 to the first and the second track.
  const auto descriptor = [&](int n) {
    const std::string head = "PSD[0" + std::to_string(n) + "] (LID[" + std::to_string(n + 1) + "]";
    const std::size_t at = info.find(head);
    return at == std::string::npos ? std::string() : info.substr(at, info.find("\n\n", at) - at);
  };
  const std::string start = descriptor(0), menu = descriptor(1);
  EXPECT_NE(start.find("play list descriptor"), std::string::npos) << info;
  EXPECT_NE(start.find("play-item[0]: SEQUENCE[0] (0x0002)"), std::string::npos) << start;
  EXPECT_NE(start.find("next: LID[2] @"), std::string::npos) << start;
  EXPECT_NE(menu.find("selection list descriptor"), std::string::npos) << info;
  EXPECT_NE(menu.find("NOS: 2 | BSN: 1"), std::string::npos) << menu;
  EXPECT_NE(menu.find("play-item: SEGMENT[0] (0x03e8)"), std::string::npos) << menu;
  EXPECT_TRUE(std::regex_search(menu, std::regex(R"(ofs\[0\]: LID\[3\][^\n]*\n[^\n]*ofs\[1\]: LID\[4\])"))) << menu;
  EXPECT_NE(descriptor(2).find("play-item[0]: SEQUENCE[0] (0x0002)"), std::string::npos) << info;
  EXPECT_NE(descriptor(3).find("play-item[0]: SEQUENCE[1] (0x0003)"), std::string::npos) << info;

  // vcdxrip takes the tracks and the segment out: ffprobe reads each track like its source, the
  // segment as a picture with sound.
  const fs::path rip = home() / "rip";
  fs::create_directories(rip);
  const fs::path cwd = fs::current_path();
  fs::current_path(rip);
  const int ripStatus =
      pt::runTool({vcdxrip, "-q", "--cue-file", cue.string(), "-o", (rip / "videocd.xml").string()}, &log);
  fs::current_path(cwd);
  ASSERT_EQ(ripStatus, 0) << log;
  std::vector<fs::path> sequences, segments;
  for (const auto& e : fs::directory_iterator(rip))
    if (e.path().extension() == ".mpg")
      (e.path().filename().string().rfind("item", 0) == 0 ? segments : sequences).push_back(e.path());
  std::sort(sequences.begin(), sequences.end());
  ASSERT_EQ(sequences.size(), 2u) << log;
  EXPECT_EQ(probe(ffprobe, sequences[0]), probe(ffprobe, clips / "movie.mpg"));
  EXPECT_EQ(probe(ffprobe, sequences[1]), probe(ffprobe, clips / "other.mpg"));
  ASSERT_EQ(segments.size(), 1u) << log;
  const std::string segment = probe(ffprobe, segments[0]);
  EXPECT_NE(segment.find("codec_name=mpeg1video|codec_type=video|width=352|height=240"), std::string::npos) << segment;
  EXPECT_NE(segment.find("codec_type=audio"), std::string::npos) << segment;
}

}  // namespace
}  // namespace videocd_e2e

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--serve" || (a == "--record" && i + 1 < argc)) {
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
      QApplication app(argc, argv);
      if (a == "--serve") return discforge::automation::testing::ServeDiscforge(videocd_e2e::home() / "discforge.log");
      return videocd_e2e::recordImage(argv[i + 1]);
    }
  }
  if (!autoclient::testing::ListingTests(argc, argv) && !std::getenv(videocd_e2e::kHomeVariable)) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    return autoclient::testing::RunTestsUnderSessionBus(
        argc, argv, videocd_e2e::kHomeVariable,
        {{"Discforge.Document.1", self, {"--serve"}}, autoclient::testing::MpegServerService()});
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
