// Layouts and tracks the disc wizard builds, judged by outside tools: the image generated from the
// wizard's data layout read by isoinfo, WAV files for the audio pages made by sox.
#include "disc_wizard_fixture.h"

using namespace discforge::shell;
using namespace discforge::shell::testing;
namespace fs = std::filesystem;
using platform::testing::runTool;
using wizard::kIdBack;
using wizard::kIdNext;

// ---- the data pages

TEST_F(WizardTest, DataPagesAddIntoTheChosenFolderRemoveItemsAndBuildAnImageIsoinfoReads) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  makeFile(dir.path() / "src" / "ROOT.TXT", {'r', 'o', 'o', 't'});
  makeFile(dir.path() / "src" / "sub" / "INNER.TXT", {'i', 'n'});
  makeFile(dir.path() / "src" / "GONE.TXT", {'g'});
  makeFile(dir.path() / "pics" / "PIC.TXT", {'p'});
  int code = -1;
  // Both passes run on the same document, so the body ends by emptying the layout, and the boxes
  // are cleared here so that a failure prints only this pass's messages.
  for (const int joliet : {0, 1}) {
    SCOPED_TRACE(joliet);
    boxes.clear();
    boxes.answer(ui::IDYES);  // 7008
    code = run([&](CDiscWizShell& w) {
      toVolume(w, joliet);
      page<CDwVolPage>(w, kPageVol)->labelEdit()->setText("WIZVOL");
      w.OnNext();  // DataAnchor: the label goes to the file system
      auto* anchor = w.dataAnchor();
      EXPECT_EQ(std::string(w.fileSystem()->GetVolumeLabel()), "WIZVOL");
      // The radio is off while nothing has been dropped; once SRC is in the layout the test checks
      // it to send the next drop to a folder.
      EXPECT_FALSE(anchor->findChild<QRadioButton*>("control_7010")->isEnabled());
      anchor->OnDropFiles({spath("src")});
      EXPECT_NE(doc->GetDatabase(), nullptr) << ::testing::PrintToString(boxes.shownIds());
      saveShot(&w, joliet ? "disc_wizard_data_anchor_joliet" : "disc_wizard_data_anchor");
      // "Add Where?": the folder SRC\SUB, then a dropped folder goes there.
      anchor->folderEdit()->setText("\\SRC\\SUB");
      anchor->findChild<QRadioButton*>("control_7010")->setChecked(true);
      anchor->OnFolder();
      anchor->OnDropFiles({spath("pics")});
      Database* db = doc->GetDatabase();
      ASSERT_NE(db, nullptr) << ::testing::PrintToString(boxes.shownIds());
      // The two checks belong together: a drop that ignored the chosen folder would leave the file
      // under \PICS at the root.
      EXPECT_NE(db->GetFile("\\SRC\\SUB\\PICS\\PIC.TXT"), nullptr);
      EXPECT_EQ(db->GetFile("\\PICS\\PIC.TXT"), nullptr);
      // Remove Data Items: GONE.TXT in SRC.
      dialogs = [&](ui::CDialog& d) {
        auto* remove = dynamic_cast<CDwRemoveItemsDlg*>(&d);
        // Any other dialog is cancelled, so an unexpected one removes nothing and the checks after
        // OnRemove fail.
        if (!remove) return int(ui::IDCANCEL);
        remove->showDirectory(db->GetTheNode("\\SRC"));
        EXPECT_EQ(remove->combo()->count(), 2);
        // The row is found by the start of its first column, so the test does not depend on the
        // order of the list.
        for (int row = 0; row < remove->list()->rowCount(); ++row)
          if (remove->list()->rowTexts(row).value(0).startsWith("GONE"))
            remove->list()->topLevelItem(row)->setSelected(true);
        saveShot(remove, "disc_wizard_remove_items");
        // The handler stands in for the modal loop: OnOK has to be called here to remove the
        // selected rows, and the returned IDOK is only the dialog's result.
        remove->OnOK();
        return int(ui::IDOK);
      };
      anchor->OnRemove();
      // The handler holds db, a local of this callback, by reference, so it is taken away before
      // the callback ends.
      dialogs = nullptr;
      EXPECT_EQ(db->GetFile("\\SRC\\GONE.TXT"), nullptr);
      EXPECT_NE(db->GetFile("\\SRC\\ROOT.TXT"), nullptr);
      w.OnNext();  // MainTerm
      EXPECT_EQ(w.GetActiveIndex(), kPageMainTerm);
      w.OnBack();  // back to DataAnchor, the Back target
      EXPECT_EQ(w.GetActiveIndex(), kPageDataAnchor);
      w.OnNext();
      // Choice 2 ends with kFinishKeep. Choices 0 and 1 end with the create codes and would post a
      // command to the document.
      page<CDwMainTermPage>(w, kPageMainTerm)->radio(2)->setChecked(true);
      w.OnFinish();
    });
    EXPECT_EQ(code, kFinishKeep);
    // The layout the wizard left, generated and judged.
    engine::CVbt& vbt = *app->worker();
    // The idle pass starts the worker on the changed layout. The loop then plays the controller: a
    // generation halts when its tracks are ready, and without Continue the thread would still be
    // waiting when the 60 seconds run out.
    app->OnIdle(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (vbt.IsThreadRunning() && std::chrono::steady_clock::now() < until) {
      QApplication::processEvents();
      if (vbt.WaitTracksReady(2) == engine::kVbtWaitRequest) vbt.Continue();
    }
    // The worker hands its track over through the UI thread's event queue. A track queued just
    // before the thread ended arrives only here, ahead of the track count below.
    QApplication::processEvents();
    engine::SesnDescriptor* session = doc->disc().GetFirstSession();
    ASSERT_TRUE(session && session->GetTrackCount() >= 1);
    // The layout's database is shared only while the track is written, and is withdrawn before the
    // document drops it at the end of the pass.
    engine::FileSysDataResource::SetSharedDatabase(doc->GetDatabase());
    const fs::path cifPath = dir.path() / "disc.cif";
    {
      // The inner scope closes and destroys the writer before the same path is opened for reading.
      engine::CDiscImageFile cif(cifPath.string());
      ASSERT_TRUE(cif.OpenForWrite());
      ASSERT_TRUE(cif.WriteHeader(doc->disc()));
      EXPECT_EQ(session->GetTrack(0)->WriteToImage(&cif, nullptr, nullptr), engine::kDelivered);
      ASSERT_TRUE(cif.Close(true));
    }
    engine::FileSysDataResource::SetSharedDatabase(nullptr);
    engine::CDiscImageFile cif(cifPath.string());
    ASSERT_TRUE(cif.OpenForRead());
    engine::DiscDescriptor back;
    ASSERT_TRUE(cif.ReadDisc(back));
    const engine::ImageTrackEntry* entry = cif.GetEntry(0);
    ASSERT_NE(entry, nullptr);
    const auto raw = platform::testing::readFile(cifPath);
    std::vector<std::uint8_t> data;
    // Each record is a byte range of the image file, end excluded, followed by zeros up to padTo.
    // With start 100, end 2100 and padTo 2148, 2000 bytes are copied and 48 zeros added, 2048 in
    // all.
    for (const engine::FormTransition& r : entry->records) {
      data.insert(data.end(), raw.begin() + long(r.start), raw.begin() + long(r.end));
      data.resize(data.size() + (r.padTo - r.end), 0);
    }
    // Mode 2 blocks carry an 8-byte subheader before their 2048 data bytes.
    if (session->GetFileSystem()->GetDataMode() == std::uint32_t(layoutdb::kMode2Form1)) {
      std::vector<std::uint8_t> plain;
      // Only whole blocks are taken. For the second one b is 2056, and bytes 2064 to 4111 are
      // copied.
      for (std::size_t b = 0; b + 2056 <= data.size(); b += 2056)
        plain.insert(plain.end(), data.begin() + long(b + 8), data.begin() + long(b + 2056));
      data.swap(plain);
    }
    const fs::path iso = dir.path() / "disc.iso";
    platform::testing::writeFile(iso, data);
    std::string out;
    ASSERT_EQ(runTool({isoinfo, "-d", "-i", iso.string()}, &out), 0) << out;
    EXPECT_NE(out.find("Volume id: WIZVOL"), std::string::npos) << out;
    // The plain ISO pass has only its label judged by isoinfo; the file tree is compared in the
    // Joliet pass.
    if (joliet) {
      ASSERT_EQ(runTool({isoinfo, "-J", "-l", "-i", iso.string()}, &out), 0) << out;
      // The Joliet tree spells the folders as their sources do.
      EXPECT_NE(out.find("Directory listing of /src/sub/pics/"), std::string::npos) << out;
      EXPECT_NE(out.find("PIC.TXT"), std::string::npos) << out;
      EXPECT_NE(out.find("ROOT.TXT"), std::string::npos) << out;
      EXPECT_EQ(out.find("GONE.TXT"), std::string::npos) << out;
    }
    // Without this the second pass would start with SRC already in the layout. The flag goes
    // first, so that there is nothing left to save.
    doc->SetModifiedFlag(false);
    doc->OnNewDocument();
  }
}

