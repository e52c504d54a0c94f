/*
 * Holds the layout's audio tracks as an ordered list of WAV paths and tells the views when it
 * changes. A path joins the list only after its headers have been read from disk and the track
 * limit checked; the audio itself is not read here.
 */
#include "discforge/shell/cdwriter_doc.h"

#include <cstdint>
#include <cstring>
#include <fstream>

#include "discforge/shell/shell_strings.h"

namespace discforge::shell {

namespace {
constexpr std::size_t kMaxTracks = 99;

// The top byte is made unsigned before its shift, because 128 or more shifted by 24 does not fit
// an int.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
}  // namespace

bool isWaveFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[12];
  if (!in.read(reinterpret_cast<char*>(head), 12)) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  // Walk the chunks (bounded) until "fmt ".
  for (int i = 0; i < 64; ++i) {
    unsigned char chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) return false;
    std::uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[2];
      return size >= 16 && in.read(reinterpret_cast<char*>(fmt), 2) && (fmt[0] | fmt[1] << 8) == 1;
    }
    // RIFF chunks are padded to an even length, so a chunk of size 5 is skipped with 6 bytes.
    in.seekg(std::streamoff(size + (size & 1)), std::ios::cur);
    if (!in) return false;
  }
  return false;
}

CCDWriterDoc::CCDWriterDoc() { SetTitle(QStringLiteral("Untitled")); }

bool CCDWriterDoc::HasContents() const { return !tracks_.empty(); }

bool CCDWriterDoc::CanAddData() const { return tracks_.size() < kMaxTracks; }

int CCDWriterDoc::AddWaveTrack(const std::string& path) {
  // The file is checked before the limit: with 99 tracks, a non-WAV file still gives 60, not 98.
  if (!isWaveFile(path)) return 60;
  if (tracks_.size() >= kMaxTracks) return 98;
  tracks_.push_back(path);
  SetModifiedFlag();
  UpdateAllViews(nullptr, 2);
  return 0;
}

bool CCDWriterDoc::OnOpenDocument(const QString&) { return false; }

DiscInfoFigures CCDWriterDoc::discInfoFigures() const { return {}; }

bool CCDWriterDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return false;
  SetTitle(QStringLiteral("Untitled"));
  return true;
}

void CCDWriterDoc::DeleteContents() {
  if (!tracks_.empty()) UpdateAllViews(nullptr, 4);
  tracks_.clear();
}

}  // namespace discforge::shell
