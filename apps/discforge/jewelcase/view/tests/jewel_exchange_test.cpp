// The jewel view's clipboard, Paste Special, Delete, drag and drop and Insert New Object.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include "apps/discforge/jewelcase/view/jewel_pointer.h"
#include "apps/discforge/jewelcase/view/tests/exchange_fixture.h"
#include "model/jewel/jewel_clip_record.h"
#include "ui/core/file_dialog.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_check.h"

namespace discforge::jewel::testing {
namespace {

using JewelExchangeTest = ExchangeFixture;

// For each selection the clipboard has to offer a fixed list of formats, compared in order,
// because a program that pastes usually takes the first one it knows. The order runs from the
// specific to the general, with the private record last.
TEST_F(JewelExchangeTest, CopyOffersItsFormatsInOrderAndThePrivateRecordIsTheSelection) {
  CJewelDIBObject* bitmap = addBitmap({300, 300});
  CJewelTextObject* text = addText("Side A", {500, 500, 900, 600});
  CJewelOleObject* embedded = addEmbedded({1000, 200, 1300, 500});
  struct Case {
    const char* name;
    std::vector<CJewelObject*> selection;
    QStringList formats;
  } cases[] = {
      {"one bitmap", {bitmap}, {kDibFormat, kPictureFormat, kPrivateFormat}},
      {"two objects", {bitmap, text}, {kPictureFormat, kPrivateFormat}},
      {"nothing selected", {}, {kPictureFormat}},
      {"one embedded file", {embedded}, {"text/plain", kDescriptorFormat, kPictureFormat, kPrivateFormat}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->Deselect(nullptr);
    for (CJewelObject* o : c.selection) view->Select(o);
    // Any number but 1 would do here; copying has to set the count back so that the next paste
    // starts with the smallest offset.
    view->exchange().m_nPasteCount = 7;
    ASSERT_TRUE(view->OnCmdMsg(57634, nullptr));
    EXPECT_EQ(clipboardFormats(), c.formats);
    EXPECT_EQ(view->exchange().m_nPasteCount, 1);
    // The page picture is drawn without selection marks, so the selection is lifted for a while.
    // The comparison also requires its old order.
    EXPECT_EQ(view->selection(), c.selection) << "the selection comes back after the picture";
    const QMimeData* d = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(d->data(kPictureFormat).startsWith("%PDF"));
    // With nothing selected there is no private record to compare, only the page picture.
    if (!c.selection.empty()) {
      const std::vector<std::uint8_t> record = WriteObjectRecord(c.selection);
      EXPECT_EQ(d->data(kPrivateFormat),
                QByteArray(reinterpret_cast<const char*>(record.data()), qsizetype(record.size())));
    }
  }
  // The bitmap travels as a bitmap file other programs read.
  view->Deselect(nullptr);
  view->Select(bitmap);
  view->exchange().OnEditCopy();
  const QImage image = QImage::fromData(QGuiApplication::clipboard()->mimeData()->data(kDibFormat), "BMP");
  // The fixture's bitmap is 6 x 4 unless a size is given.
  EXPECT_EQ(image.size(), QSize(6, 4));
}

TEST_F(JewelExchangeTest, PastesLandFiveTenAndFifteenMillimetresOffAndSelectTheCopies) {
  CJewelTextObject* text = addText("Title", {400, 300, 800, 400});
  view->Select(text);
  view->exchange().OnEditCopy();
  // The offset is the paste count times 50 logical units of a tenth of a millimetre. Copying sets
  // the count to 1, so the second paste moves the corner from (400, 300) to (500, 400), and after
  // three pastes it stands at 4.
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(view->OnCmdMsg(57637, nullptr));
    const auto objects = pageObjects(0);
    ASSERT_EQ(objects.size(), std::size_t(1 + k));
    auto* pasted = dynamic_cast<CJewelTextObject*>(objects.back());
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->m_text, "Title");
    EXPECT_EQ(pasted->m_rect, (Rect{400 + 50 * k, 300 + 50 * k, 800 + 50 * k, 400 + 50 * k}));
    // The copy is read back from bytes, which cannot carry a pointer, so pasting has to attach it
    // to the document.
    EXPECT_EQ(pasted->m_pDocument, &owner);
    EXPECT_EQ(view->selection(), std::vector<CJewelObject*>{pasted});
  }
  EXPECT_EQ(view->exchange().m_nPasteCount, 4);
}

TEST_F(JewelExchangeTest, AnotherProgramsPicturePastesAsBitmapAtTheMouseAndDropsAsEmbeddedFile) {
  HDIB dib = PatternDib(5, 3);
  const QByteArray bmp = BmpFileBytes(*dib);
  const QPoint mouse = at({700, 500});
  // Pasting a foreign picture puts it where the mouse was last seen. The test sets that point
  // directly instead of moving the mouse.
  view->pointer().m_ptLastMouse = mouse;
  struct Case {
    const char* name;
    std::function<void(QMimeData&)> fill;
  } cases[] = {
      {"bitmap file bytes", [&](QMimeData& d) { d.setData(kDibFormat, bmp); }},
      {"an image", [&](QMimeData& d) { d.setImageData(QImage::fromData(bmp, "BMP")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->Deselect(nullptr);  // before the objects go
    doc.DeleteAllObjects();
    view->Deselect(nullptr);
    // The clipboard takes ownership of the data, so it has to be on the heap. The dropped data
    // below is only read during the call and can live on the stack.
    auto* data = new QMimeData;
    c.fill(*data);
    QGuiApplication::clipboard()->setMimeData(data);
    ASSERT_TRUE(view->exchange().CanPaste());
    view->exchange().OnEditPaste();
    auto objects = pageObjects(0);
    ASSERT_EQ(objects.size(), 1u);
    auto* pasted = dynamic_cast<CJewelDIBObject*>(objects[0]);
    ASSERT_NE(pasted, nullptr);
    // The mouse is known in whole pixels, so the expected corner is that pixel converted to
    // logical units, not the (700, 500) it was made from.
    Point expected{mouse.x(), mouse.y()};
    view->DeviceToLogicalPoint(expected);
    EXPECT_EQ(pasted->m_rect.left, expected.x);
    EXPECT_EQ(pasted->m_rect.top, expected.y);
    EXPECT_EQ(pasted->DibWidth(), 5);

    // The same data dropped is an embedded file of the picture.
    QMimeData dropped;
    c.fill(dropped);
    EXPECT_TRUE(view->exchange().OnDrop(dropped, Qt::CopyAction, at({1200, 600})));
    objects = pageObjects(0);
    ASSERT_EQ(objects.size(), 2u);
    // The pasted bitmap stays and the dropped file is added behind it, so index 1 is the new
    // object.
    auto* ole = dynamic_cast<CJewelOleObject*>(objects[1]);
    ASSERT_NE(ole, nullptr);
    ASSERT_TRUE(ole->m_pItem);
    EXPECT_EQ(ole->m_pItem->m_mimeType, "image/bmp");
    // The preview is the bitmap the view draws for an embedded file, so a drop has to create it
    // along with the data.
    EXPECT_TRUE(ole->m_pItem->m_preview.m_hDib);
  }
}

TEST_F(JewelExchangeTest, PasteSpecialListsThePrivateFormatFirstAndPastesTheChosenFormat) {
  addBitmap({300, 300});
  view->Select(pageObjects(0)[0]);
  view->exchange().OnEditCopy();
  std::vector<QString> names, formats;
  // Everything about the dialog is gathered inside the runner, as the dialog is gone once the
  // command returns.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = static_cast<CPasteSpecialDlg&>(d);
    EXPECT_EQ(ui::WindowFaults(dlg), QStringList());  // "&As:" takes the user to the list
    for (int i = 0; i < dlg.list()->count(); ++i) names.push_back(dlg.list()->item(i)->text());
    for (const auto& e : dlg.entries()) formats.push_back(e.format);
    dlg.show();
    ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), QStringLiteral("jewel_paste_special"));
    // Row 1 is the plain bitmap. Row 0 would paste the private record and hide whether the choice
    // is respected.
    dlg.list()->setCurrentRow(1);
    dlg.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(view->OnCmdMsg(57639, nullptr));
  // The list has to hold two rows before the indexes below may be used.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "Discforge 2.X Object");
  EXPECT_EQ(formats[0], kPrivateFormat);
  EXPECT_EQ(formats[1], kDibFormat);
  // The picture entry was chosen: a static bitmap at the mouse, not a copy of the object record.
  const auto objects = pageObjects(0);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_NE(dynamic_cast<CJewelDIBObject*>(objects[1]), nullptr);
}

TEST_F(JewelExchangeTest, DeleteRemovesOnlyTheCurrentPagesObjects) {
  CJewelTextObject* front = addText("front", {300, 300, 600, 400});
  // New objects go to the current page, so the page is switched to place one on the back and then
  // switched back.
  doc.m_nCurrentPage = CJewelDoc::kBack;
  CJewelTextObject* back = addText("back", {300, 300, 600, 400});
  doc.m_nCurrentPage = CJewelDoc::kFront;
  view->Select(front);
  // The selection can hold an object of the other page. Delete has to skip it, yet the selection
  // ends up empty.
  view->Select(back);
  ASSERT_TRUE(view->OnCmdMsg(57632, nullptr));
  EXPECT_TRUE(pageObjects(0).empty());
  EXPECT_EQ(pageObjects(1), std::vector<CJewelObject*>{back});
  EXPECT_TRUE(view->selection().empty());
}

TEST_F(JewelExchangeTest, ADamagedPrivateRecordPlacesNothing) {
  std::vector<std::uint8_t> record = WriteObjectRecord({addText("x", {300, 300, 500, 400})});
  view->Deselect(nullptr);  // before the objects go
  doc.DeleteAllObjects();
  // Three bytes short: the record starts properly and breaks off inside its data, so the reader
  // has to notice the end and discard what it has built so far. The other two inputs are a few
  // bytes that form no record and nothing at all.
  record.resize(record.size() - 3);
  const QByteArray bytes[] = {QByteArray(reinterpret_cast<const char*>(record.data()), qsizetype(record.size())),
                              QByteArray("\x05\x00\xff\xff\x01\x00", 6), QByteArray()};
  for (const QByteArray& b : bytes) {
    auto* data = new QMimeData;
    data->setData(kPrivateFormat, b);
    QGuiApplication::clipboard()->setMimeData(data);
    boxes.clear();
    view->exchange().OnEditPaste();
    EXPECT_TRUE(pageObjects(0).empty());
    // One message for each failed paste, neither none nor one for every object expected.
    EXPECT_EQ(boxes.shown().size(), 1u);
  }
}

TEST_F(JewelExchangeTest, DraggingTheEmbeddedObjectMovesItHereOrAwayAndKeepsOneCopy) {
  struct Case {
    const char* name;
    bool dropHere;
    // Objects left on the page afterwards. A move within the view must not leave a second copy,
    // and a move elsewhere must not leave the original.
    std::size_t left;
  } cases[] = {{"dropped on this view", true, 1}, {"moved to another program", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->Deselect(nullptr);  // before the objects go
    doc.DeleteAllObjects();
    CJewelOleObject* ole = addEmbedded({400, 300, 700, 500});
    view->Deselect(nullptr);
    view->Select(ole);
    const QPoint grip = at({450, 350});  // 5 mm right of and below the corner
    const QPoint target = at({1000, 800});
    // The runner takes the place of the system's drag loop, which would wait for a real mouse. Its
    // return value is what the target reports to the source.
    view->exchange().setDragRunner([&](QMimeData* data, Qt::DropActions allowed) {
      EXPECT_TRUE(allowed & Qt::MoveAction);
      // Reporting a move tells the view that the other program now has the object, so the view
      // deletes its own.
      if (!c.dropHere) return Qt::MoveAction;
      view->exchange().OnDragEnter(*data, Qt::NoModifier, target);
      // The drop on the same view shifts the existing object, so the pointer held by the test
      // stays valid. Reporting no action afterwards keeps the source from deleting what was just
      // moved.
      view->exchange().OnDrop(*data, Qt::MoveAction, target);
      return Qt::IgnoreAction;
    });
    ASSERT_TRUE(view->exchange().StartObjectDrag(grip));
    ASSERT_EQ(pageObjects(0).size(), c.left);
    if (c.dropHere) {
      Point expected{target.x(), target.y()};
      view->DeviceToLogicalPoint(expected);
      // The object was gripped 50 units inside its corner and keeps that distance from the mouse.
      // The tolerance of 3 covers the rounding between pixels and logical units.
      EXPECT_NEAR(ole->m_rect.left, expected.x - 50, 3);
      EXPECT_NEAR(ole->m_rect.top, expected.y - 50, 3);
      EXPECT_EQ(ole->m_rect.width(), 300);
    }
    EXPECT_EQ(view->exchange().m_bDragSource, 0);
  }
  // The runner refers to local variables of this test, so it is removed before they go.
  view->exchange().setDragRunner(nullptr);
}

TEST_F(JewelExchangeTest, DragEffectsFollowTheKeysAndTheStatusShowsTheCorner) {
  QString status;
  view->setStatusSink([&](const QString& s) { status = s; });
  QMimeData data;
  // The descriptor counts hundredths of a millimetre and the view tenths, so the grip 500, 400
  // becomes 50, 40 units. With the mouse at (1000, 800) the corner is due at (950, 760), which the
  // checks below allow 3 units of rounding.
  const auto desc = WriteObjectDescriptor({3000, 2000, 500, 400});  // held 5 mm right, 4 mm down
  data.setData(kDescriptorFormat, QByteArray(reinterpret_cast<const char*>(desc.data()), qsizetype(desc.size())));
  const QPoint p = at({1000, 800});
  struct Case {
    Qt::KeyboardModifiers keys;
    Qt::DropAction effect;
  } cases[] = {{Qt::NoModifier, Qt::MoveAction},
               {Qt::ControlModifier, Qt::CopyAction},
               {Qt::ControlModifier | Qt::ShiftModifier, Qt::CopyAction},  // no links: a copy
               {Qt::AltModifier | Qt::ControlModifier, Qt::MoveAction}};
  // Each call stands for the mouse entering with other keys held, and its answer is the effect
  // offered for them. Ctrl copies unless Alt is held as well.
  for (const Case& c : cases) EXPECT_EQ(view->exchange().OnDragEnter(data, c.keys, p), c.effect) << c.keys;
  Point corner{view->exchange().m_ptDragLast.x(), view->exchange().m_ptDragLast.y()};
  view->DeviceToLogicalPoint(corner);
  EXPECT_NEAR(corner.x, 950, 3);
  EXPECT_NEAR(corner.y, 760, 3);
  // The status shows centimetres with two decimals: 950 units read as 9.50.
  EXPECT_EQ(status, QString::asprintf("(%.2f, %.2f)", corner.x / 100.0, corner.y / 100.0));
  EXPECT_NE(view->exchange().m_nDragEffect, 0);
  view->exchange().OnDragLeave();
  // Leaving the window clears the effect, so no later step takes the drag for one still going on.
  EXPECT_EQ(view->exchange().m_nDragEffect, 0);
  // The sink writes into a local string, so it is taken out before that string goes.
  view->setStatusSink(nullptr);
}

TEST_F(JewelExchangeTest, InsertNewObjectEmbedsTheChosenFileInTheMiddleOrFailsWith11029) {
  platform::testing::TempDir tmp;
  const QString picture = QString::fromStdString((tmp.path() / "cover.png").string());
  QImage img(48, 24, QImage::Format_RGB32);
  img.fill(QColor(200, 40, 40));
  ASSERT_TRUE(img.save(picture));
  ui::ScriptedFileDialogs files;
  files.answer(picture);
  ASSERT_TRUE(view->OnCmdMsg(57856, nullptr));
  auto objects = pageObjects(0);
  ASSERT_EQ(objects.size(), 1u);
  auto* ole = dynamic_cast<CJewelOleObject*>(objects[0]);
  ASSERT_NE(ole, nullptr);
  EXPECT_EQ(ole->m_pItem->m_mimeType, "image/png");
  EXPECT_EQ(ole->m_pItem->m_fileName, "cover.png");
  EXPECT_EQ(view->selection(), std::vector<CJewelObject*>{ole});
  Point c{view->canvas()->width() / 2, view->canvas()->height() / 2};
  view->DeviceToLogicalPoint(c);
  // The corner is placed 100 units left of and above the middle of the window, whatever the size
  // of the picture.
  EXPECT_EQ(ole->m_rect.left, c.x - 100);
  EXPECT_EQ(ole->m_rect.top, c.y - 100);
  EXPECT_GT(ole->m_rect.width(), 0);
  // The waiting paint events are handled first so that the screenshot shows the new object.
  QApplication::processEvents();
  ui::testing::saveScreenshot(grab(), QStringLiteral("jewel_insert_new_object"));

  // A file that does not exist and a folder: both can come out of a file dialog, and both have to
  // fail with one message and leave the page as it was.
  for (const std::string& bad : {(tmp.path() / "missing.png").string(), tmp.path().string()}) {
    boxes.clear();
    files.answer(QString::fromStdString(bad));
    view->exchange().OnInsertObject();
    EXPECT_EQ(pageObjects(0).size(), 1u) << bad;
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{11029}) << bad;
  }
}

// The desktop's program for every type, which saves the file it is given as a 30 x 10 blue PNG,
// as an editor would.
class EditingDesktop : public AnyProgramDesktop {
 public:
  // The result tells whether the file could be written. Writing over the given path imitates a
  // user who edits and saves before the view looks at the file again.
  bool Open(const std::filesystem::path& file) const override {
    opened.push_back(file);
    QImage img(30, 10, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    return img.save(QString::fromStdString(file.string()), "PNG");
  }
  // Open is const in the interface, so the record of its calls has to be mutable.
  mutable std::vector<std::filesystem::path> opened;
};

// Whether a command is available and what its menu text is, held together so that a single
// comparison checks both and a failure shows either.
struct CmdText {
  bool enabled;
  QString text;
  bool operator==(const CmdText&) const = default;
};
// Asks for the command's state without running it. A handler that sets no text gives an empty
// string.
CmdText commandState(CJewelView& v, unsigned id) {
  ui::CCmdUI cmd(id);
  v.OnCmdMsg(id, &cmd);
  return {cmd.enabled(), cmd.text().value_or(QString())};
}
void savePng(const QString& path, QSize size, QColor colour) {
  QImage img(size, QImage::Format_RGB32);
  // A failure here leaves only this helper, so the calling test goes on without the picture.
  img.fill(colour);
  ASSERT_TRUE(img.save(path, "PNG"));
}
std::vector<std::uint8_t> fileBytes(const QString& path) { return platform::testing::readFile(path.toStdString()); }

// Edit > Object (and a double click) opens the selected embedded file with the desktop's program
// through a private copy and takes back what the program saved.
TEST_F(JewelExchangeTest, TheObjectVerbOpensTheEmbeddedFileAndTakesItsChangesBack) {
  EditingDesktop editor;
  // The installed desktop is shared by the whole process and points at a local object, so the last
  // line of the test puts the fixture's own back.
  PictureDesktop::Install(&editor);
  platform::testing::TempDir tmp;
  const QString picture = QString::fromStdString((tmp.path() / "cover.png").string());
  savePng(picture, {48, 24}, QColor(200, 40, 40));
  ui::ScriptedFileDialogs files;
  files.answer(picture);
  ASSERT_TRUE(view->OnCmdMsg(57856, nullptr));
  auto* ole = dynamic_cast<CJewelOleObject*>(pageObjects(0).at(0));
  ASSERT_NE(ole, nullptr);
  EXPECT_EQ(commandState(*view, 57872), (CmdText{true, "Open PNG image &Object"}));
  // The document counts its changes, so the test compares with the number before the verb instead
  // of expecting a fixed one.
  const int modifiedBefore = owner.modified;
  ASSERT_TRUE(view->OnCmdMsg(57872, nullptr));
  ASSERT_EQ(editor.opened.size(), 1u);
  EXPECT_NE(editor.opened[0], tmp.path() / "cover.png") << "a private copy, not the user's file";
  EXPECT_EQ(editor.opened[0].filename(), "cover.png");
  EXPECT_FALSE(std::filesystem::exists(editor.opened[0])) << "the copy goes once taken back";
  const QImage now = QImage::fromData(ole->m_pItem->m_data.data(), int(ole->m_pItem->m_data.size()), "PNG");
  EXPECT_EQ(now.size(), QSize(30, 10));
  EXPECT_EQ(now.pixelColor(0, 0), QColor(0, 0, 255));
  // The object shows the new picture at its size: 30 x 10 pixels at 96 per inch.
  ASSERT_TRUE(ole->m_pItem->m_preview.m_hDib);
  EXPECT_EQ(DibWidth(*ole->m_pItem->m_preview.m_hDib), 30);
  // 30 pixels at 96 per inch are 30 * 254 / 96 = 79.4 tenths of a millimetre, truncated to 79; 10
  // pixels give 26.5 and so 26.
  EXPECT_EQ(ole->m_rect.width(), 79);
  EXPECT_EQ(ole->m_rect.height(), 26);
  EXPECT_GT(owner.modified, modifiedBefore);
  EXPECT_EQ(fileBytes(picture).size(), std::filesystem::file_size(tmp.path() / "cover.png"));
  EXPECT_EQ(QImage(picture).pixelColor(0, 0), QColor(200, 40, 40)) << "the user's file is untouched";

  // A double click on the object runs the same verb.
  view->Deselect(nullptr);
  view->Select(ole);
  // The point given is a dummy: the double click acts on the selected object.
  view->pointer().OnLButtonDblClk(Qt::NoModifier, QPoint());
  EXPECT_EQ(editor.opened.size(), 2u);

  view->Deselect(nullptr);
  // With nothing selected the menu falls back to its plain name, without a file type, and is
  // disabled.
  EXPECT_EQ(commandState(*view, 57872), (CmdText{false, "&Object"}));
  // Convert has no form here: no handler.
  EXPECT_FALSE(view->OnCmdMsg(57858, nullptr));
  PictureDesktop::Install(&desktop);
}

// Edit > Paste Link places the clipboard's file as a link: the object shows the file's picture,
// its verb opens the file itself, and Edit > Links updates, opens or breaks it.
TEST_F(JewelExchangeTest, PasteLinkFollowsTheFileAndLinksUpdatesOpensAndBreaksIt) {
  EditingDesktop editor;
  PictureDesktop::Install(&editor);
  platform::testing::TempDir tmp;
  const QString picture = QString::fromStdString((tmp.path() / "sleeve.png").string());
  savePng(picture, {48, 24}, QColor(200, 40, 40));
  // Paste Link needs a file on the clipboard, and Links needs a linked object on the pages.
  // Neither exists yet.
  EXPECT_FALSE(commandState(*view, 57638).enabled);
  EXPECT_FALSE(commandState(*view, 57857).enabled);
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(picture)});
  QGuiApplication::clipboard()->setMimeData(data);
  EXPECT_TRUE(commandState(*view, 57638).enabled);
  ASSERT_TRUE(view->OnCmdMsg(57638, nullptr));
  ASSERT_EQ(pageObjects(0).size(), 1u);
  auto* ole = dynamic_cast<CJewelOleObject*>(pageObjects(0)[0]);
  ASSERT_TRUE(ole && ole->m_pItem);
  EXPECT_EQ(ole->m_pItem->m_linkPath, picture.toStdString());
  // A link keeps a copy of the file's bytes beside the path, which is what lets the picture
  // survive when the link is broken.
  EXPECT_EQ(ole->m_pItem->m_data, fileBytes(picture));
  EXPECT_EQ(view->selection(), std::vector<CJewelObject*>{ole});
  EXPECT_EQ(commandState(*view, 57872), (CmdText{true, "Open PNG image &Link"}));

  // The verb opens the user's file itself; what the program saved there is what the object shows.
  ASSERT_TRUE(view->OnCmdMsg(57872, nullptr));
  ASSERT_EQ(editor.opened.size(), 1u);
  // An embedded file is opened through a private copy; a link hands out the path itself, so the
  // program's save changes the user's file.
  EXPECT_EQ(editor.opened[0], tmp.path() / "sleeve.png");
  EXPECT_EQ(ole->m_pItem->m_data, fileBytes(picture));
  EXPECT_EQ(QImage(picture).size(), QSize(30, 10));

  // Links: the file listed; changed on disk, Update Now takes it; Open Source opens it; Break Link
  // keeps the picture and leaves no link.
  EXPECT_TRUE(commandState(*view, 57857).enabled);
  QStringList rows;
  // The whole sequence runs inside the runner, since the dialog's buttons can only be used while
  // it is open.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = static_cast<CLinksDlg&>(d);
    dlg.show();
    EXPECT_EQ(ui::WindowFaults(dlg), QStringList());  // "&Links:" takes the user to the list
    for (int i = 0; i < dlg.list()->count(); ++i) rows << dlg.list()->item(i)->text();
    ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), QStringLiteral("jewel_links"));
    // The file is changed behind the view's back. The object keeps its old picture until Update
    // Now reads the file again: 8 * 254 / 96 = 21.2, so 21 units wide.
    savePng(picture, {8, 8}, QColor(0, 160, 0));
    dlg.OnUpdateNow();
    EXPECT_EQ(ole->m_pItem->m_data, fileBytes(picture));
    EXPECT_EQ(ole->m_rect.width(), 21) << "8 pixels at 96 per inch";
    dlg.OnOpenSource();
    // The verb before the dialog opened the file once, so this is the second time. The editor
    // again saves its 30 x 10 picture over the file.
    EXPECT_EQ(editor.opened.size(), 2u);
    dlg.OnBreakLink();
    // The list shows only links, so a broken one leaves it at once, although the object stays on
    // the page.
    EXPECT_EQ(dlg.list()->count(), 0);
    dlg.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(view->OnCmdMsg(57857, nullptr));
  EXPECT_EQ(rows, QStringList{picture + "  (PNG image)"});
  EXPECT_FALSE(ole->m_pItem->IsLinked());
  // Breaking the link drops the path and keeps the bytes, so the object goes on as an ordinary
  // embedded file and its verb reads Object again.
  EXPECT_FALSE(ole->m_pItem->m_data.empty());
  EXPECT_FALSE(commandState(*view, 57857).enabled);
  EXPECT_EQ(commandState(*view, 57872), (CmdText{true, "Open PNG image &Object"}));
  PictureDesktop::Install(&desktop);
}

}  // namespace
}  // namespace discforge::jewel::testing