TEST_F(WizardTest, BackFromDataAnchorAsksAndYesDeletesEveryItem) {
  makeFile(dir.path() / "src" / "A.TXT", {'a'});
  // The starting values are the opposite of what is expected, so a step that is never reached
  // fails its check.
  std::uint32_t filesAfterNo = 0, filesAfterYes = 1;
  int pageAfterNo = -1, pageAfterYes = -1;
  // Answers are used in the order they are queued: the first Back gets No, the second Yes.
  boxes.answer(ui::IDNO);
  boxes.answer(ui::IDYES);
  run([&](CDiscWizShell& w) {
    toVolume(w, 0);
    w.OnNext();
    w.dataAnchor()->OnDropFiles({spath("src")});
    w.OnBack();
    pageAfterNo = w.GetActiveIndex();
    filesAfterNo = std::uint32_t(doc->GetDatabase()->GetTotalFileCount());
    w.OnBack();
    pageAfterYes = w.GetActiveIndex();
    filesAfterYes = std::uint32_t(doc->GetDatabase()->GetTotalFileCount());
    // Cancel on most other pages would ask 7028; from MainTerm it closes silently, which keeps the
    // list of shown boxes at the two 7010 questions.
    w.SetActivePage(kPageMainTerm);
    w.OnCancel();
  });
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{7010, 7010}));
  EXPECT_EQ(pageAfterNo, kPageDataAnchor);
  EXPECT_EQ(filesAfterNo, 1u);
  EXPECT_EQ(pageAfterYes, kPageVol);
  EXPECT_EQ(filesAfterYes, 0u);
}

