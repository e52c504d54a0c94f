// The Add Tracks sheet over a simulated drive: the CD page following the disc in the drive, the
// names it asks for and stores in the title database (dbfread reads them back), the tracks it
// adds, pre-recorded copies, a full session, Stop; the WAV and music-cache pages; the dialogs.
#include "apps/discforge/shell/tests/add_tracks_fixture.h"

#include <QDir>

#include "apps/discforge/audioview/music_cache_dlg.h"
#include "model/preferences/music_cache.h"

namespace discforge::shell::testing {
namespace {

using platform::testing::runTool;
using platform::testing::writeFile;

constexpr char kPython[] = "/usr/bin/python3";

// One table's records as "FIELD=value" lines, read by dbfread.
std::string dbfRecords(const fs::path& table) {
  const char* script = R"(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='latin-1', load=True):
    print('|'.join('%s=%s' % (k, str(v).strip()) for k, v in r.items()))
)";
  std::string out;
  EXPECT_EQ(runTool({kPython, "-c", script, table.string()}, &out), 0) << out;
  return out;
}

TEST_F(AddTracksTest, CdPageFollowsTheDiscInTheDrive) {
  start(threeTrackDisc());
  runSheet([&](CEasyDupSheet& sheet) {
    CTrackAddPage& page = *sheet.cdPage();
    CTrackListBox& list = *page.listBox();
    EXPECT_EQ(sheet.windowTitle(), "Add Tracks");
    EXPECT_EQ(sheet.addNowButton()->text(), "Add Now");
    EXPECT_EQ(sheet.doneButton()->text(), "&Done");
    EXPECT_EQ(sheet.ejectButton()->objectName(), "1149");
    EXPECT_EQ(sheet.ejectButton()->firstImage, 3);
    EXPECT_TRUE(sheet.applyButton()->isHidden());  // Eject stands in its place
    tick(sheet);
    EXPECT_EQ(page.discCaption(), "No disc inserted");
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(sheet.ejectButton()->isEnabled());

    // An unknown disc goes in.
    insert(sheet);
    EXPECT_EQ(page.discCaption(), "Unknown disc inserted");
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(rows(list)[0], "01   00:01   Track 1");
    EXPECT_EQ(rows(list)[1], "02   00:02   Track 2");  // 172 blocks
    EXPECT_EQ(rows(list)[2],
              QString("03   00:%1   Track 3").arg(player->trackList.GetTrackLength(2) / 75, 2, 10, QChar('0')));
    EXPECT_EQ(selectedCount(list), 3);
    EXPECT_TRUE(sheet.ejectButton()->isEnabled());
    EXPECT_TRUE(page.discPresent());
    sheet.show();
    sheet.resize(520, 420);
    ui::testing::saveScreenshot(ui::testing::grabImage(&sheet), "add_tracks_cd_page");

    // Eject: the flags go at once, the list at the next poll.
    sheet.OnEject();
    EXPECT_FALSE(page.discPresent());
    tick(sheet);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(page.discCaption(), "No disc inserted");
    EXPECT_FALSE(sheet.ejectButton()->isEnabled());

    // The same disc again, named in the title database meanwhile.
    insert(sheet);
    nameDisc("The Artist", "The Disc");
    sheet.OnEject();
    tick(sheet);
    insert(sheet);
    EXPECT_EQ(page.discCaption(), "Current Disc: The Artist - The Disc");
    EXPECT_EQ(list.count(), 3);

    // The Eject button only shows with the CD page.
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_TRUE(sheet.ejectButton()->isHidden());
    ASSERT_TRUE(sheet.SetActivePage(0));
    EXPECT_FALSE(sheet.ejectButton()->isHidden());
  });
}

TEST_F(AddTracksTest, NothingToAddGivesItsMessage) {
  start(threeTrackDisc());
  nameDisc("A", "B");
  runSheet([&](CEasyDupSheet& sheet) {
    CTrackListBox& list = *sheet.cdPage()->listBox();
    insert(sheet);
    list.clearSelection();
    sheet.OnOK();
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{118});
    EXPECT_EQ(session().GetTrackCount(), 0);

    // An all-data disc.
    boxes.clear();
    sheet.OnEject();
    tick(sheet);
    insert(sheet, dataDisc());
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.ItemText(0), "Data Track");
    EXPECT_TRUE(sheet.cdPage()->noAudio());
    sheet.OnOK();
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{106});
    EXPECT_EQ(session().GetTrackCount(), 0);
  });
}

