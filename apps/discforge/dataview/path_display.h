#pragma once
// Shortens a path with "..." so that it fits a control: the root, the last folders that fit and
// the file name stay. UI thread for the window form.
#include <QString>

class QWidget;

namespace discforge::dataview {

// The path for at most `maxChars` characters ('/' separated, root "/" or none).
QString compactPath(const QString& path, int maxChars);
// As many characters as the window's width holds in the average character width of its font,
// less `reserve` and one.
void CompactPathForWindow(const QWidget* window, const QString& path, QString& out, int reserve);

}  // namespace discforge::dataview
