// The jewel view's exchange with other programs: Copy, Cut, Paste, Paste Special and Delete, the
// page picture every copy carries, Insert New Object, and the view as drag source and drop target.
// Embedded objects are files: what a paste or drop cannot take as objects or as a picture becomes
// an embedded file of the data's own type.
#include <fcntl.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/jewelcase/qt/jewel_dib_qt.h"
#include "apps/discforge/jewelcase/view/jewel_exchange.h"
#include "apps/discforge/jewelcase/view/jewel_pointer.h"
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_tracker.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "model/jewel/jewel_clip_record.h"
#include "model/jewel/jewel_object.h"
#include "model/jewel/jewel_picture.h"
#include "platform/core/files.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/wait_cursor.h"

namespace discforge::jewel {

namespace {

constexpr unsigned kMsgCreateObjectFailed = 11029;
// A string of two lines: the name shown in the Paste Special list, then the result text.
// OnEditPasteSpecial splits it at the line break.
constexpr unsigned kPasteSpecialPrivate = 4035;
// 268,435,456 bytes; a file of exactly this size is still accepted.
constexpr qint64 kMaxEmbedded = 256 << 20;
// Used both for the PDF writer's resolution and for the true-size transform. The two must agree or
// the picture comes out at the wrong scale.
constexpr int kPictureDpi = 600;

// Keeps borrowed objects in an owning list only while a painter draws them.
struct BorrowedList {
  CJewelDoc::ObjectList list;
  explicit BorrowedList(const std::vector<CJewelObject*>& objects) {
    for (CJewelObject* o : objects) list.emplace_back(o);
  }
  ~BorrowedList() {
    // Lets go of the pointers without deleting: the document still owns the objects, and the
    // list's destructor would otherwise destroy them.
    for (auto& p : list) (void)p.release();
  }
};

// Puts the 14-byte BMP file header before a DIB, so the result can be read as a complete bitmap
// file. Returns empty bytes when the DIB claims more data than it holds.
QByteArray bmpFileOf(const Dib& dib) {
  const std::uint64_t total = DibTotalBytes(dib);
  if (total == 0 || total > dib.size()) return {};
  // The pixel offset counts from the start of the file: pixels at byte 40 of the DIB are at byte
  // 54 here.
  const std::uint32_t bitsAt = static_cast<std::uint32_t>(14 + FindDibBits(dib));
  QByteArray out(14, '\0');
  out[0] = 'B';
  out[1] = 'M';
  const std::uint32_t size = static_cast<std::uint32_t>(14 + total);
  // Writes both numbers low byte first, the size at byte 2 and the pixel offset at byte 10. The
  // reserved bytes 6 to 9 keep their zeros.
  for (int i = 0; i < 4; ++i) {
    out[2 + i] = static_cast<char>(size >> (8 * i));
    out[10 + i] = static_cast<char>(bitsAt >> (8 * i));
  }
  out.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(total));
  return out;
}

// Tries the bitmap bytes first and falls back to Qt's decoded image, also when the bytes are there
// but cannot be read. Null when neither gives a bitmap.
HDIB dibFromData(const QMimeData& data) {
  if (data.hasFormat(kDibFormat)) {
    const QByteArray bytes = data.data(kDibFormat);
    if (HDIB dib = ReadDibMemory({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}))
      return dib;
  }
  if (data.hasImage()) return DibFromBitmap(qvariant_cast<QImage>(data.imageData()));
  return nullptr;
}

// An embedded file made from bytes; null when nothing on this desktop opens the type.
std::unique_ptr<CJewelCntrItem> itemFromBytes(const QString& name, const QString& mimeType, const QByteArray& bytes) {
  // Empty or oversized data is refused before anything is copied; callers treat null as a failed
  // creation.
  if (bytes.isEmpty() || bytes.size() > kMaxEmbedded) return nullptr;
  if (PictureDesktop::Current().DefaultProgram(mimeType.toStdString()).empty()) return nullptr;
  auto item = std::make_unique<CJewelCntrItem>();
  // Keeps the last part of the path alone: "/tmp/a/cover.png" is stored as "cover.png".
  item->m_fileName = QFileInfo(name).fileName().toStdString();
  item->m_mimeType = mimeType.toStdString();
  item->m_data.assign(bytes.begin(), bytes.end());
  HDIB preview;
  if (mimeType == kDibFormat) preview = ReadDibMemory(item->m_data);
  // Second try for a preview, through Qt's own decoders. If this fails too, the item is still
  // made, with a null preview.
  if (!preview && mimeType.startsWith(QLatin1String("image/"))) preview = DibFromBitmap(QImage::fromData(bytes));
  item->m_preview.SetDib(std::move(preview));
  // Taken once the preview is in place, the same order as in refreshPreview.
  item->m_extent = item->GetExtent();
  return item;
}

// The file name ending with its dot, such as ".png" for image/png. An unknown type gives an empty
// string, so the name built from it is plain "Pasted".
QString suffixFor(const QString& mimeType) {
  const QString s = QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
  return s.isEmpty() ? QString() : QStringLiteral(".") + s;
}

// The page size in points as a decimal: the PDF writer rounds page sizes to whole points, which
// would lose a tenth of a millimetre. The cross-reference offsets after the box move with it.
void setExactMediaBox(QByteArray& pdf, double widthPt, double heightPt) {
  // Finds the first box alone, which is enough for the one-page picture RenderMetafile writes.
  const qsizetype box = pdf.indexOf("/MediaBox [");
  if (box < 0) return;
  // The search text is 11 characters long, so from is the first character after the bracket and to
  // is the closing bracket.
  const qsizetype from = box + 11, to = pdf.indexOf(']', from);
  if (to < 0) return;
  const QByteArray exact =
      QByteArray("0 0 ") + QByteArray::number(widthPt, 'f', 3) + ' ' + QByteArray::number(heightPt, 'f', 3);
  // How far everything after the box moves. Replacing "0 0 351 351" (11 characters) with "0 0
  // 351.496 351.496" (19) gives 8.
  const qsizetype delta = exact.size() - (to - from);
  pdf.replace(from, to - from, exact);
  // The leading line break keeps the search from stopping at the "xref" inside "startxref".
  const qsizetype xref = pdf.lastIndexOf("\nxref\n");
  if (xref < 0) return;
  // Entries of 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space, 'n' or 'f'.
  qsizetype line = pdf.indexOf('\n', xref + 6) + 1;  // past "0 N"
  // Stops at the first line not laid out as an entry, such as the trailer. If the line break after
  // the header was not found, line is 0 and the loop does not start.
  while (line > 0 && line + 20 <= pdf.size() && pdf.at(line + 10) == ' ' && pdf.at(line + 16) == ' ' &&
         (pdf.at(line + 17) == 'n' || pdf.at(line + 17) == 'f')) {
    const qint64 offset = pdf.mid(line, 10).toLongLong();
    // Objects before the box have not moved, nor has the free entry with offset 0. Padding to ten
    // digits keeps the entry at 20 bytes: with a delta of 8, 0000015000 becomes 0000015008.
    if (offset > box) pdf.replace(line, 10, QByteArray::number(offset + delta).rightJustified(10, '0'));
    line += 20;
  }
  const qsizetype start = pdf.lastIndexOf("startxref\n");
  if (start >= 0) {
    // Skips the 10 characters of "startxref" and its line break. The number here is the position
    // of the table itself and has no fixed width, so it may grow by a digit without disturbing any
    // offset.
    const qsizetype num = start + 10, end = pdf.indexOf('\n', num);
    const qint64 offset = pdf.mid(num, end - num).toLongLong();
    if (offset > box) pdf.replace(num, end - num, QByteArray::number(offset + delta));
  }
}

bool isPictureBytes(const QString& format) { return format.startsWith(QLatin1String("image/")); }

// Whether a format of the data can be pasted as an embedded file: bytes of a MIME type a desktop
// program opens. The X selection's own targets (TARGETS, MULTIPLE, TIMESTAMP ...) are no types.
bool embeddable(const QMimeData& data, const QString& format) {
  if (!QMimeDatabase().mimeTypeForName(format).isValid()) return false;
  if (PictureDesktop::Current().DefaultProgram(format.toStdString()).empty()) return false;
  // Comes last because asking for the bytes can make another program convert and send them, while
  // the two tests above need just the name of the type.
  const QByteArray bytes = data.data(format);
  return !bytes.isEmpty() && bytes.size() <= kMaxEmbedded;
}

// The picture codecs of the model read bitmaps, GIF and JPEG only: a changed picture of another
// type (PNG, TIFF ...) gets its preview from Qt, and the object its new size.
void refreshPreview(CJewelOleObject* ole) {
  if (!ole || !ole->m_pItem) return;
  CJewelCntrItem& item = *ole->m_pItem;
  // An item that already has a preview is left alone, as is one that is not a picture.
  if (item.m_preview.m_hDib || !QString::fromStdString(item.m_mimeType).startsWith(QLatin1String("image/"))) return;
  const QImage image = QImage::fromData(item.m_data.data(), int(item.m_data.size()));
  if (image.isNull()) return;
  // Marks the area the object covers now, before UpdateExtent can change its size.
  ole->Invalidate();
  item.m_preview.SetDib(DibFromBitmap(image));
  item.m_extent = item.GetExtent();
  // The object's own extent is cleared before UpdateExtent, the same pair of steps that follows
  // the adding of a new embedded object.
  ole->m_extent = {};
  ole->UpdateExtent();
}

}  // namespace