// An unnamed disc: Disc Name Required (both texts, at most 40 characters each), then Enter Track
// Name for default names until the no-prompt box is checked; the names reach the title database.
TEST_F(AddTracksTest, UnnamedDiscAsksItsNamesAndStoresThem) {
  start(threeTrackDisc());
  const std::string artist = "Artist Of The Disc", title = "Disc Title";
  int discAsked = 0, trackAsked = 0;
  // Each name dialog opens centred on the sheet's window (its parent is a page inside it).
  std::vector<std::string> offCentre;
  const auto centred = [&](const ui::CDialog& d) {
    const QPoint mine = d.geometry().center(), sheet = d.parentWidget()->window()->frameGeometry().center();
    if ((mine - sheet).manhattanLength() > 4)
      offCentre.push_back(d.windowTitle().toStdString() + " at " + std::to_string(mine.x()) + "," +
                          std::to_string(mine.y()) + ", the sheet at " + std::to_string(sheet.x()) + "," +
                          std::to_string(sheet.y()));
  };
  dialogs = [&](ui::CDialog& d) -> int {
    if (dynamic_cast<CDiscNameDlg*>(&d) || dynamic_cast<CTrackNameDlg*>(&d)) centred(d);
    if (auto* dlg = dynamic_cast<CDiscNameDlg*>(&d)) {
      ++discAsked;
      auto* a = dlg->findChild<QLineEdit*>("1086");
      auto* n = dlg->findChild<QLineEdit*>("1085");
      EXPECT_EQ(a->maxLength(), 40);
      EXPECT_EQ(n->maxLength(), 40);
      a->setText(QString::fromStdString(artist));
      dlg->OnOK();  // the disc name is missing: a beep, still open
      EXPECT_EQ(beeps, std::vector<unsigned>{ui::MB_ICONSTOP});
      n->setText(QString(50, QLatin1Char('x')));
      EXPECT_EQ(n->text().size(), 40);
      n->setText(QString::fromStdString(title));
      dlg->adjustSize();
      ui::testing::saveScreenshot(ui::testing::grabImage(dlg), "add_tracks_disc_name");
      dlg->OnOK();
      return int(ui::IDOK);
    }
    if (auto* dlg = dynamic_cast<CTrackNameDlg*>(&d)) {
      const bool first = ++trackAsked == 1;
      EXPECT_EQ(dlg->findChild<QLabel*>("1007")->text().toStdString(), title);
      EXPECT_EQ(dlg->findChild<QLabel*>("1006")->text().toStdString(), artist);
      EXPECT_EQ(dlg->findChild<QLabel*>("1009")->text(), first ? "01" : "02");
      auto* name = dlg->findChild<QLineEdit*>("1010");
      EXPECT_EQ(name->text(), first ? "Track 1" : "Track 2");
      name->setText(first ? "Overture" : "Second");
      dlg->findChild<QCheckBox*>("1050")->setChecked(first);
      if (first) {
        dlg->adjustSize();
        ui::testing::saveScreenshot(ui::testing::grabImage(dlg), "add_tracks_track_name");
      }
      dlg->OnOK();
      return int(ui::IDOK);
    }
    ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
    return int(ui::IDCANCEL);
  };
  ASSERT_TRUE(profile.writeInt("Settings", "bSearchForCDSilence", 0));
  ASSERT_TRUE(doc->OnNewDocument());
  runSheet([&](CEasyDupSheet& sheet) {
    sheet.move(300, 200);
    insert(sheet);
    sheet.OnOK();
    EXPECT_EQ(discAsked, 1);
    EXPECT_EQ(trackAsked, 1);  // the box stopped the prompts for tracks 2 and 3
    EXPECT_TRUE(offCentre.empty()) << ::testing::PrintToString(offCentre);
    EXPECT_TRUE(boxes.shownIds().empty());
    EXPECT_EQ(sheet.cdPage()->discCaption().toStdString(), "Current Disc: " + artist + " - " + title);
    EXPECT_EQ(selectedCount(*sheet.cdPage()->listBox()), 0);
    EXPECT_EQ(rows(*sheet.cdPage()->listBox())[0], "01   00:01   Track 1");  // the text at filling time
    EXPECT_EQ(sheet.cdPage()->listBox()->ItemText(0), "01   00:01   Overture");

    // The layout's artist is the CD's now: names are the titles alone; prompting is back on.
    doc->disc().SetArtistName(artist);
    sheet.cdPage()->listBox()->item(1)->setSelected(true);
    sheet.OnOK();
    EXPECT_EQ(trackAsked, 2);
  });
  ASSERT_EQ(session().GetTrackCount(), 4);
  EXPECT_EQ(track(0).GetName(), artist + " - Overture");
  EXPECT_EQ(track(1).GetName(), artist + " - Track 2");
  EXPECT_EQ(track(2).GetName(), artist + " - Track 3");
  EXPECT_EQ(track(3).GetName(), "Second");
  EXPECT_TRUE(doc->IsModified());

  const std::string discs = dbfRecords(dir() / "db" / "CDAUDIOD.DBF");
  EXPECT_NE(discs.find("ARTIST=" + artist + "|DISK=" + title), std::string::npos) << discs;
  const std::string tracks = dbfRecords(dir() / "db" / "CDAUDIOT.DBF");
  for (const char* name : {"Overture", "Second"}) EXPECT_NE(tracks.find(name), std::string::npos) << tracks;
}

