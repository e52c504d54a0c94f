/*
 * Turns a bare name into a path in one library folder, opens it with dlopen and shares the handle.
 * load() first tells the observer, then has pathFor() check the name, and only then looks in the
 * cache or opens the file. The cache holds weak references, so it keeps nothing loaded by itself.
 */
#include "platform/core/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {
namespace {
// Recursive: a library's static initialisers may load further libraries while dlopen runs.
std::recursive_mutex cacheMutex;
std::map<std::string, std::weak_ptr<DynamicLibrary>> cache;  // guarded by cacheMutex
std::function<void(const std::string&)> loadObserver;        // guarded by cacheMutex
std::atomic<bool> keepAll{false};
}  // namespace

std::string DynamicLibrary::libraryFolder() {
  if (const char* env = std::getenv("DISCFORGE_LIBDIR"); env && *env) return env;
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "lib";
  // readlink adds no terminating zero, so the length is passed along.
  std::string p(exe, static_cast<std::size_t>(n));
  auto slash = p.rfind('/');
  std::string bin = slash == std::string::npos ? "." : p.substr(0, slash);
  auto up = bin.rfind('/');
  // /opt/app/bin/tool gives /opt/app/bin above and /opt/app/lib here.
  return (up == std::string::npos ? std::string(".") : bin.substr(0, up)) + "/lib";
}

std::recursive_mutex& DynamicLibrary::loaderLock() { return cacheMutex; }

void DynamicLibrary::keepLoaded() { keepAll.store(true); }

void DynamicLibrary::setLoadObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard lk(cacheMutex);
  loadObserver = std::move(observer);
}

std::string DynamicLibrary::pathFor(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return {};
  std::string file = name;
  // "isogen" and "libisogen" both become libisogen.so, while "libisogen.so.2" stays as it is.
  if (file.rfind("lib", 0) != 0) file = "lib" + file;
  if (file.size() < 3 || file.find(".so") == std::string::npos) file += ".so";
  return libraryFolder() + "/" + file;
}

Result DynamicLibrary::load(const std::string& name, std::shared_ptr<DynamicLibrary>& out) {
  out.reset();
  {
    std::lock_guard lk(cacheMutex);
    if (loadObserver) loadObserver(name);
  }
  const std::string path = pathFor(name);
  if (path.empty()) return Result::error(Errc::invalidArgument, "not a bare library name: " + name);

  std::lock_guard lk(cacheMutex);
  if (auto it = cache.find(path); it != cache.end()) {
    // An expired entry falls through to a fresh dlopen, and its slot is overwritten below.
    if (auto lib = it->second.lock()) {
      out = std::move(lib);
      return Result::ok();
    }
  }
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the library's symbols out of the lookups of those loaded later.
  int flags = RTLD_NOW | RTLD_LOCAL;
  if (keepAll.load()) flags |= RTLD_NODELETE;
  void* h = dlopen(path.c_str(), flags);
  if (!h) {
    const char* err = dlerror();
    return Result::error(Errc::notFound, err ? err : ("cannot load " + path));
  }
  out.reset(new DynamicLibrary(h, path));
  cache[path] = out;
  return Result::ok();
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace platform
