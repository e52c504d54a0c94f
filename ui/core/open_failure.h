#pragma once
// Why a document file could not be opened, for the message that names it: what the file system
// says (missing, not a regular file, unreadable), else what the archive's cause tells.
#include <QString>

#include <filesystem>

namespace ui {

// "PATH could not be opened: REASON." (as waveedit says it). `kind` names the document ("Photo CD
// layout").
QString OpenFailureText(const std::filesystem::path& path, int cause, const QString& kind);

}  // namespace ui