// The Enter Track Name dialog shows long disc texts without refusing OK.
TEST_F(AddTracksTest, TrackNameDialogChecksNoLengthOfShownTexts) {
  const QString longArtist(60, QLatin1Char('a'));
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    d.OnOK();
    return int(ui::IDCANCEL);
  });
  ui::ScriptedMessageBoxes local;
  CTrackNameDlg dlg;
  dlg.m_artist = longArtist;
  dlg.m_discName = longArtist;
  dlg.m_trackName = "Name";
  EXPECT_EQ(dlg.DoModal(), ui::IDOK);
  EXPECT_TRUE(local.shown().empty());
  EXPECT_EQ(dlg.findChild<QLabel*>("1006")->text(), longArtist);
  for (const QLabel* l : dlg.findChildren<QLabel*>())
    if (l->text().contains(QLatin1Char('&'))) {
      EXPECT_NE(l->buddy(), nullptr) << l->text().toStdString();
    }
}

// New tracks hold the disc's signature, their number and a length less the measured silence; a
// stored pre-recorded copy is offered (Yes links it, No keeps the value, Play plays it), and a
// value naming no WAV file goes.
TEST_F(AddTracksTest, NewTracksFromTheCdAndTheirPreRecordedCopies) {
  start(threeTrackDisc(), false);
  nameDisc("Artist", "Disc");
  const std::uint32_t signature = player->trackList.GetDiscSignature();
  auto key = [&](int number) { return std::to_string(long(signature)) + "_" + std::to_string(number); };
  const fs::path copy = dir() / "copy2.wav";
  writeFile(copy, cdWave(172, 3));
  writeFile(dir() / "notes.txt", Bytes(100, 'n'));
  platform::Profile store;
  ASSERT_TRUE(store.WriteProfileString("Pre-Recorded CD Tracks", key(2), copy.string()).isOk());
  ASSERT_TRUE(store.WriteProfileString("Pre-Recorded CD Tracks", key(3), (dir() / "notes.txt").string()).isOk());

  std::vector<std::uint32_t> measured;
  for (int i = 0; i < 3; ++i) measured.push_back(player->MeasureTrackPregap(i, true));
  int asked = 0;
  dialogs = [&](ui::CDialog& d) -> int {
    auto& dlg = dynamic_cast<CPreRecordedTrackDlg&>(d);
    ++asked;
    EXPECT_EQ(dlg.findChild<QLabel*>("1011")->text().toStdString(), copy.string());
    EXPECT_EQ(dlg.findChild<QLabel*>("1006")->text(), "Artist");
    EXPECT_EQ(dlg.findChild<QLabel*>("1013")->text(), "Disc");
    EXPECT_EQ(dlg.playButton()->firstImage, 0);
    if (asked == 1) {
      dlg.adjustSize();
      ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), "add_tracks_prerecorded");
      dlg.OnPlay();
      EXPECT_TRUE(dlg.playing());
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (dlg.playing() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_FALSE(dlg.playing());
      // What reached the sink is the copy's audio.
      const Bytes played = platform::testing::readFile(dir() / "out.wav");
      const Bytes source = cdWave(172, 3);
      EXPECT_GT(played.size(), 44u + 171 * 2352);
      EXPECT_TRUE(played.size() <= source.size() && std::equal(played.begin() + 44, played.end(), source.begin() + 44));
      dlg.OnOK();
      return int(ui::IDOK);
    }
    dlg.OnCancel();
    return int(ui::IDCANCEL);
  };
  ui::CDialog::setModalRunner([this](ui::CDialog& d) { return dialogs(d); });
  for (int i = 0; i < 3; ++i) {
    engine::TrackDescriptor* added = nullptr;
    ASSERT_EQ(doc->NewTrackFromCD(player->trackList, &added, i), 0);
    EXPECT_EQ(added, &track(i));
  }
  engine::TrackDescriptor* again = nullptr;
  ASSERT_EQ(doc->NewTrackFromCD(player->trackList, &again, 1), 0);  // No this time
  EXPECT_EQ(asked, 2);
  for (int i = 0; i < 3; ++i) {
    const engine::CDResource* cd = cdSource(i);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(track(i).GetName(), "Artist - Song " + std::to_string(i + 1));
    EXPECT_EQ(track(i).trackType(), 0);
    EXPECT_EQ(cd->GetDiscSignature(), signature);
    EXPECT_EQ(cd->GetTrackNumber(), i + 1);
    EXPECT_EQ(cd->GetCdLength(), player->trackList.GetTrackLength(i) - measured[std::size_t(i)]) << i;
  }
  EXPECT_TRUE(cdSource(1)->IsPreRecorded());
  EXPECT_EQ(cdSource(1)->GetPreRecordedFile(), copy.string());
  EXPECT_FALSE(cdSource(3)->IsPreRecorded());
  EXPECT_EQ(store.GetProfileString("Pre-Recorded CD Tracks", key(2), ""), copy.string());
  EXPECT_EQ(store.GetProfileString("Pre-Recorded CD Tracks", key(3), "gone"), "gone");

  // Without the silence search the whole length is taken.
  ASSERT_TRUE(profile.writeInt("Settings", "bSearchForCDSilence", 0));
  ASSERT_TRUE(doc->OnNewDocument());
  ASSERT_EQ(doc->NewTrackFromCD(player->trackList, nullptr, 0), 0);
  EXPECT_EQ(cdSource(0)->GetCdLength(), player->trackList.GetTrackLength(0));
}

