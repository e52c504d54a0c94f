/*
 * Shortens slash-separated paths by replacing leading directories with "..." and keeping the file
 * name whole, to a limit estimated from a window's width.
 */
#include "apps/discforge/dataview/path_display.h"

#include <QFontMetrics>
#include <QWidget>

namespace discforge::dataview {

QString compactPath(const QString& path, int maxChars) {
  if (path.size() <= maxChars) return path;
  const QString root = path.startsWith('/') ? QStringLiteral("/") : QString();
  QString rest = path.mid(root.size());
  QString file;
  const int last = int(rest.lastIndexOf('/'));
  if (last >= 0 && last != rest.size() - 1) {
    file = rest.mid(last + 1);
    rest = rest.left(last);
  }
  // A trailing slash or a lack of directories returns the path unchanged, however long.
  if (rest.isEmpty() || file.isEmpty()) return path;
  QString out = root + QStringLiteral("...");
  const int room = maxChars - int(out.size()) - int(file.size());
  if (room < 1) return out + '/' + file;
  QString tail = rest.right(room);
  // Drops a partly cut directory name: "/data/music/disc/a.bin" at 18 has room 9, tail
  // "usic/disc", result "/.../disc/a.bin".
  const int cut = int(tail.indexOf('/'));
  if (cut >= 0) tail = tail.mid(cut + 1);
  return out + '/' + tail + '/' + file;
}

void CompactPathForWindow(const QWidget* window, const QString& path, QString& out, int reserve) {
  const QFontMetrics metrics(window->font());
  // At least 1, because the width is divided by it.
  const int average = std::max(1, metrics.averageCharWidth());
  out = compactPath(path, window->width() / average - reserve - 1);
}

}  // namespace discforge::dataview
