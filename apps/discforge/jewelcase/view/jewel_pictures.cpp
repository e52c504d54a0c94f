// The jewel view's scanning and bitmap files: Select Source and Acquire through the scanner
// source manager, the pictures it delivers inserted on the page, Save To File for bitmap objects,
// and the exchange's strings.
#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

#include "apps/discforge/jewelcase/view/jewel_exchange.h"
#include "apps/discforge/jewelcase/view/jewel_pictures.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "model/jewel/jewel_object.h"
#include "model/jewel/jewel_picture.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace discforge::jewel {

using namespace platform::twain;

namespace {
// Posted to the view when a source has an event for it.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// AddJewelExchangeStrings registers the filter under this id and OnSaveToFile loads it by the same
// id, so both must go on using the constant.
constexpr unsigned kSaveFilter = 4046;
}  // namespace

void AddJewelExchangeStrings(ui::StringTable& table) {
  table.add({
      {4028, "Image too large to display.  Select a smaller image or free memory by closing one or more applications."},
      {kMsgStaticBitmap,
       "Would you like a static bitmap to be created?  If not, a modifiable embedded file will be created allowing you "
       "to "
       "modify the image by double clicking it, however, display quality may suffer. "},
      {4035, "Discforge 2.X Object\na Discforge 2.X Object"},
      {kSaveFilter, "Windows Bitmap (*.BMP,*.DIB)  |  *.DIB; *.BMP  ||"},
      {5002, kSourceManagerLibrary},
      {kMsgNoMemory, "Sorry, there is not enough memory to Acquire."},
      {kMsgTwainError, "Sorry, a TWAIN error has occured!"},
      {kMsgOpenFile, "Error opening file."},
      {kMsgNoSpace, "No space to scan."},
      {11029, "Failed to create object.  Make sure the file exists and can be read."},
      {kMsgCreateFailed, "Failed to create object.  Make sure a program that opens files of its type is installed."},
      {kMsgNoProgram,
       "Failed to create object.  No program on this desktop opens files of the type %1.  Install one, or choose it "
       "as the type's default program, and try again."},
      {kMsgPictureNotDrawn, "A picture of %1 x %2 pixels on the insert cannot be drawn or printed: %3"},
  });
}

// ---- the source manager's host

JewelPictures::JewelPictures(CJewelView& view) : QObject(&view), view_(view) {
  // The filter sees events sent to the view itself, which is why Wake posts its event to the view.
  // TwainInit makes this object the link's host until the destructor detaches it.
  view.installEventFilter(this);
  CTwainLink::Instance().TwainInit(this);
}

// The link is a shared instance, so it must drop this host before the object is gone. The loop
// then pops the wait cursors still pushed, because Qt's override cursor stack belongs to the whole
// application.
JewelPictures::~JewelPictures() {
  CTwainLink::Instance().Detach(this);
  while (waitDepth_ > 0) SetWaitCursor(false);
}

bool JewelPictures::eventFilter(QObject* watched, QEvent* e) {
  // While a source is open every message of the view passes the source first.
  CTwainLink& link = CTwainLink::Instance();
  // inEvent_ stops re-entry: a view event that arrives while TwainProcessEvent is still running
  // goes on to the view instead of entering the source a second time.
  if (watched != &view_ || !link.sourceOpen() || inEvent_) return false;
  const std::uint32_t message = e->type() == kWakeEvent ? kTwainWakeMessage : static_cast<std::uint32_t>(e->type());
  inEvent_ = true;
  const bool taken = link.TwainProcessEvent(message);
  inEvent_ = false;
  // A wake event ends here whether or not the source took it, as it means nothing to the view.
  // Other events reach the view unless the source took them.
  return taken || e->type() == kWakeEvent;
}

void JewelPictures::ShowTwainError(int stringId) {
  ui::MessageBoxRequest request;
  request.text = ui::loadString(static_cast<unsigned>(stringId));
  request.caption = QStringLiteral("TWAIN Error");
  request.flags = ui::MB_OK | ui::MB_ICONEXCLAMATION;
  request.stringId = static_cast<unsigned>(stringId);
  ui::messageBoxes()->show(request);
}

// postEvent returns at once and Qt deletes the event after delivery. The source is served later,
// in eventFilter, from the event loop.
void JewelPictures::Wake() { QCoreApplication::postEvent(&view_, new QEvent(kWakeEvent)); }

