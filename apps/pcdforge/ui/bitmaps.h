#pragma once
// pcdforge's bitmap resources and the windows that show them: the loader that replaces chosen
// colours of a bitmap's colour table, the picture control of the splash window and the framed
// picture of the About box.
#include <QList>
#include <QPixmap>
#include <QRgb>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "apps/pcdforge/picture/dib.h"

namespace photocd {

// Bitmap resources by id: packed bitmaps (header, colour table, rows) as a resource holds them.
class CBitmapResources {
 public:
  void Add(int id, std::vector<std::uint8_t> packed) { bitmaps_[id] = std::move(packed); }
  const std::vector<std::uint8_t>* Find(int id) const;

 private:
  std::map<int, std::vector<std::uint8_t>> bitmaps_;
};
// The program's own resources.
CBitmapResources& ProgramBitmaps();

// From: a colour-table entry (low byte blue, then green, red). To: a colour value (low byte red,
// then green, blue).
struct ColourPair {
  std::uint32_t from;
  std::uint32_t to;
};
// The colour value of a Qt colour (low byte red).
std::uint32_t ColourValue(const QColor& c);

// The resource's bitmap with every table entry equal to a pair's from-colour drawn in its
// to-colour (the first matching pair wins). For an 8-bit bitmap the changed table is given as
// its palette. A null pixmap when the resource is missing or its sizes do not fit its length.
QPixmap LoadMappedBitmap(const CBitmapResources& resources, int id, const ColourPair* pairs, int pairCount,
                         QList<QRgb>* palette);

// A bitmap centred in the control, the bands around it in the button face.
class CPictureCtrl : public QWidget {
 public:
  explicit CPictureCtrl(QWidget* parent = nullptr);
  // Loads bitmap `id` of the program's resources; false when it cannot be loaded.
  bool LoadBitmap(int id, const CBitmapResources& resources = ProgramBitmaps());
  QSize BitmapSize() const { return bitmap_.size(); }
  const QList<QRgb>& Palette() const { return palette_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap bitmap_;
  QList<QRgb> palette_;
};

// A picture scaled into a sunken frame.
class CFramedPicture : public QWidget {
 public:
  explicit CFramedPicture(QWidget* parent = nullptr);
  // The picture to show; a later paint may replace it by a copy resampled to the frame.
  void SetPicture(std::unique_ptr<CDib> picture);
  const CDib* Picture() const { return picture_.get(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::unique_ptr<CDib> picture_;
};

}  // namespace photocd
