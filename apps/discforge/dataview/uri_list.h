#pragma once
// Dropped files arrive as a text/uri-list: one URI a line, "#" lines are comments. Only file URIs
// of this machine become paths; their percent escapes are decoded to raw bytes, so a name that
// is not UTF-8 arrives as it is on disk. Any thread.
#include <string>
#include <string_view>
#include <vector>

namespace discforge::dataview {

// The local path of a "file:" URI ("file:///p", "file://localhost/p", "file:/p"); false for
// another scheme or host, a bad escape, an escaped NUL or a relative path.
bool decodeFileUri(std::string_view uri, std::string& path);

// The paths of a text/uri-list, in order; `refused` counts the lines that were not local files.
std::vector<std::string> decodeUriList(std::string_view text, int* refused = nullptr);

}  // namespace discforge::dataview