// An enhanced CD: its last audio track loses the gap to the data session; the data track is
// skipped though selected.
TEST_F(AddTracksTest, DataTrackIsSkippedAndTheGapBeforeItMeasured) {
  const fs::path disc = threeTrackDisc();
  ASSERT_TRUE(scsi::appendIsoSession(disc, isoOf("plus", 100000)).isOk());
  start(disc);
  runSheet([&](CEasyDupSheet& sheet) {
    insert(sheet);
    CTrackListBox& list = *sheet.cdPage()->listBox();
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.ItemText(3), "Data Track");
    EXPECT_EQ(selectedCount(list), 4);
    nameDisc("A", "B");
    sheet.OnEject();
    tick(sheet);
    insert(sheet);
    sheet.OnOK();
    EXPECT_TRUE(boxes.shownIds().empty());
    EXPECT_TRUE(list.item(3)->isSelected());  // never added, so never deselected
  });
  ASSERT_EQ(session().GetTrackCount(), 3);
  const std::uint32_t full = player->trackList.GetTrackLength(2);
  EXPECT_LE(cdSource(2)->GetCdLength() + 11250, full);
}

TEST_F(AddTracksTest, FullSessionStopsAtItsFirstRefusal) {
  start(threeTrackDisc());
  fillSession(1);
  const int before = session().GetTrackCount();
  runSheet([&](CEasyDupSheet& sheet) {
    nameDisc("A", "B");  // no prompts
    insert(sheet);
    sheet.OnOK();
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{93});
    CTrackListBox& list = *sheet.cdPage()->listBox();
    EXPECT_FALSE(list.item(0)->isSelected());
    EXPECT_TRUE(list.item(1)->isSelected());
    EXPECT_TRUE(list.item(2)->isSelected());
    EXPECT_TRUE(sheet.addNowButton()->isEnabled());
  });
  EXPECT_EQ(session().GetTrackCount(), before + 1);
  // Directly: 98, nothing added, nothing handed out.
  engine::TrackDescriptor* added = reinterpret_cast<engine::TrackDescriptor*>(1);
  EXPECT_EQ(doc->NewTrackFromCD(player->trackList, &added, 0), 98);
  EXPECT_EQ(added, nullptr);
  EXPECT_EQ(session().GetTrackCount(), before + 1);
}