// ---- the audio pages

TEST_F(WizardTest, AudioPagesTakeDroppedWavesNameTheDiscAndBackDeletesTheTracks) {
  REQUIRE_TOOL(sox, "sox");
  // With -n sox has no input file, and trim cuts one second of that silence, written in the CD
  // audio format of 44100 Hz, two channels and 16 bits.
  ASSERT_EQ(runTool({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", spath("one.wav"), "trim", "0", "1"}), 0);
  ASSERT_EQ(runTool({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", spath("THREE.WAV"), "trim", "0", "2"}), 0);
  platform::testing::writeFile(dir.path() / "bad.wav", {'n', 'o', 't'});
  std::uint16_t tracks = 0, afterNo = 0, afterYes = 9;
  QString artist;
  std::vector<unsigned> dropBoxes;
  run([&](CDiscWizShell& w) {
    choose(w, 0, 1);  // audio -> AudioTrans
    EXPECT_EQ(w.GetActiveIndex(), kPageAudioTrans);
    EXPECT_EQ(frame->activeTab(), 2);
    w.OnNext();
    auto* info = page<CDwAudioInfoPage>(w, kPageAudioInfo);
    info->artistEdit()->setText("The Band");
    info->discEdit()->setText("First Light");
    saveShot(&w, "disc_wizard_audio_info");
    w.OnNext();
    // Read once Next has left AudioInfo, because that is when the typed names have to be in the
    // document.
    artist = doc->GetArtistName();
    auto* anchor = w.audioAnchor();
    EXPECT_FALSE(anchor->removeButton()->isEnabled());
    w.OnNext();  // no track: stays, silent
    EXPECT_EQ(w.GetActiveIndex(), kPageAudioAnchor);
    EXPECT_TRUE(boxes.shownIds().empty());
    // The bad file stands between two good ones: it costs one box 60, and the file after it must
    // still become a track.
    anchor->OnDropFiles({spath("one.wav"), spath("bad.wav"), spath("THREE.WAV")});
    tracks = doc->CountAudioTracks();
    EXPECT_TRUE(anchor->removeButton()->isEnabled());
    saveShot(&w, "disc_wizard_audio_anchor");
    // Copied before the clear, so that the final check of the boxes sees only the two Back
    // questions.
    dropBoxes = boxes.shownIds();
    boxes.clear();
    boxes.answer(ui::IDNO);   // 7011
    boxes.answer(ui::IDYES);  // 7011
    w.OnBack();
    afterNo = doc->CountAudioTracks();
    w.OnBack();
    afterYes = doc->CountAudioTracks();
    EXPECT_EQ(w.GetActiveIndex(), kPageAudioInfo);
    w.SetActivePage(kPageMainTerm);
    w.OnCancel();
  });
  EXPECT_EQ(artist, "The Band");
  EXPECT_EQ(doc->GetDiscName(), "First Light");
  EXPECT_EQ(tracks, 2);
  EXPECT_EQ(dropBoxes, std::vector<unsigned>{60});
  EXPECT_EQ(afterNo, 2);
  EXPECT_EQ(afterYes, 0);
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{7011, 7011}));
}

TEST_F(WizardTest, DroppedWavesReportTheBadOneOnceAndTrackRowsReadLikeTheList) {
  REQUIRE_TOOL(sox, "sox");
  ASSERT_EQ(runTool({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", spath("a.wav"), "trim", "0", "1"}), 0);
  // 20250 blocks: 4 minutes 30 seconds.
  ASSERT_EQ(runTool({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", spath("long.wav"), "trim", "0", "270"}), 0);
  platform::testing::writeFile(dir.path() / "mid.WAV", {'x'});
  std::vector<unsigned> shown;
  run([&](CDiscWizShell& w) {
    choose(w, 0, 1);
    w.OnNext();
    w.OnNext();
    // The same file dropped twice makes two tracks; with long.wav the list below holds three.
    w.audioAnchor()->OnDropFiles({spath("a.wav"), spath("mid.WAV"), spath("a.wav")});
    shown = boxes.shownIds();
    w.audioAnchor()->OnDropFiles({spath("long.wav")});
    dialogs = [&](ui::CDialog& d) {
      auto* dlg = dynamic_cast<CDwRemoveTracksDlg*>(&d);
      if (!dlg) return int(ui::IDCANCEL);
      EXPECT_EQ(dlg->list()->count(), 3);
      saveShot(dlg, "disc_wizard_remove_tracks");
      dlg->OnOK();  // nothing selected: nothing removed
      return int(ui::IDOK);
    };
    w.audioAnchor()->OnRemove();
    dialogs = nullptr;
    w.SetActivePage(kPageMainTerm);
    w.OnCancel();
  });
  EXPECT_EQ(shown, std::vector<unsigned>{60});
  ASSERT_EQ(doc->CountAudioTracks(), 3);
  engine::TrackDescriptor* third = doc->GetTrack(2);
  ASSERT_EQ(third->GetLength(), 20250u);
  // The index counts from 0 and the row from 1, so 2 reads "03". At 75 blocks a second, 20250
  // blocks are 270 seconds, shown as 04:30.
  EXPECT_EQ(CDwTrackListBox::rowText(2, *third), "03   04:30   " + path("long.wav"));
}