// ---- the helper

JewelExchange::JewelExchange(CJewelView& view) : QObject(&view), view_(view) {
  // The helper sees the canvas's events first, and eventFilter takes the drag events out of them.
  // Qt sends drag events only to widgets that accept drops.
  view.canvas()->installEventFilter(this);
  view.canvas()->setAcceptDrops(true);
}

JewelExchange::~JewelExchange() = default;

QRubberBand* JewelExchange::feedback() {
  // Made at first use as a child of the canvas, so its geometry is in canvas pixels and the canvas
  // deletes it.
  if (!feedback_) feedback_ = new QRubberBand(QRubberBand::Rectangle, view_.canvas());
  return feedback_;
}

bool JewelExchange::eventFilter(QObject* watched, QEvent* e) {
  if (watched == view_.canvas()) {
    switch (e->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Valid for both cases, since QDragEnterEvent derives from QDragMoveEvent.
        auto* d = static_cast<QDragMoveEvent*>(e);
        const QPoint p = d->position().toPoint();
        Qt::DropAction a = e->type() == QEvent::DragEnter ? OnDragEnter(*d->mimeData(), d->modifiers(), p)
                                                          : OnDragOver(*d->mimeData(), d->modifiers(), p);
        // The handlers look at the keys alone and may answer with an action the source does not
        // offer. A source offering just Copy, met with Move, gets its own proposal instead.
        if (!(d->possibleActions() & a)) a = d->proposedAction();
        d->setDropAction(a);
        d->accept();
        return true;
      }
      case QEvent::DragLeave: OnDragLeave(); return true;
      case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        Qt::DropAction a = d->dropAction();
        if (OnDrop(*d->mimeData(), a, d->position().toPoint())) {
          d->setDropAction(a);
          d->accept();
        } else {
          // OnDrop answers false after it has moved the object itself. Ignore tells the source
          // that there is nothing for it to delete.
          d->setDropAction(Qt::IgnoreAction);
          d->accept();
        }
        return true;
      }
      default: return false;
    }
  }
  return false;
}

// ---- the picture and the formats