// The names keep the order of the sources, so the dialog's selection is directly an index into
// that array. A cancelled dialog gives -1.
int JewelPictures::ChooseSource(const TW_IDENTITY* sources, int count, int defaultIndex) {
  QStringList names;
  for (int i = 0; i < count; ++i) names << QString::fromStdString(TwainString(sources[i].ProductName, 34));
  CSourceChooserDlg dlg(names, defaultIndex, &view_);
  if (dlg.DoModal() != ui::IDOK) return -1;
  return dlg.m_nSelected;
}

// Calls may nest, and waitDepth_ counts the cursors pushed here, so a surplus false never pops an
// override cursor set elsewhere. After true, true, false the depth is 1 and the wait cursor stays.
void JewelPictures::SetWaitCursor(bool wait) {
  if (wait) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++waitDepth_;
  } else if (waitDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --waitDepth_;
  }
}

// ---- the commands

void JewelPictures::OnSelectSource() {
  CTwainLink& link = CTwainLink::Instance();
  if (!link.TwainOpenSourceManager()) return;
  link.TwainSelectSource();
  link.TwainCloseSourceManager();
}

void JewelPictures::OnAcquire() {
  CTwainLink& link = CTwainLink::Instance();
  if (!link.TwainOpenSourceManager()) return;
  // The source manager opens its default source: the one Select Source chose last.
  link.ForgetSourceChoice();
  // Acquire returns with the source enabled; its pictures come later through OnTwainResult. A
  // source that opens but cannot be enabled is closed at once, otherwise eventFilter would go on
  // passing it the view's events.
  if (link.TwainOpenSource() && !link.TwainEnableSource()) link.TwainCloseSource();
}

void JewelPictures::OnTwainResult(int kind, TwainResult result) {
  if (!view_.doc_ || result.code != kTwainDelivered) return;
  // The origin is read before the question is shown, so the picture lands at the origin that was
  // current when it arrived.
  const Point at = view_.doc_->GetCurrentOrigin();
  const bool staticBitmap = ui::AfxMessageBox(kMsgStaticBitmap, ui::MB_YESNO) == ui::IDYES;
  HDIB dib = std::move(result.dib);
  // Kind 1 delivers a file path and the picture is read from that file; for other kinds the
  // picture is already in result.dib.
  if (kind == 1) {
    ui::CWaitCursor wait;
    dib = ReadDibFile(result.path);
  }
  if (!dib) {
    if (kind == 1) ui::AfxMessageBox(kMsgImageTooLarge);
    return;
  }
  // The picture's ownership passes to InsertPicture. The old selection is replaced only if an
  // object came back.
  if (CJewelObject* added = view_.doc_->InsertPicture(std::move(dib), at, staticBitmap)) {
    view_.Deselect(nullptr);
    view_.Select(added);
  }
  view_.canvas()->update();
}

void JewelPictures::OnSaveToFile() {
  if (view_.m_selection.empty()) return;
  // Only the first selected object is considered, and nothing happens unless it is a bitmap
  // object.
  auto* bitmap = dynamic_cast<CJewelDIBObject*>(view_.m_selection.front());
  if (!bitmap) return;
  ui::FileDialogRequest request;
  request.save = true;
  request.caption = QStringLiteral("Save To File");
  // The filter string's parts are separated by "|": a name, then its patterns.
  const QStringList parts = ui::loadString(kSaveFilter).split(QLatin1Char('|'));
  // The patterns " *.DIB; *.BMP " become "*.DIB *.BMP", the blank-separated form Qt expects in the
  // last parentheses: "Windows Bitmap (*.BMP,*.DIB) (*.DIB *.BMP)".
  QString patterns = parts.value(1).trimmed();
  patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
  request.filter = parts.value(0).trimmed() + QStringLiteral(" (") + patterns.simplified() + QStringLiteral(")");
  QString path = ui::fileDialogs()->getFileName(request);
  if (path.isEmpty()) return;
  // A name typed without a suffix gets one: "cover" becomes "cover.dib", while "cover.bmp" stays
  // as it is.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".dib");
  // The file is the user's: the object never takes it over (nor deletes it).
  if (bitmap->SaveToFile(path.toStdString(), false) != kDibOk)
    ui::AfxMessageBox(QStringLiteral("The bitmap could not be written to %1.").arg(path),
                      ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

}  // namespace discforge::jewel