// Stop in "Adding..." ends the loop before the next track; ticks meanwhile change nothing.
TEST_F(AddTracksTest, StopEndsTheAddingBeforeTheNextTrack) {
  start(threeTrackDisc());
  runSheet([&](CEasyDupSheet& sheet) {
    nameDisc("A", "B");
    insert(sheet);
    std::vector<QString> texts;
    CAddingProgressDlg::setTextHook([&](CAddingProgressDlg& progress) {
      if (progress.text().isEmpty()) return;
      texts.push_back(progress.text());
      EXPECT_TRUE(progress.isVisible());
      EXPECT_TRUE(progress.animating());
      EXPECT_FALSE(sheet.doneButton()->isEnabled());
      EXPECT_FALSE(sheet.addNowButton()->isEnabled());
      tick(sheet);  // the page is busy: the poll returns at once
      EXPECT_EQ(sheet.cdPage()->listBox()->count(), 3);
      if (texts.size() == 1) {
        progress.adjustSize();
        ui::testing::saveScreenshot(ui::testing::grabImage(&progress), "add_tracks_adding");
      }
      if (texts.size() == 2) progress.OnCancel();  // reaches the sheet as a queued call
    });
    sheet.OnOK();
    EXPECT_EQ(texts, (std::vector<QString>{"Song 1", "Song 2"}));
    EXPECT_FALSE(sheet.progress()->isVisible());
    EXPECT_FALSE(sheet.stopRequested());
    EXPECT_TRUE(sheet.doneButton()->isEnabled());
    EXPECT_TRUE(sheet.addNowButton()->isEnabled());
  });
  EXPECT_EQ(session().GetTrackCount(), 1);
}

// The clip cannot load: message 141, and the adding goes on.
TEST_F(AddTracksTest, AddingGoesOnWithoutItsAnimation) {
  start(threeTrackDisc());
  CAddingProgressDlg::setClipLoader([](std::vector<QPixmap>&) { return false; });
  runSheet([&](CEasyDupSheet& sheet) {
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{141});
    boxes.clear();
    nameDisc("A", "B");
    insert(sheet);
    sheet.OnOK();
    EXPECT_TRUE(boxes.shownIds().empty());
  });
  EXPECT_EQ(session().GetTrackCount(), 3);
}