QByteArray JewelExchange::RenderMetafile() {
  if (!view_.doc_) return {};
  // A copy, because Deselect below empties the selection and the objects are needed for drawing
  // and for selecting them again. With nothing selected, the whole current page is drawn.
  std::vector<CJewelObject*> objects = view_.m_selection;
  const bool selected = !objects.empty();
  if (!selected)
    if (CJewelDoc::ObjectList* list = view_.doc_->GetCurrentPageList())
      for (auto& item : *list)
        if (auto* o = dynamic_cast<CJewelObject*>(item.get())) objects.push_back(o);
  view_.Deselect(nullptr);
  // The drawing methods take these settings from the view, so they are changed for the picture and
  // put back below. The grid and offscreen_ get their former values; m_bTrueScale goes back to 0.
  const int grid = view_.m_bGrid;
  view_.m_bGrid = 0;
  view_.m_bTrueScale = 1;
  const bool wasOffscreen = view_.offscreen_;
  view_.offscreen_ = true;

  const Rect page = view_.doc_->GetCurrentInsertRect();
  const Point origin = view_.doc_->GetCurrentOrigin();
  // Adds a border of 100 units, 10 mm, on each side. Units are tenths of a millimetre: a page 1040
  // wide gives a picture 1240 wide, or 124 mm.
  const std::int32_t w = page.width() + 200, h = page.height() + 200;
  QByteArray bytes;
  {
    // The inner block ends the painter, writer and buffer, so bytes holds the finished PDF before
    // setExactMediaBox edits it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setResolution(kPictureDpi);
    pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(w / 10.0, h / 10.0), QPageSize::Millimeter), QPageLayout::Portrait,
                                  QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    pdf.setCreator(QStringLiteral("discforge"));
    QPainter painter(&pdf);
    painter.setBackgroundMode(Qt::TransparentMode);
    const QTransform trueSize = JewelMapping::TrueSize(kPictureDpi, kPictureDpi).transform();
    // The shift applies first and the scaling after it. It puts the page's origin at (100, 100),
    // just inside the border.
    painter.setTransform(QTransform::fromTranslate(-(origin.x - 100), -(origin.y - 100)) * trueSize);
    // The drawing methods expect a list that owns its objects; this one gives them up again at the
    // end of the block.
    BorrowedList borrowed(objects);
    if (view_.m_bShowDisc)
      view_.DrawDiscPage(painter, origin.x, origin.y, &borrowed.list, true);
    else if (view_.m_bShowBack)
      view_.DrawBackPage(painter, origin.x, origin.y, &borrowed.list, true);
    else
      view_.DrawJewelPage(painter, origin.x, origin.y, &borrowed.list, true);
    painter.end();
  }
  // 254 units make an inch and an inch has 72 points, so a width of 1240 gives 351.496.
  setExactMediaBox(bytes, w / 254.0 * 72, h / 254.0 * 72);
  view_.offscreen_ = wasOffscreen;
  view_.m_bTrueScale = 0;
  view_.m_bGrid = grid;
  if (selected)
    for (CJewelObject* o : objects) view_.Select(o);
  return bytes;
}

// Builds the data for a copy or a drag in several formats, so that the receiver can pick one. The
// caller owns the result. dragged is null for a plain copy; grip is where the pointer holds the
// object, in logical units from its top left corner.
QMimeData* JewelExchange::selectionData(CJewelObject* dragged, Point grip) {
  auto data = std::make_unique<QMimeData>();
  if (view_.m_selection.size() == 1) {
    CJewelObject* one = view_.m_selection.front();
    if (auto* bitmap = dynamic_cast<CJewelDIBObject*>(one)) {
      if (const Dib* dib = bitmap->GetDib()) data->setData(kDibFormat, bmpFileOf(*dib));
    } else if (auto* ole = dynamic_cast<CJewelOleObject*>(one)) {
      if (ole->m_pItem && !ole->m_pItem->m_mimeType.empty() && !ole->m_pItem->m_data.empty()) {
        const QString type = QString::fromStdString(ole->m_pItem->m_mimeType);
        // These three formats get their contents from the steps below, and an embedded file of the
        // same type would be overwritten there or stand in for the bitmap.
        if (type != kDibFormat && type != kPictureFormat && type != kPrivateFormat)
          data->setData(type, QByteArray(reinterpret_cast<const char*>(ole->m_pItem->m_data.data()),
                                         qsizetype(ole->m_pItem->m_data.size())));
      }
      // The descriptor holds ten times the view's units: an object 200 wide is written as 2000,
      // and OnDragEnter and OnDrop divide by 10 again.
      ObjectDescriptor d{ole->m_rect.width() * 10, ole->m_rect.height() * 10, 0, 0};
      // A copy has no grip, so x and y stay 0.
      if (dragged == ole) d.x = grip.x * 10, d.y = grip.y * 10;
      const auto desc = WriteObjectDescriptor(d);
      data->setData(kDescriptorFormat, QByteArray(reinterpret_cast<const char*>(desc.data()), qsizetype(desc.size())));
      if (ole->m_pBitmap && ole->m_pBitmap->GetDib()) data->setData(kDibFormat, bmpFileOf(*ole->m_pBitmap->GetDib()));
    }
  }
  // Written before RenderMetafile runs, since that empties the selection and fills it again.
  const std::vector<std::uint8_t> record = WriteObjectRecord(view_.m_selection);
  data->setData(kPictureFormat, RenderMetafile());
  data->setData(kPrivateFormat, QByteArray(reinterpret_cast<const char*>(record.data()), qsizetype(record.size())));
  return data.release();
}

// ---- the commands

void JewelExchange::OnEditCopy() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // With nothing selected, the copy is a picture of the whole page and carries no object record.
  if (view_.m_selection.empty()) {
    auto* data = new QMimeData;
    data->setData(kPictureFormat, RenderMetafile());
    clipboard->setMimeData(data);
  } else {
    clipboard->setMimeData(selectionData(nullptr, {}));
  }
  // The next paste of copied objects lands 50 units (5 mm) down and right of the originals, the
  // one after it 100.
  m_nPasteCount = 1;
}

void JewelExchange::OnEditCut() {
  // The copy has to come first, because it reads the selection that OnEditClear empties.
  OnEditCopy();
  OnEditClear();
}

void JewelExchange::OnEditClear() {
  view_.InvalidateSelectionHandles();
  // The selection is emptied before any object is removed, so the view holds no pointer to one
  // that is gone.
  const std::vector<CJewelObject*> doomed = view_.m_selection;
  view_.m_selection.clear();
  if (view_.doc_) {
    CJewelDoc::ObjectList* list = view_.doc_->GetCurrentPageList();
    for (CJewelObject* o : doomed) {
      // An object of another page only leaves the selection.
      if (!list || std::none_of(list->begin(), list->end(), [o](const auto& p) { return p.get() == o; })) continue;
      // Has to come before the removal; the object is not touched after it has left the page.
      o->Invalidate();
      view_.doc_->RemoveObjectFromCurrentPage(o);
    }
  }
  view_.canvas()->update();
}

