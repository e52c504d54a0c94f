#pragma once
// How the Audio Tracks list draws an item: the number column (large font), the time column with
// the track's colour swatch above its length, and the text area with the title and the source
// line (with the pause before the track under Disc-At-Once). The geometry comes from the fonts'
// metrics, so it follows the screen's resolution. UI thread.
#include <QFont>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include <cstdint>
#include <string>

namespace engine {
class DiscDescriptor;
class TrackDescriptor;
}  // namespace engine

namespace discforge::audioview {

class CMasterView;

// The view's fonts and the metrics its items are laid out with.
struct TrackItemMetrics {
  QFont normal;
  QFont large;
  int itemHeight = 0;
  int textHeight = 0;   // the normal font's character height
  int digitHeight = 0;  // the height of "00" in the large font
  int timeWidth = 0;    // T
  int numberWidth = 0;  // N
  static TrackItemMetrics FromFonts(const QFont& normal, const QFont& large);
  // Arial 10 and 18 pt.
  static TrackItemMetrics Standard();
};

// The parts of an item rectangle.
struct TrackItemGeometry {
  QRect number;
  QRect swatch;    // upper half of the time column, from 4 pixels below the top
  QRect time;      // lower half of the time column
  QRect text;      // A
  int middle = 0;  // m: the title above, the source line below
  static TrackItemGeometry Of(const QRect& item, const TrackItemMetrics& m);
};

// The time column's text: hundredths under ten seconds, then two blanks; else four blanks.
std::string ItemLengthText(std::uint32_t blocks);
// The source line without the pause: "Composite Track", a CD track's origin, a WAV file's format
// or the source's name.
QString ItemSourceText(const engine::TrackDescriptor& track);
// What follows the source line under Disc-At-Once before the pause number.
QString ItemPauseLabel();
// The whole source line as drawn: with Disc-At-Once the pause label and the pause before the track.
QString ItemSourceLine(const engine::TrackDescriptor& track, bool discAtOnce);

class TrackItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TrackItemDelegate(CMasterView* view);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  CMasterView* view_;
};

}  // namespace discforge::audioview