TEST_F(AddTracksTest, WavePageListsItsFolderAndAddsTheSelectedFiles) {
  start(threeTrackDisc());
  const fs::path folder = dir() / "waves";
  fs::create_directories(folder / "sub.wav");
  writeFile(folder / "a.wav", cdWave(75, 1));
  writeFile(folder / "B.WAV", cdWave(80, 2));
  writeFile(folder / "c.txt", Bytes(10, 'c'));
  writeFile(folder / "fake.wav", Bytes(100, 'f'));
  Bytes odd = cdWave(10, 0);
  odd[24] = 0x2B, odd[25] = 0x2B;  // 11051 Hz: no divisor of 44100
  writeFile(folder / "odd.wav", odd);
  const fs::path other = dir() / "other";
  fs::create_directories(other);
  writeFile(other / "z.wav", cdWave(75, 9));
  ASSERT_TRUE(profile.writeString("Settings", "WavePath", folder.string()));
  runSheet([&](CEasyDupSheet& sheet) {
    ASSERT_TRUE(sheet.SetActivePage(1));
    CWaveAddPage& page = *sheet.wavePage();
    CTrackListBox& list = *page.listBox();
    EXPECT_EQ(rows(list), (std::vector<QString>{"B.WAV", "a.wav", "fake.wav", "odd.wav"}));
    sheet.show();
    sheet.resize(520, 420);
    ui::testing::saveScreenshot(ui::testing::grabImage(&sheet), "add_tracks_wave_page");
    // A caption's mnemonic shows as an underline, never as a literal "&".
    for (const QLabel* l : page.findChildren<QLabel*>())
      if (l->text().contains(QLatin1Char('&'))) {
        EXPECT_EQ(l->buddy(), page.directoryEdit()) << l->text().toStdString();
      }

    sheet.OnOK();
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{119});
    boxes.clear();
    for (int i = 0; i < list.count(); ++i) list.item(i)->setSelected(true);
    sheet.OnOK();
    EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{60, 63}));
    EXPECT_EQ(boxes.shown()[0].text.toStdString(),
              "fake.wav will not be added to the track list since it is not a valid WAV file.");
    EXPECT_EQ(selectedCount(list), 2);  // the refused two
    ASSERT_EQ(session().GetTrackCount(), 2);
    EXPECT_EQ(doc->trackFiles(), (std::vector<std::string>{(folder / "B.WAV").string(), (folder / "a.wav").string()}));

    // A typed folder and Enter: listed, nothing added.
    boxes.clear();
    page.directoryEdit()->setText(QString::fromStdString(other.string()));
    page.directoryEdit()->setFocus();
    sheet.OnOK();
    EXPECT_EQ(rows(list), std::vector<QString>{"z.wav"});
    EXPECT_EQ(session().GetTrackCount(), 2);
    EXPECT_EQ(profile.getString("Settings", "WavePath", ""), other.string());
    // A folder that is not there: the last good one comes back, with a beep.
    page.directoryEdit()->setText(QString::fromStdString((dir() / "missing").string()));
    beeps.clear();
    sheet.OnOK();
    EXPECT_EQ(page.directoryEdit()->text().toStdString(), other.string());
    EXPECT_EQ(beeps, std::vector<unsigned>{ui::MB_ICONSTOP});
    EXPECT_EQ(rows(list), std::vector<QString>{"z.wav"});
    EXPECT_TRUE(boxes.shownIds().empty());

    // Browse: the chosen file's folder.
    files.answer(QString::fromStdString((folder / "a.wav").string()));
    page.OnBrowse();
    EXPECT_EQ(page.directory().toStdString(), folder.string());
    EXPECT_EQ(list.count(), 4);

    // A press on a row's picture previews the file; one that is no WAV file says why and closes
    // the window it opened.
    const QRect second = list.visualItemRect(list.item(1));
    EXPECT_EQ(list.HitImage(QPoint(5, second.center().y())), 1);
    EXPECT_EQ(list.HitImage(QPoint(30, second.center().y())), -1);
    list.Preview(1);
    ASSERT_NE(audioview::CMiniPreviewWnd::instance(), nullptr);
    EXPECT_EQ(audioview::CMiniPreviewWnd::instance()->panel()->NameText().toStdString(), (folder / "a.wav").string());
    audioview::ClosePreviewWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    boxes.clear();
    list.Preview(2);
    EXPECT_EQ(boxes.shownIds().size(), 1u);
    EXPECT_EQ(audioview::CMiniPreviewWnd::instance(), nullptr);
    boxes.clear();

    // A full session: 98 for the first file, and the rest are not tried.
    sheet.doneButton()->setFocus();
    fillSession(0);
    for (int i = 0; i < list.count(); ++i) list.item(i)->setSelected(true);
    sheet.OnOK();
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{98});
    EXPECT_EQ(selectedCount(list), 4);
  });
}