bool JewelExchange::CanPaste() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  // The tests that need no look at the list of formats come first. A yes does not promise success:
  // a picture whose type has no program passes here if its format starts with image/, and
  // embedding it can still fail.
  if (data->hasFormat(kPrivateFormat) || data->hasFormat(kDibFormat) || data->hasImage()) return true;
  if (data->hasUrls())
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) return true;
  const QStringList formats = data->formats();
  return std::any_of(formats.begin(), formats.end(), isPictureBytes);
}

namespace {
Rect defaultInsertRect(const CJewelView& view, QPoint mouse) {
  Point p{mouse.x(), mouse.y()};
  // Turns the pointer position into page units before the negative parts are cut off. A point at
  // (-30, 400) gives the rectangle (0, 400, 200, 600), 20 mm square.
  view.DeviceToLogicalPoint(p);
  p.x = std::max(p.x, 0);
  p.y = std::max(p.y, 0);
  return {p.x, p.y, p.x + 200, p.y + 200};
}
}  // namespace

void JewelExchange::OnEditPaste() {
  // Comes before PasteData, which drops the present selection: the old handles have to be marked
  // while it is still known.
  view_.InvalidateSelectionHandles();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return;
  // The empty format leaves the choice to PasteData: recorded objects first, then a bitmap, then
  // an embedded file.
  PasteData(*data, defaultInsertRect(view_, view_.pointer().m_ptLastMouse), {}, true);
  view_.canvas()->update();
  view_.OnUpdate(nullptr, 0, nullptr);
}

void JewelExchange::OnEditPasteSpecial() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return;
  std::vector<CPasteSpecialDlg::Entry> entries;
  if (data->hasFormat(kPrivateFormat)) {
    // value() gives an empty string for a missing part, so a string without a line break is still
    // usable.
    const QStringList parts = ui::loadString(kPasteSpecialPrivate).split(QLatin1Char('\n'));
    entries.push_back({kPrivateFormat, parts.value(0), parts.value(1)});
  }
  if (data->hasFormat(kDibFormat) || data->hasImage())
    entries.push_back({kDibFormat, QStringLiteral("Device Independent Bitmap"), QStringLiteral("a static bitmap")});
  for (const QString& format : data->formats()) {
    // The private format is already in the list, the descriptor is just a help for dragging, and
    // the x-qt types are Qt's internal ones.
    if (format == kPrivateFormat || format == kDescriptorFormat ||
        format.startsWith(QLatin1String("application/x-qt")) || !embeddable(*data, format))
      continue;
    const QString comment = QMimeDatabase().mimeTypeForName(format).comment();
    // The prefix marks a choice to embed the bytes as a file. Without it, a bitmap type offered
    // here would look the same as the static bitmap entry above. PasteData takes the prefix off.
    entries.push_back({QStringLiteral("embed:") + format,
                       (comment.isEmpty() ? format : comment) + QStringLiteral(" Object"),
                       QStringLiteral("an embedded file to open with its program")});
  }
  // No dialog opens when there is nothing to choose from.
  if (entries.empty()) return;
  CPasteSpecialDlg dlg(std::move(entries), &view_);
  if (dlg.DoModal() != ui::IDOK) return;
  const QString format = dlg.SelectedFormat();
  // SelectedFormat is empty when no row was chosen. Passed on, it would mean an automatic choice.
  if (format.isEmpty()) return;
  view_.InvalidateSelectionHandles();
  PasteData(*data, defaultInsertRect(view_, view_.pointer().m_ptLastMouse), format, true);
  view_.canvas()->update();
  view_.OnUpdate(nullptr, 0, nullptr);
}

// Rebuilds objects from a record made by selectionData. It serves drops as well, since it reads
// the data it is given. An archive exception passes through to PasteData, which shows its text.
CJewelDoc::ObjectList JewelExchange::ReadObjectsFromClipboard(const QMimeData& data) {
  if (!data.hasFormat(kPrivateFormat)) return {};
  const QByteArray bytes = data.data(kPrivateFormat);
  return ReadObjectRecord({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())},
                          view_.doc_ ? view_.doc_->m_pLayoutDoc : nullptr);
}

// Shared by Paste, Paste Special and drops. An empty format means the best one available; a bare
// image is taken as a static picture from the clipboard, but a drop goes on to embed it as a file.
// rect places pictures and embedded files, while recorded objects keep their own positions plus an
// offset.
void JewelExchange::PasteData(const QMimeData& data, Rect rect, const QString& format, bool fromClipboard) {
  if (!view_.doc_) return;
  // Counts up with each call, so repeated pastes do not cover each other: k of 1 shifts recorded
  // objects by 50 units, k of 2 by 100.
  const int k = m_nPasteCount++;
  view_.Deselect(nullptr);
  const std::int32_t offset = 50 * k;
  if (format == kPrivateFormat || (format.isEmpty() && data.hasFormat(kPrivateFormat))) {
    CJewelDoc::ObjectList pasted;
    try {
      pasted = ReadObjectsFromClipboard(data);
    } catch (const platform::CArchiveException& e) {
      ui::AfxMessageBox(QString::fromUtf8(e.what()), ui::MB_OK | ui::MB_ICONEXCLAMATION);
      // Leaves before markModified, because nothing was added to the page.
      return;
    }
    for (auto& item : pasted) {
      auto* o = static_cast<CJewelObject*>(item.get());
      o->m_rect = {o->m_rect.left + offset, o->m_rect.top + offset, o->m_rect.right + offset,
                   o->m_rect.bottom + offset};
      // The page takes over the object, so from here on the code uses the returned pointer, which
      // is null when the object was not added.
      if (auto* added = static_cast<CJewelObject*>(view_.doc_->AddObjectToCurrentPage(std::move(item)))) {
        view_.m_selection.push_back(added);
        added->Invalidate();
      }
    }
  } else if (format == kDibFormat ||
             (format.isEmpty() && fromClipboard && (data.hasFormat(kDibFormat) || data.hasImage()))) {
    // The picture goes to the top left corner of rect; the rectangle's size is not passed on.
    if (HDIB dib = dibFromData(data))
      if (CJewelObject* added = view_.doc_->InsertPicture(std::move(dib), {rect.left, rect.top}, true))
        view_.Select(added);
  } else {
    QString only = format;
    // "embed:" has 6 characters: "embed:image/png" becomes "image/png".
    if (only.startsWith(QLatin1String("embed:"))) only = only.mid(6);
    CreateOleObjectFromData(data, rect, only);
  }
  view_.markModified();
}

