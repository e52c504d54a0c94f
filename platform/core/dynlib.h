#pragma once
// Dynamic libraries loaded by bare name from the installation's library folder only: never a
// path taken from a setting or a file. The folder is $DISCFORGE_LIBDIR when set (tests and the
// build tree), else the "lib" folder beside the program's "bin" folder.
// Loading the same library twice shares one handle; it is unloaded when the last reference goes.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/result.h"

namespace platform {

class DynamicLibrary {
 public:
  // `name` is a bare library name such as "isogen" (becomes libisogen.so) or "libisogen.so".
  // A name with a path separator or ".." is refused.
  static Result load(const std::string& name, std::shared_ptr<DynamicLibrary>& out);
  static std::string libraryFolder();
  // The file `load` would open for `name`; "" when the name is not a bare library name.
  static std::string pathFor(const std::string& name);
  // Sees every name asked for, before it is checked or loaded (tests watch loading with it);
  // an empty function removes it.
  static void setLoadObserver(std::function<void(const std::string& name)> observer);
  // The lock held while a library loads and its static initialisers run (recursive). Code that
  // loads libraries under a lock of its own takes this one first, so a library's initialiser that
  // reaches the same code cannot deadlock against it.
  static std::recursive_mutex& loaderLock();
  // From now on no library is unloaded before the process ends. A libFuzzer process reads every
  // loaded library's coverage counters after each input, so none may be unmapped under it.
  static void keepLoaded();

  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  void* symbol(const char* name) const;  // nullptr when missing
  template <class Fn>
  Fn function(const char* name) const {
    return reinterpret_cast<Fn>(symbol(name));
  }
  const std::string& path() const { return path_; }

 private:
  DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::string path_;
};

}  // namespace platform