TEST_F(AddTracksTest, CachePageAddsEntriesAsCdTracks) {
  start(threeTrackDisc());
  const fs::path folder = dir() / "cache";
  fs::create_directories(folder);
  ASSERT_TRUE(profile.writeInt("Music Cache", "MaxMBsize", 100));
  ASSERT_TRUE(profile.writeInt("Music Cache", "bEnable", 1));
  ASSERT_TRUE(profile.writeString("Music Cache", "Path", folder.string()));
  {
    discforge::preferences::CMusicCache maker(true, profile);
    for (int i = 1; i <= 3; ++i) {
      discforge::preferences::CMusicCacheEntry* e = maker.CreateEntry();
      ASSERT_NE(e, nullptr);
      writeFile(e->GetWavePath(), cdWave(75u * std::uint32_t(i), std::uint8_t(i)));
      e->SetNumber(0x4000 + std::uint32_t(i));
      e->SetFlagByte(std::uint8_t(i + 4));
      e->SetText1(i == 3 ? "Layout Artist" : "Cache Artist");
      e->SetText2("Cache Disc");
      e->SetText3("Song " + std::to_string(i));
      ASSERT_TRUE(e->SaveInfo());
    }
  }
  discforge::preferences::CMusicCache cache(true, profile);
  ASSERT_EQ(cache.GetEntryCount(), 3u);
  discforge::preferences::SetMusicCache(&cache);
  doc->disc().SetArtistName("Layout Artist");
  runSheet([&](CEasyDupSheet& sheet) {
    ASSERT_TRUE(sheet.SetActivePage(2));
    audioview::CCacheEntryListBox& list = *sheet.cachePage()->listBox();
    ASSERT_EQ(list.count(), 3);
    sheet.show();
    sheet.resize(520, 420);
    ui::testing::saveScreenshot(ui::testing::grabImage(&sheet), "add_tracks_cache_page");
    sheet.OnOK();
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{119});
    boxes.clear();
    for (int i = 0; i < 3; ++i) list.item(i)->setSelected(true);
    sheet.OnOK();
    EXPECT_TRUE(boxes.shownIds().empty());
    EXPECT_EQ(selectedCount(list), 0);
    ASSERT_EQ(session().GetTrackCount(), 3);
    for (int i = 0; i < 3; ++i) {
      const discforge::preferences::CMusicCacheEntry& e = *list.entryAt(i);
      const engine::CDResource* cd = cdSource(i);
      ASSERT_NE(cd, nullptr);
      EXPECT_EQ(cd->GetDiscSignature(), e.GetDiscSignature());
      EXPECT_EQ(cd->GetTrackNumber(), e.GetTrackNumber());
      EXPECT_EQ(cd->GetCdLength(), 75u * std::uint32_t(e.GetTrackNumber() - 4));
      EXPECT_EQ(cd->GetName(), e.GetTrackName());
      EXPECT_EQ(track(i).GetName(),
                e.GetArtist() == "Layout Artist" ? e.GetTrackName() : "Cache Artist - " + e.GetTrackName());
    }
    // Two places left for three entries: 93 at the first refusal.
    fillSession(2);
    const int before = session().GetTrackCount();
    for (int i = 0; i < 3; ++i) list.item(i)->setSelected(true);
    sheet.OnOK();
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{93});
    EXPECT_EQ(session().GetTrackCount(), before + 2);
    EXPECT_EQ(selectedCount(list), 1);
  });
  discforge::preferences::SetMusicCache(nullptr);
}

}  // namespace
}  // namespace discforge::shell::testing
