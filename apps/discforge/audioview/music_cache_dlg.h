#pragma once
// "Music Cache Control": the music cache's configuration and its entries, which the user selects,
// locks, unlocks, deletes and previews. Lock changes stay in memory until Done writes the changed
// entries' information files; Delete Selected removes entries with their files at once. The entry
// list (CCacheEntryListBox) draws a preview and a lock column before each entry's text. UI thread.
#include <QListWidget>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/core/dialog.h"

class QLabel;
class QPushButton;

namespace discforge::preferences {
class CMusicCache;
class CMusicCacheEntry;
class ProfileStore;
}  // namespace discforge::preferences

namespace discforge::audioview {

class CCacheEntryListBox : public QListWidget {
  Q_OBJECT
 public:
  // Columns in list coordinates.
  static constexpr int kPreviewLeft = 2, kLockLeft = 20, kTextLeft = 38;
  explicit CCacheEntryListBox(QWidget* parent = nullptr);
  void addEntry(preferences::CMusicCacheEntry* entry);
  preferences::CMusicCacheEntry* entryAt(int row) const;
  const QPixmap& lockImages() const { return lockImages_; }
  const QPixmap& previewImage() const { return previewImage_; }
  int itemHeight() const { return itemHeight_; }
  // The entry's line: "mm:ss   name (artist - title)".
  static QString EntryText(const preferences::CMusicCacheEntry& entry);
  // A click in the preview column plays the entry (the dialog decides how).
  std::function<void(preferences::CMusicCacheEntry*)> onPreview;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void makeImages();
  QPixmap lockImages_;    // 32 x 15: locked, not locked
  QPixmap previewImage_;  // 16 x 15
  int itemHeight_ = 17;
};

class CMusicCacheDlg : public ui::CDialog {
  Q_OBJECT
 public:
  // `cache` null: no music cache (status "Disabled", nothing listed).
  CMusicCacheDlg(preferences::CMusicCache* cache, const preferences::ProfileStore* profile, QWidget* parent = nullptr);

  // Refills `list` with the cache's entries in cache order.
  static void FillEntryList(preferences::CMusicCache* cache, CCacheEntryListBox& list);
  void UpdateSizeTexts();
  // " (mm:ss)" of CD audio in `bytes`.
  static QString PlayingTimeText(std::uint64_t bytes);

  void OnSelectAll();
  void OnDeselectAll();
  void OnLock();
  void OnUnlock();
  void OnDeleteSelected();
  void OnOK() override;
  // Plays an entry in the preview window.
  void PreviewEntry(preferences::CMusicCacheEntry* entry);

  CCacheEntryListBox* entryList() const { return list_; }
  QString sizeText() const { return sizeText_; }
  QString usedText() const { return usedText_; }
  QString pathText() const { return pathText_; }
  QString statusText() const { return statusText_; }

  // Byte sizes as the program writes them; "N bytes" until the program installs its own.
  static void setByteSizeFormatter(std::function<std::string(std::uint64_t)> format);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void updateButtons();
  void setLock(int state);

  preferences::CMusicCache* cache_;
  CCacheEntryListBox* list_;
  QLabel *size_, *used_, *path_, *status_;
  QPushButton *selectAll_, *deselectAll_, *lock_, *unlock_, *delete_;
  QString sizeText_, usedText_, pathText_, statusText_;
  std::uint32_t enabled_ = 0;
};

}  // namespace discforge::audioview
