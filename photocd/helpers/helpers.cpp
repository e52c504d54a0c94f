/*
 * Shapes file names and volume labels, finds the root of a path, asks a drive for its disc and
 * works out the blocks of a progress row. Both forms of GetPathRoot try the text of the path as a
 * network name first and look at mounted volumes only if that fails. Apart from the progress row,
 * which remembers how far it has drawn, nothing here keeps an object's state between calls.
 */
#include "photocd/helpers/helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cdrom/cdrom_cl.h"

namespace photocd {

// "MY PHOTO.2.PCD" is split at its last dot; the base turns into "MY_PHOTO_2", is cut to
// "MY_PHOTO" and gets ".PCD" back.
void MakeDosName(std::string& name) {
  // Leading dots go first, so that ".HIDDEN" is not taken for an empty base with an extension. A
  // name of dots alone ends up empty.
  name.erase(0, name.find_first_not_of('.') == std::string::npos ? name.size() : name.find_first_not_of('.'));
  const auto last = name.rfind('.');
  if (last == std::string::npos) {
    if (name.size() > 8) name.resize(8);
    return;
  }
  // One dot, at most 8 characters before it and at most 3 after: the name already fits and stays
  // as it is.
  if (name.find('.') == last && last <= 8 && name.size() - last - 1 <= 3) return;
  std::string base = name.substr(0, last);
  std::replace(base.begin(), base.end(), '.', '_');
  std::replace(base.begin(), base.end(), ' ', '_');
  name = base.substr(0, 8) + "." + name.substr(last + 1, 3);
}

std::string MakeRandomVolumeLabel(const std::string& name) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  char tail[8];
  // The mask keeps the number to four digits, so the tail is five characters and fits the buffer.
  // "HOLIDAYS" gives "HOLIDA" plus the tail, 11 in all.
  std::snprintf(tail, sizeof tail, "_%.4X", static_cast<unsigned>(std::rand()) & 0xFFFF);
  return (name.substr(0, 6) + tail).substr(0, 11);
}

int DefaultThumbnailSize(int optionIndex) {
  return optionIndex == 2 ? 96 : optionIndex == 3 ? 192 : 124;
}

std::string GetFileNamePart(const std::string& path) {
  const auto sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return path;
  return path.substr(sep + 1);
}

bool IsWindows95() { return false; }

namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }

// Through the share's separator when the path holds two separators in a row.
bool networkRoot(const std::string& p, std::string* root) {
  // For "//server/share/photos" the pair is found at 0, the server ends at 8 and the share at 14,
  // so the first 15 characters are the root. The pair may also stand further inside the path.
  std::size_t i = 0;
  while (i + 1 < p.size() && !(isSep(p[i]) && isSep(p[i + 1]))) ++i;
  if (i + 1 >= p.size()) return false;
  std::size_t server = i + 2;
  while (server < p.size() && !isSep(p[server])) ++server;
  // A server without a share is its own root.
  if (server >= p.size()) return *root = p, true;
  std::size_t share = server + 1;
  while (share < p.size() && !isSep(p[share])) ++share;
  *root = share >= p.size() ? p : p.substr(0, share + 1);
  return true;
}

}  // namespace

std::string GetPathRoot(const std::string& path, const std::vector<platform::MountEntry>& mounts) {
  std::string root;
  if (networkRoot(path, &root)) return root;
  std::error_code ec;
  // An empty path stands for the current folder. Normalising resolves "." and ".." in the text
  // before the mount table is searched.
  const auto abs = std::filesystem::absolute(path.empty() ? "." : path, ec).lexically_normal();
  if (ec) return path;
  const platform::MountEntry* m = platform::findMount(mounts, abs);
  if (!m) return path;
  std::string r = m->mountPoint.string();
  if (r.empty() || r.back() != '/') r += '/';
  return r;
}

std::string GetPathRoot(const std::string& path) {
  std::string root;
  if (networkRoot(path, &root)) return root;
  std::string r = platform::volumeRoot(std::filesystem::absolute(path.empty() ? "." : path)).string();
  if (r.empty()) return path;
  if (r.back() != '/') r += '/';
  return r;
}

// Keeps the index of the last block, not the number: ten that fit are stored as 9.
CStatusProgress::CStatusProgress(int firstX, int blockWidth, int blocksThatFit,
                                 std::function<void(int)> fill)
    : nextX_(firstX), blockWidth_(blockWidth), blockCount_(blocksThatFit - 1), fill_(std::move(fill)) {}

int CStatusProgress::Step(std::uint16_t done, std::uint16_t total) {
  if (total == 0 || blockCount_ < 0) return drawn_;
  // With ten blocks, 50 of 100 gives 50 * 9 / 100 = 4, so blocks 0 to 4 are filled. A done above
  // total is cut to total. Since drawn_ starts at -1, even 0 of 100 fills block 0, and a smaller
  // target later takes nothing back.
  const int target = std::min<int>(std::min(done, total) * blockCount_ / total, blockCount_);
  while (drawn_ < target) {
    if (fill_) fill_(nextX_);
    nextX_ += blockWidth_ + 1;
    ++drawn_;
  }
  return drawn_;
}

}  // namespace photocd

namespace photocd {

bool IsDiscPresent(int n, cdrom::cdrom_cl* cdrom, bool skipCheck) {
  // Comes before the null check, so skipping works without a CD-ROM object.
  if (skipCheck) return true;
  if (!cdrom || n < 0) return false;
  const int count = cdrom->GetDriveCount();
  if (n >= count) return false;
  // OpenDrive counts from 1, n from 0.
  if (cdrom->OpenDrive(n + 1) != 0) return false;
  std::uint16_t state = 0;
  int audio = 0;
  cdrom->GetStatus(&state, &audio);
  cdrom->CloseDrive();
  return state != 2;
}

}  // namespace photocd
