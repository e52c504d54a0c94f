/*
 * Feeds a Qt list model from a flat vector of items, one row per element. Every change to the
 * number of items sits between the matching begin and end calls, so attached views never see their
 * rows and the vector disagree. Lookups by row are bounds-checked and give null outside the list,
 * which lets callers pass a row such as -1.
 */
#include "apps/discforge/audioview/track_list_model.h"

#include "model/engine/track_descriptor.h"

namespace discforge::audioview {

int TrackListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
  const TrackListItem* it = item(index.row());
  if (!it || role != Qt::DisplayRole) return {};
  const QString name = it->track ? QString::fromStdString(it->track->GetName()) : QString();
  // The number is padded to at least two digits: row 0 gives "01." and row 99 gives "100.".
  return QStringLiteral("%1. %2").arg(index.row() + 1, 2, 10, QLatin1Char('0')).arg(name);
}

void TrackListModel::clear() {
  beginResetModel();
  items_.clear();
  endResetModel();
}

void TrackListModel::append(const TrackListItem& item) {
  const int row = int(items_.size());
  beginInsertRows({}, row, row);
  items_.push_back(item);
  endInsertRows();
}

void TrackListModel::removeAt(int row) {
  if (row < 0 || row >= int(items_.size())) return;
  beginRemoveRows({}, row, row);
  items_.erase(items_.begin() + row);
  endRemoveRows();
}

TrackListItem* TrackListModel::item(int row) {
  return row >= 0 && row < int(items_.size()) ? &items_[std::size_t(row)] : nullptr;
}

const TrackListItem* TrackListModel::item(int row) const {
  return row >= 0 && row < int(items_.size()) ? &items_[std::size_t(row)] : nullptr;
}

int TrackListModel::rowOf(const engine::TrackDescriptor* track) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].track == track) return int(i);
  return -1;
}

}  // namespace discforge::audioview