// Makes an embedded file from the data, adds it to the current page and selects it. A named format
// is used as it is. Otherwise the first local file wins, then bitmap bytes, then the first picture
// type with bytes, and last Qt's decoded image. Returns null when the item could not be made,
// after a message, or when the page did not take it.
CJewelObject* JewelExchange::CreateOleObjectFromData(const QMimeData& data, Rect rect, const QString& format) {
  if (!view_.doc_) return nullptr;
  ui::CWaitCursor wait;
  std::unique_ptr<CJewelCntrItem> item;
  if (!format.isEmpty()) {
    item = itemFromBytes(QStringLiteral("Pasted") + suffixFor(format), format, data.data(format));
  } else {
    QString file;
    for (const QUrl& url : data.urls())
      if (url.isLocalFile()) {
        file = url.toLocalFile();
        break;
      }
    // Once a local file is found, the other formats are not tried, even if the file cannot be
    // read.
    if (!file.isEmpty()) {
      QFile f(file);
      platform::UniqueFd fd;
      // The size is checked before anything is read into memory. The open descriptor passes to
      // QFile, which closes it because of AutoCloseHandle.
      if (f.size() <= kMaxEmbedded && platform::openRegularFile(QFile::encodeName(file).toStdString(), O_RDONLY, fd) &&
          f.open(fd.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        item = itemFromBytes(file, QMimeDatabase().mimeTypeForFile(file).name(), f.readAll());
    } else {
      QString type;
      if (data.hasFormat(kDibFormat))
        type = kDibFormat;
      else
        for (const QString& f : data.formats())
          if (isPictureBytes(f) && !data.data(f).isEmpty()) {
            type = f;
            break;
          }
      if (!type.isEmpty()) {
        item = itemFromBytes(QStringLiteral("Pasted") + suffixFor(type), type, data.data(type));
      } else if (data.hasImage()) {
        // There is an image but no bytes of any picture type, so it is saved as a BMP in memory:
        // an embedded object needs the contents of a file.
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        qvariant_cast<QImage>(data.imageData()).save(&buffer, "BMP");
        item = itemFromBytes(QStringLiteral("Pasted.bmp"), kDibFormat, bmp);
      }
    }
  }
  // The different failures meet here: empty or oversized data, a type without a program, an
  // unreadable file, or nothing usable at all.
  if (!item) {
    ui::AfxMessageBox(kMsgCreateObjectFailed, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return nullptr;
  }
  auto ole = std::make_unique<CJewelOleObject>(view_.doc_->m_pLayoutDoc, rect);
  ole->SetItem(std::move(item));
  auto* added = static_cast<CJewelOleObject*>(view_.doc_->AddObjectToCurrentPage(std::move(ole)));
  if (!added) return nullptr;
  view_.m_selection.push_back(added);
  // Done after the object has joined the page, through the pointer the page returned, as ole was
  // moved from.
  added->m_extent = {};
  added->UpdateExtent();
  return added;
}

// The path of the first local file on the clipboard, or an empty string; OnEditPasteLink does
// nothing without one.
QString JewelExchange::ClipboardFile() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data)
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

CJewelOleObject* JewelExchange::SelectedOleObject() const {
  // Null unless exactly one object is selected and it is an embedded or linked one.
  return view_.m_selection.size() == 1 ? dynamic_cast<CJewelOleObject*>(view_.m_selection.front()) : nullptr;
}

std::vector<CJewelOleObject*> JewelExchange::LinkedObjects() const {
  std::vector<CJewelOleObject*> out;
  if (!view_.doc_) return out;
  // Goes through all three lists and not just the page on view, so the Links dialog shows every
  // link of the document. The test of m_pItem matters there too: the dialog uses the item without
  // checking it.
  for (CJewelDoc::ObjectList* list : {&view_.doc_->m_frontList, &view_.doc_->m_backList, &view_.doc_->m_discList})
    for (auto& o : *list)
      if (auto* ole = dynamic_cast<CJewelOleObject*>(o.get()); ole && ole->m_pItem && ole->m_pItem->IsLinked())
        out.push_back(ole);
  return out;
}

// The menu text for opening the object, built from the type's description: a linked file described
// as "PNG image" gives "Open PNG image &Link". A type without a description shows its MIME name.
QString JewelExchange::VerbText(const CJewelOleObject* ole) {
  if (!ole || !ole->m_pItem) return QStringLiteral("&Object");
  const QString type = QString::fromStdString(ole->m_pItem->m_mimeType);
  const QString comment = QMimeDatabase().mimeTypeForName(type).comment();
  return QStringLiteral("Open ") + (comment.isEmpty() ? type : comment) +
         (ole->m_pItem->IsLinked() ? QStringLiteral(" &Link") : QStringLiteral(" &Object"));
}

void JewelExchange::OnEditPasteLink() {
  const QString file = ClipboardFile();
  if (file.isEmpty() || !view_.doc_) return;
  ui::CWaitCursor wait;
  view_.InvalidateSelectionHandles();
  auto item = std::make_unique<CJewelCntrItem>();
  const std::string mimeType = QMimeDatabase().mimeTypeForFile(file).name().toStdString();
  // Both tests come before the paste counter and the selection are touched, so a failure leaves
  // the page as it was.
  if (QFileInfo(file).size() > kMaxEmbedded ||
      !item->CreateLinkToFile(QFile::encodeName(file).toStdString(), mimeType)) {
    ui::AfxMessageBox(kMsgCreateObjectFailed, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return;
  }
  // The link may come without a preview, for instance for a picture type the model's own codecs do
  // not read; Qt decodes it then.
  if (!item->m_preview.m_hDib && QString::fromStdString(mimeType).startsWith(QLatin1String("image/"))) {
    item->m_preview.SetDib(DibFromBitmap(QImage(file)));
    item->m_extent = item->GetExtent();
  }
  const int k = m_nPasteCount++;
  Rect rect = defaultInsertRect(view_, view_.pointer().m_ptLastMouse);
  // Links are shifted like pasted objects: with k of 2, a rectangle at (100, 100) moves to (200,
  // 200) and keeps its size.
  rect = {rect.left + 50 * k, rect.top + 50 * k, rect.right + 50 * k, rect.bottom + 50 * k};
  view_.Deselect(nullptr);
  auto ole = std::make_unique<CJewelOleObject>(view_.doc_->m_pLayoutDoc, rect);
  ole->SetItem(std::move(item));
  if (auto* added = static_cast<CJewelOleObject*>(view_.doc_->AddObjectToCurrentPage(std::move(ole)))) {
    added->m_extent = {};
    added->UpdateExtent();
    view_.Select(added);
  }
  view_.markModified();
  view_.canvas()->update();
  view_.OnUpdate(nullptr, 0, nullptr);
}

void JewelExchange::OnEditLinks() {
  std::vector<CJewelOleObject*> links = LinkedObjects();
  if (links.empty()) return;
  CLinksDlg dlg(std::move(links), &view_);
  dlg.DoModal();
  // The dialog changes the objects directly, so the view is redrawn however it was closed.
  view_.canvas()->update();
  view_.redrawRulers();
}

void JewelExchange::OnObjectVerb() {
  CJewelOleObject* ole = SelectedOleObject();
  if (!ole) return;
  // The flag is set just while OpenObject runs, and the object is marked for redrawing after both
  // changes.
  ole->m_bEditing = 1;
  ole->Invalidate();
  OpenObject(ole);
  ole->m_bEditing = 0;
  ole->Invalidate();
  view_.canvas()->update();
  view_.redrawRulers();
}

void JewelExchange::OpenObject(CJewelOleObject* ole) {
  if (!ole) return;
  ole->EditProperties();
  // The program may have changed the file, so a picture left without a preview gets a new one and
  // its new size.
  refreshPreview(ole);
}

void JewelExchange::OnInsertObject() {
  // The pointer is cleared at once because the view keeps it. Deleting a null pointer does
  // nothing, so no test is needed.
  delete view_.m_pCueCard;
  view_.m_pCueCard = nullptr;
  InsertOleObject();
}

// Returns null both when the user cancels and when the insertion fails; failed tells the two apart
// and stays false for a cancel.
CJewelOleObject* JewelExchange::InsertOleObject(bool* failed) {
  if (failed) *failed = false;
  if (!view_.doc_) return nullptr;
  view_.redrawRulers();
  ui::FileDialogRequest request;
  request.caption = QStringLiteral("Insert Object");
  request.filter = QStringLiteral("All Files (*)");
  const QString path = ui::fileDialogs()->getFileName(request);
  if (path.isEmpty()) return nullptr;
  ui::CWaitCursor wait;
  // The new object is centred in the visible canvas: a centre at (600, 400) in page units gives
  // the rectangle (500, 300, 700, 500).
  Point c{view_.canvas()->width() / 2, view_.canvas()->height() / 2};
  view_.DeviceToLogicalPoint(c);
  const Rect rect{c.x - 100, c.y - 100, c.x + 100, c.y + 100};
  auto item = std::make_unique<CJewelCntrItem>();
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  const std::string mimeType = type.name().toStdString();
  // A file that can be read, but of a type nothing here opens: say so, not that it is unreadable.
  const QFileInfo file(path);
  if (file.isFile() && file.isReadable() && PictureDesktop::Current().DefaultProgram(mimeType).empty()) {
    ui::messageBox(kMsgNoProgram, {type.comment() + QStringLiteral(" (") + type.name() + QStringLiteral(")")},
                   ui::MB_OK | ui::MB_ICONEXCLAMATION);
    if (failed) *failed = true;
    return nullptr;
  }
  if (!item->CreateFromFile(path.toStdString(), mimeType)) {
    ui::AfxMessageBox(kMsgCreateObjectFailed, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    if (failed) *failed = true;
    return nullptr;
  }
  // The same fallback as for pasted links: Qt decodes picture types for which the item has no
  // preview yet.
  if (!item->m_preview.m_hDib && QString::fromStdString(mimeType).startsWith(QLatin1String("image/"))) {
    item->m_preview.SetDib(DibFromBitmap(QImage(path)));
    item->m_extent = item->GetExtent();
  }
  auto ole = std::make_unique<CJewelOleObject>(view_.doc_->m_pLayoutDoc, rect);
  ole->SetItem(std::move(item));
  auto* added = static_cast<CJewelOleObject*>(view_.doc_->AddObjectToCurrentPage(std::move(ole)));
  if (!added) {
    if (failed) *failed = true;
    return nullptr;
  }
  added->m_extent = {};
  added->UpdateExtent();
  // The old selection goes once the object is on the page, so a cancel or a failure before this
  // leaves it in place.
  view_.Deselect(nullptr);
  view_.Select(added);
  view_.canvas()->update();
  return added;
}

// ---- drag and drop

bool JewelExchange::StartObjectDrag(QPoint p) {
  // Answers whether a drag took place. False means the press was not on the body of a single
  // selected embedded object.
  if (view_.m_selection.size() != 1) return false;
  auto* ole = dynamic_cast<CJewelOleObject*>(view_.m_selection.front());
  if (!ole) return false;
  Rect r = ole->m_rect;
  view_.LogicalToDeviceRect(r);
  const QRect pixels(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
  const int hit = CJewelTracker(view_).HitTest(p);
  // Of the tracker's hits, 8 and negative ones allow the drag; any other ends it here.
  if (!pixels.contains(p) || (hit >= 0 && hit != 8)) return false;
  // Where the pointer holds the object, in the object's own units.
  Point grip{p.x() - r.left, p.y() - r.top};
  Size g{grip.x, grip.y};
  view_.DeviceToLogicalSize(g);
  QMimeData* data = selectionData(ole, {g.cx, g.cy});
  // Set for the length of the drag, so that OnDrop can tell that the object comes from this same
  // view.
  m_bDragSource = 1;
  Qt::DropAction result;
  if (dragRunner_) {
    result = dragRunner_(data, Qt::CopyAction | Qt::MoveAction);
    delete data;
  } else {
    auto* drag = new QDrag(view_.canvas());
    drag->setMimeData(data);
    drag->setHotSpot(QPoint(grip.x, grip.y));
    result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  }
  if (m_bDragSource == 0) return true;  // dropped here: moved already
  m_bDragSource = 0;
  // Another target took the object as a move, so the source removes its own. After a copy or a
  // refused drop the object stays.
  if (result == Qt::MoveAction) OnEditClear();
  return true;
}

Qt::DropAction JewelExchange::OnDragEnter(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint p) {
  view_.canvas()->update();
  // Cleared for data without a descriptor: the outline is then one pixel in size and sits at the
  // pointer.
  m_sizeDrag = {};
  m_ptDragOffset = {};
  ObjectDescriptor d;
  const QByteArray bytes = data.data(kDescriptorFormat);
  if (ReadObjectDescriptor({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}, d)) {
    // Back from the descriptor's units to page units, 2000 to 200, and then to pixels, because the
    // outline is drawn on the canvas.
    m_sizeDrag = {d.cx / 10, d.cy / 10};
    Size grip{d.x / 10, d.y / 10};
    view_.LogicalToDeviceSize(m_sizeDrag);
    view_.LogicalToDeviceSize(grip);
    m_ptDragOffset = {grip.cx, grip.cy};
  }
  return OnDragOver(data, keys, p);
}

Qt::DropAction JewelExchange::OnDragOver(const QMimeData&, Qt::KeyboardModifiers keys, QPoint p) {
  Qt::DropAction effect = Qt::MoveAction;
  // Alt is tested first, so Alt with Ctrl still means a move. Without either key the answer is a
  // move too.
  if (keys & Qt::AltModifier)
    effect = Qt::MoveAction;
  else if (keys & Qt::ControlModifier)
    effect = Qt::CopyAction;  // with Shift too: there are no links
  // Where the top left corner of the object would land, not the pointer. The outline, the position
  // text and the rulers all follow this corner.
  const QPoint corner = p - QPoint(m_ptDragOffset.x, m_ptDragOffset.y);
  if (QRubberBand* band = feedback()) {
    band->setGeometry(QRect(corner, QSize(std::max(m_sizeDrag.cx, 1), std::max(m_sizeDrag.cy, 1))));
    band->show();
  }
  m_nDragEffect = effect;
  m_ptDragLast = corner;
  Point at{corner.x(), corner.y()};
  view_.DeviceToLogicalPoint(at);
  // Turns page units into the unit the user works in, shown with two decimals.
  const double f = view_.GetUnitFactor();
  if (view_.statusSink_) view_.statusSink_(QString::asprintf("(%.2f, %.2f)", at.x / f, at.y / f));
  if (view_.m_horzRuler) view_.m_horzRuler->TrackCursor(corner.x(), corner.y());
  if (view_.m_vertRuler) view_.m_vertRuler->TrackCursor(corner.x(), corner.y());
  return effect;
}

void JewelExchange::OnDragLeave() {
  if (QRubberBand* band = feedback()) band->hide();
  m_nDragEffect = 0;
}

bool JewelExchange::OnDrop(const QMimeData& data, Qt::DropAction effect, QPoint p) {
  // A drop brings no leave event, so the outline is hidden here.
  OnDragLeave();
  Size grip{0, 0};
  ObjectDescriptor d;
  // Read again instead of using m_ptDragOffset, which is in pixels; the corner is worked out in
  // page units here.
  const QByteArray bytes = data.data(kDescriptorFormat);
  if (ReadObjectDescriptor({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}, d))
    grip = {d.x / 10, d.y / 10};
  Size size{d.cx / 10, d.cy / 10};
  Point at{p.x(), p.y()};
  view_.DeviceToLogicalPoint(at);
  at.x -= grip.cx;
  at.y -= grip.cy;
  if (effect == Qt::MoveAction && m_bDragSource && !view_.m_selection.empty()) {
    // Cleared to tell StartObjectDrag, which is still waiting for its drag to end, that the object
    // has been moved and must not be deleted.
    m_bDragSource = 0;
    CJewelObject* o = view_.m_selection.front();
    // Marked for redrawing once at the old place and, after the rectangle has changed, again at
    // the new one.
    o->Invalidate();
    const std::int32_t w = o->m_rect.width(), h = o->m_rect.height();
    o->m_rect = {at.x, at.y, at.x + w, at.y + h};
    o->Invalidate();
    view_.markModified();
    view_.canvas()->update();
    return false;  // the source must not delete what moved here
  }
  // The rectangle is at least 200 units each way, which also covers data that came without a size.
  PasteData(data, {at.x, at.y, at.x + std::max(size.cx, 200), at.y + std::max(size.cy, 200)}, {}, false);
  view_.canvas()->update();
  return true;
}

// ---- the dialogs

namespace {

// The default button and Cancel, right-aligned under the dialog's contents.
void addButtonRow(ui::CDialog* dlg, QVBoxLayout* layout, const QString& okText) {
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(okText, dlg);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dlg);
  // Enter anywhere in the dialog then does the same as this button, unless another one has the
  // focus.
  ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, dlg, [dlg] { dlg->OnOK(); });
  QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->OnCancel(); });
}

}  // namespace

// Row i of the list stands for entries_[i]; showResult and SelectedFormat rely on that, so the
// list must keep the order of the entries.
CPasteSpecialDlg::CPasteSpecialDlg(std::vector<Entry> entries, QWidget* parent)
    : CDialog(parent, 57639), entries_(std::move(entries)) {
  setWindowTitle(QStringLiteral("Paste Special"));
  setObjectName(QStringLiteral("CPasteSpecialDlg"));
  auto* layout = new QVBoxLayout(this);
  auto* as = new QLabel(QStringLiteral("&As:"), this);
  layout->addWidget(as);
  list_ = new QListWidget(this);
  as->setBuddy(list_);
  list_->setObjectName(QStringLiteral("formats"));
  for (const Entry& e : entries_) list_->addItem(e.name);
  layout->addWidget(list_);
  result_ = new QLabel(this);
  result_->setObjectName(QStringLiteral("result"));
  result_->setWordWrap(true);
  layout->addWidget(result_);
  addButtonRow(this, layout, QStringLiteral("OK"));
  connect(list_, &QListWidget::currentRowChanged, this, [this] { showResult(); });
  resize(360, 260);
}

// Works directly on the objects it is given and does not own them. Row i of the list stands for
// links_[i]. The buttons act at once, so there is a Close button and no Cancel.
CLinksDlg::CLinksDlg(std::vector<CJewelOleObject*> links, QWidget* parent)
    : CDialog(parent, 57857), links_(std::move(links)) {
  setWindowTitle(QStringLiteral("Links"));
  setObjectName(QStringLiteral("CLinksDlg"));
  auto* layout = new QVBoxLayout(this);
  auto* linksLabel = new QLabel(QStringLiteral("&Links:"), this);
  layout->addWidget(linksLabel);
  list_ = new QListWidget(this);
  linksLabel->setBuddy(list_);
  list_->setObjectName(QStringLiteral("links"));
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  const auto button = [&](const QString& text, const char* name, void (CLinksDlg::*act)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    buttons->addWidget(b);
    // Captures act by value, since the click comes long after the helper lambda and its parameters
    // are gone.
    connect(b, &QPushButton::clicked, this, [this, act] { (this->*act)(); });
  };
  button(QStringLiteral("&Update Now"), "update", &CLinksDlg::OnUpdateNow);
  button(QStringLiteral("&Open Source"), "open", &CLinksDlg::OnOpenSource);
  button(QStringLiteral("&Break Link"), "break", &CLinksDlg::OnBreakLink);
  buttons->addStretch();
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setDefault(true);
  buttons->addWidget(close);
  connect(close, &QPushButton::clicked, this, [this] { OnOK(); });
  layout->addLayout(buttons);
  fill();
  resize(460, 260);
}

void CLinksDlg::fill() {
  // Remembered before the list is cleared, so that the choice survives the refill; no choice
  // counts as the first row.
  const int row = std::max(list_->currentRow(), 0);
  list_->clear();
  for (CJewelOleObject* ole : links_) {
    const CJewelCntrItem& item = *ole->m_pItem;
    const QString comment = QMimeDatabase().mimeTypeForName(QString::fromStdString(item.m_mimeType)).comment();
    list_->addItem(QString::fromStdString(item.m_linkPath) + QStringLiteral("  (") +
                   (comment.isEmpty() ? QString::fromStdString(item.m_mimeType) : comment) + QLatin1Char(')'));
  }
  // Breaking the last of three links leaves row at 2 with two items, so row 1 is chosen. An empty
  // list gets no current row, and chosen() then returns null.
  if (list_->count()) list_->setCurrentRow(std::min(row, list_->count() - 1));
}

CJewelOleObject* CLinksDlg::chosen() const {
  const int row = list_->currentRow();
  return row >= 0 && row < int(links_.size()) ? links_[std::size_t(row)] : nullptr;
}

void CLinksDlg::OnUpdateNow() {
  CJewelOleObject* ole = chosen();
  if (ole && !ole->m_pItem->UpdateLink()) ui::AfxMessageBox(kMsgCreateObjectFailed, ui::MB_OK | ui::MB_ICONEXCLAMATION);
  // Runs after a failed update as well, and with null when no row is chosen; refreshPreview
  // accepts both.
  refreshPreview(ole);
}

void CLinksDlg::OnOpenSource() {
  CJewelOleObject* ole = chosen();
  if (!ole) return;
  ole->EditProperties();
  refreshPreview(ole);
}

void CLinksDlg::OnBreakLink() {
  CJewelOleObject* ole = chosen();
  if (!ole) return;
  ole->m_pItem->BreakLink();
  // The object stays in the document with its contents; it just leaves this list, which shows
  // links. The search finds it, because chosen() took it from the same vector.
  links_.erase(std::find(links_.begin(), links_.end(), ole));
  fill();
}

void CPasteSpecialDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.LBIndex(list_, m_nSelected);
  // Called directly because the list sends no signal when the row it is given is already the
  // current one, and the text would then stay empty.
  if (!dx.m_bSaveAndValidate) showResult();
}

