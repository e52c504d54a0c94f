#pragma once
// The items of the Audio Tracks list: one per audio track of the first session, in disc order.
// Items refer to tracks the document owns; the view rebuilds them after every change, so an item
// never outlives its track. UI thread.
#include <QAbstractListModel>

#include <cstdint>
#include <vector>

namespace engine {
class TrackDescriptor;
}

namespace discforge::audioview {

struct TrackListItem {
  engine::TrackDescriptor* track = nullptr;
  std::uint32_t reserved = 0;
  std::int32_t pauseTextX = 0;  // where the item's pause number is drawn
};

class TrackListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  // Text only: the number and the track's name.
  QVariant data(const QModelIndex& index, int role) const override;

  void clear();
  void append(const TrackListItem& item);
  void removeAt(int row);
  // Null past the end.
  TrackListItem* item(int row);
  const TrackListItem* item(int row) const;
  int rowOf(const engine::TrackDescriptor* track) const;

 private:
  std::vector<TrackListItem> items_;
};

}  // namespace discforge::audioview
