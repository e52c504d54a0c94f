/*
 * Walks a folder of the file system depth first and adds what it finds to a layout: folders as
 * nodes, regular files with size, time and source path. The walk keeps its own stack of open
 * folders instead of recursing and looks up entries relative to the parent's descriptor. Symbolic
 * links are followed, and a set of device and inode pairs lets a folder in just once, which ends
 * loops. An entry that cannot be added goes into counts.leftOut with a reason and the walk goes
 * on.
 */
#include "fsgen/isogen/tools/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "platform/core/unique_fd.h"

namespace fsgen::isogen {

namespace {

using platform::Result;
using platform::UniqueFd;

// The corrected name, or with "~N" before its extension when the directory has it already.
template <class Add>
bool addUnique(const std::string& name, Add&& add) {
  if (add(name)) return true;
  const auto dot = name.find('.');
  const std::string base = name.substr(0, dot == std::string::npos ? name.size() : dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int n = 1; n < 1000; ++n) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "~%d", n);
    const std::size_t tagLength = std::strlen(tag);
    // The base is cut so that base and tag stay within 8 characters: LONGNAME.TXT becomes
    // LONGNA~1.TXT, and at n = 10 LONGN~10.TXT.
    if (add(base.substr(0, std::min(base.size(), 8 - tagLength)) + tag + ext)) return true;
  }
  return false;
}

// The entries of an open folder in name order; the descriptor stays open.
std::vector<std::string> sortedNames(int dirFd) {
  std::vector<std::string> names;
  // closedir closes the descriptor that fdopendir took over, so a duplicate is handed in and the
  // caller's own stays usable for fstatat and openat.
  const int own = ::dup(dirFd);
  DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
  if (!dir) {
    if (own >= 0) ::close(own);
    return names;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  // The order decides which of two clashing names gets the tag, and through which path a folder
  // with several links is entered, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Why an entry that cannot be looked at was left out.
std::string unreadableReason(int dirFd, const std::string& name, int error) {
  struct stat link {};
  if (::fstatat(dirFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
    return error == ELOOP ? "symbolic link loop" : "dangling symbolic link (" + std::string(std::strerror(error)) + ")";
  return std::strerror(error);
}

struct Folder {
  layoutdb::DNode* node;
  UniqueFd fd;
  std::string path;
  std::vector<std::string> names;
  std::size_t next = 0;
};

}  // namespace

Result addSourceTree(FileSystem& gen, layoutdb::DNode* into, const std::filesystem::path& folder,
                     const std::string& volumeLabel, SourceTreeCounts& counts) {
  UniqueFd rootFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat rootStat {};
  if (!rootFd.valid() || ::fstat(rootFd.get(), &rootStat) != 0) return Result::ioError(folder.string(), errno);
  std::set<std::pair<dev_t, ino_t>> entered{{rootStat.st_dev, rootStat.st_ino}};
  const auto leaveOut = [&](std::string path, std::string reason) {
    counts.leftOut.push_back({std::move(path), std::move(reason)});
  };

  std::vector<Folder> stack;
  stack.push_back({into, std::move(rootFd), folder.string(), {}, 0});
  stack.back().names = sortedNames(stack.back().fd.get());
  while (!stack.empty()) {
    Folder& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string entry = top.names[top.next++];
    const std::string path = top.path + "/" + entry;
    struct stat st {};
    // Flag 0 follows links, so a link to a file is added like the file itself. errno is saved at
    // once because unreadableReason makes another system call.
    if (::fstatat(top.fd.get(), entry.c_str(), &st, 0) != 0) {
      const int error = errno;
      leaveOut(path, unreadableReason(top.fd.get(), entry, error));
      continue;
    }
    std::string name = entry;
    if (S_ISDIR(st.st_mode)) {
      // Two paths to one folder share device and inode. A second link to a folder is therefore
      // left out even when it forms no loop.
      if (!entered.insert({st.st_dev, st.st_ino}).second) {
        leaveOut(path, "folder already entered (a link back into the tree)");
        continue;
      }
      UniqueFd subFd(::openat(top.fd.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!subFd.valid()) {
        leaveOut(path, std::strerror(errno));
        continue;
      }
      gen.MakeDirNameValid(name);
      layoutdb::DNode* sub = nullptr;
      if (!addUnique(name, [&](const std::string& n) {
            return top.node->AddNode(n, &sub, static_cast<std::int32_t>(st.st_mtime));
          })) {
        leaveOut(path, "no free name in its layout folder");
        continue;
      }
      ++counts.dirs;
      std::vector<std::string> names = sortedNames(subFd.get());
      stack.push_back({sub, std::move(subFd), path, std::move(names), 0});  // `top` is not used again
    } else if (S_ISREG(st.st_mode)) {
      // Tested before the cast to 32 bits below: 2147483647 bytes still go in, 2147483648 do not.
      if (st.st_size > INT32_MAX) {
        leaveOut(path, "2 GiB or larger (" + std::to_string(st.st_size) + " bytes)");
        continue;
      }
      gen.MakeFileNameValid(name);
      layoutdb::FileParams p;
      p.size = static_cast<std::int32_t>(st.st_size);
      p.time = static_cast<std::int32_t>(st.st_mtime);
      p.sourcePath = path;
      p.volumeLabel = volumeLabel;
      if (!addUnique(name, [&](const std::string& n) {
            p.name = n;
            return top.node->AddFile(&p, 0, nullptr, nullptr);
          })) {
        leaveOut(path, "no free name in its layout folder");
        continue;
      }
      ++counts.files;
      counts.bytes += static_cast<std::uint64_t>(st.st_size);
    } else {
      leaveOut(path, "neither a file nor a folder");
    }
  }
  // The result is ok even when entries were left out, so a caller has to look at counts.leftOut as
  // well.
  return Result::ok();
}

}  // namespace fsgen::isogen