void CPasteSpecialDlg::showResult() {
  const int row = list_->currentRow();
  // With no valid row the text is cleared, so it does not describe an earlier choice.
  result_->setText(row >= 0 && row < int(entries_.size()) ? QStringLiteral("Inserts the contents of the clipboard into "
                                                                           "your document as ") +
                                                                entries_[row].result + "."
                                                          : QString());
}

QString CPasteSpecialDlg::SelectedFormat() const {
  // m_nSelected comes from the list and is checked against the entries before it is used as an
  // index; with no choice the result is empty.
  return m_nSelected >= 0 && m_nSelected < int(entries_.size()) ? entries_[m_nSelected].format : QString();
}

// The caller passes the present source as current and reads the choice back from m_nSelected.
CSourceChooserDlg::CSourceChooserDlg(const QStringList& names, int current, QWidget* parent)
    : CDialog(parent, 42044), m_nSelected(current) {
  setWindowTitle(QStringLiteral("Select Source"));
  setObjectName(QStringLiteral("CSourceChooserDlg"));
  auto* layout = new QVBoxLayout(this);
  auto* sourcesLabel = new QLabel(QStringLiteral("S&ources:"), this);
  layout->addWidget(sourcesLabel);
  list_ = new QListWidget(this);
  sourcesLabel->setBuddy(list_);
  list_->setObjectName(QStringLiteral("sources"));
  list_->addItems(names);
  layout->addWidget(list_);
  addButtonRow(this, layout, QStringLiteral("Select"));
  // A double click on a name does the same as the Select button.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
  resize(300, 220);
}

void CSourceChooserDlg::DoDataExchange(ui::CDataExchange& dx) { dx.LBIndex(list_, m_nSelected); }

}  // namespace discforge::jewel
